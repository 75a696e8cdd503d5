// Evaluation of an inventory into its report, the builders of the command, and
// the canonical and normalized values of an admitted inventory.
#include <algorithm>
#include <array>
#include <type_traits>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {

namespace {

int64_t countContains(const std::vector<std::string>& items, std::string_view fragment) {
  return std::count_if(items.begin(), items.end(),
                       [&](const std::string& s) { return s.find(fragment) != std::string::npos; });
}

int64_t countClass(const std::vector<Entry>& entries, std::string_view cls) {
  return std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.EvidenceClass == cls; });
}

// The normalized envelope's identifier must itself be a stable identifier, so
// an inventory id too long to take the suffix is refused before anything is
// written rather than producing an envelope that cannot be admitted again.
void checkNormalizedInventoryID(const Inventory& inventory) {
  admit::RuleID(json::Value(inventory.InventoryID + ".normalized"), "test evidence inventory normalizedInventoryId");
}

}  // namespace

namespace {

// The canonical values of an admitted inventory, each written by one function
// over the emitter: the value builders below and the streamed envelope share
// them, so the value and the bytes cannot differ.

template <stablejson::Emitter E>
void emitFalsifier(E& e, const Falsifier& f) {
  e.BeginObject();
  e.Key("dominanceGroup");
  e.Text(f.DominanceGroup);
  e.Key("falsifierId");
  e.Text(f.FalsifierID);
  e.Key("negativeCaseId");
  e.Text(f.NegativeCaseID);
  e.Key("supersedes");
  stablejson::EmitTexts(e, f.Supersedes);
  if (!f.SupersessionDeclarationRef.empty()) {
    e.Key("supersessionDeclarationRef");
    e.Text(f.SupersessionDeclarationRef);
  }
  e.Key("wrongImplementationClassId");
  e.Text(f.WrongImplementationClassID);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitOracle(E& e, const Oracle& oracle) {
  e.BeginObject();
  e.Key("assertionSummary");
  e.Text(oracle.AssertionSummary);
  e.Key("expectedPublicOutcome");
  e.Text(oracle.ExpectedPublicOutcome);
  e.Key("oracleId");
  e.Text(oracle.OracleID);
  e.Key("oracleKind");
  e.Text(oracle.OracleKind);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitQualityFindings(E& e, const std::vector<QualityFinding>& findings) {
  e.BeginList();
  for (const QualityFinding& f : findings) {
    e.BeginObject();
    e.Key("class");
    e.Text(f.Class);
    e.Key("evidenceRefs");
    stablejson::EmitTexts(e, f.EvidenceRefs);
    e.Key("findingId");
    e.Text(f.FindingID);
    e.Key("nonClaims");
    stablejson::EmitTexts(e, f.NonClaims);
    e.Key("ownerReviewState");
    e.Text(f.OwnerReviewState);
    e.Key("severity");
    e.Text(f.Severity);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitEntry(E& e, const Entry& entry) {
  e.BeginObject();
  e.Key("commandRefs");
  stablejson::EmitTexts(e, entry.CommandRefs);
  e.Key("evidenceClass");
  e.Text(entry.EvidenceClass);
  e.Key("falsifier");
  if (entry.Falsifier) {
    emitFalsifier(e, *entry.Falsifier);
  } else {
    e.Value(json::Value());
  }
  e.Key("nonClaims");
  stablejson::EmitTexts(e, entry.NonClaims);
  e.Key("oracle");
  if (entry.Oracle) {
    emitOracle(e, *entry.Oracle);
  } else {
    e.Value(json::Value());
  }
  e.Key("ownerId");
  e.Text(entry.OwnerID);
  e.Key("ownerInvariantRefs");
  stablejson::EmitTexts(e, entry.OwnerInvariantRefs);
  e.Key("qualityFindings");
  emitQualityFindings(e, entry.QualityFindings);
  e.Key("requirementRefs");
  stablejson::EmitTexts(e, entry.RequirementRefs);
  e.Key("selector");
  e.Text(entry.Selector);
  e.Key("sourcePath");
  e.Text(entry.SourcePath);
  e.Key("testId");
  e.Text(entry.TestID);
  e.Key("witnessRefs");
  stablejson::EmitTexts(e, entry.WitnessRefs);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitSourceRow(E& e, const SourceMetadata& row) {
  e.BeginList();
  e.Text(row.SourceID);
  e.Text(row.Path);
  e.Text(row.SHA256);
  e.Text(row.Role);
  stablejson::EmitTexts(e, row.NonClaims);
  e.EndList();
}

// Emits withDefaultNonClaimViews(nonClaims), merged as it is emitted where
// the list is sorted: a view of each took sixteen bytes a non-claim.
template <stablejson::Emitter E>
void emitWithDefaultNonClaims(E& e, const std::vector<std::string>& nonClaims) {
  if (!std::is_sorted(nonClaims.begin(), nonClaims.end())) {
    stablejson::EmitTexts(e, withDefaultNonClaimViews(nonClaims));
    return;
  }
  std::array<std::string_view, defaultNonClaims.size()> defaults = defaultNonClaims;
  std::sort(defaults.begin(), defaults.end());
  e.BeginList();
  std::string_view last;
  bool any = false;
  auto emit = [&](std::string_view text) {
    if (any && text == last) return;
    e.Text(text);
    last = text;
    any = true;
  };
  // As std::merge takes them: of two equal texts, the list's first.
  auto d = defaults.begin();
  for (const std::string& text : nonClaims) {
    for (; d != defaults.end() && *d < text; ++d) emit(*d);
    emit(text);
  }
  for (; d != defaults.end(); ++d) emit(*d);
  e.EndList();
}

template <stablejson::Emitter E>
void emitInventory(E& e, const Inventory& inventory) {
  e.BeginObject();
  e.Key("authority");
  e.Text(directAuthority);
  e.Key("entries");
  e.BeginList();
  for (const Entry& entry : inventory.Entries) emitEntry(e, entry);
  e.EndList();
  e.Key("inventoryId");
  e.Text(inventory.InventoryID);
  e.Key("nonClaims");
  if constexpr (std::is_same_v<E, stablejson::ValueEmitter>) {
    e.Value(json::Value(withDefaultNonClaims(inventory.NonClaims)));  // built to its size and moved in
  } else {
    emitWithDefaultNonClaims(e, inventory.NonClaims);
  }
  if (!inventory.OwnerID.empty()) {
    e.Key("ownerId");
    e.Text(inventory.OwnerID);
  }
  e.Key("schemaVersion");
  e.Value(json::Value::Number("1"));
  if (!inventory.SourceID.empty()) {
    e.Key("sourceId");
    e.Text(inventory.SourceID);
  }
  e.EndObject();
}

// With `projectionSummary`, the envelope carries the proof-binding projection's
// kind and that summary (moved into a built value, read in place when written).
template <stablejson::Emitter E, typename Summary = const json::Value>
void emitNormalizedInventory(E& e, const Inventory& inventory, Summary* projectionSummary = nullptr) {
  e.BeginObject();
  e.Key("entrySources");
  e.BeginList();
  for (const EntrySourceMetadata& es : inventory.EntrySources) {
    e.BeginObject();
    e.Key("path");
    e.Text(es.Path);
    e.Key("sourceId");
    e.Text(es.SourceID);
    e.Key("testId");
    e.Text(es.TestID);
    e.EndObject();
  }
  e.EndList();
  e.Key("inputPaths");
  stablejson::EmitTexts(e, inventory.InputPaths);
  e.Key("inventory");
  emitInventory(e, inventory);
  e.Key("nonClaims");
  stablejson::EmitTexts(e, sortedUnique(tableTexts(normalizedNonClaims)));
  e.Key("normalizedInventoryId");
  e.Text(inventory.InventoryID + ".normalized");
  e.Key("normalizedKind");
  e.Text(normalizedKind);
  if (projectionSummary != nullptr) {
    e.Key("projectionKind");
    e.Text(proofBindingProjectionKind);
    e.Key("projectionSummary");
    if constexpr (std::is_same_v<E, stablejson::ValueEmitter> && !std::is_const_v<Summary>) {
      e.Value(std::move(*projectionSummary));
    } else {
      e.Value(*projectionSummary);
    }
  }
  e.Key("schemaVersion");
  e.Value(json::Value::Number("1"));
  e.Key("sourceAuthority");
  e.Text(inventory.Authority);
  e.Key("sourceColumns");
  stablejson::EmitTexts(e, sourceSetColumns);
  e.Key("sourceCount");
  e.Value(json::Value::Number(std::to_string(inventory.SourceCount)));
  e.Key("sources");
  e.BeginList();
  for (const SourceMetadata& row : inventory.SourceRows) emitSourceRow(e, row);
  e.EndList();
  e.EndObject();
}

template <typename Emit>
json::Value valueOf(const Emit& emit) {
  stablejson::ValueEmitter e;
  emit(e);
  return e.Done();
}

}  // namespace

json::Value sourceRowValue(const SourceMetadata& row) {
  return valueOf([&](auto& e) { emitSourceRow(e, row); });
}

json::Value InventoryValue(const Inventory& inventory) {
  return valueOf([&](auto& e) { emitInventory(e, inventory); });
}

void EmitInventory(stablejson::TextEmitter& e, const Inventory& inventory) { emitInventory(e, inventory); }

json::Value NormalizedInventoryValue(const Inventory& inventory) {
  return valueOf([&](auto& e) { emitNormalizedInventory(e, inventory); });
}

namespace {

// Returns the evaluation of an admitted inventory without its report.
Result classified(Inventory inventory) {
  Result r;
  r.Inventory = std::move(inventory);
  Classification c = classify(r.Inventory.Entries);
  r.Failures = std::move(c.Failures);
  r.Warnings = std::move(c.Warnings);
  r.ExitCode = r.Failures.empty() ? 0 : 1;
  return r;
}

// Builds the report of a classified evaluation. Without `values`, the
// diagnostics that list the failures and warnings are left null, for
// emitReportDiagnostic to write from the lists in their place.
void buildReport(Result& r, bool values = true) {
  const std::vector<Entry>& entries = r.Inventory.Entries;
  report::Record& rep = r.Report;
  rep.SchemaVersion = 1;
  rep.ReportKind = std::string(reportKind);
  rep.ReportID = r.Inventory.InventoryID;
  rep.State = report::PassedOrFailed(r.Failures.empty());
  json::Object& s = rep.Summary;
  // One action for each failure and each warning.
  s["agentActionCount"] = static_cast<int64_t>(r.Failures.size() + r.Warnings.size());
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
  for (std::string_view key :
       {agentActionPlanKey, failureClassificationsKey, failuresKey, warningClassificationsKey, warningsKey}) {
    json::Value value;
    if (values) {
      stablejson::ValueEmitter e;
      emitReportDiagnostic(e, key, r.Failures, r.Warnings);
      value = e.Done();
    }
    rep.Diagnostics.push_back({std::string(key), std::move(value)});
  }
  rep.RuleResults = ruleResults(r.Failures);
  rep.NonClaims = withDefaultNonClaims(r.Inventory.NonClaims);
}

// Returns the evaluation of an admitted inventory, its report built.
Result evaluate(Inventory inventory) {
  Result r = classified(std::move(inventory));
  buildReport(r);
  return r;
}

}  // namespace

Result Evaluate(const json::Value& input) { return evaluate(admitInventory(input)); }

Result Evaluate(json::Value&& input) {
  Inventory inventory = admitInventory(input);
  input = json::Value();
  return evaluate(std::move(inventory));
}

Result Classify(json::Value&& input) {
  Inventory inventory = admitInventory(input, &input);
  input = json::Value();
  Result r = classified(std::move(inventory));
  r.Report.State = report::PassedOrFailed(r.Failures.empty());
  return r;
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

Result ClassifyDirect(json::Value&& input) { return directOnly(Classify(std::move(input))); }

std::pair<report::Record, int> Build(const json::Value& input) {
  Result r = Evaluate(input);
  return {std::move(r.Report), r.ExitCode};
}

std::pair<report::Record, int> Build(json::Value&& input) {
  Result r = Evaluate(std::move(input));
  return {std::move(r.Report), r.ExitCode};
}

std::pair<json::Value, int> BuildNormalized(const json::Value& input) {
  // A passing inventory's report is never shown: it is built only for a failure.
  Result r = classified(admitInventory(input));
  if (r.ExitCode != 0) {
    buildReport(r);
    return {std::move(r.Report).JSONValue(), r.ExitCode};
  }
  checkNormalizedInventoryID(r.Inventory);
  return {NormalizedInventoryValue(r.Inventory), 0};
}

namespace {

// Writes the report of a classified evaluation, its lists of failures and
// warnings written from the lists themselves.
int writeReport(Result& r, std::string_view layout, const std::function<void(std::string_view)>& write) {
  buildReport(r, false);
  // Every text of the report is admitted text or the program's own, which the
  // writer takes: the bytes are written in one pass, without a pass of checks.
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  report::EmitRecordHolding(e, r.Report, [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    return rule == nullptr && emitReportDiagnostic(e, d.Key, r.Failures, r.Warnings);
  });
  e.Finish();
  return r.ExitCode;
}

}  // namespace

int WriteReport(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Inventory inventory = admitInventory(input);
  input = json::Value();
  Result r = classified(std::move(inventory));
  return writeReport(r, layout, write);
}

int WriteNormalized(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Inventory inventory = admitInventory(input);
  input = json::Value();
  Result r = classified(std::move(inventory));
  if (r.ExitCode != 0) return writeReport(r, layout, write);
  checkNormalizedInventoryID(r.Inventory);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitNormalizedInventory(e, r.Inventory);
  e.Finish();
  return 0;
}

json::Value ProofBindingNormalizedValue(const Inventory& inventory, json::Value&& summary, std::string_view context) {
  checkProofBindingNormalized(inventory, summary, context);
  return valueOf([&](auto& e) { emitNormalizedInventory(e, inventory, &summary); });
}

void WriteProofBindingNormalized(const Inventory& inventory, const json::Value& summary, std::string_view context,
                                 std::string_view layout, const std::function<void(std::string_view)>& write) {
  checkProofBindingNormalized(inventory, summary, context);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitNormalizedInventory(e, inventory, &summary);
  e.Finish();
}

}  // namespace corvane::testevidenceinventory
