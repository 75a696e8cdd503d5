// The TypeScript public API check: a caller's manifest of public entry points
// verified against package manifests and TypeScript sources on disk.
//
// For every entry the named package.json must carry the declared name and an
// `exports` object holding the declared key with exactly the declared
// conditions and paths, every export key of that package.json must be declared
// or denied with null, and the sources behind the conditions must export
// exactly the declared runtime and type names. Files are read below the
// repository root only, without ever resolving outside the package directory,
// within per-file and aggregate byte limits; nothing is written.
//
//   publicapi::Options options{"", resolvedRoot};
//   auto [result, exitCode] = publicapi::Verify(manifest, options);  // throws
//   int code = publicapi::Write(std::move(manifest), options, "pretty", sink);  // the same bytes, streamed
//   publicapi::Exports e = publicapi::CollectExports(sourceText);    // throws
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::publicapi {

inline constexpr int64_t maxSourceFileBytes = 8388608;
inline constexpr int64_t maxPackageManifestBytes = 262144;
inline constexpr int64_t maxAggregateScanBytes = 67108864;
inline constexpr int maxSymlinkTraversals = 255;
inline constexpr size_t maxManifestEntries = 1024;

struct Options {
  std::string MachineContract;  // empty means "public_api_surfaces"
  std::string RepoRoot;         // the repository root, its links already resolved
};

// Returns the result object ({entryCount, failures, inputAuthority, nonClaims})
// and exit code 0, or 1 when there is a failure; throws an error that makes the
// check impossible (a refused manifest, an unreadable or oversized file, a
// source outside the admitted grammar, a link leaving its package). The
// manifest is taken, and released once admitted.
std::pair<json::Value, int> Verify(json::Value manifest, const Options& options);

// Writes the canonical bytes of Verify's result in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns Verify's exit
// code. Each failure text is made where it is written, so that a manifest
// denying many keys is never answered by a list of texts held whole. Throws as
// Verify does before the first piece.
int Write(json::Value manifest, const Options& options, std::string_view layout,
          const std::function<void(std::string_view)>& write);

// The same as Verify with an aggregate read budget of `budget` bytes.
std::pair<json::Value, int> VerifyWithScanBudget(json::Value manifest, const Options& options, int64_t budget);

// The top-level exports of one TypeScript source, each list sorted bytewise
// without repeats.
struct Exports {
  std::vector<std::string> Runtime;
  std::vector<std::string> Types;
};

// Returns the exports of `source` (valid UTF-8); throws for anything outside
// the admitted lexical subset ("unsupported TypeScript public API source
// grammar: ...", "unsupported public export statement", ...).
Exports CollectExports(std::string_view source);

}  // namespace corvane::publicapi
