// Admission of the owners, targets and parity records, and the parity report.
#include "internal/command/migrationparityadmission/migrationparityadmission.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::migrationparityadmission {
namespace {

// The whole set of top-level fields an input may carry. A name outside it is refused before a
// value is read, so a new field needs an entry here as well as a read in admitInput.
constexpr std::string_view kInputKeys[] = {"nonClaims",     "paritySetId",       "parityRecords",
                                           "schemaVersion", "sourceProofOwners", "targetTessalRefs"};
constexpr std::string_view kOwnerKeys[] = {"ownerId", "ownerKind", "path"};
constexpr std::string_view kTargetKeys[] = {"path", "targetId", "targetKind"};
// The thirteen fields a parity record may carry. Findings are not among them: a record that brings
// its own "findings" is refused as having an unsupported field, so the list in the report holds
// computed text only.
constexpr std::string_view kRecordKeys[] = {
    "equivalenceKind", "evidenceId",    "evidenceRefs", "legacyDigest", "legacySubjectRef", "nonClaims",       "reason",
    "receiptRefs",     "sourceOwnerId", "status",       "targetId",     "tessalDigest",     "tessalSubjectRef"};

// The order of each enum table is visible to callers, because enumValue joins the members as
// stored into its refusal message. Adding or moving an entry changes that text, which the tests
// compare in full.
const std::vector<std::string_view> kEquivalenceKinds = {"agent_envelope_projection", "command_ref_projection",
                                                         "generated_view_projection", "receipt_shape_projection",
                                                         "report_summary_projection", "requirement_binding_projection"};
// These spellings are repeated as literals in evaluateParityRecord and buildReport, so a renamed
// status has to change there too. Only "caller_declared_match" can lead to an admitted claim; the
// other three always earn at least one finding.
const std::vector<std::string_view> kParityStatuses = {"caller_declared_match", "caller_declared_mismatch",
                                                       "caller_declared_not_comparable", "caller_declared_not_run"};
const std::vector<std::string_view> kSourceOwnerKinds = {"local_doc", "local_manifest", "local_script", "local_test",
                                                         "other"};
const std::vector<std::string_view> kTargetKinds = {"tessal_input", "tessal_profile", "tessal_report", "tessal_view"};

// Six fixed statements that go into every report, passed or failed, together with the caller's own
// top-level non-claims. The tests rely on their number.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Migration parity admission does not approve old-owner deletion, migration exceptions, merge, release, rollout, "
    "or production readiness.",
    "Migration parity admission does not authenticate parity evidence.",
    "Migration parity admission does not compute digest values or proof freshness.",
    "Migration parity statuses and status-derived parity claim counters are caller declarations, while structural "
    "and failure counts are Tessal-computed admission facts; none are native verification results.",
    "Migration parity admission does not execute native commands or prove command result correctness.",
    "Migration parity admission does not prove semantic correctness of either legacy or Tessal-owned "
    "infrastructure.",
};

// Compiled on the first call and shared by later ones; initialization of a function-local static
// is thread-safe in C++. A matching digest is 71 characters long: the 7 of "sha256:" and 64 hex
// digits.
const RE2& digestPattern() {
  static const RE2 pattern("^sha256:[a-f0-9]{64}$", RE2::Quiet);
  return pattern;
}

// OwnerID is the key that a record's SourceOwnerID must match. OwnerKind and Path are checked on
// admission but do not reach the report, which shows the owners as a count.
struct sourceProofOwner {
  std::string OwnerID;
  std::string OwnerKind;
  std::string Path;
};

// The counterpart of sourceProofOwner for the other side of a claim: TargetID is matched against a
// record's TargetID, while the path and kind are validated and then not reported.
struct targetRef {
  std::string Path;
  std::string TargetID;
  std::string TargetKind;
};

// The record's lists are the document's own values, moved out of it and
// admitted where they lie, and are moved on into the report.
struct parityRecord {
  std::string EquivalenceKind;
  std::string EvidenceID;
  json::List EvidenceRefs;
  std::string LegacyDigest;
  std::string LegacySubjectRef;
  json::List NonClaims;
  std::string TessalDigest;
  std::string TessalSubjectRef;
  std::string Reason;
  json::List ReceiptRefs;
  std::string SourceOwnerID;
  std::string Status;
  std::string TargetID;
  // Not read from the input. It is empty after admission and filled by evaluateParityRecord; from
  // then on, an empty list is what marks the record as admitted, both in buildReport and in Write.
  std::vector<std::string> Findings;
};

// Once admitInput returns, the three object lists are non-empty, sorted by id and free of repeated
// ids; NonClaims is sorted and may be empty. The records have not been checked against the owners
// and targets yet.
struct admittedInput {
  json::List NonClaims;
  std::vector<parityRecord> ParityRecords;
  std::string ParitySetID;
  std::vector<sourceProofOwner> SourceProofOwners;
  std::vector<targetRef> TargetTessalRefs;
};

// Checks every element before the caller admits the first one, so a list of a bad record followed
// by a number fails with "must contain objects" and not with the record's own field error.
const json::List& nonEmptyRecords(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty array", {context});
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("%s must contain objects", {context});
  }
  return raw.AsList();
}

std::string text(const json::Value& raw, std::string_view context) { return admit::NonEmptyText(raw, context); }

// The value is matched as it stands, with no trimming: a leading space, an uppercase digit or a
// bare 64-digit hex string is refused. Both sides therefore have one spelling, which lets
// evaluateParityRecord compare them as plain strings.
std::string digest(const json::Value& raw, std::string_view context) {
  if (!raw.IsString() || !RE2::FullMatch(raw.AsString(), digestPattern())) {
    errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  }
  return raw.AsString();
}

// Membership in a table named in its stored order; the sets are the tables' own
// members, built once.
std::string enumValue(const json::Value& raw, const std::vector<std::string_view>& members, std::string_view context) {
  // The comparison is exact, including case, and a value that is not a string gets the same
  // refusal as an unknown member.
  if (raw.IsString() && std::find(members.begin(), members.end(), raw.AsString()) != members.end()) {
    return raw.AsString();
  }
  // Fail throws, so no return follows it.
  errors::Fail("%s must be one of: %s", {context, errors::JoinText(members, ", ")});
}

// The member `key` of `object` admitted as a sorted unique list of texts, each
// by `map`, taken out of the document.
json::List sortedMapped(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty,
                        std::string (*map)(const json::Value&, std::string_view)) {
  return admit::TakeTextList(object, key, context,
                             {.notList = "%s must be a string array",
                              .item = map,
                              .allowEmpty = allowEmpty,
                              .order = admit::ListOrder::sortedUnique});
}

json::List sortedText(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty) {
  return sortedMapped(object, key, context, allowEmpty, text);
}
json::List sortedPaths(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty) {
  return sortedMapped(object, key, context, allowEmpty, admit::RepoPathText);
}
json::List sortedRuleIDs(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty) {
  // `map` is a plain function pointer, so this lambda must stay without captures to convert to it.
  return sortedMapped(object, key, context, allowEmpty,
                      [](const json::Value& v, std::string_view c) { return admit::RuleID(v, c); });
}

// Sorts the admitted objects by id and refuses a repeated id.
template <typename T>
void preserveSortedUnique(std::vector<T>& items, std::string T::*id, std::string_view context) {
  // With an empty list refused here, the loop below can start at index 1 and look back one place.
  if (items.empty()) errors::Fail("%s must be non-empty", {context});
  // The order of the input does not matter: ids z.rec, a.rec, m.rec come out as a.rec, m.rec,
  // z.rec. Sorting first also puts equal ids next to each other, so comparing neighbours is enough
  // to find a repeat.
  std::stable_sort(items.begin(), items.end(), [id](const T& a, const T& b) { return a.*id < b.*id; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i - 1].*id == items[i].*id) errors::Fail("%s must be sorted and unique", {context});
  }
}

// The checks run in the order id, path, kind, and the first to fail decides the message the caller
// sees. Whether the id is repeated is left to preserveSortedUnique, which sees the whole list.
sourceProofOwner admitSourceProofOwner(const json::Object& raw) {
  admit::KnownKeys(raw, kOwnerKeys, "migration parity source proof owner");
  sourceProofOwner owner;
  owner.OwnerID = admit::RuleID(admit::Member(raw, "ownerId"), "migration parity source ownerId");
  owner.Path = admit::RepoPathText(admit::Member(raw, "path"), "migration parity source owner path");
  owner.OwnerKind = enumValue(admit::Member(raw, "ownerKind"), kSourceOwnerKinds, "migration parity source ownerKind");
  return owner;
}

targetRef admitTargetRef(const json::Object& raw) {
  admit::KnownKeys(raw, kTargetKeys, "migration parity target ref");
  targetRef target;
  target.TargetID = admit::RuleID(admit::Member(raw, "targetId"), "migration parity targetId");
  target.Path = admit::RepoPathText(admit::Member(raw, "path"), "migration parity target path");
  target.TargetKind = enumValue(admit::Member(raw, "targetKind"), kTargetKinds, "migration parity targetKind");
  return target;
}

// Takes `raw` by mutable reference because the three list fields are moved out of it, so a record
// can be admitted once. The scalar fields are checked first, except for the reason, which comes
// after the reference lists.
parityRecord admitParityRecord(json::Object& raw) {
  admit::KnownKeys(raw, kRecordKeys, "migration parity record");
  parityRecord r;
  r.EvidenceID = admit::RuleID(admit::Member(raw, "evidenceId"), "migration parity evidenceId");
  r.SourceOwnerID = admit::RuleID(admit::Member(raw, "sourceOwnerId"), "migration parity sourceOwnerId");
  r.TargetID = admit::RuleID(admit::Member(raw, "targetId"), "migration parity targetId");
  r.EquivalenceKind =
      enumValue(admit::Member(raw, "equivalenceKind"), kEquivalenceKinds, "migration parity equivalenceKind");
  // Messages from here on name the record, as in "migration parity r status must be one of: ...".
  // That is why evidenceId is admitted first; the refusals above this line cannot carry the id.
  const std::string prefix = "migration parity " + r.EvidenceID + " ";
  // Returns an owning string. The view made from it at each call below stays valid because the
  // temporary lives until the end of that full expression.
  auto at = [&](std::string_view key) { return prefix + std::string(key); };
  r.LegacySubjectRef = text(admit::Member(raw, "legacySubjectRef"), at("legacySubjectRef"));
  r.TessalSubjectRef = text(admit::Member(raw, "tessalSubjectRef"), at("tessalSubjectRef"));
  r.LegacyDigest = digest(admit::Member(raw, "legacyDigest"), at("legacyDigest"));
  r.TessalDigest = digest(admit::Member(raw, "tessalDigest"), at("tessalDigest"));
  r.Status = enumValue(admit::Member(raw, "status"), kParityStatuses, at("status"));
  r.EvidenceRefs = sortedPaths(raw, "evidenceRefs", at("evidenceRefs"), false);
  // Receipts are the one list a record may leave empty; evidence references and non-claims need at
  // least one entry. The field itself must still be present as a list.
  r.ReceiptRefs = sortedRuleIDs(raw, "receiptRefs", at("receiptRefs"), true);
  r.Reason = text(admit::Member(raw, "reason"), at("reason"));
  r.NonClaims = sortedText(raw, "nonClaims", at("nonClaims"), false);
  return r;
}

// Shared path of owners, targets and records: check the list's shape, admit each object in
// document order, then sort and refuse repeats. A bad field in any element is therefore reported
// before a repeated id. `id` points to the member that serves as the key.
template <typename T, typename F>
std::vector<T> admitList(json::Value& raw, std::string_view context, F admitOne, std::string T::*id,
                         std::string_view idContext) {
  std::vector<T> items;
  // Called for its checks alone. It returns a const list, while admitOne may need to move values
  // out, so the mutable list is fetched again below.
  nonEmptyRecords(raw, context);
  json::List& records = raw.AsList();
  items.reserve(records.size());
  for (json::Value& record : records) items.push_back(admitOne(record.AsObject()));
  preserveSortedUnique(items, id, idContext);
  return items;
}

// Gives a reference in both cases, so that the lists can be moved from in place. An absent key
// yields the caller's `missing`, which must outlive the result.
json::Value& memberToTake(json::Object& object, std::string_view key, json::Value& missing) {
  const auto member = object.find(key);
  return member != object.end() ? member->second : missing;
}

// Consumes parts of `raw`: the lists are moved out as they are admitted, so the document must not
// be read again afterwards. The sequence of steps fixes which error wins when several parts are
// bad: fields, version, set id, owners, targets, records, then non-claims.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("migration parity input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "migration parity input");
  admit::SchemaVersion(in, 1, "migration parity");
  admittedInput out;
  out.ParitySetID = admit::RuleID(admit::Member(in, "paritySetId"), "migration parity paritySetId");
  // Stays null through all three calls. A null is not a list, so an absent "parityRecords" fails
  // with the same "must be a non-empty array" message as an empty one, before anything could write
  // to the shared value.
  json::Value missing;
  out.SourceProofOwners =
      admitList(memberToTake(in, "sourceProofOwners", missing), "migration parity sourceProofOwners",
                admitSourceProofOwner, &sourceProofOwner::OwnerID, "migration parity source owner ids");
  out.TargetTessalRefs = admitList(memberToTake(in, "targetTessalRefs", missing), "migration parity targetTessalRefs",
                                   admitTargetRef, &targetRef::TargetID, "migration parity target ids");
  out.ParityRecords = admitList(memberToTake(in, "parityRecords", missing), "migration parity parityRecords",
                                admitParityRecord, &parityRecord::EvidenceID, "migration parity evidence ids");
  out.NonClaims = sortedText(in, "nonClaims", "migration parity nonClaims", true);
  return out;
}

// Turns inconsistencies into findings instead of throwing, so one bad record fails the report but
// leaves the others to be judged. It appends to r.Findings and must run once per record; a second
// run would list each finding twice.
void evaluateParityRecord(parityRecord& r, const std::set<std::string, std::less<>>& owners,
                          const std::set<std::string, std::less<>>& targets) {
  std::vector<std::string>& findings = r.Findings;
  if (!owners.contains(r.SourceOwnerID)) {
    findings.push_back(errors::Format("migration parity record %s references unknown source owner: %s",
                                      {r.EvidenceID, r.SourceOwnerID}));
  }
  if (!targets.contains(r.TargetID)) {
    findings.push_back(
        errors::Format("migration parity record %s references unknown target: %s", {r.EvidenceID, r.TargetID}));
  }
  // Digests are compared whatever the status is, but the result matters only for a declared match
  // or mismatch. For "not comparable" and "not run", equal or differing digests give no finding of
  // their own.
  const bool equal = r.LegacyDigest == r.TessalDigest;
  if (r.Status == "caller_declared_match" && !equal) {
    findings.push_back(
        errors::Format("migration parity record %s declares a match but digests differ", {r.EvidenceID}));
  }
  if (r.Status == "caller_declared_mismatch" && equal) {
    findings.push_back(
        errors::Format("migration parity record %s declares a mismatch but digests are equal", {r.EvidenceID}));
  }
  // Even a consistent mismatch gets this finding, since only a match can be admitted. A mismatch
  // with equal digests thus has two findings, and one that also names an unknown owner and target
  // has four.
  if (r.Status != "caller_declared_match") {
    findings.push_back(errors::Format("migration parity record %s is not admitted: %s", {r.EvidenceID, r.Status}));
  }
  // Sorts by text, so the order in the report does not depend on the order of the checks above:
  // "declares a mismatch" comes before "is not admitted", and that before "references unknown".
  std::sort(findings.begin(), findings.end());
}

// Emits the record's diagnostic, reading `r` in place.
template <stablejson::Emitter E>
void emitParity(E& e, const parityRecord& r) {
  // Fourteen keys, the thirteen input fields and the findings, in alphabetical order. Put a new
  // key in its alphabetical place: Write streams through this function, and its bytes must equal
  // those of the record made by Build.
  e.BeginObject();
  e.Key("equivalenceKind");
  e.Text(r.EquivalenceKind);
  e.Key("evidenceId");
  e.Text(r.EvidenceID);
  e.Key("evidenceRefs");
  stablejson::EmitTexts(e, r.EvidenceRefs);
  e.Key("findings");
  stablejson::EmitTexts(e, r.Findings);
  e.Key("legacyDigest");
  e.Text(r.LegacyDigest);
  e.Key("legacySubjectRef");
  e.Text(r.LegacySubjectRef);
  e.Key("nonClaims");
  stablejson::EmitTexts(e, r.NonClaims);
  e.Key("reason");
  e.Text(r.Reason);
  e.Key("receiptRefs");
  stablejson::EmitTexts(e, r.ReceiptRefs);
  e.Key("sourceOwnerId");
  e.Text(r.SourceOwnerID);
  e.Key("status");
  e.Text(r.Status);
  e.Key("targetId");
  e.Text(r.TargetID);
  e.Key("tessalDigest");
  e.Text(r.TessalDigest);
  e.Key("tessalSubjectRef");
  e.Text(r.TessalSubjectRef);
  e.EndObject();
}

// Emits the admitted record's claim reference, reading `r` in place.
template <stablejson::Emitter E>
void emitAdmittedParityClaimRef(E& e, const parityRecord& r) {
  e.BeginObject();
  e.Key("equivalenceKind");
  e.Text(r.EquivalenceKind);
  e.Key("evidenceId");
  e.Text(r.EvidenceID);
  e.Key("evidenceRefs");
  stablejson::EmitTexts(e, r.EvidenceRefs);
  e.Key("receiptRefs");
  stablejson::EmitTexts(e, r.ReceiptRefs);
  e.Key("sourceOwnerId");
  e.Text(r.SourceOwnerID);
  e.Key("targetId");
  e.Text(r.TargetID);
  e.EndObject();
}

// Runs an emit function against an in-memory emitter and returns the value it describes. Build
// gets its diagnostics this way and Write passes the same functions its output emitter, so both
// share one definition of each object's shape.
template <typename F>
json::Value built(F&& emit) {
  stablejson::ValueEmitter e;
  emit(e);
  return e.Done();
}

// Counts what the callers declared, regardless of findings: a declared match with differing
// digests still counts as a match here, though it is not admitted.
int64_t countByStatus(const std::vector<parityRecord>& records, std::string_view status) {
  return std::count_if(records.begin(), records.end(), [&](const parityRecord& r) { return r.Status == status; });
}

// Returns the report of the admitted input with its exit code. With `streamed`
// the records' diagnostics and the admitted claim references are left out,
// each list holding a null: the writer emits them from the records, which an
// admitted record's lists serve twice (see Write).
std::pair<report::Record, int> buildReport(admittedInput& in, bool streamed) {
  std::set<std::string, std::less<>> owners;
  for (const sourceProofOwner& o : in.SourceProofOwners) owners.insert(o.OwnerID);
  std::set<std::string, std::less<>> targets;
  for (const targetRef& t : in.TargetTessalRefs) targets.insert(t.TargetID);

  const std::vector<parityRecord>& records = in.ParityRecords;
  const int64_t matchCount = countByStatus(records, "caller_declared_match");
  const int64_t mismatchCount = countByStatus(records, "caller_declared_mismatch");
  const int64_t notComparableCount = countByStatus(records, "caller_declared_not_comparable");
  const int64_t notRunCount = countByStatus(records, "caller_declared_not_run");
  const size_t recordCount = records.size();

  json::List failures;
  json::List admitted;
  json::List parity;
  std::vector<report::RuleResult> rules;
  rules.reserve(in.ParityRecords.size());
  parity.reserve(streamed ? 0 : in.ParityRecords.size());
  int64_t admittedCount = 0;
  // Records come in id order and each one's findings are sorted, so `failures` is grouped by
  // record: both findings of a.rec precede the one of z.rec.
  for (parityRecord& r : in.ParityRecords) {  // already in evidence id order
    evaluateParityRecord(r, owners, targets);
    for (const std::string& f : r.Findings) failures.push_back(json::Value(f));
    const std::string ruleID = "tessal.migration-parity-admission.record." + r.EvidenceID;
    if (r.Findings.empty()) {
      ++admittedCount;
      if (!streamed) admitted.push_back(built([&](auto& e) { emitAdmittedParityClaimRef(e, r); }));
      rules.push_back({ruleID, "passed", "caller-declared migration parity claim is admitted", {}});
    } else {
      rules.push_back({ruleID,
                       "failed",
                       "caller-declared migration parity claim is not admitted",
                       {{"findings", admit::StringSliceToAny(r.Findings)}}});
    }
    // Has to follow the evaluation above, because the diagnostic includes the findings. Every
    // record is listed here, admitted or not.
    if (!streamed) parity.push_back(built([&](auto& e) { emitParity(e, r); }));
  }

  report::Record out;
  out.SchemaVersion = 1;
  out.ReportKind = std::string(ReportKind);
  out.ReportID = in.ParitySetID;
  // A single finding in any record fails the whole report. This and the failure count below must
  // be read before `failures` is moved into the diagnostics.
  out.State = report::PassedOrFailed(failures.empty());
  out.Summary = json::Object{{"admittedParityClaimCount", admittedCount},
                             {"callerDeclaredMatchCount", matchCount},
                             {"callerDeclaredMismatchCount", mismatchCount},
                             {"callerDeclaredNotComparableCount", notComparableCount},
                             {"callerDeclaredNotRunCount", notRunCount},
                             {"failureCount", static_cast<int64_t>(failures.size())},
                             {"parityRecordCount", static_cast<int64_t>(recordCount)},
                             {"sourceProofOwnerCount", static_cast<int64_t>(in.SourceProofOwners.size())},
                             {"targetTessalRefCount", static_cast<int64_t>(in.TargetTessalRefs.size())}};
  // Moved in one by one: an initializer list would copy every diagnostic.
  out.Diagnostics.reserve(3);
  // Write recognizes the two lists it emits itself by their key together with a null value, so
  // both the keys and the nulls must stay in step with its `held` callback.
  out.Diagnostics.push_back({"admittedParityClaimRefs", streamed ? json::Value() : json::Value(std::move(admitted))});
  out.Diagnostics.push_back({"failures", std::move(failures)});
  out.Diagnostics.push_back({"migrationParity", streamed ? json::Value() : json::Value(std::move(parity))});
  out.RuleResults = std::move(rules);
  // Takes the caller's statements out of `in`, which is why `in` is not const. In a streamed run,
  // ParityRecords must be left intact, since Write reads them after this function returns.
  out.NonClaims = report::SortedNonClaimValues(kBoundaryNonClaims, std::move(in.NonClaims), false);
  // Read into a local first, because `out` is moved from in the return statement.
  const int exitCode = out.State == report::RecordState::passed ? 0 : 1;
  return {std::move(out), exitCode};
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  return buildReport(in, false);
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  // Moves the document into a local, so that resetting it below frees the memory here and not when
  // the caller's object goes away.
  json::Value document = std::move(input);
  admittedInput in = admitInput(document);
  document = json::Value();
  // Admission and evaluation are complete at this point, so every refusal of the input has been
  // thrown before `write` gets its first piece. The call also fills the findings that the callback
  // below depends on.
  const auto [record, exitCode] = buildReport(in, true);
  // Returns true when it has emitted the diagnostic's value itself and false to leave it to the
  // report writer. It reads the records in `in`, which therefore has to live until the writer
  // returns.
  const auto held = [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    // Diagnostics that belong to a rule result, and those that already hold a value, such as
    // "failures", are left to the writer.
    if (rule != nullptr || !d.Value.IsNull()) return false;
    if (d.Key == "admittedParityClaimRefs") {
      e.BeginList();
      for (const parityRecord& r : in.ParityRecords) {
        // The same test that buildReport uses to count admitted claims, so the length of this list
        // equals admittedParityClaimCount.
        if (r.Findings.empty()) emitAdmittedParityClaimRef(e, r);
      }
      e.EndList();
      return true;
    }
    if (d.Key == "migrationParity") {
      e.BeginList();
      for (const parityRecord& r : in.ParityRecords) emitParity(e, r);
      e.EndList();
      return true;
    }
    return false;
  };
  report::WriteRecordHolding(record, layout, write, held);
  return exitCode;
}

}  // namespace corvane::migrationparityadmission
