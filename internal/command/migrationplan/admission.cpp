// Admission of the migration declaration: five record lists, the retained
// owners and the caller's non-claims.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/migrationplan/internal.h"
#include "internal/command/migrationplan/migrationplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::migrationplan {
namespace {

// Turns the raw JSON declaration into the typed `input` that planning works on, or stops at the
// first check that fails. `admitInput` checks the top-level object, then runs one function per
// record list in a fixed order. Each of those supplies its keys, its messages and a lambda for one
// record to `sortedRecords`, which does the shared work of shape checks, sorting and refusing
// repeated ids. No state is kept between calls. Ids are checked only for their form and for
// repeats within their own list, so a reference to an undeclared owner or target passes admission
// and shows up later as a blocker in the plan.
constexpr std::string_view kInputKeys[] = {"followUpCommands",   "migrationId",       "nonClaims",
                                           "parityEvidenceRefs", "retainedOwners",    "retirementCandidates",
                                           "schemaVersion",      "sourceProofOwners", "targetTessalRefs"};
// Value lists in the order their messages name them.
constexpr std::string_view kSourceOwnerKinds[] = {"local_script", "local_manifest", "local_doc", "local_test", "other"};
constexpr std::string_view kTargetKinds[] = {"tessal_input", "tessal_report", "tessal_profile", "tessal_view"};
constexpr std::string_view kRetirementPolicies[] = {"candidate", "retain"};
constexpr std::string_view kCommandOwners[] = {"consumer_repository"};

// The messages and contexts of one record list.
struct listTerms {
  // Serves as both the member name looked up in the input and, through the messages beside it, the
  // name the caller sees, so the two have to be changed together.
  std::string_view key;
  std::string_view arrayMessage;
  std::string_view objectMessage;
  std::string_view recordContext;
  std::string_view emptyMessage;  // empty: an empty list is allowed
  std::string_view idContext;
};

// Matches exactly and with case: "Local_script" is refused although "local_script" is allowed. A
// value that is not a string gets the same message as an unknown one. N is deduced from the array,
// so a value added to a list is accepted and named in the message without further change.
template <size_t N>
std::string enumValue(const json::Value& raw, const std::string_view (&allowed)[N], std::string_view context) {
  if (raw.IsString() && std::find(std::begin(allowed), std::end(allowed), raw.AsString()) != std::end(allowed)) {
    return raw.AsString();
  }
  std::string list;
  // Joins the values in array order, with no separator before the first: `kRetirementPolicies`
  // gives "candidate, retain". Reordering an array therefore changes the error text.
  for (std::string_view v : allowed) list += (list.empty() ? "" : ", ") + std::string(v);
  errors::Fail("%s must be one of: %s", {context, list});
}

// Compares neighbours only, so equal values are found only if the caller has sorted the list
// first. It looks for repeats and not for order: callers sort before calling, so a declaration in
// any order is admitted despite the wording of the message.
void assertUnique(const std::vector<std::string_view>& sorted, std::string_view context) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1] == sorted[i]) errors::Fail("%s must be sorted and unique", {context});
  }
}

std::vector<std::string> stringArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string> items;
  items.reserve(raw.AsList().size());
  // Items come back trimmed, and a blank one such as " " is refused under the list's context.
  for (const json::Value& item : raw.AsList()) items.push_back(admit::NonEmptyText(item, context));
  return items;
}

// Trims before checking the id form, so " owner.b " is admitted here as "owner.b", while an
// `ownerId` with the same spaces is refused. Trimming also comes before the comparison, so "a" and
// " a" count as a repeat.
std::vector<std::string> sortedUniqueRuleIDs(const json::Value& raw, std::string_view context) {
  std::vector<std::string> items = stringArray(raw, context);
  for (const std::string& item : items) admit::RuleID(json::Value(item), context);
  std::sort(items.begin(), items.end());
  assertUnique(std::vector<std::string_view>(items.begin(), items.end()), context);
  return items;
}

// `id` picks the string field of T that the list is sorted by and must not repeat; `admitOne`
// turns one object into a T. Records are checked in input order, so a bad field in any record is
// reported before a repeated id.
template <typename T, typename F>
std::vector<T> sortedRecords(const json::Object& in, const listTerms& terms, std::span<const std::string_view> keys,
                             std::string T::*id, F admitOne) {
  const json::Value& raw = admit::Member(in, terms.key);
  if (!raw.IsList()) errors::Fail(terms.arrayMessage);
  std::vector<T> records;
  records.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail(terms.objectMessage);
    // Runs before `admitOne`, so an unsupported field is reported ahead of a bad value in the same
    // record.
    admit::KnownKeys(item.AsObject(), keys, terms.recordContext);
    records.push_back(admitOne(item.AsObject()));
  }
  std::stable_sort(records.begin(), records.end(), [id](const T& a, const T& b) { return a.*id < b.*id; });
  if (records.empty() && !terms.emptyMessage.empty()) errors::Fail(terms.emptyMessage);
  // The views point into the strings held by `records`, so they are taken after the sort; moving
  // the records later would leave them dangling.
  std::vector<std::string_view> ids;
  ids.reserve(records.size());
  for (const T& r : records) ids.push_back(r.*id);
  assertUnique(ids, terms.idContext);
  return records;
}

// An absent list member ends in the same "must be an array" message as one of the wrong type, so
// callers need no separate presence check.
const json::Value& at(const json::Object& o, std::string_view key) { return admit::Member(o, key); }

std::vector<sourceProofOwner> sortedSourceProofOwners(const json::Object& in) {
  static constexpr std::string_view keys[] = {"ownerId", "ownerKind", "path", "retirementPolicy"};
  const listTerms terms{"sourceProofOwners",
                        "migration plan sourceProofOwners must be an array",
                        "migration plan source owner must be an object",
                        "migration plan source owner",
                        "migration plan sourceProofOwners must not be empty",
                        "migration plan source owner ids"};
  // The order of the assignments decides which message a record with several bad fields gets: here
  // id, path, kind, then policy. The same holds for the other record lambdas.
  return sortedRecords(in, terms, keys, &sourceProofOwner::OwnerID, [](const json::Object& o) {
    sourceProofOwner r;
    r.OwnerID = admit::RuleID(at(o, "ownerId"), "migration plan source ownerId");
    r.Path = admit::RepoPathText(at(o, "path"), "migration plan source owner path");
    r.OwnerKind = enumValue(at(o, "ownerKind"), kSourceOwnerKinds, "migration plan source ownerKind");
    r.RetirementPolicy =
        enumValue(at(o, "retirementPolicy"), kRetirementPolicies, "migration plan source owner retirementPolicy");
    return r;
  });
}

std::vector<targetRef> sortedTargetRefs(const json::Object& in) {
  static constexpr std::string_view keys[] = {"path", "targetId", "targetKind"};
  const listTerms terms{"targetTessalRefs",
                        "migration plan targetTessalRefs must be an array",
                        "migration plan target ref must be an object",
                        "migration plan target ref",
                        "migration plan targetTessalRefs must not be empty",
                        "migration plan target ids"};
  return sortedRecords(in, terms, keys, &targetRef::TargetID, [](const json::Object& o) {
    targetRef r;
    r.TargetID = admit::RuleID(at(o, "targetId"), "migration plan targetId");
    r.Path = admit::RepoPathText(at(o, "path"), "migration plan target path");
    r.TargetKind = enumValue(at(o, "targetKind"), kTargetKinds, "migration plan targetKind");
    return r;
  });
}

// Only `evidenceId` has to be unique, so several records may support the same owner and target.
// The empty string in the terms lets the list be empty.
std::vector<parityEvidenceRef> sortedParityEvidenceRefs(const json::Object& in) {
  static constexpr std::string_view keys[] = {"evidenceId", "evidenceRef", "nonClaim", "sourceOwnerId", "targetId"};
  const listTerms terms{"parityEvidenceRefs",
                        "migration plan parityEvidenceRefs must be an array",
                        "migration plan parity evidence must be an object",
                        "migration plan parity evidence",
                        "",
                        "migration plan parity evidence ids"};
  return sortedRecords(in, terms, keys, &parityEvidenceRef::EvidenceID, [](const json::Object& o) {
    parityEvidenceRef r;
    r.EvidenceID = admit::RuleID(at(o, "evidenceId"), "migration plan parity evidenceId");
    r.SourceOwnerID = admit::RuleID(at(o, "sourceOwnerId"), "migration plan parity sourceOwnerId");
    r.TargetID = admit::RuleID(at(o, "targetId"), "migration plan parity targetId");
    r.EvidenceRef = admit::RepoPathText(at(o, "evidenceRef"), "migration plan parity evidenceRef");
    r.NonClaim = admit::NonEmptyText(at(o, "nonClaim"), "migration plan parity nonClaim");
    return r;
  });
}

// Keyed by the owner's id, as a candidate has none of its own, so an owner can be put forward only
// once. A record holding just `ownerId` fails on `removalRef`, which is read before `reason`.
std::vector<retirementCandidate> sortedRetirementCandidates(const json::Object& in) {
  static constexpr std::string_view keys[] = {"ownerId", "reason", "removalRef"};
  const listTerms terms{"retirementCandidates",
                        "migration plan retirementCandidates must be an array",
                        "migration plan retirement candidate must be an object",
                        "migration plan retirement candidate",
                        "",
                        "migration plan retirement candidate owner ids"};
  return sortedRecords(in, terms, keys, &retirementCandidate::OwnerID, [](const json::Object& o) {
    retirementCandidate r;
    r.OwnerID = admit::RuleID(at(o, "ownerId"), "migration plan retirement candidate ownerId");
    r.RemovalRef = admit::RepoPathText(at(o, "removalRef"), "migration plan retirement candidate removalRef");
    r.Reason = admit::NonEmptyText(at(o, "reason"), "migration plan retirement candidate reason");
    return r;
  });
}

// Sorted by `commandId` as text and not by phase: "cmd.a" comes before "cmd.z" whatever phases
// they name.
std::vector<followUpCommand> sortedFollowUpCommands(const json::Object& in) {
  static constexpr std::string_view keys[] = {"command", "commandId", "nonClaim", "owner", "phase"};
  const listTerms terms{"followUpCommands",
                        "migration plan followUpCommands must be an array",
                        "migration plan follow-up command must be an object",
                        "migration plan follow-up command",
                        "",
                        "migration plan command ids"};
  return sortedRecords(in, terms, keys, &followUpCommand::CommandID, [](const json::Object& o) {
    followUpCommand r;
    r.CommandID = admit::RuleID(at(o, "commandId"), "migration plan commandId");
    // The command is kept as text to show. Shell control tokens are refused, as in "make && rm -rf
    // x", and so is a line break.
    r.Command = admit::DisplayOnlyCommandText(at(o, "command"), "migration plan command");
    r.Phase = enumValue(at(o, "phase"), kPhaseOrder, "migration plan command phase");
    r.Owner = enumValue(at(o, "owner"), kCommandOwners, "migration plan command owner");
    r.NonClaim = admit::NonEmptyText(at(o, "nonClaim"), "migration plan command nonClaim");
    return r;
  });
}

}  // namespace

input admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("migration plan input must be an object");
  const json::Object& in = raw.AsObject();
  // Comes before the version check, so a declaration with an extra field is refused for that field
  // even if its version is wrong too.
  admit::KnownKeys(in, kInputKeys, "migration plan input");
  // Needs the JSON number 1: the string "1" and the number 1.0 are both refused.
  admit::SchemaVersion(in, 1, "migration plan");
  input out;
  // This order is visible to callers, since the first failure ends admission; `nonClaims` is
  // reported only when everything before it has passed.
  out.MigrationID = admit::RuleID(at(in, "migrationId"), "migration plan migrationId");
  out.SourceProofOwners = sortedSourceProofOwners(in);
  out.TargetRefs = sortedTargetRefs(in);
  out.ParityEvidenceRefs = sortedParityEvidenceRefs(in);
  out.RetirementCandidates = sortedRetirementCandidates(in);
  out.RetainedOwners = sortedUniqueRuleIDs(at(in, "retainedOwners"), "migration plan retainedOwners");
  out.FollowUpCommands = sortedFollowUpCommands(in);
  out.NonClaims = stringArray(at(in, "nonClaims"), "migration plan nonClaims");
  return out;
}

}  // namespace corvane::migrationplan
