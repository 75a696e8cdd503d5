#include "internal/kernel/rootpath/rootpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <unordered_map>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathidentity/pathidentity.h"

namespace corvane::rootpath {

// ---------------------------------------------------------------------------
// File

size_t File::Read(char* buffer, size_t size) {
  if (!fd_.valid()) throw errors::Error::System("read", name_, EBADF);
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw errors::Error::System("read", name_, errno);
  }
}

struct stat File::Stat() const {
  struct stat st {};
  if (!fd_.valid()) throw errors::Error::System("stat", name_, EBADF);
  if (::fstat(fd_.get(), &st) != 0) throw errors::Error::System("stat", name_, errno);
  return st;
}

void File::Close() {
  if (int e = fd_.Close()) throw errors::Error::System("close", name_, e);
}

// ---------------------------------------------------------------------------
// Listing

std::vector<std::string> ListDirectory(int directoryFd, size_t limit, bool& truncated) {
  truncated = false;
  // The listing starts from the beginning whatever was read through this
  // descriptor before; entries are read in batches straight from the kernel.
  if (::lseek(directoryFd, 0, SEEK_SET) < 0) throw errors::Error::System("read directory", "", errno);
  std::vector<std::string> names;
  alignas(8) char buffer[2048];  // small: a typical listing fits, and large ones take more batches
  for (;;) {
    long n = ::syscall(SYS_getdents64, directoryFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("read directory", "", errno);
    }
    if (n == 0) return names;
    for (long offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (names.size() == limit) {
        truncated = true;
        return names;
      }
      names.emplace_back(name);
    }
  }
}

namespace {

constexpr std::string_view kInvalidComponent = "exact root path component is invalid";
constexpr std::string_view kReadParent = "read exact root path parent directory";
constexpr std::string_view kEntryLimit = "exact root path parent directory exceeds its entry limit";

bool isASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns the identity key a component is looked up by; throws when it is not
// one valid path component.
std::string wantedKey(std::string_view component) {
  std::string wanted;
  try {
    wanted = pathidentity::Key(component);
  } catch (const errors::Error&) {
    errors::Fail(kInvalidComponent);
  }
  if (component.find('/') != std::string_view::npos) errors::Fail(kInvalidComponent);
  return wanted;
}

// Returns the listing of a directory for a lookup, at most the entry limit of
// names; sets `overLimit` when it holds more.
std::vector<std::string> lookupListing(int directoryFd, bool& overLimit) {
  try {
    return ListDirectory(directoryFd, maximumDirectoryEntries, overLimit);
  } catch (const errors::Error&) {
    errors::Fail(kReadParent);
  }
}

// Returns the identity key of a listed name, or nothing for a name that is not a
// valid path identity (such names are never found and never collide). Folding
// and NFC leave ASCII as its lower case, so an ASCII name needs no Unicode work.
std::optional<std::string> listedKey(const std::string& name) {
  try {
    if (!isASCII(name)) return pathidentity::Key(name);
    pathidentity::Validate(name);
    return asciiLower(name);
  } catch (const errors::Error&) {
    return std::nullopt;
  }
}

// Looks `component` up in the open directory; true when it is present exactly.
bool exactDirectoryEntry(int directoryFd, std::string_view component) {
  const std::string wanted = wantedKey(component);
  bool truncated = false;
  std::vector<std::string> names = lookupListing(directoryFd, truncated);
  if (truncated) errors::Fail(kEntryLimit);
  const bool wantedASCII = isASCII(component);
  bool found = false;
  for (const std::string& name : names) {
    std::string key;
    if (wantedASCII && isASCII(name)) {
      // Folding and NFC leave ASCII as its lower case, so an ASCII name of
      // another length, or another lower case, cannot match; a name's own
      // validity matters only once it would.
      if (name.size() != component.size()) continue;
      key = asciiLower(name);
      if (key != wanted) continue;
      try {
        pathidentity::Validate(name);
      } catch (const errors::Error&) {
        continue;
      }
    } else {
      try {
        key = pathidentity::Key(name);
      } catch (const errors::Error&) {
        continue;
      }
    }
    if (key != wanted) continue;
    if (name != component || found) throw errors::SentinelError(ErrAmbiguousRoute);
    found = true;
  }
  return found;
}

errors::Error cleanupError(std::string_view suffix) {
  return errors::Error::Wrap(std::string("%w: ") + std::string(suffix), errors::SentinelError(ErrTraversalCleanup));
}

// Closes a descriptor of the walk; returns the traversal clean-up error when that fails.
std::optional<errors::Error> closeChecked(fsys::Fd& fd) {
  if (fd.Close() != 0) return cleanupError("raw descriptor");
  return std::nullopt;
}

}  // namespace

bool ExactEntryIn(int directoryFd, std::string_view component) { return exactDirectoryEntry(directoryFd, component); }

bool ExactEntryExists(int root, std::string_view directory, std::string_view component) {
  if (root < 0) errors::Fail("exact root path lookup requires a root");
  fsys::Fd fd = fsys::OpenDirectoryBeneath(root, directory);
  if (!fd.valid()) errors::Fail("open exact root path parent directory");
  std::optional<errors::Error> failure;
  bool found = false;
  try {
    found = exactDirectoryEntry(fd.get(), component);
  } catch (const errors::Error& e) {
    failure = e;
  }
  if (fd.Close() != 0) throw cleanupError("close parent directory");
  if (failure) throw *failure;
  return found;
}

// ---------------------------------------------------------------------------
// Listings kept for a read-only run

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

struct DirectoryListings::Listing {
  // The spelling of the entry with a key, and whether another entry has it too.
  struct Spelling {
    std::string name;
    bool shared = false;
  };
  struct timespec modified {};
  struct timespec changed {};
  bool overLimit = false;
  std::unordered_map<std::string, Spelling, keyedhash::TextHash, std::equal_to<>> byKey;
};

DirectoryListings::DirectoryListings() = default;
DirectoryListings::~DirectoryListings() = default;
DirectoryListings::DirectoryListings(DirectoryListings&&) noexcept = default;
DirectoryListings& DirectoryListings::operator=(DirectoryListings&&) noexcept = default;

bool DirectoryListings::ExactEntryIn(int directoryFd, const struct stat& directory, std::string_view component) {
  const std::string wanted = wantedKey(component);
  const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(directory.st_dev),
                                         static_cast<uint64_t>(directory.st_ino)};
  auto at = listings_.find(id);
  // Creating, removing or renaming an entry sets the directory's modification
  // and change times, so a listing whose directory still shows the times it had
  // when it was read still holds the directory's names.
  if (at == listings_.end() || !sameTime(at->second->modified, directory.st_mtim) ||
      !sameTime(at->second->changed, directory.st_ctim)) {
    auto listing = std::make_unique<Listing>();
    listing->modified = directory.st_mtim;
    listing->changed = directory.st_ctim;
    std::vector<std::string> names = lookupListing(directoryFd, listing->overLimit);
    ++listingsRead_;
    if (!listing->overLimit) {
      listing->byKey.reserve(names.size());
      for (std::string& name : names) {
        std::optional<std::string> key = listedKey(name);
        if (!key) continue;
        auto [entry, inserted] = listing->byKey.try_emplace(std::move(*key));
        if (inserted) {
          entry->second.name = std::move(name);
        } else {
          entry->second.shared = true;
        }
      }
    }
    at = listings_.insert_or_assign(id, std::move(listing)).first;
  }
  const Listing& listing = *at->second;
  if (listing.overLimit) errors::Fail(kEntryLimit);
  auto entry = listing.byKey.find(wanted);
  if (entry == listing.byKey.end()) return false;
  if (entry->second.shared || entry->second.name != component) throw errors::SentinelError(ErrAmbiguousRoute);
  return true;
}

// ---------------------------------------------------------------------------
// Observation

bool RouteObservation::Complete() const {
  if (route_.empty() || position_ < 0) return false;
  int64_t last = 0;
  for (char c : route_) last += (c == '/');
  if (position_ > last) return false;
  const int64_t count = static_cast<int64_t>(components_.size());
  switch (terminal_) {
    case RouteTerminal::Regular:
      return position_ == last && count == last + 2;
    case RouteTerminal::Missing:
      return count == position_ + 1;
    case RouteTerminal::Unsafe:
      return count == position_ + 2;
    default:
      return false;
  }
}

bool RouteObservation::Equal(const RouteObservation& other) const {
  return Complete() && other.Complete() && route_ == other.route_ && terminal_ == other.terminal_ &&
         position_ == other.position_ && components_ == other.components_;
}

class Walker {
 public:
  static void Set(RouteObservation& o, std::string route, std::vector<RouteComponent> components,
                  RouteTerminal terminal, int64_t position) {
    o.route_ = std::move(route);
    o.components_ = std::move(components);
    o.terminal_ = terminal;
    o.position_ = position;
  }
};

namespace {

RouteComponent componentOf(const struct stat& st) {
  return RouteComponent{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint32_t>(st.st_mode)};
}

}  // namespace

namespace {

// The walk; each component is looked up through `listings` when there are any.
File openObserved(int root, std::string_view path, RouteObservation& observation, DirectoryListings* listings) {
  observation = RouteObservation();
  constexpr std::string_view kInvalidRoute = "exact root file route is invalid";
  if (root < 0 || path.empty() || path.front() == '/' || pathidentity::CleanPath(path) != path) {
    errors::Fail(kInvalidRoute);
  }
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const std::string& p : parts) {
    if (p.empty() || p == "." || p == "..") errors::Fail(kInvalidRoute);
  }

  fsys::Fd current = fsys::ReopenDirectory(root);
  if (!current.valid()) errors::Fail("open exact root file base");
  struct stat base {};
  if (::fstat(current.get(), &base) != 0) {
    errors::Error inspect("inspect exact root file base");
    if (auto closeFailure = closeChecked(current)) throw errors::Error::Join(inspect, *closeFailure);
    throw inspect;
  }
  std::vector<RouteComponent> seen{componentOf(base)};
  struct stat currentStat = base;  // of the directory `current` holds
  const int64_t n = static_cast<int64_t>(parts.size());

  // Closes the current directory and throws its close failure, if any.
  auto closeCurrent = [&]() {
    if (auto closeFailure = closeChecked(current)) throw *closeFailure;
  };

  for (int64_t i = 0; i < n; ++i) {
    const std::string& name = parts[static_cast<size_t>(i)];
    const bool last = i == n - 1;
    bool found = false;
    try {
      found = listings != nullptr ? listings->ExactEntryIn(current.get(), currentStat, name)
                                  : exactDirectoryEntry(current.get(), name);
    } catch (const errors::Error& e) {
      closeCurrent();
      throw;
    }
    if (!found) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Missing, i);
      throw errors::SentinelError(ErrNotExist);
    }
    struct stat before {};
    if (::fstatat(current.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT) throw errors::SentinelError(ErrRouteChanged);
      errors::Fail("inspect exact root file route");
    }
    seen.push_back(componentOf(before));
    if (S_ISLNK(before.st_mode) || (!last && !S_ISDIR(before.st_mode)) || (last && !S_ISREG(before.st_mode))) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Unsafe, i);
      throw errors::SentinelError(ErrUnsafeRoute);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    fsys::Fd next(::openat(current.get(), name.c_str(), flags, 0));
    if (!next.valid()) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT || saved == ELOOP || saved == ENOTDIR) throw errors::SentinelError(ErrRouteChanged);
      errors::Fail("open exact root file route");
    }
    struct stat after {};
    if (::fstat(next.get(), &after) != 0 || !fsys::SameFileAndMode(after, before)) {
      std::optional<errors::Error> a = closeChecked(next);
      std::optional<errors::Error> b = closeChecked(current);
      if (a && b) throw errors::Error::Join(*a, *b);
      if (a) throw *a;
      if (b) throw *b;
      throw errors::SentinelError(ErrRouteChanged);
    }
    if (current.Close() != 0) {
      errors::Error a = cleanupError("raw descriptor");
      if (next.Close() != 0) throw errors::Error::Join(a, cleanupError("file descriptor"));
      throw a;
    }
    current = std::move(next);
    currentStat = after;
  }
  Walker::Set(observation, std::string(path), seen, RouteTerminal::Regular, n - 1);
  return File(current.Release(), "exact-root-entry");
}

}  // namespace

File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation) {
  return openObserved(root, path, observation, nullptr);
}

File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation,
                                  DirectoryListings& listings) {
  return openObserved(root, path, observation, &listings);
}

}  // namespace corvane::rootpath
