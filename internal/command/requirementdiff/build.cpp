// Build: both snapshots admitted and indexed by requirement id, then compared
// id by id and field by field into change records in canonical order.
#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementdiff/internal.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementdiff {
namespace {

namespace rsa = ::corvane::requirementsourceadmission;

// The defaults describe a diff without a query: the highest limit, and empty sets, which the
// comparison reads as no filter at all.
struct query {
  int64_t limit = maxChanges;
  std::unordered_set<std::string, keyedhash::TextHash> ownerIDs;
  std::unordered_set<std::string, keyedhash::TextHash> requirementIDs;
};

// A null value and an empty list both give an empty set, and so no filter. Repeats are refused
// after admission, when insert reports that the admitted id is already there.
std::unordered_set<std::string, keyedhash::TextHash> admitIDSet(const json::Value& raw, std::string_view context) {
  std::unordered_set<std::string, keyedhash::TextHash> ids;
  if (raw.IsNull()) return ids;
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  for (const json::Value& item : raw.AsList()) {
    if (!ids.insert(admit::RuleID(item, context)).second) errors::Fail("%s must be unique", {context});
  }
  return ids;
}

query admitQuery(const json::Value& raw) {
  query q;
  if (raw.IsNull()) return q;
  if (!raw.IsObject()) errors::Fail("requirement semantic diff query must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"maxChanges", "ownerIds", "requirementIds"}, "requirement semantic diff query");
  // A null limit keeps the default already in the query.
  if (const json::Value& limit = admit::Member(in, "maxChanges"); !limit.IsNull()) {
    int64_t value = 0;
    try {
      value = admit::PositiveInteger(limit, "requirement semantic diff maxChanges");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      // Zero lies outside the accepted range, so a value that is no positive integer ends in the
      // same message as one that is too large.
      value = 0;
    }
    if (value < 1 || value > maxChanges) {
      errors::Fail("requirement semantic diff maxChanges must be between 1 and %d", {maxChanges});
    }
    q.limit = value;
  }
  q.ownerIDs = admitIDSet(admit::Member(in, "ownerIds"), "requirement semantic diff ownerIds");
  q.requirementIDs = admitIDSet(admit::Member(in, "requirementIds"), "requirement semantic diff requirementIds");
  return q;
}

// Looks only at the version, so a context of another version is refused by name before the
// costlier admission of either snapshot starts.
void requireContextVersion(const json::Object& in, std::string_view key) {
  const json::Value& context = admit::Member(in, key);
  if (!context.IsObject() ||
      !admit::JSONNumberEquals(admit::Member(context, "schemaVersion"), requirementcontext::SnapshotSchemaVersion)) {
    errors::Fail("requirement semantic diff requires %s schemaVersion %d",
                 {key, requirementcontext::SnapshotSchemaVersion});
  }
}

// Owns its digest and requirement outright, which allows the snapshot it came from to be dropped
// while the comparison runs.
struct requirementRecord {
  std::string Digest;
  rsa::Requirement Requirement;
};

using requirementIndex = std::unordered_map<std::string, requirementRecord, keyedhash::TextHash>;

// Joins two lists of the snapshot: the context sources give a digest by SourceRef, and the
// requirement sources look it up by SourceID. An empty filter lets each requirement through.
requirementIndex requirementsByID(const requirementcontext::Snapshot& snapshot,
                                  const std::unordered_set<std::string, keyedhash::TextHash>& filter) {
  // Keys and values are views into the snapshot, so this map must not outlive the call.
  std::unordered_map<std::string_view, std::string_view, keyedhash::TextHash> digests;
  for (const requirementcontext::Source& source : snapshot.Sources) {
    if (source.Kind == "requirement_source") digests.emplace(source.SourceRef, source.CurrentDigest);
  }
  requirementIndex index;
  for (const rsa::Source& source : snapshot.RequirementSources) {
    auto digest = digests.find(source.SourceID());
    // A source without an entry gets an empty digest and its requirements are still indexed.
    const std::string_view sourceDigest = digest == digests.end() ? std::string_view() : digest->second;
    for (rsa::Requirement& requirement : source.Requirements()) {
      if (!filter.empty() && filter.count(requirement.RequirementID) == 0) continue;
      // The id is copied first because the requirement that holds it is moved away in the next
      // statement. If an id repeats, emplace keeps the first record.
      std::string id = requirement.RequirementID;
      index.emplace(std::move(id), requirementRecord{std::string(sourceDigest), std::move(requirement)});
    }
  }
  return index;
}

// Holds the two snapshot ids that enter each change id, so the same edit between other snapshots
// has another identity.
class differ {
 public:
  differ(std::string baseID, std::string currentID) : baseID_(std::move(baseID)), currentID_(std::move(currentID)) {}

  const std::string& baseID() const { return baseID_; }
  const std::string& currentID() const { return currentID_; }

  // Returns the change record of one difference.
  json::Value changeValue(const std::string& requirementID, std::string_view field, std::string_view changeClass,
                          const requirementRecord* base, const requirementRecord* current, json::Value before,
                          json::Value after) const {
    // Kept in a named local because the facts hold only a view of it. Id "a/b" with field
    // "lifecycle" gives "/requirements/a~1b/lifecycle", and an empty field points at the whole
    // requirement.
    const std::string pointer = changePointer(requirementID, field);
    // The initialisers follow the member order of changeFacts, not the order of the parameters. A
    // missing side has an empty text as its digest, not null.
    changeFacts facts{std::move(after), json::Value(base ? base->Digest : std::string()),       std::move(before),
                      changeClass,      json::Value(current ? current->Digest : std::string()), requirementID,
                      pointer};
    // The change class and entity kind are words every change repeats: one copy each.
    static const auto* const words = [] {
      std::vector<std::string_view> all(std::begin(changeClasses), std::end(changeClasses));
      all.push_back(entityKindRequirement);
      return new json::Vocabulary(all);
    }();
    json::Object change;
    change.reserve(9);
    // The id is derived from the complete facts, so it must be computed before the lines below
    // move members out of them.
    change["changeId"] = changeID(facts, baseID_, currentID_);
    change["after"] = std::move(facts.after);
    change["baseSourceDigest"] = std::move(facts.baseSourceDigest);
    change["before"] = std::move(facts.before);
    change["changeClass"] = words->Word(changeClass);
    change["currentSourceDigest"] = std::move(facts.currentSourceDigest);
    change["entityId"] = requirementID;
    change["entityKind"] = words->Word(entityKindRequirement);
    change["jsonPointer"] = pointer;
    return change;
  }

  // Appends one change for each field that differs and nothing when none does.
  void compareFields(const std::string& id, const requirementRecord& base, const requirementRecord& current,
                     json::List& changes) const {
    // Every comparison field is read from the flat requirement: equal
    // requirements have no field that differs.
    if (base.Requirement == current.Requirement) return;
    // The two projections are walked in step by position, so their sizes, names and classes are
    // checked to agree. Otherwise unrelated fields could be compared with each other.
    const std::vector<rsa::ComparisonField> before = rsa::ComparisonFields(base.Requirement);
    const std::vector<rsa::ComparisonField> after = rsa::ComparisonFields(current.Requirement);
    if (before.size() != after.size()) {
      errors::Fail("requirement semantic diff owner comparison projections are incompatible");
    }
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i].Name != after[i].Name || before[i].Class != after[i].Class) {
        errors::Fail("requirement semantic diff owner comparison metadata is incompatible");
      }
      // Normalising first means a set that was only reordered is no change: {"b", "a"} and {"a",
      // "b"} compare equal. The sorted values are also the ones written to the record.
      json::Value left = normalizedField(before[i]);
      json::Value right = normalizedField(after[i]);
      if (left == right) continue;
      changes.push_back(changeValue(id, before[i].Name, comparisonChangeClass(before[i]), &base, &current,
                                    std::move(left), std::move(right)));
    }
  }

 private:
  std::string baseID_;
  std::string currentID_;
};

// One matching side is enough, so a requirement that passes from owner A to owner B is found by a
// filter on either. A missing side is skipped.
bool matchesOwnerFilter(const std::unordered_set<std::string, keyedhash::TextHash>& owners,
                        const requirementRecord* base, const requirementRecord* current) {
  if (owners.empty()) return true;
  return (base && owners.count(base->Requirement.OwnerID) != 0) ||
         (current && owners.count(current->Requirement.OwnerID) != 0);
}

// Sorts by keys read once per change rather than once per comparison.
void sortChangesCanonical(json::List& changes) {
  // The keys are views into the change records, so the records must stay untouched until the sort
  // is done. Only then are they moved into their new places by index.
  std::vector<std::pair<changeOrderKey, size_t>> order;
  order.reserve(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) order.emplace_back(canonicalChangeOrderKey(changes[i]), i);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return changeOrderLess(a.first, b.first); });
  json::List sorted;
  sorted.reserve(changes.size());
  for (const auto& [key, index] : order) sorted.push_back(std::move(changes[index]));
  changes = std::move(sorted);
}

// Compares the two indexes id by id. Each pair of records is released once it
// is compared, so the change list grows into the room the indexes give back
// instead of beside them.
json::List compareRequirements(const differ& diff, requirementIndex base, requirementIndex current, const query& q) {
  // Copies of the ids are needed because the loop erases records, and their keys with them, as it
  // goes.
  std::vector<std::string> ids;
  ids.reserve(base.size() + current.size());
  for (const auto& [id, record] : base) ids.push_back(id);
  for (const auto& [id, record] : current) {
    // Skipping ids the base already has makes the list a union without repeats.
    if (base.count(id) == 0) ids.push_back(id);
  }
  // Hash maps iterate in no fixed order, so the sort makes the walk repeatable.
  std::sort(ids.begin(), ids.end());
  json::List changes;
  for (const std::string& id : ids) {
    auto b = base.find(id);
    auto c = current.find(id);
    // These pointers stay valid until the erase at the end of the loop body. At least one is set,
    // since each id came from one of the two indexes.
    const requirementRecord* before = b == base.end() ? nullptr : &b->second;
    const requirementRecord* after = c == current.end() ? nullptr : &c->second;
    // The owner filter waits until both sides are known. Applied while indexing, it would make a
    // requirement that changed owner look added or removed.
    if (matchesOwnerFilter(q.ownerIDs, before, after)) {
      if (!before) {
        changes.push_back(diff.changeValue(id, "", classEntityAdded, nullptr, after, json::Value(),
                                           rsa::RequirementValue(after->Requirement)));
      } else if (!after) {
        changes.push_back(diff.changeValue(id, "", classEntityRemoved, before, nullptr,
                                           rsa::RequirementValue(before->Requirement), json::Value()));
      } else {
        diff.compareFields(id, *before, *after, changes);
      }
      // Tested after each id, so the list may pass the limit by one requirement's fields before
      // the whole diff is refused. Exactly the limit is accepted, and the result is never cut
      // short.
      if (static_cast<int64_t>(changes.size()) > q.limit) errors::Fail("requirement semantic diff exceeds maxChanges");
    }
    if (b != base.end()) base.erase(b);
    if (c != current.end()) current.erase(c);
  }
  sortChangesCanonical(changes);
  return changes;
}

}  // namespace

// Repeats are kept, so {"a", "a"} and {"a"} still differ. A set field whose value is not a list
// counts as empty, which makes null and an empty list equal.
json::Value normalizedField(const rsa::ComparisonField& field) {
  if (field.Class != "set") return field.Value;
  std::vector<std::string> members;
  if (field.Value.IsList()) members = admit::AnySliceToString(field.Value.AsList());
  std::sort(members.begin(), members.end());
  return admit::StringSliceToAny(members);
}

// The name is tested before the class, so "lifecycle" gives a lifecycle transition whatever its
// class. A class other than "set" or "scalar" falls through to the opaque change.
std::string_view comparisonChangeClass(const rsa::ComparisonField& field) {
  if (field.Name == "lifecycle") return classLifecycleTransition;
  if (field.Class == "set") return classSetMembershipChanged;
  if (field.Class == "scalar") return classScalarChanged;
  return classOpaqueValueChanged;
}

namespace {

// The diff of `raw`; with `owned` (raw itself, given up by the caller) each
// context is moved into its admission and released once admitted. The whole
// input's shape is then checked before the contexts go, its failure kept for
// the step where the borrowing road checks it, so that both refuse alike.
json::Value build(const json::Value& raw, json::Value* owned) {
  // The cheap checks of shape, version and diff id come before either snapshot is admitted.
  if (!raw.IsObject()) errors::Fail("requirement semantic diff input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"baseContext", "currentContext", "diffId", "query", "schemaVersion"},
                   "requirement semantic diff input");
  admit::SchemaVersion(in, InputSchemaVersion, "requirement semantic diff");
  requireContextVersion(in, "baseContext");
  requireContextVersion(in, "currentContext");
  std::string diffID = admit::RuleID(admit::Member(in, "diffId"), "requirement semantic diff diffId");
  // The comparison reads the admitted requirements alone: each snapshot is
  // admitted to be checked, its canonical projections and coverage record
  // never built.
  std::exception_ptr shapeFailure;
  // raw and owned are the same object, so once the contexts are moved out the input can no longer
  // be checked as a whole.
  if (owned != nullptr) {
    try {
      diffInputShape().Check(raw, "requirement semantic diff input");
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      shapeFailure = std::current_exception();
    }
  }
  auto admitContext = [&](std::string_view key) {
    if (owned == nullptr) return requirementcontext::AdmitSnapshotToCheck(admit::Member(in, key));
    // Find is dereferenced without a test because requireContextVersion has already seen an object
    // under this key. The query is not moved and can still be read from the input afterwards.
    return requirementcontext::AdmitOwnedSnapshotToCheck(std::move(*owned->Find(key)));
  };
  std::optional<requirementcontext::Snapshot> base = admitContext("baseContext");
  std::optional<requirementcontext::Snapshot> current = admitContext("currentContext");
  const query q = admitQuery(admit::Member(in, "query"));
  if (owned == nullptr) diffInputShape().Check(raw, "requirement semantic diff input");
  // Rethrown only here, so a failure in a context or in the query is reported ahead of the shape
  // failure, as when the input is borrowed.
  if (shapeFailure) std::rethrow_exception(shapeFailure);

  // The snapshots are dropped once indexed: the comparison needs only the
  // requirements, the ids and the coverages.
  const differ sides(base->SnapshotID, current->SnapshotID);
  const std::string baseCoverage = base->ExpectedDigestCoverage;
  const std::string currentCoverage = current->ExpectedDigestCoverage;
  requirementIndex baseIndex = requirementsByID(*base, q.requirementIDs);
  // Released before the second index is built, so the base snapshot and the current index are
  // never held together.
  base.reset();
  requirementIndex currentIndex = requirementsByID(*current, q.requirementIDs);
  current.reset();
  json::List changes = compareRequirements(sides, std::move(baseIndex), std::move(currentIndex), q);

  json::Object record;
  record["baseExpectedDigestCoverage"] = baseCoverage;
  record["baseSnapshotId"] = sides.baseID();
  // The count is read before the next line moves the list away.
  record["changeCount"] = static_cast<int64_t>(changes.size());
  record["changes"] = std::move(changes);
  record["currentExpectedDigestCoverage"] = currentCoverage;
  record["currentSnapshotId"] = sides.currentID();
  record["diffId"] = std::move(diffID);
  record["diffKind"] = DiffKind;
  record["nonClaims"] = admit::StringSliceToAny(NonClaims());
  record["schemaVersion"] = json::Value::Number("3");
  json::Value diff(std::move(record));
  // The finished record is checked against the output shape before it is returned.
  diffOutputShape().CheckGenerated(diff, "requirement semantic diff output");
  return diff;
}

}  // namespace

// Leaves the input as it was, with each context read in place.
json::Value Build(const json::Value& raw) { return build(raw, nullptr); }

// A named rvalue reference is itself an lvalue, so raw can be passed both as the input to read and
// as the object to take from. The caller's value has lost its contexts afterwards.
json::Value Build(json::Value&& raw) { return build(raw, &raw); }

}  // namespace corvane::requirementdiff
