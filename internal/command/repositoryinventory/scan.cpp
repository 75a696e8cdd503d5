// The bounded scan of a repository root.
//
// Every access after opening the root is made relative to the root's
// descriptor by one name component, without following symbolic links; no
// system call ever receives the root path joined with an entry name. A
// recognized file is inspected, opened, read and inspected again, and any
// change of device, inode or size in between fails the scan.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "internal/command/repositoryinventory/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::repositoryinventory {
namespace {

// Lists a repository root, picks out the entries whose names CatalogRole recognizes, and returns a
// snapshot with the size and SHA-256 digest of each one that is text. Scan opens the root and
// passes its descriptor to scanRoot, which takes the names from readRootInventory, checks type and
// size for each, and only then reads contents through readCandidate. The status taken in that
// first pass travels with the name, so the read can be tied to the same file. Oversized and
// non-text files become omissions, while links, other file types, exceeded totals and changes
// under the scan abort it by exception.
void checkCancelled(const ScanContext& ctx) {
  if (!ctx.cancelled) return;
  if (std::optional<errors::Error> e = ctx.cancelled()) throw *e;
}

void requireScannerPlatform() {
#if !defined(__linux__) && !defined(__APPLE__)
  throw errors::Error("repository inventory scanning is unsupported on this platform");
#endif
}

struct catalogRow {
  std::string name;
  std::string role;
};

struct rootInventory {
  std::vector<catalogRow> catalogItems;  // recognized names in listing order
  int64_t rootEntryCount = 0;
  int64_t unrecognizedCount = 0;
};

// Keeps the status seen before opening, which readCandidate compares with the opened file.
struct candidate {
  struct stat info;
  catalogRow item;
};

// Bounds how many entries are read between two cancellation checks.
constexpr int64_t listingBatch = 256;

rootInventory readRootInventory(const ScanContext& ctx, int rootFd) {
  // A second descriptor is needed because closedir closes the one its stream owns, while rootFd
  // must stay open for the later fstatat and openat calls.
  fsys::Fd dirFd = fsys::ReopenDirectory(rootFd);
  if (!dirFd.valid()) fsys::Fail("open repository root directory", errno);
  DIR* dir = ::fdopendir(dirFd.get());
  if (dir == nullptr) fsys::Fail("open repository root directory", errno);
  dirFd.Release();  // the directory stream owns it now
  rootInventory inv;
  std::set<std::string, std::less<>> seen;
  const char* listingError = nullptr;
  int listingErrno = 0;
  std::optional<errors::Error> otherError;
  try {
    bool done = false;
    while (!done && listingError == nullptr) {
      checkCancelled(ctx);
      // The extra one lets the loop see an entry beyond the limit. With the count already at
      // MaximumRootEntries, want is 1: another entry fails the scan, and the end of the directory
      // passes.
      int64_t want = std::min<int64_t>(listingBatch, MaximumRootEntries - inv.rootEntryCount + 1);
      int64_t got = 0;
      while (got < want) {
        // readdir returns null both at the end and on failure, so only a cleared errno tells the
        // two apart.
        errno = 0;
        struct dirent* ent = ::readdir(dir);
        if (ent == nullptr) {
          if (errno != 0) {
            listingError = "read repository root directory";
            listingErrno = errno;
          }
          done = true;
          break;
        }
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        ++got;
        if (++inv.rootEntryCount > MaximumRootEntries) {
          listingError = "repository root exceeds entry limit";
          break;
        }
        std::optional<std::string_view> role = CatalogRole(name);
        if (!role) {
          ++inv.unrecognizedCount;
          continue;
        }
        // Only recognized names enter the set, so a repeated unrecognized name is simply counted
        // again.
        if (!seen.emplace(name).second) {
          listingError = "repository root contains a duplicate catalog entry";
          break;
        }
        inv.catalogItems.push_back({std::string(name), std::string(*role)});
      }
    }
  } catch (const errors::Error& e) {
    otherError = e;
  }
  // The stream is closed before anything is thrown. A caught error then outranks a listing error,
  // which outranks a failed close.
  const int closed = ::closedir(dir) == 0 ? 0 : errno;
  if (otherError) throw *otherError;
  if (listingError != nullptr) fsys::Fail(listingError, listingErrno);
  if (closed != 0) throw errors::Error::System("close repository root directory", "", closed);
  return inv;
}

// Reads one recognized file within min(perFile, remaining) + 1 bytes.
std::string readCandidate(int rootFd, const candidate& c, int64_t perFile, int64_t remaining) {
  // O_NOFOLLOW refuses a link put in place since the inspection, and O_NONBLOCK keeps the open
  // from hanging if the name has become a FIFO.
  fsys::Fd file(::openat(rootFd, c.item.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) fsys::Fail("open recognized repository entry", errno);
  const int fd = file.get();
  struct stat before {};
  if (!fsys::StatusOf(fd, before, "inspect recognized repository entry") || !S_ISREG(before.st_mode) ||
      !fsys::SameFile(before, c.info)) {
    throw errors::Error("recognized repository entry changed before reading");
  }
  if (before.st_size < 0 || before.st_size > perFile)
    throw errors::Error("recognized repository entry exceeds file byte limit");
  if (before.st_size > remaining) throw errors::Error("recognized repository entries exceed aggregate byte limit");

  // One byte past the smaller limit is enough to prove an overrun: with perFile 100 and remaining
  // 40, reading stops at 41 bytes.
  const int64_t cap = std::min(perFile, remaining) + 1;
  std::string bytes;
  // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes get a buffer
  // of 11, the first read can fill 10, and the next returns 0.
  bytes.resize(static_cast<size_t>(std::min<int64_t>(cap, before.st_size + 1)));
  size_t used = 0;
  for (;;) {
    // A full buffer must grow before the next read, since a read of length zero returns 0 and
    // would pass for the end of the file.
    if (used == bytes.size()) {
      if (static_cast<int64_t>(used) >= cap) break;
      bytes.resize(static_cast<size_t>(std::min<int64_t>(cap, static_cast<int64_t>(used) * 2 + 4096)));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fsys::PassMachineFailure("read recognized repository entry", errno);
      throw errors::Error("read recognized repository entry within byte limit");
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  // Reached when the file grew after the size checks above, as those tested only the reported
  // size.
  if (static_cast<int64_t>(used) > perFile) throw errors::Error("recognized repository entry exceeds file byte limit");
  if (static_cast<int64_t>(used) > remaining)
    throw errors::Error("recognized repository entries exceed aggregate byte limit");

  struct stat after {};
  // The final size must equal the bytes read, so a file that was cut or extended during the loop
  // is rejected.
  if (!fsys::StatusOf(fd, after, "inspect recognized repository entry") || !fsys::SameFile(after, before) ||
      after.st_size != static_cast<off_t>(used)) {
    throw errors::Error("recognized repository entry changed while reading");
  }
  struct stat named {};
  // The descriptor stays on the old file if another is renamed over it, so the name is looked up
  // again to catch a replacement.
  if (!fsys::StatusAt(rootFd, c.item.name.c_str(), named, "inspect recognized repository entry") ||
      S_ISLNK(named.st_mode) || !fsys::SameFile(named, before) || named.st_size != static_cast<off_t>(used)) {
    throw errors::Error("recognized repository entry changed after reading");
  }
  if (int e = file.Close(); e != 0) throw errors::Error::System("close recognized repository entry", "", e);
  return bytes;
}

// NUL is itself a valid Unicode scalar value, so it is ruled out separately.
bool isText(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && unicodepolicy::ValidScalarString(bytes);
}

Snapshot scanRoot(const ScanContext& ctx, int rootFd) {
  rootInventory inv = readRootInventory(ctx, rootFd);
  checkCancelled(ctx);

  Snapshot s;
  std::vector<candidate> candidates;
  int64_t accepted = 0;
  for (const catalogRow& row : inv.catalogItems) {
    checkCancelled(ctx);
    struct stat info {};
    if (::fstatat(rootFd, row.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      fsys::Fail("inspect recognized repository entry", errno);
    }
    if (S_ISLNK(info.st_mode)) throw errors::Error("recognized repository entry must not be a symlink");
    if (!S_ISREG(info.st_mode)) throw errors::Error("recognized repository entry must be a regular file");
    // An oversized file is recorded and skipped without adding to the accepted total, so it cannot
    // cause the aggregate failure.
    if (info.st_size > MaximumFileBytes) {
      s.Omissions.OmittedRecognized.push_back({row.name, "over_file_limit"});
      continue;
    }
    if (info.st_size < 0 || accepted + info.st_size > MaximumAggregateBytes) {
      throw errors::Error("recognized repository entries exceed aggregate byte limit");
    }
    accepted += info.st_size;
    candidates.push_back({info, row});
  }
  // Directory order depends on the file system. Names are unique by now, so sorting by name gives
  // one fixed reading and entry order.
  std::sort(candidates.begin(), candidates.end(),
            [](const candidate& a, const candidate& b) { return a.item.name < b.item.name; });

  int64_t read = 0;
  for (const candidate& c : candidates) {
    checkCancelled(ctx);
    // The allowance shrinks by bytes actually read, including those of files later omitted as
    // non-text.
    std::string bytes = readCandidate(rootFd, c, MaximumFileBytes, MaximumAggregateBytes - read);
    checkCancelled(ctx);
    read += static_cast<int64_t>(bytes.size());
    if (!isText(bytes)) {
      s.Omissions.OmittedRecognized.push_back({c.item.name, "non_text"});
      continue;
    }
    s.Entries.push_back(
        {static_cast<int64_t>(bytes.size()), digest::SHA256BytesRef(bytes), c.item.name, c.item.role, "not_evaluated"});
  }
  // Oversized names were added in listing order and non-text ones afterwards in name order, so the
  // combined list needs its own sort.
  std::stable_sort(s.Omissions.OmittedRecognized.begin(), s.Omissions.OmittedRecognized.end(),
                   [](const OmittedRecognizedEntry& a, const OmittedRecognizedEntry& b) { return a.Path < b.Path; });
  checkCancelled(ctx);
  s.Omissions.RootEntryCount = inv.rootEntryCount;
  s.Omissions.UnrecognizedCount = inv.unrecognizedCount;
  return finalize(std::move(s));
}

}  // namespace

Snapshot Scan(const ScanContext& ctx, std::string_view repositoryRoot) {
  requireScannerPlatform();
  std::string root(repositoryRoot);
  // A path with an embedded NUL would be cut short by c_str and open a different directory, so
  // open is not called and EINVAL is reported instead.
  int fd = root.find('\0') == std::string::npos ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) fsys::Fail("open repository root", root.find('\0') == std::string::npos ? errno : EINVAL);
  fsys::Fd rootFd(fd);
  Snapshot s = scanRoot(ctx, rootFd.get());
  if (int e = rootFd.Close(); e != 0) throw errors::Error::System("close repository root", "", e);
  return s;
}

}  // namespace corvane::repositoryinventory
