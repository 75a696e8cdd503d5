// The coverage derivation: one view input document to one coverage view record.
#include <algorithm>
#include <iterator>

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

// One list of texts the record's non-claims are merged from.
struct textRun {
  const std::vector<std::string>* Texts = nullptr;
  const json::List* Values = nullptr;
  size_t size() const { return Texts ? Texts->size() : Values->size(); }
  const std::string& operator[](size_t i) const { return Texts ? (*Texts)[i] : (*Values)[i].AsString(); }
  bool ascending() const {
    for (size_t i = 1; i < size(); ++i)
      if ((*this)[i] < (*this)[i - 1]) return false;
    return true;
  }
};

// Returns the record's non-claims: the fixed ones, the universe's, the
// source's own with the statements of its references, and the inventory's,
// sorted and unique, each kept text made once, as `t` makes texts. The large
// lists (the universe's, the source's own and the inventory's) come ascending
// and are merged where they lie; pointers to the few others (and to a large
// list that is not ascending) are sorted: no pointer an item of a large list.
// With `leastOnly`, the list holds its first text alone.
json::List mergedNonClaims(const compositeInput& input, const tei::Result* inventory, const recordTexts& t,
                           bool leastOnly = false) {
  static const std::vector<std::string> fixed(defaultNonClaims().begin(), defaultNonClaims().end());
  static const std::vector<std::string> inventoryFixed = tei::DefaultNonClaims();
  const rsa::model::Model& model = input.Source.ModelView();
  const std::vector<std::string>& own = model.SourceNonClaimsView();
  const std::vector<std::string>& refs = model.SourceNonClaimRefsView();
  const auto& definitions = model.NonClaimDefinitionsView();
  std::vector<const std::string*> texts;
  std::vector<textRun> runs;
  auto addRun = [&](const textRun& run) {
    if (run.ascending()) {
      runs.push_back(run);
      return;
    }
    for (size_t i = 0; i < run.size(); ++i) texts.push_back(&run[i]);
  };
  for (const auto& nc : fixed) texts.push_back(&nc);
  addRun({nullptr, &input.CoverageUniverse.NonClaims});
  // The source's non-claims as Source::NonClaims resolves them.
  addRun({&own, nullptr});
  for (const std::string& ref : refs) {
    auto it = std::lower_bound(
        definitions.begin(), definitions.end(), ref,
        [](const rsa::model::NonClaimDefinition& d, const std::string& id) { return d.NonClaimID < id; });
    if (it != definitions.end() && it->NonClaimID == ref) texts.push_back(&it->Statement);
  }
  // The inventory report's non-claims: its defaults and the inventory's own.
  if (inventory) {
    for (const auto& nc : inventoryFixed) texts.push_back(&nc);
    addRun({&inventory->Inventory.NonClaims, nullptr});
  }
  std::sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::vector<size_t> at(runs.size() + 1, 0);  // the next item of each run, the pointers last
  auto merge = [&](const auto& emit) {
    std::fill(at.begin(), at.end(), 0);
    const std::string* last = nullptr;
    for (;;) {
      const std::string* least = at.back() < texts.size() ? texts[at.back()] : nullptr;
      size_t from = runs.size();
      for (size_t r = 0; r < runs.size(); ++r)
        if (at[r] < runs[r].size() && (least == nullptr || runs[r][at[r]] < *least)) {
          least = &runs[r][at[r]];
          from = r;
        }
      if (least == nullptr) return;
      ++at[from];
      if (last != nullptr && *last == *least) continue;
      emit(*least);
      last = least;
    }
  };
  size_t count = 0;
  merge([&](const std::string&) { ++count; });
  json::List out;
  out.reserve(leastOnly ? std::min<size_t>(count, 1) : count);
  merge([&](const std::string& text) {
    if (!leastOnly || out.empty()) out.push_back(t.text(text));
  });
  return out;
}

// Returns the record derived from an admitted input, its texts made by `t`.
// With `held` (and shared texts), the failures and warnings go there and the
// record refers to them.
// With `plain`, the rows of commands that no test references go there, out
// of the record's lists (the counts and the state are the whole record's).
// With `plainInvariants`, so do the rows of owner invariants that no test
// references. With `unknown`, the unknown-reference failures of the test
// entries go there, out of the record's failures and classifications.
// With `zones`, the dead zones go there, out of the record's dead zones and
// lists. With `requirements`, the requirement rows are left out and it makes
// them.
json::Value derive(const compositeInput& input, const recordTexts& t, heldDiagnostics* held = nullptr,
                   plainCommandRows* plain = nullptr, plainInvariantRows* plainInvariants = nullptr,
                   unknownRefFailures* unknown = nullptr, projectedTests* tests = nullptr,
                   rowClasses* classes = nullptr, deadZoneRows* zones = nullptr,
                   madeRequirementRows* requirements = nullptr) {
  recordTexts rowTexts = t;
  rowTexts.TestsLeftOut = tests != nullptr;
  rowTexts.ClassesLeftOut = classes;
  // The digest writes the whole source out: done first, its text is freed
  // before the rows are built.
  std::string sourceDigest = rsa::SourceDigest(input.Source);
  std::vector<std::string> failures, warnings;
  const coverageUniverse& u = input.CoverageUniverse;
  const ownerSetType ownerSet(u.OwnerIDs);
  std::vector<std::string> scope = ownerScopeFailures(input, ownerSet);
  failures.insert(failures.end(), scope.begin(), scope.end());

  const std::vector<std::string> requirementIDs = scopedSourceRequirementIDs(input, ownerSet);
  const std::vector<std::string_view> commandIDs = scopedProofCommandIDs(input, ownerSet);
  const std::vector<std::string_view> witnessRefs = scopedProofWitnessRefs(input, ownerSet);
  auto toSet = [](const auto& v) { return refSetType(v.begin(), v.end()); };
  refSetType knownRequirements = toSet(requirementIDs);
  // The universe's command refs are searched where they lie (ascending).
  refSetType knownCommands = toSet(commandIDs);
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
    if (unknown) {
      *unknown = unknownInventoryRefItems(entries, knownRequirements, knownInvariants, knownCommands, knownWitnesses,
                                          &u.CommandRefs);
    } else {
      std::vector<std::string> texts = unknownInventoryRefs(entries, knownRequirements, knownInvariants, knownCommands,
                                                            knownWitnesses, &u.CommandRefs);
      // Moved, not copied: there is one per unknown ref of every test.
      failures.insert(failures.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    }
  } else {
    warnings.push_back("missing_test_inventory:input");
  }

  json::List requirementRows =
      buildRequirementCoverage(input, entries, inventory, failures, warnings, rowTexts, requirements);
  json::List invariantRows =
      buildOwnerInvariantCoverage(input, entries, inventory, warnings, rowTexts, plainInvariants);
  const size_t plainInvariantCount = plainInvariants ? plainInvariants->Invariants.size() : 0;
  if (plain) plain->Advisory = u.CompletenessDeclaration == advisoryCompleteness;
  json::List commandRows = buildCommandCoverage(input, entries, failures, warnings, rowTexts, plain);
  std::vector<const tei::Entry*> unmapped = unprojectedTestEntries(
      entries, {&requirementRows, &invariantRows, &commandRows}, requirements ? &requirements->TestIDs : nullptr);
  if (plain && plain->LeaveTested)
    std::erase_if(unmapped, [&](const tei::Entry* e) {
      return std::binary_search(plain->TestedEntries.begin(), plain->TestedEntries.end(), e);
    });
  if (tests) {
    // The rows' tests: every entry that is not unmapped, each once.
    std::vector<const tei::Entry*> left(unmapped.begin(), unmapped.end());
    std::sort(left.begin(), left.end());
    tests->Entries.clear();
    for (const tei::Entry& e : entries)
      if (!std::binary_search(left.begin(), left.end(), &e)) tests->Entries.push_back(&e);
    std::stable_sort(tests->Entries.begin(), tests->Entries.end(),
                     [](const tei::Entry* a, const tei::Entry* b) { return a->TestID < b->TestID; });
  }
  json::Value basis = buildCoverageBasis(entries, input, t);
  deadZoneRows unbound = unboundSurfaces(input, entries);
  json::List deadZones;
  size_t leftZoneFailures = 0, leftZoneWarnings = 0;
  if (zones) {
    (unbound.Advisory ? leftZoneWarnings : leftZoneFailures) = unbound.size();
    *zones = std::move(unbound);
  } else {
    deadZones = buildDeadZones(unbound);
    std::vector<std::string> d = deadZoneDiagnostics(unbound.prefix(), deadZones);
    std::vector<std::string>& to = unbound.Advisory ? warnings : failures;
    to.insert(to.end(), std::make_move_iterator(d.begin()), std::make_move_iterator(d.end()));
  }
  failures = sortedUnique(std::move(failures));
  warnings = sortedUnique(std::move(warnings));
  const auto failureCount = static_cast<int64_t>(failures.size() + (plain ? plain->diagnosticCount("failure") : 0) +
                                                 (unknown ? unknown->Items.size() : 0) + leftZoneFailures);
  const auto warningCount = static_cast<int64_t>(warnings.size() + (plain ? plain->diagnosticCount("warning") : 0) +
                                                 plainInvariantCount + leftZoneWarnings);
  const std::string state = failureCount == 0 ? "passed" : "failed";
  if (held) {
    held->Failures = std::move(failures);
    held->Warnings = std::move(warnings);
    shareCommandFailures(commandRows, held->Failures, u.CompletenessDeclaration);
    shareRowTexts(requirementRows, "failures", held->Failures);
    shareRowTexts(invariantRows, "warnings", held->Warnings);
  }
  auto classified = [&](const std::vector<std::string>& texts, std::string_view severity) {
    return held ? sharedDiagnosticClassifications(texts, severity) : diagnosticClassifications(texts, severity);
  };
  auto listed = [&](std::vector<std::string>& texts) {
    if (!held) return movedTexts(std::move(texts));
    json::List out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(json::Value::Shared(text));
    return out;
  };
  std::vector<std::string>& failureTexts = held ? held->Failures : failures;
  std::vector<std::string>& warningTexts = held ? held->Warnings : warnings;

  std::vector<std::string> refs;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet))
    refs.insert(refs.end(), r->NonClaimRefs.begin(), r->NonClaimRefs.end());
  json::Value definitions = input.Source.NonClaimDefinitions().Select(refs).Value();

  json::Object record;
  record["authority"] = "lookup_only";
  record["bindingId"] = input.Proof.BindingID;
  record["commandCoverageCount"] = static_cast<int64_t>(
      commandRows.size() + (plain ? plain->Count + (plain->LeaveTested ? plain->TestedCount : 0) : 0));
  record["commandCoverage"] = std::move(commandRows);
  record["completenessDeclaration"] = u.CompletenessDeclaration;
  record["contractId"] = input.Proof.ContractID;
  record["coverageBasis"] = std::move(basis);
  record["coverageUniverseId"] = u.UniverseID;
  record["deadZones"] = std::move(deadZones);
  record["failureClassifications"] = classified(failureTexts, "failure");
  record["failureCount"] = failureCount;
  record["failures"] = listed(failureTexts);
  record["guidanceSummary"] = guidanceSummary(state, failureCount, warningCount);

  record["nonClaimDefinitions"] = std::move(definitions);
  // A record that is only checked (CheckDerivable) holds the least of its
  // non-claims alone: what the check asks of the list (texts, at least one)
  // holds of the whole merge as it is made, and the list took sixteen bytes
  // for each of the inventory's, the universe's and the source's non-claims.
  record["nonClaims"] = mergedNonClaims(input, inventory, t, plain && plain->LeaveTested);
  record["ownerInvariantCoverageCount"] = static_cast<int64_t>(invariantRows.size() + plainInvariantCount);
  record["ownerInvariantCoverage"] = std::move(invariantRows);
  record["ownerInvariantRegistryId"] = input.OwnerInvariantRegistry.RegistryID;
  record["proofMode"] = input.Proof.Mode;
  record["requirementCoverageCount"] =
      static_cast<int64_t>(requirementRows.size() + (requirements ? requirements->Count : 0));
  record["requirementCoverage"] = std::move(requirementRows);
  record["schemaVersion"] = outputSchemaVersion;
  record["sourceDigest"] = std::move(sourceDigest);
  record["sourceId"] = input.Source.SourceID();
  record["state"] = state;
  record["testInventoryId"] = inventory ? json::Value(inventory->Inventory.InventoryID) : json::Value();
  record["unmappedTests"] = testEntriesToAny(unmapped, t);
  record["viewInputId"] = input.ViewInputID;
  record["viewKind"] = viewKind;
  record["warningClassifications"] = classified(warningTexts, "warning");
  record["warningCount"] = warningCount;
  record["warnings"] = listed(warningTexts);
  return json::Value(std::move(record));
}

// The record's own check: its structural shape and the recomputation of every
// derived value.
void checkRecord(const json::Value& record, const plainCommandRows* plain = nullptr,
                 const plainInvariantRows* plainInvariants = nullptr, const unknownRefFailures* unknown = nullptr,
                 const projectedTests* tests = nullptr, const rowClasses* classes = nullptr,
                 const deadZoneRows* zones = nullptr, const madeRequirementRows* requirements = nullptr) {
  // The made requirement rows are checked against their shape as the
  // semantic check makes them.
  coverageOutputShape().CheckGenerated(record, "requirement coverage output");
  validateCoverageOutputSemantics(record, plain, plainInvariants, unknown, tests, classes, zones, requirements);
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
  out.Input = std::make_unique<const compositeInput>(admitCompositeInputReleasingParts(raw));
  // The admitted input holds copies of all it keeps, so the decoded document
  // is freed before the record is built beside the admitted input.
  raw = json::Value();
  auto held = std::make_unique<heldDiagnostics>();
  // The rows name their tests by id alone, and the check makes each test from
  // its entry: neither the Markdown nor the envelope shows a row's tests, and
  // a test that names N commands took a projection in each of their N rows.
  projectedTests tests;
  out.Record = derive(*out.Input, recordTexts{true}, held.get(), nullptr, nullptr, nullptr, &tests);
  out.Diagnostics = std::move(held);
  checkRecord(out.Record, nullptr, nullptr, nullptr, &tests);
  return out;
}

streamedRecord buildStreamed(json::Value raw) {
  streamedRecord out;
  sharedRecord& shared = out.Shared;
  shared.Input = std::make_unique<const compositeInput>(admitCompositeInputReleasingParts(raw));
  raw = json::Value();
  auto held = std::make_unique<heldDiagnostics>();
  // The rows' environment classes are left out too: the page shows its
  // scenarios' alone, and the written record merges them in.
  shared.Record = derive(*shared.Input, recordTexts{true}, held.get(), &out.Plain, &out.PlainInvariants, &out.Unknown,
                         &out.Tests, &out.Classes, &out.Zones, &out.Requirements);
  shared.Diagnostics = std::move(held);
  checkRecord(shared.Record, &out.Plain, &out.PlainInvariants, &out.Unknown, &out.Tests, &out.Classes, &out.Zones,
              &out.Requirements);
  return out;
}

namespace {

void checkAdmitted(const compositeInput& input) {
  // The record refers to the admitted input's texts, which outlive it here.
  // Nothing is written: the rows that no test references are left out of the
  // record and checked one at a time as they are made.
  heldDiagnostics held;
  plainCommandRows plainCommands;
  plainCommands.LeaveTested = true;
  plainInvariantRows plainInvariants;
  unknownRefFailures unknown;
  projectedTests tests;
  rowClasses classes;
  deadZoneRows zones;
  madeRequirementRows requirements;
  const json::Value record = derive(input, recordTexts{true}, &held, &plainCommands, &plainInvariants, &unknown, &tests,
                                    &classes, &zones, &requirements);
  checkRecord(record, &plainCommands, &plainInvariants, &unknown, &tests, &classes, &zones, &requirements);
}

}  // namespace

void CheckDerivable(const json::Value& raw) { checkAdmitted(admitCompositeInput(raw)); }

void CheckDerivable(json::Value&& raw) {
  const compositeInput input = admitCompositeInputReleasingParts(raw);
  raw = json::Value();
  checkAdmitted(input);
}

void CheckDerivable(json::Value&& raw, tei::Result&& inventory) {
  const compositeInput input = admitCompositeInputReleasingParts(raw, &inventory);
  raw = json::Value();
  checkAdmitted(input);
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
