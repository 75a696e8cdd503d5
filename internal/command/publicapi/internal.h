// The manifest records, the confined reader and the scanner's statement pass,
// shared by the package's files.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/publicapi/publicapi.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/json/json.h"

namespace corvane::publicapi {

struct exportCondition {
  std::string Condition;
  std::string Path;
  std::string SourcePath;
};

// The three name lists are the manifest's own lists, moved out of the document
// with each text trimmed in place: a list of short names costs what the
// document held for it, never a second copy beside it.
struct entry {
  json::List DeniedExportKeys;
  std::vector<exportCondition> ExportConditions;
  std::string ExportKey;
  std::string PackageManifestPath;
  std::string PackageName;
  json::List RuntimeExports;
  json::List TypeExports;
};

// Returns the entries of the caller's manifest in document order; throws the
// first violation. The name lists are taken from `raw`, which is left partly
// consumed.
std::vector<entry> admitManifest(json::Value&& raw, std::string_view machineContract);

// Throws "%s must identify a non-JSX TypeScript source (.ts, .mts, or .cts)"
// unless the path's last element ends in one of those extensions (ASCII case ignored).
void requireTypeScriptSourceExtension(std::string_view path, std::string_view context);

// The identity of the platform not-found error met while resolving or opening
// a path: the only read error the verification turns into a failure.
inline constexpr errors::Sentinel ErrNotFound{"not found"};

struct admittedFileSnapshot {
  std::string canonical;
  std::string content;
  std::string digest;  // hexadecimal SHA-256 of content
  struct stat identity {};
};

struct packageSnapshot {
  std::string dir;  // repository-relative, "." for the repository root
  json::Value manifest;
  std::string name;
  fsys::Fd root;
};

// One run's reads: every file read at most once per lexical path, every source
// scanned at most once per canonical file, all reads within one budget.
class scanCache {
 public:
  scanCache(const std::string& repoRoot, int64_t maxBytes);

  // The error of opening the repository root, or null.
  const errors::Error* initErr() const { return initErr_.get(); }

  // Reads and decodes the package.json at `manifestPath`; the package handle is
  // the caller's.
  packageSnapshot readPackageManifest(const std::string& manifestPath);

  // Returns the runtime and type exports of a source inside the package; the
  // lists live in the cache until it is destroyed.
  const Exports& collectSourceExports(const std::string& path, const packageSnapshot& pkg, std::string_view context);

  // Resolves every link of `path` below the directory `handle` in user space,
  // at most maxSymlinkTraversals times, never leaving it; returns the link-free path.
  static std::string canonicalRelativePath(int handle, std::string_view path, std::string_view context);

 private:
  struct sourceExportSnapshot {
    Exports exports;
    std::string digest;
    struct stat identity {};
  };

  const admittedFileSnapshot& readRelativeFileSnapshot(int handle, const std::string& lexical,
                                                       std::string_view rootRelative, std::string_view canonicalPrefix,
                                                       std::string_view context, int64_t limit);
  const admittedFileSnapshot& readFileSnapshotUnder(const std::string& path, const packageSnapshot& pkg,
                                                    std::string_view context, int64_t limit);

  fsys::Fd root_;
  std::unique_ptr<errors::Error> initErr_;
  int64_t maxBytes_;
  int64_t bytesRead_ = 0;
  std::map<std::string, admittedFileSnapshot, std::less<>> files_;
  std::map<std::string, sourceExportSnapshot, std::less<>> sourceExports_;
};

// Returns the label of a byte count in messages: "8 MiB", "256 KiB" or "%d-byte".
std::string byteLimitLabel(int64_t bytes);

// Returns true when `child` lies strictly inside the directory `parent`.
bool pathWithin(std::string_view parent, std::string_view child);

}  // namespace corvane::publicapi
