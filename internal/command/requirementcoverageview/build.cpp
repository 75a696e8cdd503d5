// The coverage derivation: one view input document to one coverage view record.
#include <algorithm>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {

const std::vector<std::string_view>& defaultNonClaims() {
  static const std::vector<std::string_view> texts = {
      "Requirement coverage views are rendered lookup products only.",
      "Requirement coverage views do not scan repositories, execute native tests, authenticate receipts, decide proof "
      "freshness, or approve merge.",
      "Requirement coverage views classify only caller-owned structured inputs.",
      "Mapped declaration routes do not prove selector resolution, oracle quality, execution, freshness, trust, "
      "sensitivity, or assurance closure.",
      "Coverage basis commitments prove internal projection consistency only; they do not authenticate source inputs "
      "or producer identity.",
      "Route-only smoke entries do not satisfy declared semantic-falsifier route mapping.",
  };
  return texts;
}

namespace {

// Returns the record derived from an admitted input, its texts made by `t`.
json::Value derive(const compositeInput& input, const recordTexts& t) {
  std::vector<std::string> failures, warnings;
  const coverageUniverse& u = input.CoverageUniverse;
  const ownerSetType ownerSet(u.OwnerIDs.begin(), u.OwnerIDs.end());
  std::vector<std::string> scope = ownerScopeFailures(input, ownerSet);
  failures.insert(failures.end(), scope.begin(), scope.end());

  const std::vector<std::string> requirementIDs = scopedSourceRequirementIDs(input, ownerSet);
  const std::vector<std::string> commandIDs = scopedProofCommandIDs(input, ownerSet);
  const std::vector<std::string> witnessRefs = scopedProofWitnessRefs(input, ownerSet);
  auto toSet = [](const std::vector<std::string>& v) { return refSetType(v.begin(), v.end()); };
  refSetType knownRequirements = toSet(requirementIDs);
  refSetType knownCommands = toSet(commandIDs);
  knownCommands.insert(u.CommandRefs.begin(), u.CommandRefs.end());
  refSetType knownWitnesses = toSet(witnessRefs);
  refSetType knownInvariants;
  for (const auto& inv : input.OwnerInvariantRegistry.Invariants)
    if (ownerSet.count(inv.OwnerID)) knownInvariants.insert(inv.OwnerInvariantID);

  const tei::Result* inventory = input.Inventory ? &*input.Inventory : nullptr;
  static const std::vector<tei::Entry> noEntries;
  const std::vector<tei::Entry>& entries = inventory ? inventory->Inventory.Entries : noEntries;
  if (inventory) {
    if (inventory->Report.State != report::RecordState::passed)
      failures.push_back("test_inventory_failed:" + inventory->Inventory.InventoryID);
    std::vector<std::string> unknown =
        unknownInventoryRefs(entries, knownRequirements, knownInvariants, knownCommands, knownWitnesses);
    failures.insert(failures.end(), unknown.begin(), unknown.end());
  } else {
    warnings.push_back("missing_test_inventory:input");
  }

  json::List requirementRows = buildRequirementCoverage(input, entries, inventory, failures, warnings, t);
  json::List invariantRows = buildOwnerInvariantCoverage(input, entries, inventory, warnings, t);
  json::List commandRows = buildCommandCoverage(input, entries, failures, warnings, t);
  const std::vector<const tei::Entry*> unmapped =
      unprojectedTestEntries(entries, {&requirementRows, &invariantRows, &commandRows});
  json::Value basis = buildCoverageBasis(entries, input);
  json::List deadZones = buildDeadZones(input, entries);
  if (u.CompletenessDeclaration == advisoryCompleteness) {
    std::vector<std::string> d = deadZoneDiagnostics("dead_zone_advisory", deadZones);
    warnings.insert(warnings.end(), d.begin(), d.end());
  } else {
    std::vector<std::string> d = deadZoneDiagnostics("dead_zone", deadZones);
    failures.insert(failures.end(), d.begin(), d.end());
  }
  failures = sortedUnique(std::move(failures));
  warnings = sortedUnique(std::move(warnings));
  const std::string state = failures.empty() ? "passed" : "failed";
  const auto failureCount = static_cast<int64_t>(failures.size());
  const auto warningCount = static_cast<int64_t>(warnings.size());

  std::vector<std::string> nonClaims(defaultNonClaims().begin(), defaultNonClaims().end());
  nonClaims.insert(nonClaims.end(), u.NonClaims.begin(), u.NonClaims.end());
  std::vector<std::string> sourceNonClaims = input.Source.NonClaims();
  nonClaims.insert(nonClaims.end(), sourceNonClaims.begin(), sourceNonClaims.end());
  if (inventory)
    for (const auto& nc : inventory->Report.NonClaims)
      if (nc.IsString()) nonClaims.push_back(nc.AsString());
  nonClaims = sortedUnique(std::move(nonClaims));

  std::vector<std::string> refs;
  for (const rsa::Requirement* r : scopedSourceRequirements(input, ownerSet))
    refs.insert(refs.end(), r->NonClaimRefs.begin(), r->NonClaimRefs.end());
  json::Value definitions = input.Source.NonClaimDefinitions().Select(refs).Value();

  json::Object record;
  record["authority"] = "lookup_only";
  record["bindingId"] = input.Proof.BindingID;
  record["commandCoverageCount"] = static_cast<int64_t>(commandRows.size());
  record["commandCoverage"] = std::move(commandRows);
  record["completenessDeclaration"] = u.CompletenessDeclaration;
  record["contractId"] = input.Proof.ContractID;
  record["coverageBasis"] = std::move(basis);
  record["coverageUniverseId"] = u.UniverseID;
  record["deadZones"] = std::move(deadZones);
  record["failureClassifications"] = diagnosticClassifications(failures, "failure");
  record["failureCount"] = failureCount;
  record["failures"] = movedTexts(std::move(failures));
  record["guidanceSummary"] = guidanceSummary(state, failureCount, warningCount);

  record["nonClaimDefinitions"] = std::move(definitions);
  record["nonClaims"] = admit::StringSliceToAny(nonClaims);
  record["ownerInvariantCoverageCount"] = static_cast<int64_t>(invariantRows.size());
  record["ownerInvariantCoverage"] = std::move(invariantRows);
  record["ownerInvariantRegistryId"] = input.OwnerInvariantRegistry.RegistryID;
  record["proofMode"] = input.Proof.Mode;
  record["requirementCoverageCount"] = static_cast<int64_t>(requirementRows.size());
  record["requirementCoverage"] = std::move(requirementRows);
  record["schemaVersion"] = outputSchemaVersion;
  record["sourceDigest"] = rsa::SourceDigest(input.Source);
  record["sourceId"] = input.Source.SourceID();
  record["state"] = state;
  record["testInventoryId"] = inventory ? json::Value(inventory->Inventory.InventoryID) : json::Value();
  record["unmappedTests"] = testEntriesToAny(unmapped, t);
  record["viewInputId"] = input.ViewInputID;
  record["viewKind"] = viewKind;
  record["warningClassifications"] = diagnosticClassifications(warnings, "warning");
  record["warningCount"] = warningCount;
  record["warnings"] = movedTexts(std::move(warnings));
  return json::Value(std::move(record));
}

// The record's own check: its structural shape and the recomputation of every
// derived value.
void checkRecord(const json::Value& record) {
  coverageOutputShape().CheckGenerated(record, "requirement coverage output");
  validateCoverageOutputSemantics(record);
}

}  // namespace

// The admitted input (the proof projection, the inventory and the source
// model) is freed when the derivation returns, before the record's check, so
// the two are never held at once.
json::Value build(const json::Value& raw) {
  json::Value value = derive(admitCompositeInput(raw), recordTexts{});
  checkRecord(value);
  return value;
}

sharedRecord buildShared(json::Value raw) {
  sharedRecord out;
  out.Input = std::make_unique<const compositeInput>(admitCompositeInputReleasingBindings(raw));
  // The admitted input holds copies of all it keeps, so the decoded document
  // is freed before the record is built beside the admitted input.
  raw = json::Value();
  out.Record = derive(*out.Input, recordTexts{true});
  checkRecord(out.Record);
  return out;
}

BuildResult BuildJSON(const json::Value& input, const Options& options) {
  json::Value record = build(input);
  int exitCode = stringValue(record.Find("state")) == "failed" ? 1 : 0;
  if (options.AgentEnvelope) return {agentEnvelope(record, options.Renderer), exitCode};
  return {std::move(record), exitCode};
}

}  // namespace corvane::requirementcoverageview

namespace corvane::requirementcoverageview {

BuildResult BuildMarkdown(const json::Value& input) {
  BuildResult r = BuildJSON(input, {});
  return {json::Value(markdown(r.Value) + "\n"), r.ExitCode};
}

}  // namespace corvane::requirementcoverageview
