// The diff's fixed tables: non-claims, pointers, change identity, the
// canonical change order and the two structural shapes.
#include <span>
#include <tuple>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementdiff/internal.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::requirementdiff {
namespace {

namespace shape = ::corvane::jsonshape;

// Supplies what a diff needs to name, order and check its changes reproducibly. A change's id is a
// hash over its facts, pointer included, and both snapshot ids, and the sort key then reads the
// finished record's members back as text. The non-claims and the two shapes are function-local
// statics, built on the first call and handed out by reference afterwards. The output shape takes
// its sentences from NonClaims(), so a record's text and the check on it come from one list.
std::vector<std::string> texts(std::span<const std::string_view> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// An absent member and a non-string one both give empty text, so a caller cannot tell them from a
// stored empty string. The view borrows from the record, which must outlive it.
std::string_view memberText(const json::Value& record, std::string_view key) {
  const json::Value* value = record.Find(key);
  return value != nullptr && value->IsString() ? std::string_view(value->AsString()) : std::string_view();
}

}  // namespace

// Order and wording are part of the output contract: diffOutputShape turns each sentence into a
// literal at its own position.
const std::vector<std::string>& NonClaims() {
  static const std::vector<std::string> sentences = {
      "Semantic diff is a derived comparison and does not own requirement meaning, proof freshness, merge, release, "
      "or rollout decisions.",
      "Semantic diff compares only admitted owner-declared requirement fields and is not a textual or Git diff.",
  };
  return sentences;
}

// One pass over the input keeps the tilde of an emitted "~1" from being escaped again: "a/b~c"
// becomes "a~1b~0c".
std::string escapePointer(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// An empty field points at the requirement itself, without a trailing slash. No separator is put
// between the root and the id, so pointerRoot must bring its own. Id "A/1" with field "x~y"
// appends "A~1/x~0y" to the root.
std::string changePointer(std::string_view requirementID, std::string_view field) {
  std::string pointer(pointerRoot);
  pointer += escapePointer(requirementID);
  if (!field.empty()) pointer.append("/").append(escapePointer(field));
  return pointer;
}

// The same field change between two other snapshots gets another id, because both snapshot ids are
// hashed. Adding, dropping or renaming a member here changes the ids of existing changes.
std::string changeID(const changeFacts& facts, std::string_view baseSnapshotID, std::string_view currentSnapshotID) {
  json::Object identity;
  identity["after"] = facts.after;
  identity["baseSnapshotId"] = baseSnapshotID;
  identity["baseSourceDigest"] = facts.baseSourceDigest;
  identity["before"] = facts.before;
  identity["changeClass"] = facts.changeClass;
  identity["currentSnapshotId"] = currentSnapshotID;
  identity["currentSourceDigest"] = facts.currentSourceDigest;
  identity["entityId"] = facts.entityID;
  identity["entityKind"] = entityKindRequirement;
  identity["jsonPointer"] = facts.jsonPointer;
  return digest::StableJSONSHA256Ref(json::Value(std::move(identity)));
}

// Later members count only when the earlier ones are equal: two changes to one requirement are
// ordered by pointer, then by class, and the id breaks the last tie.
bool changeOrderLess(const changeOrderKey& a, const changeOrderKey& b) {
  return std::tie(a.EntityID, a.JSONPointer, a.ChangeClass, a.ChangeID) <
         std::tie(b.EntityID, b.JSONPointer, b.ChangeClass, b.ChangeID);
}

// A missing or non-string member takes part as empty text and so sorts ahead of a non-empty one.
changeOrderKey canonicalChangeOrderKey(const json::Value& change) {
  return {memberText(change, "entityId"), memberText(change, "jsonPointer"), memberText(change, "changeClass"),
          memberText(change, "changeId")};
}

const jsonshape::Shape& diffInputShape() {
  static const shape::Shape input = [] {
    // The two filters may be absent, null or an empty list; the shape accepts all three.
    shape::Shape ids = shape::Nullable(shape::Array(shape::String(), 0));
    shape::Shape query = shape::Object({
        shape::OptionalProperty("maxChanges", shape::Nullable(shape::IntegerMinimum(1))),
        shape::OptionalProperty("ownerIds", ids),
        shape::OptionalProperty("requirementIds", ids),
    });
    // Both contexts use the same snapshot shape, and a null query passes just like an absent one.
    return shape::Object({
        shape::RequiredProperty("baseContext", requirementcontext::SnapshotShape()),
        shape::RequiredProperty("currentContext", requirementcontext::SnapshotShape()),
        shape::RequiredProperty("diffId", shape::String()),
        shape::OptionalProperty("query", shape::Nullable(query)),
        shape::RequiredProperty("schemaVersion", shape::IntegerLiteral(InputSchemaVersion)),
    });
  }();
  return input;
}

const jsonshape::Shape& diffOutputShape() {
  static const shape::Shape output = [] {
    shape::Shape value = requirementsourceadmission::ComparisonValueShape();
    shape::Shape change = shape::Object({
        shape::RequiredProperty("after", value),
        shape::RequiredProperty("baseSourceDigest", shape::Nullable(shape::String())),
        shape::RequiredProperty("before", value),
        shape::RequiredProperty("changeClass", shape::Enum(texts(changeClasses))),
        shape::RequiredProperty("changeId", shape::String()),
        shape::RequiredProperty("currentSourceDigest", shape::Nullable(shape::String())),
        shape::RequiredProperty("entityId", shape::String()),
        shape::RequiredProperty("entityKind", shape::StringLiteral(std::string(entityKindRequirement))),
        shape::RequiredProperty("jsonPointer", shape::String()),
    });
    // The literals form a tuple, so a reworded, missing, extra or reordered sentence fails the
    // shape.
    std::vector<shape::Shape> nonClaims;
    for (const std::string& sentence : NonClaims()) nonClaims.push_back(shape::StringLiteral(sentence));
    shape::Shape coverage = shape::Enum(texts(digestCoverages));
    return shape::Object({
        shape::RequiredProperty("baseExpectedDigestCoverage", coverage),
        shape::RequiredProperty("baseSnapshotId", shape::String()),
        shape::RequiredProperty("changeCount", shape::IntegerMinimum(0)),
        shape::RequiredProperty("changes", shape::BoundedArray(change, 0, maxChanges)),
        shape::RequiredProperty("currentExpectedDigestCoverage", coverage),
        shape::RequiredProperty("currentSnapshotId", shape::String()),
        shape::RequiredProperty("diffId", shape::String()),
        shape::RequiredProperty("diffKind", shape::StringLiteral(std::string(DiffKind))),
        shape::RequiredProperty("nonClaims", shape::Tuple(std::move(nonClaims))),
        shape::RequiredProperty("schemaVersion", shape::IntegerLiteral(OutputSchemaVersion)),
    });
  }();
  return output;
}

}  // namespace corvane::requirementdiff
