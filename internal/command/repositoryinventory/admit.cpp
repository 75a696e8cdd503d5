// Strict re-admission of an inventory record.
#include <set>

#include "internal/command/repositoryinventory/internal.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::repositoryinventory {
namespace {

using admit::Member;

// Yields false for a value that is not a string instead of throwing, so a caller can fold a wrong
// type and a wrong text into one message. The comparison is exact: no trimming and no case
// folding.
bool isText(const json::Value& v, std::string_view want) { return v.IsString() && v.AsString() == want; }

// Returns a canonical integer (number text, or a native integer of a record
// built in this process) from 0 to `maximum`.
int64_t boundedCount(const json::Value& raw, std::string_view context, int64_t maximum) {
  // -1 lies below the permitted range, so a failed conversion ends in the range check underneath
  // and gets the same message as a number out of range.
  int64_t value = -1;
  if (raw.IsInteger()) {
    value = raw.AsInteger();
  } else {
    try {
      value = admit::CanonicalInteger(raw, context);
    } catch (const errors::Error& caught) {
      // Has to run before the caught error is dropped: whatever returns from here is reported as a
      // bad number.
      errors::PassEnvironmentFailure(caught);
      value = -1;
    }
  }
  // Both ends are inclusive. With a maximum of 1048576, the number texts 1048577 and 4.0 are
  // refused with the same sentence, the first for its size and the second because it is not
  // canonical.
  if (value < 0 || value > maximum) {
    errors::Fail("%s must be an integer between 0 and %d", {context, maximum});
  }
  return value;
}

// The result refers into `raw`, so it may be used only while that value is alive.
const json::Object& objectOr(const json::Value& raw, const char* message) {
  if (!raw.IsObject()) throw errors::Error(message);
  return raw.AsObject();
}

// A Snapshot has no field for the scope; the writer puts these same three texts into every record.
// A changed scope would therefore vanish when the record is rebuilt and the identifier would still
// match, so it has to be refused here.
void admitExactScope(const json::Value& raw) {
  const json::Object& scope = objectOr(raw, "repository inventory scope must be an object");
  admit::KnownKeys(scope, {"class", "repositoryRootState", "versionControlState"}, "repository inventory scope");
  if (!isText(Member(scope, "class"), "root_catalog") ||
      !isText(Member(scope, "repositoryRootState"), "caller_selected_not_disclosed") ||
      !isText(Member(scope, "versionControlState"), "not_evaluated")) {
    throw errors::Error("repository inventory scope is invalid");
  }
}

std::vector<Entry> admitEntries(const json::Value& raw) {
  // The bound equals the size of the catalogue. It is checked before the loop, so an oversized
  // list is refused without looking at its items.
  if (!raw.IsList() || raw.AsList().size() > 25)
    throw errors::Error("repository inventory entries must be a bounded array");
  std::vector<Entry> out;
  int64_t sum = 0;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    // The index in the message counts from zero: a bad second item is reported as entry 1.
    if (!items[i].IsObject()) errors::Fail("repository inventory entry %d must be an object", {i});
    const json::Object& item = items[i].AsObject();
    admit::KnownKeys(item, {"byteLength", "contentSha256", "path", "role", "syntaxState"},
                     "repository inventory entry");
    Entry e;
    // Surrounding white space is dropped, and the trimmed path is what gets looked up, compared,
    // stored and later hashed.
    e.Path = admit::NonEmptyText(Member(item, "path"), "repository inventory entry path");
    std::optional<std::string_view> role = CatalogRole(e.Path);
    // `role` is tested first because the next operand dereferences it. The record's role must
    // equal the catalogue's role for that path; being some valid role is not enough.
    if (!role || !isText(Member(item, "role"), *role) || !isText(Member(item, "syntaxState"), "not_evaluated")) {
      throw errors::Error("repository inventory entry does not match the catalog");
    }
    // Strictly less refuses both a wrong order and a duplicate. The order is by byte, so README.md
    // comes before go.mod.
    if (!out.empty() && !(out.back().Path < e.Path))
      throw errors::Error("repository inventory entries must be sorted and unique");
    e.ByteLength = boundedCount(Member(item, "byteLength"), "repository inventory entry byteLength", MaximumFileBytes);
    // Eight files of 1048576 bytes add up to exactly 8388608 and pass; one more byte fails. Both
    // operands are already bounded, so the addition cannot overflow.
    if (sum + e.ByteLength > MaximumAggregateBytes)
      throw errors::Error("repository inventory entries exceed aggregate byte limit");
    sum += e.ByteLength;
    e.ContentSHA256 = admit::SHA256Ref(Member(item, "contentSha256"), "repository inventory entry contentSha256");
    e.Role = std::string(*role);
    e.SyntaxState = "not_evaluated";
    out.push_back(std::move(e));
  }
  return out;
}

Omissions admitOmissions(const json::Value& raw) {
  const json::Object& o = objectOr(raw, "repository inventory omissions must be an object");
  admit::KnownKeys(o, {"omittedRecognized", "rootEntryCount", "unrecognizedCount"}, "repository inventory omissions");
  Omissions out;
  out.RootEntryCount =
      boundedCount(Member(o, "rootEntryCount"), "repository inventory rootEntryCount", MaximumRootEntries);
  out.UnrecognizedCount =
      boundedCount(Member(o, "unrecognizedCount"), "repository inventory unrecognizedCount", MaximumRootEntries);
  // Bound by reference, so the list is walked in place inside `raw`.
  const json::Value& list = Member(o, "omittedRecognized");
  if (!list.IsList() || list.AsList().size() > 25) {
    throw errors::Error("repository inventory omittedRecognized must be a bounded array");
  }
  for (const json::Value& v : list.AsList()) {
    if (!v.IsObject()) throw errors::Error("repository inventory omittedRecognized entry must be an object");
    const json::Object& item = v.AsObject();
    admit::KnownKeys(item, {"path", "reason"}, "repository inventory omittedRecognized entry");
    std::string path = admit::NonEmptyText(Member(item, "path"), "repository inventory omittedRecognized path");
    // The same strict order as for the entries, but a path outside the catalogue and a path out of
    // order share one message.
    if (!CatalogRole(path) || (!out.OmittedRecognized.empty() && !(out.OmittedRecognized.back().Path < path))) {
      throw errors::Error("repository inventory omittedRecognized entries must be sorted unique catalog paths");
    }
    std::string reason = admit::Enum(Member(item, "reason"), {"non_text", "over_file_limit"},
                                     "repository inventory omittedRecognized reason");
    out.OmittedRecognized.push_back({std::move(path), std::move(reason)});
  }
  return out;
}

// Order and number matter, white space around a text does not. The rebuilt record takes its texts
// from NonClaims(), so such white space leaves no trace in the identifier.
void admitNonClaims(const json::Value& raw) {
  const std::vector<std::string> want = NonClaims();
  bool exact = raw.IsList() && raw.AsList().size() == want.size();
  // `exact` already includes the size comparison, which keeps the index within the list, and the
  // loop ends at the first difference.
  for (size_t i = 0; exact && i < want.size(); ++i) {
    const json::Value& v = raw.AsList()[i];
    exact = v.IsString() && admit::TrimWhiteSpace(v.AsString()) == want[i];
  }
  if (!exact) throw errors::Error("repository inventory nonClaims are not exact");
}

}  // namespace

// Checks structure first and content last: each part is admitted into a new Snapshot, the parts
// are compared with each other, and finalize then hashes the rebuilt record. Nothing is copied
// over unchecked from `raw`.
Snapshot AdmitOutput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("repository inventory must be an object");
  const json::Object& record = raw.AsObject();
  admit::KnownKeys(
      record,
      {"entries", "inventoryId", "inventoryKind", "nonClaims", "omissions", "policyId", "schemaVersion", "scope"},
      "repository inventory");
  if (!admit::JSONNumberEquals(Member(record, "schemaVersion"), SchemaVersion) ||
      !isText(Member(record, "inventoryKind"), InventoryKind) || !isText(Member(record, "policyId"), PolicyID)) {
    throw errors::Error("repository inventory identity is invalid");
  }
  admitExactScope(Member(record, "scope"));
  Snapshot s;
  s.Entries = admitEntries(Member(record, "entries"));
  s.Omissions = admitOmissions(Member(record, "omissions"));
  // The set holds views into the paths of s.Entries, so the entries must stay unchanged until the
  // lookups are done; `s` is moved only afterwards.
  std::set<std::string_view> entryPaths;
  for (const Entry& e : s.Entries) entryPaths.insert(e.Path);
  for (const OmittedRecognizedEntry& o : s.Omissions.OmittedRecognized) {
    if (entryPaths.count(o.Path) != 0)
      throw errors::Error("repository inventory observed and omitted paths must be disjoint");
  }
  // Each root entry is counted exactly once, as read, omitted or unrecognized. Two entries, one
  // omission and one unrecognized name require a rootEntryCount of 4.
  if (static_cast<int64_t>(s.Entries.size() + s.Omissions.OmittedRecognized.size()) + s.Omissions.UnrecognizedCount !=
      s.Omissions.RootEntryCount) {
    throw errors::Error("repository inventory omissions do not partition root entries");
  }
  admitNonClaims(Member(record, "nonClaims"));
  // Kept apart from `s`, because finalize sets s.InventoryID to the recomputed value.
  std::string given = admit::SHA256Ref(Member(record, "inventoryId"), "repository inventory inventoryId");
  s = finalize(std::move(s));
  // Catches changes that are well formed, such as a byteLength of 5 where 4 was recorded.
  if (s.InventoryID != given) throw errors::Error("repository inventory inventoryId does not match admitted content");
  return s;
}

}  // namespace corvane::repositoryinventory
