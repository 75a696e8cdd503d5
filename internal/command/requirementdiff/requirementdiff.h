// The requirement semantic diff: two requirement context snapshots compared
// requirement by requirement, as one record "tessal.requirement-semantic-diff"
// (schema version 3) in which every change carries a content-addressed id.
//
// Only the thirteen comparison fields a requirement declares are compared;
// fields of the class "set" ignore member order, every other field is compared
// by exact equality of its JSON value. Requirements are matched by id, so a
// renamed requirement shows as one removal and one addition. A diff with more
// changes than its limit is refused, never cut.
//
//   json::Value diff = requirementdiff::Build(input);                      // throws
//   json::Value copy = requirementdiff::AdmitOutput(diff, currentSnapshotId);  // throws
//
// Everything here is a pure function of its arguments and may run on several
// threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::requirementdiff {

inline constexpr std::string_view DiffKind = "tessal.requirement-semantic-diff";
inline constexpr int64_t InputSchemaVersion = 3;
inline constexpr int64_t OutputSchemaVersion = 3;
// The default and the largest number of changes of one record.
inline constexpr int64_t maxChanges = 8192;

// Returns the two fixed non-claims of every diff record, in order.
const std::vector<std::string>& NonClaims();

// Returns the diff record of a decoded diff input: ten members, the changes in
// canonical order, changeCount as a native integer and schemaVersion as the
// number text 3. Throws the first violation, the snapshot admission's error
// unchanged, or "requirement semantic diff exceeds maxChanges".
json::Value Build(const json::Value& raw);
// The same for a caller that gives the input up: each context is released
// once admitted, its requirement source documents taken by their admissions.
json::Value Build(json::Value&& raw);

// Returns the canonical copy of a diff record (as Build returns it or decoded
// from JSON) whose currentSnapshotId is `currentSnapshotID`: written in the
// pretty layout and read back, so numbers are number text. Throws the first
// violation; never repairs.
json::Value AdmitOutput(const json::Value& raw, std::string_view currentSnapshotID);

}  // namespace corvane::requirementdiff
