// Evaluation of an inventory into its report, the builders of the command, and
// the canonical and normalized values of an admitted inventory.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace {

int64_t countContains(const std::vector<std::string>& items, std::string_view fragment) {
  return std::count_if(items.begin(), items.end(),
                       [&](const std::string& s) { return s.find(fragment) != std::string::npos; });
}

int64_t countClass(const std::vector<Entry>& entries, std::string_view cls) {
  return std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.EvidenceClass == cls; });
}

json::Value falsifierValue(const Falsifier& f) {
  json::Object o;
  o["dominanceGroup"] = f.DominanceGroup;
  o["falsifierId"] = f.FalsifierID;
  o["negativeCaseId"] = f.NegativeCaseID;
  o["supersedes"] = textList(f.Supersedes);
  if (!f.SupersessionDeclarationRef.empty()) o["supersessionDeclarationRef"] = f.SupersessionDeclarationRef;
  o["wrongImplementationClassId"] = f.WrongImplementationClassID;
  return json::Value(std::move(o));
}

json::Value oracleValue(const Oracle& oracle) {
  json::Object o;
  o["assertionSummary"] = oracle.AssertionSummary;
  o["expectedPublicOutcome"] = oracle.ExpectedPublicOutcome;
  o["oracleId"] = oracle.OracleID;
  o["oracleKind"] = oracle.OracleKind;
  return json::Value(std::move(o));
}

// The normalized envelope's identifier must itself be a stable identifier, so
// an inventory id too long to take the suffix is refused before anything is
// written rather than producing an envelope that cannot be admitted again.
void checkNormalizedInventoryID(const Inventory& inventory) {
  admit::RuleID(json::Value(inventory.InventoryID + ".normalized"), "test evidence inventory normalizedInventoryId");
}

}  // namespace

json::Value sourceRowValue(const SourceMetadata& row) {
  json::List cells;
  cells.reserve(sourceSetColumns.size());
  cells.emplace_back(row.SourceID);
  cells.emplace_back(row.Path);
  cells.emplace_back(row.SHA256);
  cells.emplace_back(row.Role);
  cells.emplace_back(textList(row.NonClaims));
  return json::Value(std::move(cells));
}

json::List qualityFindingsToAny(const std::vector<QualityFinding>& findings) {
  json::List out;
  for (const QualityFinding& f : findings) {
    json::Object o;
    o["class"] = f.Class;
    o["evidenceRefs"] = textList(f.EvidenceRefs);
    o["findingId"] = f.FindingID;
    o["nonClaims"] = textList(f.NonClaims);
    o["ownerReviewState"] = f.OwnerReviewState;
    o["severity"] = f.Severity;
    out.emplace_back(std::move(o));
  }
  return out;
}

json::List entriesToAny(const std::vector<Entry>& entries) {
  json::List out;
  for (const Entry& e : entries) {
    json::Object o;
    o["commandRefs"] = textList(e.CommandRefs);
    o["evidenceClass"] = e.EvidenceClass;
    o["falsifier"] = e.Falsifier ? falsifierValue(*e.Falsifier) : json::Value();
    o["nonClaims"] = textList(e.NonClaims);
    o["oracle"] = e.Oracle ? oracleValue(*e.Oracle) : json::Value();
    o["ownerId"] = e.OwnerID;
    o["ownerInvariantRefs"] = textList(e.OwnerInvariantRefs);
    o["qualityFindings"] = qualityFindingsToAny(e.QualityFindings);
    o["requirementRefs"] = textList(e.RequirementRefs);
    o["selector"] = e.Selector;
    o["sourcePath"] = e.SourcePath;
    o["testId"] = e.TestID;
    o["witnessRefs"] = textList(e.WitnessRefs);
    out.emplace_back(std::move(o));
  }
  return out;
}

json::Value InventoryValue(const Inventory& inventory) {
  json::Object o;
  o["schemaVersion"] = json::Value::Number("1");
  o["authority"] = std::string(directAuthority);
  o["inventoryId"] = inventory.InventoryID;
  o["entries"] = entriesToAny(inventory.Entries);
  o["nonClaims"] = withDefaultNonClaims(inventory.NonClaims);
  if (!inventory.OwnerID.empty()) o["ownerId"] = inventory.OwnerID;
  if (!inventory.SourceID.empty()) o["sourceId"] = inventory.SourceID;
  return json::Value(std::move(o));
}

json::Value NormalizedInventoryValue(const Inventory& inventory) {
  json::Object o;
  o["schemaVersion"] = json::Value::Number("1");
  o["normalizedInventoryId"] = inventory.InventoryID + ".normalized";
  o["normalizedKind"] = std::string(normalizedKind);
  o["sourceAuthority"] = inventory.Authority;
  o["sourceCount"] = json::Value::Number(std::to_string(inventory.SourceCount));
  o["sourceColumns"] = textList(tableTexts(sourceSetColumns));
  json::List sources;
  for (const SourceMetadata& row : inventory.SourceRows) {
    sources.push_back(sourceRowValue(row));
  }
  o["sources"] = std::move(sources);
  json::List entrySources;
  for (const EntrySourceMetadata& es : inventory.EntrySources) {
    json::Object item;
    item["path"] = es.Path;
    item["sourceId"] = es.SourceID;
    item["testId"] = es.TestID;
    entrySources.emplace_back(std::move(item));
  }
  o["entrySources"] = std::move(entrySources);
  o["inputPaths"] = textList(inventory.InputPaths);
  o["inventory"] = InventoryValue(inventory);
  o["nonClaims"] = textList(sortedUnique(tableTexts(normalizedNonClaims)));
  return json::Value(std::move(o));
}

namespace {

// Returns the evaluation of an admitted inventory.
Result evaluate(Inventory inventory) {
  Result r;
  r.Inventory = std::move(inventory);
  Classification c = classify(r.Inventory.Entries);
  r.Failures = std::move(c.Failures);
  r.Warnings = std::move(c.Warnings);
  const std::vector<Entry>& entries = r.Inventory.Entries;
  json::List plan = agentActionPlan(r.Failures, r.Warnings);

  report::Record& rep = r.Report;
  rep.SchemaVersion = 1;
  rep.ReportKind = std::string(reportKind);
  rep.ReportID = r.Inventory.InventoryID;
  rep.State = report::PassedOrFailed(r.Failures.empty());
  json::Object& s = rep.Summary;
  s["agentActionCount"] = static_cast<int64_t>(plan.size());
  s["entryCount"] = static_cast<int64_t>(entries.size());
  s["failureCount"] = static_cast<int64_t>(r.Failures.size());
  s["warningCount"] = static_cast<int64_t>(r.Warnings.size());
  s["inputPathCount"] = static_cast<int64_t>(r.Inventory.InputPaths.size());
  s["sourceCount"] = r.Inventory.SourceCount;
  s["qualityFindingFailureCount"] = countPrefix(r.Failures, "quality_finding:");
  s["qualityFindingWarningCount"] = countPrefix(r.Warnings, "quality_finding:");
  s["incompleteDeclaredOracleMetadataFailureCount"] = countContains(r.Failures, "incomplete_declared_oracle_metadata");
  s["wrongBoundaryFailureCount"] = countContains(r.Failures, "wrong_evidence_boundary");
  s["routeOnlyNonClaimCount"] = countClass(entries, "routing_smoke_nonclaim");
  s["proofRouteCandidateCount"] = countClass(entries, "proof_route_candidate");
  s["declaredSemanticFalsifierRouteCount"] = countClass(entries, "declared_semantic_falsifier_route");
  rep.Diagnostics.push_back({"agentActionPlan", json::Value(std::move(plan))});
  rep.Diagnostics.push_back({"failureClassifications", diagnosticClassifications(r.Failures, "failure")});
  rep.Diagnostics.push_back({"failures", textList(r.Failures)});
  rep.Diagnostics.push_back({"warningClassifications", diagnosticClassifications(r.Warnings, "warning")});
  rep.Diagnostics.push_back({"warnings", textList(r.Warnings)});
  rep.RuleResults = ruleResults(r.Failures);
  rep.NonClaims = withDefaultNonClaims(r.Inventory.NonClaims);
  r.ExitCode = r.Failures.empty() ? 0 : 1;
  return r;
}

}  // namespace

Result Evaluate(const json::Value& input) { return evaluate(admitInventory(input)); }

Result Evaluate(json::Value&& input) {
  Inventory inventory = admitInventory(input);
  input = json::Value();
  return evaluate(std::move(inventory));
}

namespace {

Result directOnly(Result r) {
  if (r.Inventory.Authority != directAuthority) {
    throw errors::SentinelError(ErrDirectAuthorityRequired);
  }
  return r;
}

}  // namespace

Result EvaluateDirect(const json::Value& input) { return directOnly(Evaluate(input)); }

Result EvaluateDirect(json::Value&& input) { return directOnly(Evaluate(std::move(input))); }

std::pair<report::Record, int> Build(const json::Value& input) {
  Result r = Evaluate(input);
  return {std::move(r.Report), r.ExitCode};
}

std::pair<report::Record, int> Build(json::Value&& input) {
  Result r = Evaluate(std::move(input));
  return {std::move(r.Report), r.ExitCode};
}

std::pair<json::Value, int> BuildNormalized(const json::Value& input) {
  Result r = Evaluate(input);
  if (r.ExitCode != 0) return {r.Report.JSONValue(), r.ExitCode};
  checkNormalizedInventoryID(r.Inventory);
  return {NormalizedInventoryValue(r.Inventory), 0};
}

}  // namespace corvane::testevidenceinventory
