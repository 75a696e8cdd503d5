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

json::List declaredWitnessRoutesToAny(const std::vector<declaredWitnessRoute>& routes) {
  json::List out;
  for (const auto& r : routes) {
    json::Object o;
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
    out.emplace_back(std::move(o));
  }
  return out;
}

json::List scenariosToAny(const std::vector<scenario>& scenarios, std::string_view mode) {
  json::List out;
  for (const auto& s : scenarios) {
    json::Object o;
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
  for (const auto& f : findings) {
    json::Object o;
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
  json::Object o;
  o["testId"] = e.TestID;
  o["selector"] = e.Selector;
  o["sourcePath"] = e.SourcePath;
  o["ownerId"] = e.OwnerID;
  o["evidenceClass"] = e.EvidenceClass;
  o["requirementRefs"] = admit::StringSliceToAny(e.RequirementRefs);
  o["ownerInvariantRefs"] = admit::StringSliceToAny(e.OwnerInvariantRefs);
  o["commandRefs"] = admit::StringSliceToAny(e.CommandRefs);
  o["witnessRefs"] = admit::StringSliceToAny(e.WitnessRefs);
  o["nonClaims"] = admit::StringSliceToAny(e.NonClaims);
  o["qualityFindings"] = qualityFindingsToAny(e.QualityFindings);
  const tei::Oracle oracle = e.Oracle.value_or(tei::Oracle{});
  o["oracleId"] = oracle.OracleID;
  o["oracleKind"] = oracle.OracleKind;
  o["oracleSummary"] = oracle.AssertionSummary;
  o["expectedPublicOutcome"] = oracle.ExpectedPublicOutcome;
  const tei::Falsifier f = e.Falsifier.value_or(tei::Falsifier{});
  o["falsifierId"] = f.FalsifierID;
  o["negativeCaseId"] = f.NegativeCaseID;
  o["wrongImplementationClassId"] = f.WrongImplementationClassID;
  o["dominanceGroup"] = f.DominanceGroup;
  o["supersessionDeclarationRef"] = f.SupersessionDeclarationRef;
  o["supersedes"] = admit::StringSliceToAny(f.Supersedes);
  return o;
}

json::List testEntriesToAny(const std::vector<tei::Entry>& entries) {
  json::List out;
  for (const auto& e : entries) out.push_back(testEntryToAny(e));
  return out;
}

std::vector<tei::Entry> unprojectedTestEntries(const std::vector<tei::Entry>& entries,
                                               const std::vector<const json::List*>& rowGroups) {
  std::unordered_set<std::string> listed;
  for (const json::List* group : rowGroups)
    for (const auto& row : *group)
      for (const auto& id : stringArray(row.Find("testIds"))) listed.insert(id);
  std::vector<tei::Entry> out;
  for (const auto& e : entries)
    if (!listed.count(e.TestID)) out.push_back(e);
  return out;
}

std::vector<std::string> entryIDs(const std::vector<tei::Entry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.TestID);
  return sortedUnique(std::move(ids));
}

}  // namespace corvane::requirementcoverageview
