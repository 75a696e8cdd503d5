// Strict re-admission of a diff record: every change must re-derive its id
// from its own content and the record's snapshot ids, in canonical order; the
// record comes back as a fresh canonical copy.
#include <optional>
#include <unordered_set>

#include "internal/command/requirementdiff/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/secretjson/secretjson.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementdiff {
namespace {

const json::Value& member(const json::Object& object, std::string_view key) { return admit::Member(object, key); }

// A value that is not a string gives false instead of an error, so callers can pass an unchecked
// member and choose their own message.
bool isText(const json::Value& value, std::string_view text) { return value.IsString() && value.AsString() == text; }

// A count matches as a native integer, or as canonical number text of the count.
bool countEquals(const json::Value& value, size_t count) {
  // The sign is tested before the cast, because a negative integer cast to uint64_t would become a
  // very large count.
  if (value.IsInteger()) return value.AsInteger() >= 0 && static_cast<uint64_t>(value.AsInteger()) == count;
  // The text must be the plain decimal form: for a list of 4 changes "4" matches, while "04" and
  // "4.0" do not.
  return value.IsNumber() && value.AsNumber() == std::to_string(count);
}

// Order counts as well as content. The size test comes first, so the loop can index both lists
// with the same i.
bool exactNonClaims(const json::Value& value) {
  const std::vector<std::string>& expected = NonClaims();
  if (!value.IsList() || value.AsList().size() != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!isText(value.AsList()[i], expected[i])) return false;
  }
  return true;
}

// Null and empty text both pass as "no digest on this side"; an added requirement, for instance,
// has an empty baseSourceDigest.
void admitOptionalDigest(const json::Value& value, std::string_view context) {
  if (value.IsNull() || isText(value, "")) return;
  admit::SHA256Ref(value, context);
}

// Every wrong pointer ends in the one fixed message, whether it is not text, is empty or names
// another requirement.
std::string admitPointer(const json::Value& value, std::string_view entityID) {
  constexpr std::string_view message = "requirement semantic diff jsonPointer must target requirements";
  std::string pointer;
  try {
    pointer = admit::NonEmptyText(value, "requirement semantic diff jsonPointer");
  } catch (const errors::Error& caught) {
    // The caught error is handed over before Fail replaces it, since the fixed message keeps
    // nothing of its text.
    errors::PassEnvironmentFailure(caught);
    errors::Fail(message);
  }
  // The prefix is built by the same helper that writes pointers, so an id holding "/" or "~" is
  // compared in its escaped form.
  const std::string entity = changePointer(entityID, "");
  const bool onEntity = pointer == entity;
  // A shared prefix is not enough: for REQ-VIEW-001 the pointer
  // "/requirements/REQ-VIEW-0011/ownerId" also starts with it, but has "1" where "/" must stand.
  // The size test keeps that index in range.
  const bool belowEntity =
      pointer.size() > entity.size() && pointer.compare(0, entity.size(), entity) == 0 && pointer[entity.size()] == '/';
  if (!onEntity && !belowEntity) errors::Fail(message);
  return pointer;
}

// The admitted order key of one change, owning its texts.
struct admittedKey {
  std::string entityID;
  std::string pointer;
  std::string changeClass;
  std::string changeID;
  changeOrderKey view() const { return {entityID, pointer, changeClass, changeID}; }
};

// Stops at the first violation, so the order of the checks decides which message a record with
// several faults gets. The non-claims and the full shape are left to AdmitOutput.
void admitOutputRecord(const json::Object& record, std::string_view currentSnapshotID) {
  admit::KnownKeys(
      record,
      {"baseExpectedDigestCoverage", "baseSnapshotId", "changeCount", "changes", "currentExpectedDigestCoverage",
       "currentSnapshotId", "diffId", "diffKind", "nonClaims", "schemaVersion"},
      "requirement semantic diff output");
  admit::SchemaVersion(record, OutputSchemaVersion, "requirement semantic diff output");
  if (!isText(member(record, "diffKind"), DiffKind) ||
      !isText(member(record, "currentSnapshotId"), currentSnapshotID)) {
    errors::Fail("requirement semantic diff output identity is invalid");
  }
  admit::Enum(member(record, "baseExpectedDigestCoverage"), digestCoverages,
              "requirement semantic diff output baseExpectedDigestCoverage");
  admit::Enum(member(record, "currentExpectedDigestCoverage"), digestCoverages,
              "requirement semantic diff output currentExpectedDigestCoverage");
  admit::RuleID(member(record, "diffId"), "requirement semantic diff output diffId");
  // Both ids go into the derivation of each change id below, so changing the base id alone makes
  // the first change fail its identity check.
  const std::string baseID =
      admit::SHA256Ref(member(record, "baseSnapshotId"), "requirement semantic diff output baseSnapshotId");
  const std::string currentID =
      admit::SHA256Ref(member(record, "currentSnapshotId"), "requirement semantic diff output currentSnapshotId");
  const json::Value& changes = member(record, "changes");
  // The list test must stay on the left: it keeps AsList from being called on another kind of
  // value.
  if (!changes.IsList() || !countEquals(member(record, "changeCount"), changes.AsList().size())) {
    errors::Fail("requirement semantic diff changeCount must match changes");
  }

  std::unordered_set<std::string, keyedhash::TextHash> changeIDs;
  std::optional<admittedKey> previous;
  for (size_t i = 0; i < changes.AsList().size(); ++i) {
    const json::Value& raw = changes.AsList()[i];
    if (!raw.IsObject()) errors::Fail("requirement semantic diff changes[%d] must be an object", {i});
    const json::Object& change = raw.AsObject();
    admit::KnownKeys(change,
                     {"after", "baseSourceDigest", "before", "changeClass", "changeId", "currentSourceDigest",
                      "entityId", "entityKind", "jsonPointer"},
                     "requirement semantic diff change");
    admittedKey key;
    key.changeID = admit::SHA256Ref(member(change, "changeId"), "requirement semantic diff changeId");
    // Runs before the order and identity checks, so an id copied from an earlier change is
    // reported as a repeat and not as a mismatch.
    if (!changeIDs.insert(key.changeID).second) errors::Fail("requirement semantic diff change ids must be unique");
    key.changeClass =
        admit::Enum(member(change, "changeClass"), changeClasses, "requirement semantic diff changeClass");
    if (!isText(member(change, "entityKind"), entityKindRequirement)) {
      errors::Fail("requirement semantic diff entityKind must be requirement");
    }
    key.entityID = admit::RuleID(member(change, "entityId"), "requirement semantic diff entityId");
    key.pointer = admitPointer(member(change, "jsonPointer"), key.entityID);
    // The order is strict: each key must be greater than the one before it. The first change has
    // no predecessor and skips the test.
    if (previous && !changeOrderLess(previous->view(), key.view())) {
      errors::Fail("requirement semantic diff changes must use canonical semantic order");
    }
    const changeFacts facts{member(change, "after"),
                            member(change, "baseSourceDigest"),
                            member(change, "before"),
                            key.changeClass,
                            member(change, "currentSourceDigest"),
                            key.entityID,
                            key.pointer};
    // The id is derived again from the change's content and both snapshot ids; editing "before"
    // without a new id fails here.
    if (changeID(facts, baseID, currentID) != key.changeID) {
      errors::Fail("requirement semantic diff changeId does not match change identity");
    }
    // Digest form is checked after the identity, so a malformed digest gets its own message only
    // when the change id was derived from it.
    admitOptionalDigest(member(change, "baseSourceDigest"), "requirement semantic diff baseSourceDigest");
    admitOptionalDigest(member(change, "currentSourceDigest"), "requirement semantic diff currentSourceDigest");
    if (key.changeClass == classEntityAdded && !member(change, "before").IsNull()) {
      errors::Fail("added requirement semantic diff change must not have a before value");
    }
    if (key.changeClass == classEntityRemoved && !member(change, "after").IsNull()) {
      errors::Fail("removed requirement semantic diff change must not have an after value");
    }
    // The move comes last because the checks above still read key; from here on only previous
    // holds these texts.
    previous = std::move(key);
  }
}

}  // namespace

// Runs the record checks, then the secret scan, the non-claims and the shape, and only then makes
// the copy. The argument is never changed.
json::Value AdmitOutput(const json::Value& raw, std::string_view currentSnapshotID) {
  if (!raw.IsObject()) errors::Fail("requirement semantic diff output must be an object");
  admitOutputRecord(raw.AsObject(), currentSnapshotID);
  if (!secretjson::Scan(raw, "semantic_diff").empty()) {
    errors::Fail("requirement semantic diff output contains secret-shaped data");
  }
  if (!exactNonClaims(member(raw.AsObject(), "nonClaims"))) {
    errors::Fail("requirement semantic diff nonClaims must equal the command-owned boundary");
  }
  // Needed although the members were read above: an added change without its "before" key reads as
  // null there and still matches its id, so the absence is reported only here.
  diffOutputShape().CheckGenerated(raw, "requirement semantic diff output");
  // Writing and reading back turns a native changeCount such as 4 into number text. The text's own
  // size is the decoding limit, so the limit always fits.
  const std::string pretty = stablejson::MarshalLayout(raw, stablejson::kLayoutPretty);
  return admission::DecodeJSONBytes(pretty, static_cast<int64_t>(pretty.size()));
}

}  // namespace corvane::requirementdiff
