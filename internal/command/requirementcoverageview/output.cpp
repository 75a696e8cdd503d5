// Strict re-admission of a coverage view record that comes back as input:
// closed key sets, identity, row lists, the semantic re-derivation, the
// structural shape, a secret scan and a canonical re-encoding.
#include <algorithm>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

using keyList = std::vector<std::string_view>;

// CheckOutput uses this list in both directions: a key outside it is refused, and a key in it that
// the record lacks is refused too. Adding a name here makes every record without that field fail.
// The list is built once, on the first call, and handed out by reference.
const keyList& outputKeys() {
  static const keyList keys = {"authority",
                               "bindingId",
                               "commandCoverage",
                               "commandCoverageCount",
                               "completenessDeclaration",
                               "contractId",
                               "coverageBasis",
                               "coverageUniverseId",
                               "deadZones",
                               "failureClassifications",
                               "failureCount",
                               "failures",
                               "guidanceSummary",
                               "nonClaimDefinitions",
                               "nonClaims",
                               "ownerInvariantCoverage",
                               "ownerInvariantCoverageCount",
                               "ownerInvariantRegistryId",
                               "proofMode",
                               "requirementCoverage",
                               "requirementCoverageCount",
                               "schemaVersion",
                               "sourceDigest",
                               "sourceId",
                               "state",
                               "testInventoryId",
                               "unmappedTests",
                               "viewInputId",
                               "viewKind",
                               "warningClassifications",
                               "warningCount",
                               "warnings"};
  return keys;
}

// Keys of the findings nested in each projected test. They are checked through admitNestedRecords,
// which refuses unknown keys but does not demand that each one is present.
const keyList& projectedQualityFindingKeys() {
  static const keyList keys = {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"};
  return keys;
}

// Scenario keys for the structured proof mode, where a scenario names its witness directly.
const keyList& structuredScenarioKeys() {
  static const keyList keys = {"commandIds", "environmentClasses", "scenarioId", "verifyCommands",
                               "witnessId",  "witnessKind",        "witnessPath"};
  return keys;
}

// Scenario keys for the compact proof mode, where a scenario carries a list of witness routes
// instead of a single witness.
const keyList& compactScenarioKeys() {
  static const keyList keys = {"bindingRecordId",
                               "bindingVerifyCommands",
                               "declaredWitnessRoutes",
                               "environmentClasses",
                               "requiredEnvironmentClasses",
                               "requirementId",
                               "scenarioId",
                               "surfaceId",
                               "verifyCommands"};
  return keys;
}

// One list for two places: the routes on a compact requirement row and those inside each of its
// scenarios, so a change here affects both.
const keyList& witnessRouteKeys() {
  static const keyList keys = {
      "bindingRecordId", "environmentClasses", "requirementId", "resolutionOrderIndex", "role",
      "scenarioId",      "selector",           "surfaceId",     "verifyCommands",       "witnessRouteId"};
  return keys;
}

// Returns a new list on each call because the content depends on the mode: 20 shared keys, plus
// one for compact or two for structured. Any mode other than "compact" gets the structured keys,
// so the caller must have limited the mode beforehand, as CheckOutput does.
keyList requirementRowKeys(std::string_view mode) {
  keyList keys = {
      "claimLevel",    "commandIds",    "coverageState",  "environmentClasses", "evidenceClass", "externalNonClaimRefs",
      "failures",      "invariant",     "lifecycleState", "nonClaimRefs",       "nonClaims",     "ownerId",
      "requirementId", "scenarioCount", "scenarios",      "sharedPremises",     "specPath",      "testIds",
      "tests",         "verifyCommands"};
  if (mode == "compact") {
    // Keys are appended at the end, so this list is not in alphabetical order and must not be
    // searched as if it were.
    keys.push_back("declaredWitnessRoutes");
  } else {
    keys.push_back("proofState");
    keys.push_back("witnessRefs");
  }
  return keys;
}

const keyList& ownerInvariantRowKeys() {
  static const keyList keys = {"coverageState", "evidenceClass", "nonClaims", "ownerId", "ownerInvariantId",
                               "sourcePath",    "summary",       "testIds",   "tests",   "warnings"};
  return keys;
}

// These rows carry no owner and no paths, which is why admitCoverageRowMetadata has nothing to
// check for them.
const keyList& commandRowKeys() {
  static const keyList keys = {"commandId", "coverageState", "failures", "testIds", "tests"};
  return keys;
}

// Ties together a row list, the field that states its length and the field its rows are sorted by.
// The views point at string literals, so they stay valid for the whole run.
struct coverageRowDescriptor {
  std::string_view rowsKey, countKey, idKey;
};

// CheckOutput walks this table in order, so a record with errors in several lists reports the one
// in requirementCoverage first. A new entry also needs a branch in the key choice of
// admitCoverageOutputRows, which otherwise falls through to the command keys.
constexpr coverageRowDescriptor coverageRowDescriptors[] = {
    {"requirementCoverage", "requirementCoverageCount", "requirementId"},
    {"ownerInvariantCoverage", "ownerInvariantCoverageCount", "ownerInvariantId"},
    {"commandCoverage", "commandCoverageCount", "commandId"},
};

// An empty array passes. Only the type and the key names of each item are looked at, so a missing
// key or a value of the wrong type goes through here and is left to later steps.
void admitNestedRecords(const json::Value& value, const keyList& keys, const std::string& context) {
  if (!value.IsList()) errors::Fail("%s must be an array", {context});
  for (size_t i = 0; i < value.AsList().size(); ++i) {
    const json::Value& item = value.AsList()[i];
    if (!item.IsObject()) errors::Fail("%s[%d] must be an object", {context, static_cast<int64_t>(i)});
    // The context is passed without the index, so an unknown key is reported against the list and
    // not against one item.
    admit::KnownKeys(item.AsObject(), keys, context);
  }
}

// Checks the records nested inside one row. The row's own required keys must have been checked
// before, as admitCoverageOutputRows does, and tests is known to be an array by the time its items
// are walked, because admitNestedRecords has refused anything else.
void admitCoverageNestedRows(const json::Value& row, std::string_view rowsKey, std::string_view mode) {
  const json::Value& tests = admit::Member(row, "tests");
  admitNestedRecords(tests, projectedTestKeys(), "requirement coverage output tests");
  for (const auto& t : tests.AsList())
    admitNestedRecords(admit::Member(t, "qualityFindings"), projectedQualityFindingKeys(),
                       "requirement coverage output quality findings");
  // Only requirement rows have scenarios and routes, so the other kinds are finished once their
  // tests are checked.
  if (rowsKey != "requirementCoverage") return;
  const json::Value& scenarios = admit::Member(row, "scenarios");
  // A structured row has no declaredWitnessRoutes, so the mode must be settled here, before the
  // compact branch asks for that member.
  if (mode == "structured") {
    admitNestedRecords(scenarios, structuredScenarioKeys(), "requirement coverage output scenarios");
    return;
  }
  admitNestedRecords(admit::Member(row, "declaredWitnessRoutes"), witnessRouteKeys(),
                     "requirement coverage output declaredWitnessRoutes");
  admitNestedRecords(scenarios, compactScenarioKeys(), "requirement coverage output scenarios");
  // Runs after the scenarios were admitted as objects, which the member lookup on each of them
  // needs.
  for (const auto& s : scenarios.AsList())
    admitNestedRecords(admit::Member(s, "declaredWitnessRoutes"), witnessRouteKeys(),
                       "requirement coverage output scenario declaredWitnessRoutes");
}

// Checks one row list in full: its stated count, then for each row the type, the exact key set,
// the nested records, the id and the sort order.
void admitCoverageOutputRows(const json::Value& record, const coverageRowDescriptor& d, std::string_view mode) {
  const json::Value& rows = admit::Member(record, d.rowsKey);
  if (!rows.IsList()) errors::Fail("requirement coverage output %s must be an array", {d.rowsKey});
  // The count is tied to the real length before any row is read: 3 rows with a stated count of 2
  // fail here, even if every row is well formed.
  if (!wireCountEquals(admit::Member(record, d.countKey), static_cast<int64_t>(rows.AsList().size())))
    errors::Fail("requirement coverage output %s does not match %s", {d.countKey, d.rowsKey});
  // One branch yields a new list and the others a reference to a static one, so the result is held
  // as a local copy. It is chosen once for all rows of the list.
  const keyList keys = d.rowsKey == "requirementCoverage"      ? requirementRowKeys(mode)
                       : d.rowsKey == "ownerInvariantCoverage" ? ownerInvariantRowKeys()
                                                               : commandRowKeys();
  const std::string listContext = "requirement coverage output " + std::string(d.rowsKey);
  std::string previous;
  for (size_t i = 0; i < rows.AsList().size(); ++i) {
    const json::Value& row = rows.AsList()[i];
    const int64_t index = static_cast<int64_t>(i);
    if (!row.IsObject()) errors::Fail("requirement coverage output %s[%d] must be an object", {d.rowsKey, index});
    admit::KnownKeys(row.AsObject(), keys, listContext);
    // KnownKeys has ruled out extra keys and this loop rules out missing ones, so after both a row
    // has exactly the expected fields.
    for (std::string_view key : keys)
      if (!row.Find(key))
        errors::Fail("requirement coverage output %s[%d] is missing required field %s", {d.rowsKey, index, key});
    admitCoverageNestedRows(row, d.rowsKey, mode);
    const std::string id =
        admit::RuleID(admit::Member(row, d.idKey),
                      errors::Format("requirement coverage output %s[%d].%s", {d.rowsKey, index, d.idKey}));
    // A strict comparison enforces order and uniqueness in one test: for the ids "a", "b", "b" the
    // third row fails because "b" is not greater than "b". Strings compare character by character,
    // so "r10" has to stand before "r2". The first row has no predecessor and is skipped.
    if (i > 0 && !(id > previous))
      errors::Fail("requirement coverage output %s must be sorted and unique by %s", {d.rowsKey, d.idKey});
    previous = id;
  }
}

}  // namespace

// Shared by the tests inside coverage rows and the record's unmappedTests, so both have the same
// permitted fields. It stands outside the unnamed namespace, which keeps it usable from other
// files of the module.
const std::vector<std::string_view>& projectedTestKeys() {
  static const std::vector<std::string_view> keys = {"commandRefs",
                                                     "dominanceGroup",
                                                     "evidenceClass",
                                                     "expectedPublicOutcome",
                                                     "falsifierId",
                                                     "negativeCaseId",
                                                     "nonClaims",
                                                     "oracleId",
                                                     "oracleKind",
                                                     "oracleSummary",
                                                     "ownerId",
                                                     "ownerInvariantRefs",
                                                     "qualityFindings",
                                                     "requirementRefs",
                                                     "selector",
                                                     "sourcePath",
                                                     "supersedes",
                                                     "supersessionDeclarationRef",
                                                     "testId",
                                                     "witnessRefs",
                                                     "wrongImplementationClassId"};
  return keys;
}

// Rebuilds each object and list from the bottom up, so the containers of the result are new ones.
// The recursion goes as deep as the value is nested.
json::Value cloneCoverageJSONValue(const json::Value& value) {
  if (value.IsObject()) {
    json::Object out;
    for (const auto& [key, item] : value.AsObject()) out.emplace(key, cloneCoverageJSONValue(item));
    return out;
  }
  if (value.IsList()) {
    json::List out;
    out.reserve(value.AsList().size());
    for (const auto& item : value.AsList()) out.push_back(cloneCoverageJSONValue(item));
    return out;
  }
  // Values that are neither an object nor a list hold no children, so a plain copy ends the
  // recursion here.
  return value;
}

// Runs from cheap structural checks to the deeper ones, and the order matters: later steps read
// members whose presence and type earlier steps have established. The first failure ends the call,
// and returning normally is the only sign of success. The record is not changed.
void CheckOutput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("requirement coverage output must be an object");
  admit::KnownKeys(raw.AsObject(), outputKeys(), "requirement coverage output");
  for (std::string_view key : outputKeys())
    if (!raw.Find(key)) errors::Fail("requirement coverage output is missing required field %s", {key});
  admit::SchemaVersion(raw.AsObject(), outputSchemaVersion, "requirement coverage output");
  const json::Value& kind = admit::Member(raw, "viewKind");
  const json::Value& authority = admit::Member(raw, "authority");
  // Each type test stands before its AsString call, so a number or null in either field gives the
  // identity error.
  if (!kind.IsString() || kind.AsString() != viewKind || !authority.IsString() || authority.AsString() != "lookup_only")
    errors::Fail("requirement coverage output identity is invalid");
  for (std::string_view key : {"viewInputId", "coverageUniverseId", "sourceId"}) {
    const std::string context = "requirement coverage output " + std::string(key);
    const json::Value& value = admit::Member(raw, key);
    // An id that RuleID would return in a different form is refused, so the three ids can later be
    // compared as plain strings.
    requireCanonicalWireString(value, context, admit::RuleID(value, context));
  }
  admit::SHA256Ref(admit::Member(raw, "sourceDigest"), "requirement coverage output sourceDigest");
  // Checked where they lie: a copy of each text would cost more than the list's own input bytes.
  const json::List& nonClaims = admit::CheckPreservedSortedTextArray(admit::Member(raw, "nonClaims"),
                                                                     "requirement coverage output nonClaims", false);
  // Each default sentence must be present word for word, while further sentences are allowed. The
  // binary search relies on the order confirmed just above; in an unsorted list it could miss a
  // sentence that is there.
  for (std::string_view sentence : defaultNonClaims()) {
    auto it = std::lower_bound(nonClaims.begin(), nonClaims.end(), sentence,
                               [](const json::Value& item, std::string_view text) { return item.AsString() < text; });
    // The end test must come first, since a sentence greater than all entries has no item to read.
    // For the list "a", "c" and the sentence "b" the search stops at "c", which is not equal, so
    // the record fails.
    if (it == nonClaims.end() || it->AsString() != sentence)
      errors::Fail("requirement coverage output nonClaims must retain command-owned boundary %q", {sentence});
  }
  admit::Enum(admit::Member(raw, "state"), {"failed", "passed"}, "requirement coverage output state");
  // The mode decides which keys requirement rows and their scenarios may have, so it has to be
  // admitted before the row lists are walked.
  const std::string mode =
      admit::Enum(admit::Member(raw, "proofMode"), {"compact", "structured"}, "requirement coverage output proofMode");
  for (const auto& d : coverageRowDescriptors) admitCoverageOutputRows(raw, d, mode);
  admitNestedRecords(admit::Member(raw, "unmappedTests"), projectedTestKeys(),
                     "requirement coverage output unmappedTests");
  // Placed after the row checks, so the counts, the key sets and the order of the rows already
  // hold when the contents are compared.
  validateCoverageOutputSemantics(raw);
  coverageOutputShape().CheckGenerated(raw, "requirement coverage output");
  // Starts as false and becomes true only when the scan finishes with no findings, so an
  // interrupted scan cannot let a record through.
  bool clean = false;
  try {
    clean = secretjson::Scan(raw, "requirement_coverage_output").empty();
  } catch (const errors::Error& caught) {
    // The error is offered to PassEnvironmentFailure first; if that call returns, the failed scan
    // is treated like a scan with findings.
    errors::PassEnvironmentFailure(caught);
    clean = false;
  }
  // Stands outside the try block, because the error raised here would otherwise be caught by the
  // handler above.
  if (!clean) errors::Fail("requirement coverage output contains secret-shaped data");
}

// Returns a value decoded from freshly written bytes and not the input itself, so the layout and
// number forms of the caller's value do not carry over. Nothing is encoded unless CheckOutput has
// passed.
json::Value AdmitOutput(const json::Value& raw) {
  CheckOutput(raw);
  const std::string bytes = stablejson::MarshalLayout(raw, stablejson::kLayoutPretty);
  // The size limit is the length of the bytes just written, so the decoder's bound can never be
  // smaller than its own input.
  return admission::DecodeJSONBytes(bytes, static_cast<int64_t>(bytes.size()));
}

namespace {

// Turns every integer of `v` into its number text, as writing and decoding it
// again would; a decoded record holds none, so it is a walk and nothing more.
void integersAsNumberText(json::Value& v) {
  // An integer 7 becomes a number holding the text "7". The value is replaced in place, so no
  // second tree is built.
  if (v.IsInteger()) {
    v = json::Value::Number(std::to_string(v.AsInteger()));
  } else if (v.IsList()) {
    for (json::Value& item : v.AsList()) integersAsNumberText(item);
  } else if (v.IsObject()) {
    // Only member values are rewritten; the keys stay as they are, and so does the order of the
    // object.
    for (auto& member : v.AsObject()) integersAsNumberText(member.second);
  }
}

}  // namespace

// Makes no check of its own, so the caller must have run CheckOutput on the record first. It takes
// over the record's contents, which the caller must not use afterwards, and reaches the number
// form of a decoded record without writing and parsing the bytes as AdmitOutput does.
json::Value TakeCheckedOutput(json::Value&& record) {
  json::Value out = std::move(record);
  integersAsNumberText(out);
  return out;
}

}  // namespace corvane::requirementcoverageview
