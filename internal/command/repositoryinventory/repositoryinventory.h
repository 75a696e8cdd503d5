// A bounded, read-only observation of the top level of one repository root.
//
// Scan lists the root folder once (at most 4096 entries), keeps only the names
// of a fixed catalogue of 25 well-known files (agent instructions, README,
// ecosystem manifests, dependency locks, build configuration) and reads those
// that are regular files within a per-file and an aggregate byte limit. Every
// other entry is only counted: its name is never kept and its content never
// opened. The result is a canonical record with a content-derived identifier;
// AdmitOutput re-admits such a record strictly.
//
//   repositoryinventory::Snapshot s = repositoryinventory::Scan({}, "/path/to/repo");
//   json::Value record = s.JSONValue();
//   repositoryinventory::Snapshot again = repositoryinventory::AdmitOutput(record);
//
// Scan never descends into folders, never follows symbolic links and never
// writes. Its errors are fixed sentences that carry neither the root path nor
// an entry name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::repositoryinventory {

inline constexpr int64_t SchemaVersion = 1;
inline constexpr int64_t MaximumRootEntries = 4096;
inline constexpr int64_t MaximumFileBytes = 1048576;
inline constexpr int64_t MaximumAggregateBytes = 8388608;
inline constexpr int64_t MaximumOutputBytes = 131072;

inline constexpr std::string_view InventoryKind = "tessal.repository-inventory";
inline constexpr std::string_view PolicyID = "tessal.repository-root-catalog.v1";

// One recognized file whose content was read.
struct Entry {
  int64_t ByteLength = 0;
  std::string ContentSHA256;
  std::string Path;
  std::string Role;
  std::string SyntaxState;
  bool operator==(const Entry&) const = default;
};

// A recognized name recorded without its content: "over_file_limit" or "non_text".
struct OmittedRecognizedEntry {
  std::string Path;
  std::string Reason;
  bool operator==(const OmittedRecognizedEntry&) const = default;
};

struct Omissions {
  std::vector<OmittedRecognizedEntry> OmittedRecognized;
  int64_t RootEntryCount = 0;
  int64_t UnrecognizedCount = 0;
  bool operator==(const Omissions&) const = default;
};

// The inventory record. Entries and omissions are sorted by path.
struct Snapshot {
  std::vector<Entry> Entries;
  std::string InventoryID;
  repositoryinventory::Omissions Omissions;

  // Returns the canonical record object (inventoryId included).
  // Never fails.
  json::Value JSONValue() const;
  bool operator==(const Snapshot&) const = default;
};

// The cancellation signal of a scan: `cancelled` returns the error to stop
// with once the caller gave up. A default value is never cancelled.
struct ScanContext {
  std::function<std::optional<errors::Error>()> cancelled;
};

// Returns the inventory of the folder named by `repositoryRoot` (taken verbatim).
// Throws one fixed-text errors::Error (or the context's error); no partial snapshot.
Snapshot Scan(const ScanContext& ctx, std::string_view repositoryRoot);

// Returns the snapshot rebuilt from an inventory record with its identifier
// recomputed. Throws the first admission failure.
Snapshot AdmitOutput(const json::Value& raw);

// Returns a fresh copy of the four non-claims, in order.
// Never fails.
std::vector<std::string> NonClaims();

// Returns the catalogue role of a top-level name, or nothing when the name is
// not in the catalogue (exact, case-sensitive).
std::optional<std::string_view> CatalogRole(std::string_view name);

// Returns the 25 catalogue names in byte order.
// Never fails.
std::vector<std::string> CatalogPaths();

}  // namespace corvane::repositoryinventory
