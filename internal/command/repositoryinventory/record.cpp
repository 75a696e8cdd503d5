// The canonical record, its identifier and its output limit.
#include "internal/command/repositoryinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::repositoryinventory {
namespace {

// The record without its inventoryId member: the bytes the identifier names.
json::Object identityValue(const Snapshot& s) {
  json::List entries;
  for (const Entry& e : s.Entries) {
    json::Object o;
    o["byteLength"] = e.ByteLength;
    o["contentSha256"] = e.ContentSHA256;
    o["path"] = e.Path;
    o["role"] = e.Role;
    o["syntaxState"] = e.SyntaxState;
    entries.emplace_back(std::move(o));
  }
  json::List omitted;
  for (const OmittedRecognizedEntry& e : s.Omissions.OmittedRecognized) {
    json::Object o;
    o["path"] = e.Path;
    o["reason"] = e.Reason;
    omitted.emplace_back(std::move(o));
  }
  json::Object scope;
  // Fixed texts that do not come from `s`; admitExactScope demands the same three, so both places
  // have to change together.
  scope["class"] = "root_catalog";
  scope["repositoryRootState"] = "caller_selected_not_disclosed";
  scope["versionControlState"] = "not_evaluated";
  json::Object omissions;
  omissions["omittedRecognized"] = std::move(omitted);
  omissions["rootEntryCount"] = s.Omissions.RootEntryCount;
  omissions["unrecognizedCount"] = s.Omissions.UnrecognizedCount;
  json::Object record;
  record["schemaVersion"] = SchemaVersion;
  record["inventoryKind"] = InventoryKind;
  record["policyId"] = PolicyID;
  record["scope"] = std::move(scope);
  record["entries"] = std::move(entries);
  record["omissions"] = std::move(omissions);
  record["nonClaims"] = admit::StringSliceToAny(NonClaims());
  return record;
}

}  // namespace

// Writes InventoryID as it stands and computes nothing, so the snapshot has to pass through
// finalize first to carry a matching identifier.
json::Value Snapshot::JSONValue() const {
  json::Object o = identityValue(*this);
  o["inventoryId"] = InventoryID;
  return json::Value(std::move(o));
}

Snapshot finalize(Snapshot s) {
  // An identifier cannot cover itself, so the hash is taken over the record without it. An
  // InventoryID already present in `s` has no influence, and finalizing twice gives the same
  // result.
  s.InventoryID = digest::StableJSONSHA256Ref(json::Value(identityValue(s)));
  // Measures the whole record, identifier included, so InventoryID must be set before this line.
  // Exactly 131072 bytes still pass.
  if (static_cast<int64_t>(stablejson::Marshal(s.JSONValue()).size()) > MaximumOutputBytes) {
    throw errors::Error("repository inventory exceeds output byte limit");
  }
  return s;
}

}  // namespace corvane::repositoryinventory
