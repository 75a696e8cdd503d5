// Admission of the branch references and the drift report over them.
#include "internal/command/branchauthority/branchauthority.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::branchauthority {
namespace {

// KnownKeys checks the top-level object against this list before a member is read, so a new input
// member has to be named here first. An extra key such as "token" ends admission with an
// unsupported field error.
constexpr std::string_view kInputKeys[] = {"branchRefs", "nonClaims", "preexistingFailures", "reportId",
                                           "schemaVersion"};
constexpr std::string_view kRefKeys[] = {"evidenceRef", "expectedBranch", "nonClaims", "observedBranch",
                                         "refId",       "refKind",        "required"};
// The error for any other refKind spells out the whole list, so adding or renaming a kind changes
// that text as well as what is admitted.
constexpr std::string_view kRefKinds[] = {
    "branch_protection", "ci_push",       "consumer_fixture", "manual_workflow_guard",
    "package_source",    "publish_guard", "release_source",   "repository_default",
    "review_base"};
// Merged with the caller's nonClaims in admitInput. A caller sentence that equals one of these
// after trimming is refused as a duplicate, so adding a sentence here can turn away input that was
// admitted before.
constexpr std::string_view kBranchAuthorityNonClaims[] = {
    "Branch authority reports do not discover repository settings.",
    "Branch authority reports do not parse workflow files.",
    "Branch authority reports do not mutate branch settings.",
    "Branch authority reports do not prove CI execution, package publication, release approval, or rollout "
    "readiness.",
    "Branch authority reports do not own consumer branch policy.",
};

// The lists are the document's own values, taken out of it and admitted where
// they lie, and the texts move on into the report.
struct refInput {
  // Trimmed text: " workflows/ci " is reported as "workflows/ci". The two branch names, by
  // contrast, must arrive without padding.
  std::string EvidenceRef;
  std::string ExpectedBranch;
  // Sorted and without duplicates once admitted, whatever order the caller used.
  json::List NonClaims;
  std::string ObservedBranch;
  std::string RefID;
  std::string RefKind;
  bool Required = false;
};

struct admittedInput {
  std::vector<refInput> BranchRefs;
  json::List NonClaims;
  // Anything above zero fails the report, even when no reference drifted.
  size_t PreexistingFailureCount = 0;
  std::string ReportID;
};

// Takes an unsigned char because plain char may be signed: the bytes of "é" would then be
// negative, fall below 0x20 and be refused as control characters.
bool forbiddenBranchByte(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case ' ':
    case '~':
    case '^':
    case ':':
    case '?':
    case '*':
    case '[':
    case '\\':
      return true;
    default:
      return false;
  }
}

// Checks the name as a whole, then each part between slashes, then each byte. BranchName calls it
// with text that is already known to be non-empty.
bool unsafeBranchShape(std::string_view name) {
  // The comparison with HEAD is exact and covers the whole name, so "head" and "refs/HEAD" pass
  // this line.
  if (name == "HEAD" || name.starts_with('-') || name.ends_with('.') || name.starts_with('/') || name.ends_with('/')) {
    return true;
  }
  // An "@" is refused only when "{" follows it: "user@host" passes, "main@{1}" does not.
  if (name.find("@{") != std::string_view::npos || name.find("..") != std::string_view::npos ||
      name.find("//") != std::string_view::npos) {
    return true;
  }
  size_t start = 0;
  // Walks the parts between slashes. For "feature/.hidden" the first slash is at 7, so the second
  // part starts at 8 and is refused for its leading dot. After the last part, end is the name's
  // size and start becomes size + 1, which stops the loop.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    // Tested per part, so "topic.lock/x" is refused too, while "topic.locked" passes because the
    // suffix must end the part.
    if (component.starts_with('.') || component.ends_with(".lock")) return true;
    start = end + 1;
  }
  // Every forbidden character is ASCII, and no byte of a multi-byte UTF-8
  // sequence is, so a bytewise test equals the test on decoded characters.
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return forbiddenBranchByte(static_cast<unsigned char>(c)); });
}

// A null pointer stands for an absent member and gets the same error as a wrong type or an empty
// list. The items are modified: their nonClaims lists are taken out of the document. The result is
// ordered by refId and has no repeated id.
std::vector<refInput> branchRefs(json::Value* raw) {
  if (raw == nullptr || !raw->IsList() || raw->AsList().empty()) {
    errors::Fail("branch authority branchRefs must be a non-empty array");
  }
  std::vector<refInput> refs;
  refs.reserve(raw->AsList().size());
  // One-based position, used in messages until the refId is admitted. A bad refId in the first
  // item reads "ref 1 refId", while a later field of the item with id a reads "ref a refKind".
  size_t n = 0;
  for (json::Value& item : raw->AsList()) {
    ++n;
    if (!item.IsObject()) errors::Fail("branch authority ref %d must be an object", {n});
    json::Object& object = item.AsObject();
    admit::KnownKeys(object, kRefKeys, errors::Format("branch authority ref %d", {n}));
    refInput ref;
    ref.RefID = admit::RuleID(admit::Member(object, "refId"), errors::Format("branch authority ref %d refId", {n}));
    const std::string prefix = "branch authority ref " + ref.RefID + " ";
    ref.RefKind = admit::Enum(admit::Member(object, "refKind"), kRefKinds, prefix + "refKind");
    ref.ObservedBranch = BranchName(admit::Member(object, "observedBranch"), prefix + "observedBranch");
    ref.ExpectedBranch = BranchName(admit::Member(object, "expectedBranch"), prefix + "expectedBranch");
    ref.Required = admit::Bool(admit::Member(object, "required"), prefix + "required");
    ref.EvidenceRef = admit::NonEmptyText(admit::Member(object, "evidenceRef"), prefix + "evidenceRef");
    // Duplicates are judged after trimming, so "x" and " x" together are refused.
    ref.NonClaims = admit::TakeTextList(object, "nonClaims", prefix + "nonClaims",
                                        {.allowEmpty = false, .order = admit::ListOrder::sortedUnique});
    refs.push_back(std::move(ref));
  }
  // The caller may list references in any order. Sorting brings equal ids next to each other, so
  // comparing neighbours is enough to find a repeat, even when the two references differ in every
  // other field.
  std::stable_sort(refs.begin(), refs.end(), [](const refInput& a, const refInput& b) { return a.RefID < b.RefID; });
  for (size_t i = 1; i < refs.size(); ++i) {
    if (refs[i - 1].RefID == refs[i].RefID) errors::Fail("branch authority ref ids must be sorted and unique");
  }
  return refs;
}

// The first failing check throws, so the order of the steps decides which error a document with
// several faults reports: shape, keys, version, reportId, branchRefs, preexistingFailures, then
// nonClaims. The parameter is not const because lists are moved out of it.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("branch authority input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "branch authority input");
  admit::SchemaVersion(in, 1, "branch authority");
  admittedInput out;
  out.ReportID = admit::RuleID(admit::Member(in, "reportId"), "branch authority reportId");
  const auto refsMember = in.find("branchRefs");
  out.BranchRefs = branchRefs(refsMember != in.end() ? &refsMember->second : nullptr);
  // Only their count is reported.
  out.PreexistingFailureCount = admit::TakeTextList(in, "preexistingFailures", "branch authority preexistingFailures",
                                                    {.order = admit::ListOrder::sortedUnique})
                                    .size();
  // The caller's texts, trimmed, join the report's own; the whole list is
  // sorted and must hold each text once.
  constexpr std::string_view nonClaimsContext = "branch authority nonClaims";
  // The sort makes equal texts adjacent, which the adjacent_find below depends on. One caller
  // sentence and the five fixed ones give a list of six.
  out.NonClaims = report::SortedNonClaimValues(
      kBranchAuthorityNonClaims, admit::TakeTextList(in, "nonClaims", nonClaimsContext, {.allowEmpty = false}), false);
  const auto equal = [](const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); };
  if (std::adjacent_find(out.NonClaims.begin(), out.NonClaims.end(), equal) != out.NonClaims.end()) {
    errors::Fail("%s must be unique", {nonClaimsContext});
  }
  return out;
}

report::RuleResult rule(std::string ruleID, std::string status, std::string message) {
  return report::RuleResult{std::move(ruleID), std::move(status), std::move(message), {}};
}

// Two helpers keep the severities apart: required drift and preexisting failures give "failed",
// advisory drift gives at most "warning".
std::string statusFailedIf(bool failed) { return failed ? "failed" : "passed"; }
std::string statusWarningIf(bool warning) { return warning ? "warning" : "passed"; }

std::string messageAdvisory(size_t count) {
  return count > 0 ? "advisory branch drift is visible but does not fail this report" : "no advisory branch drift";
}
std::string messagePreexisting(size_t count) {
  return count > 0 ? "caller supplied preexisting branch authority failures"
                   : "no caller preexisting branch authority failures";
}
std::string messageRequired(size_t count) {
  return count > 0 ? "required branch refs drifted from caller expected branches"
                   : "all required branch refs match caller expected branches";
}

}  // namespace

// NonEmptyText returns trimmed text, so comparing it with the raw string refuses " main" instead
// of quietly accepting "main".
std::string BranchName(const json::Value& raw, std::string_view context) {
  std::string name = admit::NonEmptyText(raw, context);
  if (raw.AsString() != name || unsafeBranchShape(name)) errors::Fail("%s must be a safe branch ref", {context});
  return name;
}

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  json::List advisoryDrift;
  json::List requiredDrift;
  json::List refObjects;
  refObjects.reserve(in.BranchRefs.size());
  // Kept as a number because the vector is emptied before the summary is written.
  const size_t refCount = in.BranchRefs.size();
  for (refInput& ref : in.BranchRefs) {
    // Computed before the branch names are moved out below. Case counts: "main" against "Main" is
    // drift.
    const bool aligned = ref.ObservedBranch == ref.ExpectedBranch;
    // The id is copied, since the object built next still needs it. References arrive in refId
    // order, so both drift lists come out in that order too.
    if (!aligned) (ref.Required ? requiredDrift : advisoryDrift).push_back(json::Value(ref.RefID));
    refObjects.push_back(json::OrderedObject(8)
                             .Add("alignment", aligned ? "aligned" : "drifted")
                             .Add("evidenceRef", std::move(ref.EvidenceRef))
                             .Add("expectedBranch", std::move(ref.ExpectedBranch))
                             .Add("nonClaims", std::move(ref.NonClaims))
                             .Add("observedBranch", std::move(ref.ObservedBranch))
                             .Add("refId", std::move(ref.RefID))
                             .Add("refKind", std::move(ref.RefKind))
                             .Add("required", ref.Required)
                             .Done());
  }
  // The texts and lists of these entries have been moved into refObjects, so nothing may read them
  // from here on.
  in.BranchRefs = {};
  // The sizes are read before the drift lists move into the diagnostics; the summary, the state
  // and the rules all use these counts.
  const size_t advisoryCount = advisoryDrift.size();
  const size_t requiredCount = requiredDrift.size();
  const size_t preexistingCount = in.PreexistingFailureCount;

  report::Record record;
  record.SchemaVersion = 1;
  record.ReportKind = std::string(ReportKind);
  record.ReportID = in.ReportID;
  // Advisory drift is left out on purpose of the rule: one drifted optional reference alone gives
  // "passed", exit code 0 and a warning on the advisory rule.
  record.State = report::PassedOrFailed(preexistingCount == 0 && requiredCount == 0);
  // Preexisting failures have no entry here, so a failed report can show a requiredDriftCount of
  // 0; the preexisting_failures rule then tells why.
  record.Summary = json::Object{{"advisoryDriftCount", static_cast<int64_t>(advisoryCount)},
                                {"branchRefCount", static_cast<int64_t>(refCount)},
                                {"requiredDriftCount", static_cast<int64_t>(requiredCount)}};
  // Moved in one by one: an initializer list would copy every diagnostic.
  record.Diagnostics.reserve(3);
  record.Diagnostics.push_back({"advisoryDriftRefIds", std::move(advisoryDrift)});
  record.Diagnostics.push_back({"branchRefs", std::move(refObjects)});
  record.Diagnostics.push_back({"requiredDriftRefIds", std::move(requiredDrift)});
  // The tests read these by position: advisory, preexisting, required.
  record.RuleResults = {
      rule("branch_authority.advisory_refs_visible", statusWarningIf(advisoryCount > 0),
           messageAdvisory(advisoryCount)),
      rule("branch_authority.preexisting_failures", statusFailedIf(preexistingCount > 0),
           messagePreexisting(preexistingCount)),
      rule("branch_authority.required_refs_aligned", statusFailedIf(requiredCount > 0), messageRequired(requiredCount)),
  };
  record.NonClaims = std::move(in.NonClaims);
  // Read before the return statement moves the record away.
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

}  // namespace corvane::branchauthority
