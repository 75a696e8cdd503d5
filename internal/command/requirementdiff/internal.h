// Internal tables and steps of the semantic diff, shared by the package's .cpp
// files and its tests. Not part of the public interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementdiff/requirementdiff.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementdiff {

inline constexpr std::string_view classEntityAdded = "entity_added";
inline constexpr std::string_view classEntityRemoved = "entity_removed";
inline constexpr std::string_view classLifecycleTransition = "lifecycle_transition";
inline constexpr std::string_view classSetMembershipChanged = "set_membership_changed";
inline constexpr std::string_view classScalarChanged = "scalar_changed";
inline constexpr std::string_view classOpaqueValueChanged = "opaque_value_changed";

// The nine change classes, sorted.
inline constexpr std::string_view changeClasses[] = {
    "entity_added",   "entity_removed",   "lifecycle_transition",   "opaque_value_changed", "reference_changed",
    "scalar_changed", "sequence_changed", "set_membership_changed", "tree_parent_changed"};

inline constexpr std::string_view digestCoverages[] = {"all", "none", "partial"};
inline constexpr std::string_view entityKindRequirement = "requirement";
inline constexpr std::string_view pointerRoot = "/requirements/";

// Returns the pointer segment with "~" written "~0" and then "/" written "~1".
std::string escapePointer(std::string_view segment);

// Returns "/requirements/" and the escaped id, and "/" and the escaped field
// name when the field is not empty.
std::string changePointer(std::string_view requirementID, std::string_view field);

// Returns a comparison field's value as it is compared: for the class "set"
// its text members sorted with repeats kept (a non-list is empty), otherwise
// the value itself.
json::Value normalizedField(const requirementsourceadmission::ComparisonField& field);

// Returns the change class a difference in the field gives.
std::string_view comparisonChangeClass(const requirementsourceadmission::ComparisonField& field);

// The members of a change record other than its id.
struct changeFacts {
  json::Value after;
  json::Value baseSourceDigest;
  json::Value before;
  std::string_view changeClass;
  json::Value currentSourceDigest;
  std::string_view entityID;
  std::string_view jsonPointer;
};

// Returns the digest reference of the change identity (the facts, both
// snapshot ids and entityKind "requirement") in the pretty layout.
std::string changeID(const changeFacts& facts, std::string_view baseSnapshotID, std::string_view currentSnapshotID);

// The order key of a change: entity id, pointer, class, change id.
struct changeOrderKey {
  std::string_view EntityID;
  std::string_view JSONPointer;
  std::string_view ChangeClass;
  std::string_view ChangeID;
};

// Returns true when `a` sorts before `b`, comparing the four texts by bytes.
bool changeOrderLess(const changeOrderKey& a, const changeOrderKey& b);

// Returns the order key read from a change record's members.
changeOrderKey canonicalChangeOrderKey(const json::Value& change);

// The structural shapes of the input and of the output, built once.
const jsonshape::Shape& diffInputShape();
const jsonshape::Shape& diffOutputShape();

}  // namespace corvane::requirementdiff
