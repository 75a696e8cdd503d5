// Admission of a witness scheduler plan input: the document, the witness
// commands and vocabulary, and one scheduler policy per command.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/witnessschedulerplan/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnessschedulerplan {
namespace {

// Keys outside this list are refused. A new top-level field needs both an entry here and a read in
// admitInput: without the read, its value would be accepted and silently dropped.
constexpr std::string_view kInputKeys[] = {"commands",        "nonClaims",     "policies",
                                           "schedulerPlanId", "schemaVersion", "vocabulary"};
// Each of these keys is read once in admitPolicy, and the two have to change together for the same
// reason.
constexpr std::string_view kPolicyKeys[] = {
    "cacheAdmissionRefs", "cancellationPolicy", "commandId",       "deterministicOutput", "exclusiveLocks",
    "inputSelectors",     "nonClaims",          "outputSelectors", "resourceReads",       "resourceWrites",
    "retryPolicy",        "sideEffectClass",    "timeoutPolicy"};
constexpr std::string_view kRetryKeys[] = {"kind", "maxAttempts"};
constexpr std::string_view kCancellationKeys[] = {"graceMs", "kind"};
constexpr std::string_view kTimeoutKeys[] = {"kind", "timeoutMs"};

using elementReader = std::function<std::string(const json::Value&, std::string_view)>;

// A list read element by element under the list's own context, then held to
// strictly ascending byte order of the values read.
std::vector<std::string> sortedMapped(const json::Value& raw, std::string_view context, const elementReader& read,
                                      bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique string array", {context});
  std::vector<std::string> values;
  values.reserve(raw.AsList().size());
  // All elements are read before any order is checked, so a malformed element is reported ahead of
  // a misplaced one.
  for (const json::Value& item : raw.AsList()) values.push_back(read(item, context));
  if (values.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  // Unlike commands and policies, these lists are not sorted for the caller. The strict comparison
  // of neighbours refuses disorder and repeats alike: both ["b", "a"] and ["a", "a"] fail, while a
  // list of one has nothing to compare.
  for (size_t i = 1; i < values.size(); ++i) {
    if (!(values[i - 1] < values[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return values;
}

// This and the next two readers give admit's checks the elementReader signature, so that
// sortedMapped can apply a different rule to each list.
std::string textElement(const json::Value& raw, std::string_view context) { return admit::NonEmptyText(raw, context); }

std::string ruleIDElement(const json::Value& raw, std::string_view context) { return admit::RuleID(raw, context); }

std::string pathElement(const json::Value& raw, std::string_view context) { return admit::RepoPathText(raw, context); }

// Selectors are free text (patterns allowed) that must stay inside the
// repository: no leading slash, no ".." segment, no backslash.
std::string selectorText(const json::Value& raw, std::string_view context) {
  std::string text = admit::NonEmptyText(raw, context);
  // A backslash is refused at any position, a slash only at the front.
  bool escapes = text.starts_with('/') || text.find('\\') != std::string::npos;
  // Walks the segments between slashes. For "a/../b" it takes "a" from 0 to 1, then ".." from 2 to
  // 4, and stops. Whole segments are compared, so "a..b" passes.
  for (size_t start = 0; !escapes && start <= text.size();) {
    // The last segment has no slash after it, and the minimum turns npos into the end of the text.
    size_t end = std::min(text.find('/', start), text.size());
    escapes = std::string_view(text).substr(start, end - start) == "..";
    // After the last segment this becomes size + 1, which ends the loop.
    start = end + 1;
  }
  if (escapes) errors::Fail("%s must not escape the repository", {context});
  return text;
}

// A value that is not a string gets the same message as an unknown string. The message lists the
// members in table order, so reordering a table changes the error text. The function has no return
// after Fail because Fail throws.
template <size_t N>
std::string enumField(const json::Value& raw, const std::array<std::string_view, N>& table, std::string_view context) {
  if (raw.IsString() && std::find(table.begin(), table.end(), raw.AsString()) != table.end()) return raw.AsString();
  std::string members;
  for (std::string_view value : table) members += (members.empty() ? "" : ", ") + std::string(value);
  errors::Fail("%s must be one of: %s", {context, members});
}

// The result refers into raw, so raw must outlive it.
const json::Object& subObject(const json::Value& raw, std::string_view id, std::string_view name) {
  if (!raw.IsObject()) errors::Fail("witness scheduler %s %s must be an object", {id, name});
  return raw.AsObject();
}

// Kind and maxAttempts are first admitted separately and then checked as a pair: "none" goes with
// exactly 1, "bounded" with 2 to 10. A bounded policy with 1 attempt is therefore refused although
// 1 is a positive integer. A new entry in retryKinds would have no upper limit until one is added
// here.
retryPolicy admitRetryPolicy(const json::Value& raw, const std::string& id) {
  const std::string base = "witness scheduler " + id + " retryPolicy";
  const json::Object& in = subObject(raw, id, "retryPolicy");
  admit::KnownKeys(in, kRetryKeys, base);
  retryPolicy out;
  out.Kind = enumField(admit::Member(in, "kind"), retryKinds, base + ".kind");
  out.MaxAttempts = admit::PositiveInteger(admit::Member(in, "maxAttempts"), base + ".maxAttempts");
  if (out.Kind == "none" && out.MaxAttempts != 1) {
    errors::Fail("witness scheduler %s retryPolicy none must use maxAttempts 1", {id});
  }
  if (out.Kind == "bounded" && (out.MaxAttempts < 2 || out.MaxAttempts > 10)) {
    errors::Fail("witness scheduler %s retryPolicy bounded must use 2..10 attempts", {id});
  }
  return out;
}

cancellationPolicy admitCancellationPolicy(const json::Value& raw, const std::string& id) {
  const std::string base = "witness scheduler " + id + " cancellationPolicy";
  const json::Object& in = subObject(raw, id, "cancellationPolicy");
  admit::KnownKeys(in, kCancellationKeys, base);
  cancellationPolicy out;
  out.Kind = enumField(admit::Member(in, "kind"), cancellationKinds, base + ".kind");
  const json::Value& grace = admit::Member(in, "graceMs");
  // A null leaves GraceMs unset instead of zero. The two checks below rely on that difference, as
  // "cooperative" requires a value and "not_supported" forbids one.
  if (!grace.IsNull()) out.GraceMs = admit::PositiveInteger(grace, base + ".graceMs");
  if (out.Kind == "cooperative" && !out.GraceMs) {
    errors::Fail("witness scheduler %s cooperative cancellation must declare graceMs", {id});
  }
  if (out.Kind == "not_supported" && out.GraceMs) {
    errors::Fail("witness scheduler %s unsupported cancellation must not declare graceMs", {id});
  }
  return out;
}

// The kind and the time are admitted independently, with no rule here that ties one to the other.
timeoutPolicy admitTimeoutPolicy(const json::Value& raw, const std::string& id) {
  const std::string base = "witness scheduler " + id + " timeoutPolicy";
  const json::Object& in = subObject(raw, id, "timeoutPolicy");
  admit::KnownKeys(in, kTimeoutKeys, base);
  timeoutPolicy out;
  out.Kind = enumField(admit::Member(in, "kind"), timeoutKinds, base + ".kind");
  out.TimeoutMs = admit::PositiveInteger(admit::Member(in, "timeoutMs"), base + ".timeoutMs");
  return out;
}

// The first failing read throws, so the order of the reads decides which message an input with
// several faults gets.
policy admitPolicy(const json::Object& in) {
  admit::KnownKeys(in, kPolicyKeys, "witness scheduler policy");
  policy p;
  // The id is read before the other fields because their messages carry it, as in "witness
  // scheduler unit inputSelectors" for the command unit.
  p.CommandID = admit::RuleID(admit::Member(in, "commandId"), "witness scheduler policy commandId");
  const std::string base = "witness scheduler " + p.CommandID;
  // Returns a new string, which each call below passes on as a view. The temporary lives until
  // that call ends, so a reader must not keep its context.
  auto field = [&](std::string_view key) { return base + " " + std::string(key); };
  auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  // The lists read with true may be empty but still have to be given as lists.
  p.InputSelectors = sortedMapped(member("inputSelectors"), field("inputSelectors"), selectorText, true);
  p.OutputSelectors = sortedMapped(member("outputSelectors"), field("outputSelectors"), selectorText, true);
  p.ResourceReads = sortedMapped(member("resourceReads"), field("resourceReads"), ruleIDElement, true);
  p.ResourceWrites = sortedMapped(member("resourceWrites"), field("resourceWrites"), ruleIDElement, true);
  p.ExclusiveLocks = sortedMapped(member("exclusiveLocks"), field("exclusiveLocks"), ruleIDElement, true);
  p.SideEffectClass = enumField(member("sideEffectClass"), sideEffectClasses, field("sideEffectClass"));
  p.DeterministicOutput = admit::Bool(member("deterministicOutput"), field("deterministicOutput"));
  p.CacheAdmissionRefs = sortedMapped(member("cacheAdmissionRefs"), field("cacheAdmissionRefs"), pathElement, true);
  p.RetryPolicy = admitRetryPolicy(member("retryPolicy"), p.CommandID);
  p.CancellationPolicy = admitCancellationPolicy(member("cancellationPolicy"), p.CommandID);
  p.TimeoutPolicy = admitTimeoutPolicy(member("timeoutPolicy"), p.CommandID);
  // Here false makes an empty list fail, so a policy states at least one entry.
  p.NonClaims = sortedMapped(member("nonClaims"), field("nonClaims"), textElement, false);
  return p;
}

// Compares neighbours only, so the ids have to be sorted first. Unsorted, "a", "b", "a" would
// pass.
void requireUnique(const std::vector<std::string>& ids, std::string_view context) {
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) errors::Fail("%s must be sorted and unique", {context});
}

}  // namespace

// Throws on the first fault, and otherwise returns commands and policies that are each non-empty,
// ascending and unique by command id. The two id lists are checked separately and not matched
// against each other here.
admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("witness scheduler plan input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "witness scheduler plan input");
  admit::SchemaVersion(in, 1, "witness scheduler plan");
  const json::Value& commands = admit::Member(in, "commands");
  // A value that is not a list and an empty list share one message.
  if (!commands.IsList() || commands.AsList().empty()) {
    errors::Fail("witness scheduler plan commands must be a non-empty array");
  }
  // Only the admitted vocabulary is read: no snapshot of it is built.
  const witnesscommand::Vocabulary vocabulary = witnesscommand::CheckedVocabulary(admit::Member(in, "vocabulary"));

  admittedInput out;
  out.Commands.reserve(commands.AsList().size());
  for (const json::Value& item : commands.AsList()) {
    out.Commands.push_back(witnesscommand::AdmitWithVocabulary(item, vocabulary));
  }
  // Commands may arrive in any order. Sorting makes the result independent of it and puts equal
  // ids side by side for requireUnique.
  std::sort(out.Commands.begin(), out.Commands.end(),
            [](const witnesscommand::Command& a, const witnesscommand::Command& b) { return a.ID < b.ID; });
  std::vector<std::string> ids;
  ids.reserve(out.Commands.size());
  for (const witnesscommand::Command& c : out.Commands) ids.push_back(c.ID);
  requireUnique(ids, "witness scheduler command ids");

  const json::Value& policies = admit::Member(in, "policies");
  if (!policies.IsList()) errors::Fail("%s must be an array", {"witness scheduler policies"});
  // Every element is checked to be an object before the first policy is admitted. A stray number
  // at index 3 is thus reported ahead of a bad field at index 0, and the AsObject call below has
  // an object to return.
  for (size_t i = 0; i < policies.AsList().size(); ++i) {
    if (!policies.AsList()[i].IsObject()) errors::Fail("%s[%d] must be an object", {"witness scheduler policies", i});
  }
  out.Policies.reserve(policies.AsList().size());
  for (const json::Value& item : policies.AsList()) out.Policies.push_back(admitPolicy(item.AsObject()));
  std::stable_sort(out.Policies.begin(), out.Policies.end(),
                   [](const policy& a, const policy& b) { return a.CommandID < b.CommandID; });
  std::vector<std::string> policyIDs;
  policyIDs.reserve(out.Policies.size());
  for (const policy& p : out.Policies) policyIDs.push_back(p.CommandID);
  // An empty policies list passes both loops above and is refused only here.
  if (policyIDs.empty()) errors::Fail("%s must be non-empty", {"witness scheduler policy command ids"});
  requireUnique(policyIDs, "witness scheduler policy command ids");

  // The plan's own id and nonClaims are read last, so faults in commands or policies are reported
  // before theirs.
  out.SchedulerPlanID = admit::RuleID(admit::Member(in, "schedulerPlanId"), "witness scheduler plan schedulerPlanId");
  out.NonClaims = sortedMapped(admit::Member(in, "nonClaims"), "witness scheduler plan nonClaims", textElement, false);
  return out;
}

}  // namespace corvane::witnessschedulerplan
