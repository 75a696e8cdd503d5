// Admission of the selective gate evidence input and of its receipts.
#include <algorithm>
#include <charconv>
#include <set>

#include "internal/command/selectivegateevidence/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::selectivegateevidence {
namespace {

using admit::Member;

// Package tables, filled once at start-up and only read afterwards.
const std::set<std::string> receiptStatusSet = proofvocab::ReceiptStatusSet();
const std::set<std::string> evidenceClassSet = proofvocab::MergeSatisfactionClassSet();

// KnownKeys checks the input against this list before any member is read, so a member newly read
// in admitEvidence belongs here too.
constexpr std::string_view kInputKeys[] = {"evidenceClass",       "evidenceId",        "nonClaims", "plan",
                                           "preexistingFailures", "producerAdmission", "receipts",  "schemaVersion"};
constexpr std::string_view kReceiptKeys[] = {"artifactRefs", "command",           "evidenceRef", "exitCode",
                                             "id",           "producerReceiptId", "sourcePath",  "status"};

// Doc is json::Value (owned: the plan's texts are moved out of it) or const
// json::Value.
template <class Doc>
plan admitPlan(Doc&& raw) {
  // Forwarding keeps the caller's choice: an owned document arrives as an rvalue that can be
  // emptied, a read-only one as a const reference. The fields of p are then moved out one by one,
  // so p must not be read afterwards.
  selectivegateplan::EvidencePlanProjection p = selectivegateplan::AdmitEvidencePlan(std::forward<Doc>(raw));
  plan out;
  out.PlanState = std::move(p.PlanState);
  out.RequiredCommands = std::move(p.RequiredCommands);
  out.Failures = std::move(p.Failures);
  out.ChangedPaths = std::move(p.ChangedPaths);
  out.Generated = std::move(p.Generated);
  out.Raw = json::Value(std::move(p.Raw));
  return out;
}

// A non-negative decimal integer of int64 range, as number text ("-0" reads as
// 0) or as a built integer; none for anything else.
std::optional<int64_t> nonNegativeInteger(const json::Value& raw) {
  if (raw.IsInteger()) return raw.AsInteger() >= 0 ? std::optional<int64_t>(raw.AsInteger()) : std::nullopt;
  if (!raw.IsNumber()) return std::nullopt;
  std::string_view text = raw.AsNumber();
  const bool negative = text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  // Only plain digits may follow the optional minus sign, so "1.0", "1e3" and an empty text are
  // turned away before parsing.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  // The text is parsed with its sign, so "-0" gives 0 and is kept, while "-5" is refused by value
  // < 0. "9223372036854775808" is one past the int64 range and sets ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Ties the exit code to the status: null for "blocked" and "not_run", 0 for "passed", above 0 for
// "failed". A "failed" receipt with code 0 is therefore an error, not a pass.
std::optional<int64_t> exitCode(const json::Value& raw, std::string_view status) {
  if (status == "blocked" || status == "not_run") {
    if (!raw.IsNull()) errors::Fail("blocked and not_run receipts must use null exitCode");
    return std::nullopt;
  }
  std::optional<int64_t> value = nonNegativeInteger(raw);
  if (!value) errors::Fail("passed and failed receipts must declare a non-negative integer exitCode");
  if (status == "passed" && *value != 0) errors::Fail("passed receipts must declare zero exitCode");
  if (status == "failed" && *value == 0) errors::Fail("failed receipts must declare non-zero exitCode");
  return value;
}

// The members are admitted in a fixed order, which decides the error reported when several are
// wrong. The status has to come before the exit code, whose rule depends on it.
ReceiptSummary admitReceipt(const json::Object& o) {
  admit::KnownKeys(o, kReceiptKeys, "selective gate receipt");
  ReceiptSummary r;
  r.Key.ID = admit::RuleID(Member(o, "id"), "receipt id");
  r.Key.Command = admit::DisplayOnlyCommandText(Member(o, "command"), "receipt command");
  r.Status = admit::Enum(Member(o, "status"), receiptStatusSet, "receipt status");
  r.ExitCode = exitCode(Member(o, "exitCode"), r.Status);
  r.EvidenceRef = safePathAny(Member(o, "evidenceRef"), "receipt evidenceRef");
  r.ArtifactRefs = sortedPathsFromAny(Member(o, "artifactRefs"), "receipt artifactRefs", true);
  // Looked up with find rather than Member to tell an absent path from a null one: an absent one
  // leaves the key's path unset, while an explicit null is not a string and is refused by
  // safePathAny.
  if (auto it = o.find("sourcePath"); it != o.end()) r.Key.SourcePath = safePathAny(it->second, "receipt sourcePath");
  if (auto it = o.find("producerReceiptId"); it != o.end()) {
    r.ProducerReceiptID = admit::RuleID(it->second, "receipt producerReceiptId");
  }
  return r;
}

std::vector<ReceiptSummary> admitReceipts(const json::Value& raw) {
  std::vector<ReceiptSummary> out;
  const json::List& items = arrayOfRecords(raw, "selective gate receipts");
  out.reserve(items.size());
  // AsObject relies on arrayOfRecords having checked every item. A non-object at the end of the
  // array is thus reported before a bad member of the first receipt.
  for (const json::Value& item : items) out.push_back(admitReceipt(item.AsObject()));
  std::stable_sort(out.begin(), out.end(), receiptBefore);
  return out;
}

}  // namespace

// Orders by key, then status, then evidence reference. Receipts that differ only in exit code,
// artifacts or producer receipt rank as equal, which is why the callers use a stable sort and such
// receipts keep their input order.
bool receiptBefore(const ReceiptSummary& a, const ReceiptSummary& b) {
  if (a.Key != b.Key) return a.Key < b.Key;
  if (a.Status != b.Status) return a.Status < b.Status;
  return a.EvidenceRef < b.EvidenceRef;
}

// Returns a reference into `raw`, which must outlive its use. An empty array is accepted.
const json::List& arrayOfRecords(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("%s must contain objects", {context});
  }
  return raw.AsList();
}

std::string safePathAny(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be a repository-relative POSIX path", {context});
  return admit::SafeRepoRelativePath(raw.AsString(), context);
}

// Differs from safePathAny in accepting null, which becomes an empty optional; any other value
// that is not a string still fails.
std::optional<std::string> nullableSourcePath(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsString()) errors::Fail("%s must be a repo-relative path or null", {context});
  return admit::SafeRepoRelativePath(raw.AsString(), context);
}

std::vector<std::string> sortedPathsFromAny(const json::Value& raw, std::string_view context, bool allowEmpty) {
  // TextArray trims first, so the text checked is the text kept.
  std::vector<std::string> items = admit::PathTextArray(raw, context, allowEmpty);
  // Called only for the error it throws on a bad path; its result is dropped.
  for (const std::string& item : items) admit::SafeRepoRelativePath(item, context);
  return admit::NormalizeSortedPaths(std::move(items), context, allowEmpty);
}

// Accepts the paths in any order and with repeats: "b", "a", "b" comes back as "a", "b".
std::vector<std::string> uniqueSortedPaths(std::vector<std::string> items, std::string_view context) {
  for (const std::string& item : items) admit::SafeRepoRelativePath(item, context);
  return sortedUniqueText(std::move(items));
}

// Merges two sorted lists and drops equal texts. The fixed texts are sorted here, but `caller`
// must already be in order, since a repeat is noticed only next to its equal. Fixed "b", "a" with
// caller "a", "c" gives "a", "b", "c".
json::List mergedNonClaims(std::span<const std::string_view> fixed, const std::vector<std::string>& caller) {
  std::vector<std::string_view> mine(fixed.begin(), fixed.end());
  std::sort(mine.begin(), mine.end());
  json::List out;
  out.reserve(mine.size() + caller.size());
  for (size_t f = 0, c = 0; f < mine.size() || c < caller.size();) {
    // The end of `caller` is tested first so that caller[c] is never read past it; the loop
    // condition then guarantees a fixed text is left. On a tie the caller's text goes first, and
    // the equal fixed one is dropped on the next turn.
    const bool takeFixed = c == caller.size() || (f < mine.size() && mine[f] < caller[c]);
    const std::string_view next = takeFixed ? mine[f++] : std::string_view(caller[c++]);
    if (out.empty() || out.back().AsString() != next) out.emplace_back(next);
  }
  return out;
}

std::vector<std::string> sortedUniqueText(std::vector<std::string> items) {
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Builds the same kind of key as admitReceipt, for comparing a planned command with its receipts.
// Nothing is refused here: an id or command that is not a string becomes empty text, and a source
// path that is not a string stays unset.
CommandKey plannedKey(const json::Object& command) {
  CommandKey k;
  k.ID = Member(command, "id").IsString() ? Member(command, "id").AsString() : std::string();
  k.Command = Member(command, "command").IsString() ? Member(command, "command").AsString() : std::string();
  if (const json::Value& path = Member(command, "sourcePath"); path.IsString()) k.SourcePath = path.AsString();
  return k;
}

// Copies each receipt into the group of its key, so a group always holds at least one and a key
// without receipts has no entry. The groups are sorted again so that the result does not rely on
// the order of the argument.
receiptGroups groupReceipts(const std::vector<ReceiptSummary>& receipts) {
  receiptGroups groups;
  for (const ReceiptSummary& r : receipts) groups[r.Key].push_back(r);
  for (auto& [key, group] : groups) std::stable_sort(group.begin(), group.end(), receiptBefore);
  return groups;
}

namespace {

// A member of the input: read in place from a read-only input, moved out of an
// owned one (a missing member is null either way).
const json::Value& inputMember(const json::Object& o, std::string_view key) { return Member(o, key); }
// The key stays in the object with a moved-from value, so a member can be taken only once and must
// not be read afterwards.
json::Value inputMember(json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? json::Value() : std::move(it->second);
}

// The admitted input. Doc is json::Value (owned: the plan's texts and the
// producer admission document are moved out of it) or const json::Value
// (copied).
template <class Doc>
evidenceInput admitEvidence(Doc& raw) {
  if (!raw.IsObject()) errors::Fail("selective gate evidence input must be an object");
  // `o` is const exactly when Doc is, and that picks the inputMember overload: a reference to copy
  // from, or a value moved out.
  auto& o = raw.AsObject();
  admit::KnownKeys(o, kInputKeys, "selective gate evidence input");
  admit::SchemaVersion(o, 1, "selective gate evidence");
  evidenceInput in;
  in.EvidenceID = admit::RuleID(Member(o, "evidenceId"), "selective gate evidenceId");
  in.EvidenceClass = admit::Enum(Member(o, "evidenceClass"), evidenceClassSet, "selective gate evidence evidenceClass");
  in.Plan = admitPlan(inputMember(o, "plan"));
  in.Receipts = admitReceipts(Member(o, "receipts"));
  in.PreexistingFailures = admit::NormalizeSortedTextArray(Member(o, "preexistingFailures"),
                                                           "selective gate evidence preexistingFailures", true);
  in.NonClaims = admit::NormalizeSortedTextArray(Member(o, "nonClaims"), "selective gate evidence nonClaims", false);
  // A null producer admission counts as an absent one, and the field keeps its default.
  if (auto producer = o.find("producerAdmission"); producer != o.end() && !producer->second.IsNull()) {
    in.ProducerAdmissionRaw = inputMember(o, "producerAdmission");
  }
  return in;
}

}  // namespace

// Doc is deduced as const json::Value, so the caller's document is left unchanged.
evidenceInput admitEvidenceInput(const json::Value& raw) { return admitEvidence(raw); }

// A named rvalue reference is an lvalue, so Doc is deduced as json::Value and the moving overload
// is used. The caller's document has lost its plan and producer admission afterwards.
evidenceInput admitEvidenceInput(json::Value&& raw) { return admitEvidence(raw); }

}  // namespace corvane::selectivegateevidence
