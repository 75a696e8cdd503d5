// Reads below the repository root for the public API check.
//
// Every path is resolved in user space: each component is inspected without
// following it, a symbolic link is replaced by its (relative) target at most 255
// times, and the result must stay a safe path below the handle's directory.
// The link-free path is then opened one directory at a time without following
// anything, its type checked before the open (so a FIFO or a device never
// blocks) and its identity and size compared before and after the read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::publicapi {
namespace {

// A failed system call; a missing entry carries ErrNotFound so that the
// verification can tell it from every other read error.
[[noreturn]] void systemFailure(std::string_view op, std::string_view path, int err) {
  errors::Error e = errors::Error::System(op, path, err);
  if (err == ENOENT) throw errors::Error::Wrap("%w", e, &ErrNotFound);
  throw e;
}

// Gives "src" for "src/a.ts" and an empty string for "a.ts"; empty stands for the directory of the
// handle itself.
std::string dirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The view points into the argument and need not end in a NUL, so the callers copy it into a
// string before a system call.
std::string_view baseOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Does no cleaning: "src" and "../lib" give "src/../lib", which is left for CleanPath.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() || a == ".") return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  out.push_back('/');
  out.append(b);
  return out;
}

// Turns a refusal into a bool so that each caller can word the error with its own context.
bool safeRelative(std::string_view path) {
  try {
    admit::SafeRepoRelativePath(path, "path");
    return true;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

// Opens the link-free directory `dir` below `handle`; throws the system failure.
fsys::Fd openDirectory(int handle, std::string_view dir, std::string_view shown) {
  fsys::Fd fd = fsys::OpenDirectoryBeneath(handle, dir);
  if (!fd.valid()) systemFailure("open", shown, errno);
  return fd;
}

// Returns the no-follow status of the link-free `path` below `handle`.
struct stat lstatBeneath(int handle, std::string_view path) {
  // Only the last component is looked up without following; the directory part must already be
  // free of links. canonicalRelativePath ensures this by adding one new component at a time to a
  // resolved prefix.
  fsys::Fd dir = openDirectory(handle, dirOf(path), path);
  struct stat st {};
  if (fstatat(dir.get(), std::string(baseOf(path)).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    systemFailure("lstat", path, errno);
  }
  return st;
}

std::string readlinkBeneath(int handle, std::string_view path) {
  fsys::Fd dir = openDirectory(handle, dirOf(path), path);
  std::string target(4096, '\0');
  const ssize_t n = readlinkat(dir.get(), std::string(baseOf(path)).c_str(), target.data(), target.size());
  if (n < 0) systemFailure("readlink", path, errno);
  // readlinkat writes no terminating NUL, so the returned count alone gives the length.
  target.resize(static_cast<size_t>(n));
  return target;
}

// Drops empty and "." parts, so "a//./b" gives a and b, but keeps ".." as an ordinary part. Paths
// are therefore cleaned before they get here.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// A start index past the end gives an empty string, which happens when the link being replaced is
// the last component.
std::string joined(const std::vector<std::string>& parts, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

// Uses a larger unit only when it divides exactly, so the label never rounds: 2097152 gives "2
// MiB", 3072 gives "3 KiB" and 1536 gives "1536-byte".
std::string byteLimitLabel(int64_t bytes) {
  constexpr int64_t mib = 1048576;
  constexpr int64_t kib = 1024;
  if (bytes > 0 && bytes % mib == 0) return errors::Format("%d MiB", {bytes / mib});
  if (bytes > 0 && bytes % kib == 0) return errors::Format("%d KiB", {bytes / kib});
  return errors::Format("%d-byte", {bytes});
}

// Strict and purely textual: a directory is not within itself, and "src" holds "src/a" but not
// "srcx/a", because a slash must follow the parent. Both paths have to be cleaned beforehand.
bool pathWithin(std::string_view parent, std::string_view child) {
  if (parent.empty() || parent == ".") return !child.empty() && child != ".";
  if (parent.ends_with('/')) parent.remove_suffix(1);
  return child != parent && child.size() > parent.size() && child.starts_with(parent) && child[parent.size()] == '/';
}

// Walks the path one component at a time; resolved holds only components seen not to be links. For
// "pkg/lnk/a.ts" with lnk pointing to "../lib", the link is met after pkg, the path becomes
// "pkg/../lib/a.ts", is cleaned to "lib/a.ts" and is walked again from the start. A missing
// component throws from lstatBeneath.
std::string scanCache::canonicalRelativePath(int handle, std::string_view path, std::string_view context) {
  std::vector<std::string> pending = components(path);
  std::vector<std::string> resolved;
  size_t next = 0;  // pending[next..] are still to resolve
  int traversals = 0;
  while (next < pending.size()) {
    std::vector<std::string> candidateParts = resolved;
    candidateParts.push_back(pending[next]);
    const std::string candidate = joined(candidateParts);
    const struct stat st = lstatBeneath(handle, candidate);
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidateParts);
      ++next;
      continue;
    }
    // The count runs over the whole walk and is not reset on a restart, so two links that point at
    // each other end here instead of looping forever.
    if (++traversals > maxSymlinkTraversals) errors::Fail("%s contains too many symlink traversals", {context});
    const std::string target = readlinkBeneath(handle, candidate);
    // Must come before the join: "pkg" joined with "/x" would give "pkg//x", which reads as a path
    // inside the root.
    if (target.starts_with('/')) {
      errors::Fail("%s uses an absolute symlink target; use a relative in-root symlink", {context});
    }
    const std::string rest = joined(pending, next + 1);
    // The resolved part has no links, so a leading ".." in the target can be cancelled against it
    // as plain text. The check that follows runs before the new path is touched on disk; "../../x"
    // met in pkg cleans to "../x" and stops there.
    const std::string rewritten = pathidentity::CleanPath(joinPath(joinPath(joined(resolved), target), rest));
    if (!safeRelative(rewritten)) errors::Fail("%s must resolve inside repo root", {context});
    pending = components(rewritten);
    // Starts over because cleaning may have removed resolved components, and those brought in by
    // the target may be links themselves.
    next = 0;
    resolved.clear();
  }
  return joined(resolved);
}

// A failed open is kept in initErr_ instead of thrown, so root_ can be invalid after construction.
// maxBytes is the budget for all reads of this cache together.
scanCache::scanCache(const std::string& repoRoot, int64_t maxBytes) : maxBytes_(maxBytes) {
  root_.Reset(open(repoRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid()) initErr_ = std::make_unique<errors::Error>(errors::Error::System("open", repoRoot, errno));
}

// Resolves, checks and reads one file, and stores it only after every check has passed. handle is
// the directory that rootRelative starts from; lexical serves as the cache key and as the name in
// system errors.
const admittedFileSnapshot& scanCache::readRelativeFileSnapshot(int handle, const std::string& lexical,
                                                                std::string_view rootRelative,
                                                                std::string_view canonicalPrefix,
                                                                std::string_view context, int64_t limit) {
  // A hit reads nothing and uses no budget, but the limit is tested again because an earlier call
  // may have allowed a larger file.
  if (auto cached = files_.find(lexical); cached != files_.end()) {
    if (static_cast<int64_t>(cached->second.content.size()) > limit) {
      errors::Fail("%s exceeds the %s file limit", {context, byteLimitLabel(limit)});
    }
    return cached->second;
  }
  const std::string canonical = canonicalRelativePath(handle, rootRelative, context);
  admittedFileSnapshot snap;
  // canonical is relative to the handle. With the prefix "packages/a", "src/x.ts" is stored as
  // "packages/a/src/x.ts", relative to the repository root.
  snap.canonical = canonicalPrefix.empty() || canonicalPrefix == "." ? canonical : joinPath(canonicalPrefix, canonical);

  // The resolved path holds no link: open it one directory at a time, looking
  // at the entry's type before opening it so that nothing but a regular file is
  // ever opened.
  fsys::Fd dir = openDirectory(handle, dirOf(canonical), lexical);
  const std::string base(baseOf(canonical));
  struct stat inspected {};
  // An empty base means the path resolved to the handle's own directory. It is tested first, so
  // errno is read only after a failed fstatat.
  if (base.empty() || fstatat(dir.get(), base.c_str(), &inspected, AT_SYMLINK_NOFOLLOW) != 0) {
    if (base.empty()) errors::Fail("%s must identify a regular file", {context});
    systemFailure("lstat", lexical, errno);
  }
  if (!S_ISREG(inspected.st_mode)) errors::Fail("%s must identify a regular file", {context});
  // The entry can be replaced between fstatat and this call. O_NOFOLLOW then refuses a link and
  // O_NONBLOCK keeps a FIFO from waiting; the checks after fstat compare what was opened with what
  // was inspected.
  fsys::Fd file(openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) systemFailure("open", lexical, errno);
  if (fstat(file.get(), &snap.identity) != 0) systemFailure("stat", lexical, errno);
  if (!S_ISREG(snap.identity.st_mode)) errors::Fail("%s must identify a regular file", {context});
  if (!fsys::SameFile(inspected, snap.identity))
    errors::Fail("%s changed identity during confined admission", {context});

  const int64_t remaining = maxBytes_ - bytesRead_;
  // The clamp to 0 covers a used-up budget: an empty file can still be read then, and any byte is
  // an excess.
  const int64_t readLimit = std::max<int64_t>(0, std::min(limit, remaining));
  std::string content;
  // The extra byte has two uses. With a limit of 100, reading a 101st byte proves the file too
  // large; for a 40-byte file, the 41-byte buffer leaves room for the read that returns 0 at the
  // end.
  content.resize(static_cast<size_t>(std::min<int64_t>(readLimit + 1, snap.identity.st_size + 1)));
  size_t got = 0;
  while (static_cast<int64_t>(got) <= readLimit) {
    // The buffer is full only if the file grew after fstat. Since got is at most readLimit here,
    // the new size is larger than got; a read of zero bytes would look like the end of the file.
    if (got == content.size())
      content.resize(std::min<size_t>(content.size() * 2 + 1, static_cast<size_t>(readLimit + 1)));
    const ssize_t n = read(file.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      systemFailure("read", lexical, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  if (static_cast<int64_t>(got) > readLimit) {
    // Names the limit that applied: with a file limit of 100 and 60 bytes left, the aggregate one;
    // when both are equal, the file limit.
    if (limit > remaining) {
      errors::Fail("TypeScript public API scan exceeds the %s aggregate file-read limit", {byteLimitLabel(maxBytes_)});
    }
    errors::Fail("%s exceeds the %s file limit", {context, byteLimitLabel(limit)});
  }
  struct stat after {};
  if (fstat(file.get(), &after) != 0) systemFailure("stat", lexical, errno);
  // The size must match both the first fstat and the bytes read, so a file of 40 bytes that yields
  // 45 is refused.
  if (!fsys::SameFile(after, snap.identity) || after.st_size != snap.identity.st_size ||
      after.st_size != static_cast<off_t>(got)) {
    errors::Fail("%s changed identity or size during confined read", {context});
  }
  // Counted before the UTF-8 check, so a refused source still uses up budget.
  bytesRead_ += static_cast<int64_t>(got);
  if (!unicodepolicy::ValidScalarString(content))
    throw errors::Error("TypeScript public API source is not valid UTF-8");
  // Closed by hand because a destructor could not report the error.
  if (int e = file.Close()) systemFailure("close", lexical, e);
  // Hashes before the content is moved away; substr(7) drops the "sha256:" prefix.
  snap.digest = digest::SHA256BytesRef(content).substr(7);
  snap.content = std::move(content);
  return files_.emplace(lexical, std::move(snap)).first->second;
}

packageSnapshot scanCache::readPackageManifest(const std::string& manifestPath) {
  constexpr std::string_view context = "TypeScript public API package manifest";
  const std::string path = pathidentity::CleanPath(manifestPath);
  if (!safeRelative(path)) errors::Fail("%s must resolve inside repo root", {context});
  packageSnapshot pkg;
  pkg.dir = dirOf(path);
  // "." names the repository root here; pathWithin and the canonical prefix both treat it that
  // way.
  if (pkg.dir.empty()) pkg.dir = ".";
  try {
    const std::string dir = pkg.dir == "." ? std::string() : canonicalRelativePath(root_.get(), pkg.dir, context);
    // Later reads for this package start from this open directory and not from its path, so they
    // stay in it even if the path comes to name another one.
    pkg.root = fsys::OpenDirectoryBeneath(root_.get(), dir);
    if (!pkg.root.valid()) throw errors::Error::System("open", pkg.dir, errno);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    errors::Fail("open referenced package root %s: %w", {pkg.dir, e});
  }
  const admittedFileSnapshot& snap =
      readRelativeFileSnapshot(pkg.root.get(), path, baseOf(path), pkg.dir, context, maxPackageManifestBytes);
  try {
    // The size limit was applied by the read, so the content's own length is enough as the bound
    // here.
    pkg.manifest = admission::DecodeJSONBytes(snap.content, static_cast<int64_t>(snap.content.size()));
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    errors::Fail("%s: %w", {manifestPath, e});
  }
  if (!pkg.manifest.IsObject()) errors::Fail("%s must contain a JSON object", {manifestPath});
  return pkg;
}

const admittedFileSnapshot& scanCache::readFileSnapshotUnder(const std::string& rawPath, const packageSnapshot& pkg,
                                                             std::string_view context, int64_t limit) {
  const std::string path = pathidentity::CleanPath(rawPath);
  if (!safeRelative(path)) errors::Fail("%s must resolve inside repo root", {context});
  if (!pathWithin(pkg.dir, path)) {
    errors::Fail("%s must identify a file under its referenced package manifest directory", {context});
  }
  // pathWithin has shown that a slash follows the directory, so the extra 1 skips it:
  // "packages/a/src/x.ts" under "packages/a" gives "src/x.ts".
  const std::string_view inside =
      pkg.dir == "." ? std::string_view(path) : std::string_view(path).substr(pkg.dir.size() + 1);
  // Resolving starts at the package directory, so a link that leads out of the package is refused
  // even if its target lies in the repository.
  return readRelativeFileSnapshot(pkg.root.get(), path, inside, pkg.dir, context, limit);
}

// Exports are cached by canonical path, so two names that resolve to one file are parsed once,
// though each name is read and counted separately.
const Exports& scanCache::collectSourceExports(const std::string& path, const packageSnapshot& pkg,
                                               std::string_view context) {
  const admittedFileSnapshot& snap = readFileSnapshotUnder(path, pkg, context, maxSourceFileBytes);
  // Checks the resolved name as well, because a link may carry a TypeScript extension and point to
  // a file without one.
  requireTypeScriptSourceExtension(snap.canonical, std::string(context) + " canonical target");
  if (auto found = sourceExports_.find(snap.canonical); found != sourceExports_.end()) {
    // A second read of the same file must show the same identity and digest; otherwise the cached
    // exports would belong to different content than the snapshot just read.
    if (!fsys::SameFile(found->second.identity, snap.identity) || found->second.digest != snap.digest) {
      errors::Fail("%s canonical source changed identity or content during scan", {context});
    }
    return found->second.exports;
  }
  sourceExportSnapshot entry{CollectExports(snap.content), snap.digest, snap.identity};
  return sourceExports_.emplace(snap.canonical, std::move(entry)).first->second.exports;
}

}  // namespace corvane::publicapi
