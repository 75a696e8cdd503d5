// Admission of the currentness and scope input, the per-receipt verdicts and
// the report.
#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::receiptcurrentnessscope {
namespace {

// Decides whether recorded receipts still count for their obligations. Control runs in two stages:
// admitInput turns the JSON document into typed, sorted, duplicate-free records or stops through
// errors::Fail, then evaluate judges each receipt and fills the report. Malformed input thus ends
// in an error, while a digest mismatch or an unadmitted scope ends in a finished report with exit
// code 1. The diagnostics point into the admitted receipts, so those must stay in place until the
// report is built. The public entry points differ in whether they consume the document and whether
// they fill the projection.
constexpr std::string_view scopeAdmissionStates[] = {"admitted_current_scope", "not_admitted_current_scope",
                                                     "not_applicable", "unknown_current_scope"};

// evaluate merges these with the input's own non-claims, whatever the verdict. The sentences are
// in ascending order; keep it when adding one.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Receipt currentness-scope admission does not approve merge, release, rollout, or production readiness.",
    "Receipt currentness-scope admission does not authenticate producer identity.",
    "Receipt currentness-scope admission does not compute time-based receipt freshness.",
    "Receipt currentness-scope admission does not discover current repository facts.",
    "Receipt currentness-scope admission does not execute native commands or prove command semantics.",
};

// Each record kind has its own key list, and KnownKeys runs against it before any member is read.
// A new field needs its name here as well as a read in the matching admit function. All four lists
// are in ascending order.
constexpr std::string_view kInputKeys[] = {"admissionId", "nonClaims", "obligationReceipts", "schemaVersion"};
constexpr std::string_view kReceiptKeys[] = {
    "currentnessChecks", "evidenceRefs", "nonClaims", "obligationId",  "owner",
    "proofRouteRef",     "reason",       "receiptId", "requirementId", "scopeChecks"};
constexpr std::string_view kCurrentnessKeys[] = {"checkClass",   "checkId",   "currentDigest",
                                                 "evidenceRefs", "nonClaims", "recordedDigest"};
constexpr std::string_view kScopeKeys[] = {"admissionState", "checkId", "currentScopeDigest",  "evidenceRefs",
                                           "nonClaims",      "reason",  "recordedScopeDigest", "scopeClass"};

// The order must match scopeAdmissionStates, because enumState casts an array index straight to
// this type: "not_applicable" sits at index 2 and becomes notApplicable. Reordering one without
// the other would compile and silently change verdicts.
enum class scopeState { admittedCurrent, notAdmittedCurrent, notApplicable, unknownCurrent };

// Once admitted, both digests are present and well formed, so evaluation can compare them as plain
// strings.
struct currentnessCheck {
  std::string CheckClass;
  std::string CheckID;
  std::string CurrentDigest;
  std::vector<std::string> EvidenceRefs;
  std::vector<std::string> NonClaims;
  std::string RecordedDigest;
};

struct scopeCheck {
  // The default is a state that produces a finding, so a check whose state was not set would fail
  // its receipt instead of passing it.
  scopeState AdmissionState = scopeState::unknownCurrent;
  std::string CheckID;
  // Empty means that the input held an explicit null. An absent key is rejected during admission
  // and does not reach this field.
  std::optional<std::string> CurrentScopeDigest;
  std::vector<std::string> EvidenceRefs;
  std::vector<std::string> NonClaims;
  std::string Reason;
  std::optional<std::string> RecordedScopeDigest;
  std::string ScopeClass;
};

// After admission both check lists are non-empty and strictly ascending by CheckID, whatever order
// the input used.
struct obligationReceipt {
  std::vector<currentnessCheck> CurrentnessChecks;
  json::List EvidenceRefs;  // admitted paths, ascending
  std::vector<std::string> NonClaims;
  std::string ObligationID;
  std::string Owner;
  std::string ProofRouteRef;
  std::string Reason;
  std::string ReceiptID;
  std::string RequirementID;
  std::vector<scopeCheck> ScopeChecks;
};

struct admittedInput {
  std::string AdmissionID;
  json::List NonClaims;  // admitted: trimmed, ascending and unique
  // Non-empty and strictly ascending by ObligationID, so one obligation has exactly one receipt
  // here.
  std::vector<obligationReceipt> ObligationReceipts;
};

struct diagnostic {
  // Borrowed from admittedInput::ObligationReceipts. Resizing or destroying that vector while a
  // diagnostic is in use would leave this dangling.
  const obligationReceipt* Receipt = nullptr;
  std::vector<std::string> CurrentnessFindings;
  // Empty stands for a current receipt. Otherwise it holds stale_receipt, unknown_scope, both in
  // that order, or not_applicable alone.
  std::vector<std::string> DecisionCandidateStates;
  std::vector<std::string> ScopeFindings;
  // Looks at findings and not at states, so a receipt marked not_applicable does not count as
  // failed.
  bool failed() const { return !CurrentnessFindings.empty() || !ScopeFindings.empty(); }
};

// Builds the field name used in messages, for example "receipt currentness-scope owner". Callers
// pass the temporary result as a string_view, which lives until the end of the full expression, so
// a callee must not keep it.
std::string ctx(std::string_view field) { return "receipt currentness-scope " + std::string(field); }

// Checks every element before returning, which lets callers use AsObject on each item without a
// test of their own. The result refers into raw and is valid only as long as raw is. Indexes in
// messages count from 0, so a bad third item is reported as [2].
const json::List& nonEmptyRecords(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty array", {context});
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject()) errors::Fail("%s[%d] must be an object", {context, i});
  }
  return items;
}

// Shared by the copying path (TextList) and the moving path (TakeTextList), so both apply the same
// rules and wording.
constexpr admit::TextListPolicy kSortedTexts = {.notList = "%s must be a string array",
                                                .allowEmpty = false,
                                                .empty = "%s must not be empty",
                                                .order = admit::ListOrder::sortedUnique};

std::vector<std::string> sortedTextFromRaw(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context, kSortedTexts);
}

// Comparing neighbours with strict less-than is enough to prove the whole list ascending and
// unique: "a", "b", "b" fails at i = 2. The callers here sort first, so for them this message
// means a duplicate id.
template <typename T>
void preserveSortedUnique(const std::vector<T>& sorted, std::string T::*key, std::string_view context) {
  if (sorted.empty()) errors::Fail("%s must not be empty", {context});
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (!(sorted[i - 1].*key < sorted[i].*key)) errors::Fail("%s must be sorted and unique", {context});
  }
}

// Uppercase digits are refused. With one spelling per digest, string equality is enough to compare
// two of them.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string digest(const json::Value& raw, std::string_view context) {
  constexpr std::string_view prefix = "sha256:";
  // The length must be 7 + 64 = 71 characters. The type, length and prefix tests come first and
  // short-circuit, so the iterator is not advanced by 7 on a shorter string.
  const bool ok = raw.IsString() && raw.AsString().size() == prefix.size() + 64 && raw.AsString().starts_with(prefix) &&
                  std::all_of(raw.AsString().begin() + prefix.size(), raw.AsString().end(), isHex);
  if (!ok) errors::Fail("%s must be a sha256 digest", {context});
  return raw.AsString();
}

std::optional<std::string> optionalDigest(const json::Object& in, std::string_view key, std::string_view context) {
  // Looks the key up directly to tell an absent key, which is an error, from an explicit null,
  // which gives an empty optional.
  auto it = in.find(key);
  if (it == in.end()) errors::Fail("%s must be a sha256 digest", {context});
  if (it->second.IsNull()) return std::nullopt;
  return digest(it->second, context);
}

scopeState enumState(const json::Value& raw, std::string_view context) {
  if (raw.IsString()) {
    for (size_t i = 0; i < std::size(scopeAdmissionStates); ++i) {
      if (raw.AsString() == scopeAdmissionStates[i]) return static_cast<scopeState>(i);
    }
  }
  // Reached for a non-string as well as for an unknown word. There is no return after Fail, so
  // this function relies on Fail not returning.
  std::string list;
  for (std::string_view s : scopeAdmissionStates) list += (list.empty() ? "" : ", ") + std::string(s);
  errors::Fail("%s must be one of: %s", {context, list});
}

std::vector<std::string> paths(const json::Value& raw, std::string_view context) {
  return admit::NormalizeSortedPathArray(raw, context, false);
}

// Fields are admitted in a fixed order and the first failure ends the run, so a record with a bad
// checkId and a bad recordedDigest is reported for its checkId. Unequal digests are not an error
// here; evaluateObligationReceipt turns them into a finding.
currentnessCheck admitCurrentnessCheck(const json::Object& in) {
  admit::KnownKeys(in, kCurrentnessKeys, ctx("currentness check"));
  currentnessCheck c;
  c.CheckID = admit::RuleID(admit::Member(in, "checkId"), ctx("currentness checkId"));
  c.CheckClass = admit::RuleID(admit::Member(in, "checkClass"), ctx("currentness checkClass"));
  c.RecordedDigest = digest(admit::Member(in, "recordedDigest"), ctx("currentness recordedDigest"));
  c.CurrentDigest = digest(admit::Member(in, "currentDigest"), ctx("currentness currentDigest"));
  c.EvidenceRefs = paths(admit::Member(in, "evidenceRefs"), ctx("currentness evidenceRefs"));
  c.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("currentness nonClaims"));
  return c;
}

scopeCheck admitScopeCheck(const json::Object& in) {
  admit::KnownKeys(in, kScopeKeys, ctx("scope check"));
  scopeCheck s;
  s.CheckID = admit::RuleID(admit::Member(in, "checkId"), ctx("scope checkId"));
  s.ScopeClass = admit::RuleID(admit::Member(in, "scopeClass"), ctx("scopeClass"));
  // The state and the two digests are admitted independently. How they combine is settled later,
  // in scopeFinding.
  s.AdmissionState = enumState(admit::Member(in, "admissionState"), ctx("admissionState"));
  s.RecordedScopeDigest = optionalDigest(in, "recordedScopeDigest", ctx("recordedScopeDigest"));
  s.CurrentScopeDigest = optionalDigest(in, "currentScopeDigest", ctx("currentScopeDigest"));
  s.EvidenceRefs = paths(admit::Member(in, "evidenceRefs"), ctx("scope evidenceRefs"));
  s.Reason = admit::NonEmptyText(admit::Member(in, "reason"), ctx("scope reason"));
  s.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("scope nonClaims"));
  return s;
}

// Admits each record, sorts by CheckID and then looks for duplicates, which the sort has made
// neighbours. Input order therefore does not matter: ids "b", "a" are accepted as "a", "b", while
// "a", "a" is rejected. T must be named by the caller, since it cannot be deduced from the
// arguments.
template <typename T, typename F>
std::vector<T> checks(const json::Value& raw, std::string_view listContext, std::string_view idsContext, F admitOne) {
  std::vector<T> out;
  for (const json::Value& item : nonEmptyRecords(raw, listContext)) out.push_back(admitOne(item.AsObject()));
  std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.CheckID < b.CheckID; });
  preserveSortedUnique(out, &T::CheckID, idsContext);
  return out;
}

// A receipt's refs: copied from a read-only document, moved out of an owned
// one (a receipt of millions of refs is never held twice).
json::List receiptRefs(const json::Object& in, std::string_view context) {
  return admit::StringSliceToAny(paths(admit::Member(in, "evidenceRefs"), context));
}
// Chosen when the object is not const. The refs are taken out of the document, so evidenceRefs
// must not be read from it again afterwards.
json::List receiptRefs(json::Object& in, std::string_view context) {
  return admit::TakeSortedPathList(in, "evidenceRefs", context, false);
}

// Obj is json::Object (owned) or const json::Object.
template <class Obj>
obligationReceipt admitObligationReceipt(Obj& in) {
  admit::KnownKeys(in, kReceiptKeys, ctx("obligation receipt"));
  obligationReceipt r;
  r.ObligationID = admit::RuleID(admit::Member(in, "obligationId"), ctx("obligationId"));
  r.RequirementID = admit::RuleID(admit::Member(in, "requirementId"), ctx("requirementId"));
  r.ProofRouteRef = admit::RuleID(admit::Member(in, "proofRouteRef"), ctx("proofRouteRef"));
  r.ReceiptID = admit::RuleID(admit::Member(in, "receiptId"), ctx("receiptId"));
  r.CurrentnessChecks = checks<currentnessCheck>(admit::Member(in, "currentnessChecks"), ctx("currentnessChecks"),
                                                 ctx("currentness check ids"), admitCurrentnessCheck);
  r.ScopeChecks =
      checks<scopeCheck>(admit::Member(in, "scopeChecks"), ctx("scopeChecks"), ctx("scope check ids"), admitScopeCheck);
  // The constness of Obj selects the receiptRefs overload. Taking the parameter as a const
  // reference would still compile, but would send owned documents down the copying path.
  r.EvidenceRefs = receiptRefs(in, ctx("evidenceRefs"));
  r.Owner = admit::NonEmptyText(admit::Member(in, "owner"), ctx("owner"));
  r.Reason = admit::NonEmptyText(admit::Member(in, "reason"), ctx("reason"));
  r.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("obligation nonClaims"));
  return r;
}

// Doc is json::Value (owned: the input's non-claims and each receipt's refs
// are moved out of it, so a long list of them is never copied) or const
// json::Value.
template <class Doc>
admittedInput admitInput(Doc& raw) {
  if (!raw.IsObject()) errors::Fail("receipt currentness-scope input must be an object");
  auto& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, ctx("input"));
  admit::SchemaVersion(in, 1, "receipt currentness-scope", admit::VersionForm::numberText);
  admittedInput a;
  // Called for its checks alone, as its result is const and the loop below needs mutable records
  // when the document is owned. Once it returns, the member is known to be a non-empty list of
  // objects, so the next line can dereference find without testing for end.
  nonEmptyRecords(admit::Member(in, "obligationReceipts"), ctx("obligationReceipts"));
  auto& receipts = in.find("obligationReceipts")->second.AsList();
  a.ObligationReceipts.reserve(receipts.size());
  for (auto& r : receipts) a.ObligationReceipts.push_back(admitObligationReceipt(r.AsObject()));
  std::stable_sort(a.ObligationReceipts.begin(), a.ObligationReceipts.end(),
                   [](const obligationReceipt& x, const obligationReceipt& y) {
                     return x.ObligationID != y.ObligationID ? x.ObligationID < y.ObligationID
                                                             : x.ReceiptID < y.ReceiptID;
                   });
  // Must follow the sort. Two receipts for one obligation are rejected even when their receipt ids
  // differ: (o1, r2) and (o1, r1) become neighbours and fail here.
  preserveSortedUnique(a.ObligationReceipts, &obligationReceipt::ObligationID, ctx("obligation ids"));
  a.AdmissionID = admit::RuleID(admit::Member(in, "admissionId"), ctx("admissionId"));
  // An owned document gives up its list, a const one is copied. if constexpr is needed because the
  // call not taken is not instantiated, and the taking call needs a mutable object.
  if constexpr (std::is_const_v<Doc>) {
    a.NonClaims = admit::StringSliceToAny(sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("nonClaims")));
  } else {
    a.NonClaims = admit::TakeTextList(in, "nonClaims", ctx("nonClaims"), kSortedTexts);
  }
  return a;
}

// Gives at most one finding per check. For every state but admittedCurrent the digests are
// ignored, so a notApplicable check with unequal digests yields nothing.
std::optional<std::string> scopeFinding(const scopeCheck& s) {
  switch (s.AdmissionState) {
    case scopeState::notAdmittedCurrent:
      return errors::Format("scope check %s is not admitted for the current scope", {s.CheckID});
    case scopeState::unknownCurrent:
      return errors::Format("scope check %s has unknown current scope", {s.CheckID});
    case scopeState::admittedCurrent:
      // Both digests must be present before they are compared. If either is null there is no
      // finding, and the declared state stands.
      if (s.RecordedScopeDigest && s.CurrentScopeDigest && *s.RecordedScopeDigest != *s.CurrentScopeDigest) {
        return errors::Format("scope check %s recorded scope digest does not match current scope digest", {s.CheckID});
      }
      return std::nullopt;
    case scopeState::notApplicable:
      return std::nullopt;
  }
  return std::nullopt;
}

diagnostic evaluateObligationReceipt(const obligationReceipt& r) {
  diagnostic d;
  // Keeps the address of r, so the caller must pass an element that outlives the diagnostic, not a
  // temporary.
  d.Receipt = &r;
  for (const currentnessCheck& c : r.CurrentnessChecks) {
    if (c.RecordedDigest != c.CurrentDigest) {
      d.CurrentnessFindings.push_back(
          errors::Format("currentness check %s recorded digest does not match current digest", {c.CheckID}));
    }
  }
  std::sort(d.CurrentnessFindings.begin(), d.CurrentnessFindings.end());
  for (const scopeCheck& s : r.ScopeChecks) {
    if (auto finding = scopeFinding(s)) d.ScopeFindings.push_back(std::move(*finding));
  }
  std::sort(d.ScopeFindings.begin(), d.ScopeFindings.end());
  // The two states are independent and a receipt can get both. A scope that was explicitly not
  // admitted also ends up as unknown_scope, because any scope finding leads there.
  if (!d.CurrentnessFindings.empty()) d.DecisionCandidateStates.push_back("stale_receipt");
  if (!d.ScopeFindings.empty()) d.DecisionCandidateStates.push_back("unknown_scope");
  // all_of is true for an empty list, hence the separate test for emptiness.
  const bool allNotApplicable =
      !r.ScopeChecks.empty() && std::all_of(r.ScopeChecks.begin(), r.ScopeChecks.end(), [](const scopeCheck& s) {
        return s.AdmissionState == scopeState::notApplicable;
      });
  // Applies only when nothing failed. With all scope checks not applicable and one digest mismatch
  // the state is stale_receipt alone; with one check not applicable and one admitted and matching,
  // the list stays empty and the receipt is current.
  if (d.DecisionCandidateStates.empty() && allNotApplicable) d.DecisionCandidateStates.push_back("not_applicable");
  return d;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

json::List textList(const std::vector<std::string>& items) {
  json::List out;
  out.reserve(items.size());
  for (const std::string& item : items) out.emplace_back(item);
  return out;
}

// Called twice per receipt in evaluate, once for the report's combined list and once inside the
// rule result, so it copies from the diagnostic and leaves it unchanged.
json::Value reportDiagnostic(const diagnostic& d) {
  json::Object o;
  o.emplace("currentnessFindings", textList(d.CurrentnessFindings));
  o.emplace("decisionCandidateStates", textList(d.DecisionCandidateStates));
  o.emplace("obligationId", d.Receipt->ObligationID);
  o.emplace("proofRouteRef", d.Receipt->ProofRouteRef);
  o.emplace("receiptId", d.Receipt->ReceiptID);
  o.emplace("requirementId", d.Receipt->RequirementID);
  o.emplace("scopeFindings", textList(d.ScopeFindings));
  return json::Value(std::move(o));
}

report::RuleResult ruleResult(const diagnostic& d) {
  const std::string& receipt = d.Receipt->ReceiptID;
  const std::string& obligation = d.Receipt->ObligationID;
  report::RuleResult rule;
  // Obligation ids are unique after admission, so the rule ids within one report are unique too.
  rule.RuleID = "tessal.receipt-currentness-scope." + obligation;
  if (d.failed()) {
    rule.Status = "failed";
    rule.Message = errors::Format("receipt %s is stale or not scoped for %s", {receipt, obligation});
  } else if (contains(d.DecisionCandidateStates, "not_applicable")) {
    rule.Status = "skipped";
    rule.Message = errors::Format("receipt %s is not applicable for %s", {receipt, obligation});
  } else {
    rule.Status = "passed";
    rule.Message = errors::Format("receipt %s is current and scoped for %s", {receipt, obligation});
  }
  rule.Diagnostics.push_back({"receiptCurrentnessScope", reportDiagnostic(d)});
  return rule;
}

// Returns each check's refs, moved out of it: the report does not read them.
std::vector<std::vector<std::string>> takeCheckRefs(auto& checks) {
  std::vector<std::vector<std::string>> out;
  out.reserve(checks.size());
  // The elements must not be const: std::move on a const member would compile and quietly copy.
  // The outer list keeps the order of the checks, ascending by CheckID.
  for (auto& c : checks) out.push_back(std::move(c.EvidenceRefs));
  return out;
}

// Returns the report and exit code of the admitted input, with the projection
// diagnostics only when `projection` is set: the report alone does not hold a
// second copy of every receipt's references.
// The receipts' refs are moved into the projection: the report does not list
// them, so they are never held twice.
Projection evaluate(admittedInput in, bool projection) {
  std::vector<diagnostic> diagnostics;
  diagnostics.reserve(in.ObligationReceipts.size());
  // Each diagnostic points at its receipt inside in, so this vector must not grow, shrink or be
  // moved from until the loop below is done. Index i refers to the same receipt in both vectors.
  for (const obligationReceipt& r : in.ObligationReceipts) diagnostics.push_back(evaluateObligationReceipt(r));

  json::List nonClaims = admit::MergeBoundaryNonClaims(kBoundaryNonClaims, std::move(in.NonClaims), ctx("nonClaims"));

  int64_t current = 0, stale = 0, unknown = 0, notApplicable = 0, currentnessFindings = 0, scopeFindings = 0;
  std::vector<std::string> failedIDs;
  json::List entries;
  Projection out;
  report::Record& rec = out.Record;
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    const diagnostic& d = diagnostics[i];
    // Adds 0 or 1. Current, not applicable and failed receipts add up to the total, but stale and
    // unknown overlap: one receipt with both problems gives stale 1, unknown 1 and failed 1.
    current += d.DecisionCandidateStates.empty();
    stale += contains(d.DecisionCandidateStates, "stale_receipt");
    unknown += contains(d.DecisionCandidateStates, "unknown_scope");
    notApplicable += contains(d.DecisionCandidateStates, "not_applicable");
    currentnessFindings += static_cast<int64_t>(d.CurrentnessFindings.size());
    scopeFindings += static_cast<int64_t>(d.ScopeFindings.size());
    if (d.failed()) failedIDs.push_back(d.Receipt->ObligationID);
    entries.push_back(reportDiagnostic(d));
    rec.RuleResults.push_back(ruleResult(d));
    if (!projection) continue;
    obligationReceipt& r = in.ObligationReceipts[i];  // the receipt d judged
    // Must come after reportDiagnostic and ruleResult for this receipt. The refs are moved out of
    // it, while the states and ids are copied, so the diagnostic stays usable.
    out.Diagnostics.push_back({takeCheckRefs(r.CurrentnessChecks), d.DecisionCandidateStates, std::move(r.EvidenceRefs),
                               r.ObligationID, r.ProofRouteRef, r.ReceiptID, r.RequirementID,
                               takeCheckRefs(r.ScopeChecks)});
  }
  rec.SchemaVersion = 1;
  rec.ReportKind = ReportKind;
  rec.ReportID = in.AdmissionID;
  rec.State = report::PassedOrFailed(failedIDs.empty());
  rec.Summary.emplace("currentReceiptCount", current);
  rec.Summary.emplace("currentnessFindingCount", currentnessFindings);
  rec.Summary.emplace("failedObligationCount", static_cast<int64_t>(failedIDs.size()));
  rec.Summary.emplace("notApplicableCount", notApplicable);
  rec.Summary.emplace("obligationReceiptCount", static_cast<int64_t>(diagnostics.size()));
  rec.Summary.emplace("scopeFindingCount", scopeFindings);
  rec.Summary.emplace("staleReceiptCount", stale);
  rec.Summary.emplace("unknownScopeCount", unknown);
  // Written even when nothing failed, as an empty list. The ids are ascending because the receipts
  // are.
  rec.Diagnostics.push_back({"failedObligationIds", json::Value(textList(failedIDs))});
  rec.Diagnostics.push_back({"receiptCurrentnessScope", json::Value(std::move(entries))});
  rec.NonClaims = std::move(nonClaims);
  // Uses the same test as rec.State, so exit code and state agree. Skipped receipts alone give 0.
  out.ExitCode = failedIDs.empty() ? 0 : 1;
  return out;
}

}  // namespace

// Takes the document by value. Inside, input is a mutable lvalue, so admitInput picks its moving
// path, and a caller that wants to avoid a copy passes an rvalue.
std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  Projection p = evaluate(std::move(in), false);
  return {std::move(p.Record), p.ExitCode};
}

// The const argument selects the copying path, which leaves the caller's document unchanged at the
// cost of holding the references twice.
Projection ProjectionDiagnostics(const json::Value& input) { return evaluate(admitInput(input), true); }

// Although declared as an rvalue reference, input is an lvalue by name, so admitInput binds to it
// as a mutable document and moves the lists out. The caller's value is then reset to an empty one.
Projection ProjectionDiagnostics(json::Value&& input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  return evaluate(std::move(in), true);
}

}  // namespace corvane::receiptcurrentnessscope
