// The JSON forms of scenarios, declared witness routes, tests and quality
// findings that the coverage view record carries, and the lenient readers.
#include <algorithm>
#include <unordered_set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementcoverageview {

std::string stringValue(const json::Value* value) {
  return value && value->IsString() ? value->AsString() : std::string();
}

int64_t intValue(const json::Value* value) { return value && value->IsInteger() ? value->AsInteger() : 0; }

const json::List& anyArray(const json::Value* value) {
  static const json::List empty;
  return value && value->IsList() ? value->AsList() : empty;
}

std::vector<std::string> stringArray(const json::Value* value) {
  std::vector<std::string> out;
  for (const auto& item : anyArray(value))
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

namespace {

json::Value declaredWitnessRouteToAny(const declaredWitnessRoute& r) {
  json::Object o;
  o.reserve(10);
  o["bindingRecordId"] = r.BindingRecordID;
  o["environmentClasses"] = admit::StringSliceToAny(r.EnvironmentClasses);
  o["requirementId"] = r.RequirementID;
  o["resolutionOrderIndex"] = r.ResolutionOrder;
  o["role"] = r.Role;
  o["scenarioId"] = r.ScenarioID;
  o["selector"] = r.Selector;
  o["surfaceId"] = r.SurfaceID;
  o["verifyCommands"] = admit::StringSliceToAny(r.VerifyCommands);
  o["witnessRouteId"] = r.WitnessRouteID;
  return o;
}

}  // namespace

json::List declaredWitnessRoutesToAny(const std::vector<declaredWitnessRoute>& routes) {
  json::List out;
  out.reserve(routes.size());
  for (const auto& r : routes) out.push_back(declaredWitnessRouteToAny(r));
  return out;
}

json::List declaredWitnessRoutesToAny(const std::vector<const declaredWitnessRoute*>& routes) {
  json::List out;
  out.reserve(routes.size());
  for (const declaredWitnessRoute* r : routes) out.push_back(declaredWitnessRouteToAny(*r));
  return out;
}

json::List scenariosToAny(const std::vector<scenario>& scenarios, std::string_view mode) {
  json::List out;
  out.reserve(scenarios.size());
  for (const auto& s : scenarios) {
    json::Object o;
    o.reserve(9);
    o["environmentClasses"] = admit::StringSliceToAny(s.EnvironmentClasses);
    o["scenarioId"] = s.ScenarioID;
    o["verifyCommands"] = admit::StringSliceToAny(s.VerifyCommands);
    if (mode == "compact") {
      o["bindingRecordId"] = s.BindingRecordID;
      o["bindingVerifyCommands"] = admit::StringSliceToAny(s.BindingVerifyCommands);
      o["declaredWitnessRoutes"] = declaredWitnessRoutesToAny(s.DeclaredWitnessRoutes);
      o["requiredEnvironmentClasses"] = admit::StringSliceToAny(s.RequiredEnvironmentClasses);
      o["requirementId"] = s.RequirementID;
      o["surfaceId"] = s.SurfaceID;
    } else {
      o["commandIds"] = admit::StringSliceToAny(s.CommandIDs);
      o["witnessId"] = s.WitnessID;
      o["witnessKind"] = s.WitnessKind;
      o["witnessPath"] = s.WitnessPath;
    }
    out.emplace_back(std::move(o));
  }
  return out;
}

json::List qualityFindingsToAny(const std::vector<tei::QualityFinding>& findings) {
  json::List out;
  out.reserve(findings.size());
  for (const auto& f : findings) {
    json::Object o;
    o.reserve(6);
    o["class"] = f.Class;
    o["evidenceRefs"] = admit::StringSliceToAny(f.EvidenceRefs);
    o["findingId"] = f.FindingID;
    o["nonClaims"] = admit::StringSliceToAny(f.NonClaims);
    o["ownerReviewState"] = f.OwnerReviewState;
    o["severity"] = f.Severity;
    out.emplace_back(std::move(o));
  }
  return out;
}

json::Value testEntryToAny(const tei::Entry& e) {
  static const tei::Oracle noOracle;
  static const tei::Falsifier noFalsifier;
  const tei::Oracle& oracle = e.Oracle ? *e.Oracle : noOracle;
  const tei::Falsifier& f = e.Falsifier ? *e.Falsifier : noFalsifier;
  // Members in ascending key order into reserved room: each is appended.
  json::Object o;
  o.reserve(21);
  o["commandRefs"] = admit::StringSliceToAny(e.CommandRefs);
  o["dominanceGroup"] = f.DominanceGroup;
  o["evidenceClass"] = e.EvidenceClass;
  o["expectedPublicOutcome"] = oracle.ExpectedPublicOutcome;
  o["falsifierId"] = f.FalsifierID;
  o["negativeCaseId"] = f.NegativeCaseID;
  o["nonClaims"] = admit::StringSliceToAny(e.NonClaims);
  o["oracleId"] = oracle.OracleID;
  o["oracleKind"] = oracle.OracleKind;
  o["oracleSummary"] = oracle.AssertionSummary;
  o["ownerId"] = e.OwnerID;
  o["ownerInvariantRefs"] = admit::StringSliceToAny(e.OwnerInvariantRefs);
  o["qualityFindings"] = qualityFindingsToAny(e.QualityFindings);
  o["requirementRefs"] = admit::StringSliceToAny(e.RequirementRefs);
  o["selector"] = e.Selector;
  o["sourcePath"] = e.SourcePath;
  o["supersedes"] = admit::StringSliceToAny(f.Supersedes);
  o["supersessionDeclarationRef"] = f.SupersessionDeclarationRef;
  o["testId"] = e.TestID;
  o["witnessRefs"] = admit::StringSliceToAny(e.WitnessRefs);
  o["wrongImplementationClassId"] = f.WrongImplementationClassID;
  return o;
}

json::List testEntriesToAny(const std::vector<const tei::Entry*>& entries) {
  json::List out;
  out.reserve(entries.size());
  for (const tei::Entry* e : entries) out.push_back(testEntryToAny(*e));
  return out;
}

std::vector<const tei::Entry*> unprojectedTestEntries(const std::vector<tei::Entry>& entries,
                                                      const std::vector<const json::List*>& rowGroups) {
  std::unordered_set<std::string> listed;
  for (const json::List* group : rowGroups)
    for (const auto& row : *group)
      for (const auto& id : stringArray(row.Find("testIds"))) listed.insert(id);
  std::vector<const tei::Entry*> out;
  for (const auto& e : entries)
    if (!listed.count(e.TestID)) out.push_back(&e);
  return out;
}

}  // namespace corvane::requirementcoverageview
