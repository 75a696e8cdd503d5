#include "internal/kernel/rootpath/rootpath.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/kernel/pathidentity/pathidentity.h"

namespace corvane::rootpath {

errors::Error SentinelError(const errors::Sentinel& kind) { return errors::Error(kind.name, &kind); }

namespace {

const errors::Sentinel* firstKind(const errors::Error& e) {
  for (const errors::Error* p = &e; p != nullptr; p = p->cause()) {
    if (p->kind() != nullptr) return p->kind();
  }
  return nullptr;
}

}  // namespace

// The texts of this system's errors never hold "%w", which Wrap() would expand.
errors::Error JoinErrors(const errors::Error& first, const errors::Error& second) {
  return errors::Error::Wrap(first.message() + "\n%w", second, firstKind(first));
}

// ---------------------------------------------------------------------------
// File

File::File(File&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

size_t File::Read(char* buffer, size_t size) {
  if (fd_ < 0) throw errors::Error::System("read", name_, EBADF);
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw errors::Error::System("read", name_, errno);
  }
}

struct stat File::Stat() const {
  struct stat st {};
  if (fd_ < 0) throw errors::Error::System("stat", name_, EBADF);
  if (::fstat(fd_, &st) != 0) throw errors::Error::System("stat", name_, errno);
  return st;
}

void File::Close() {
  if (fd_ < 0) throw errors::Error::System("close", name_, EBADF);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw errors::Error::System("close", name_, errno);
}

// ---------------------------------------------------------------------------
// Listing and descent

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

int OpenDirectoryBeneath(int root, std::string_view directory) {
  if (root < 0) {
    errno = EBADF;
    return -1;
  }
  if (directory.empty() || directory == ".") return ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory.front() == '/' || pathidentity::CleanPath(directory) != directory || directory == ".." ||
      directory.starts_with("../")) {
    errno = EINVAL;
    return -1;
  }
  int current = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return -1;
  size_t start = 0;
  while (start <= directory.size()) {
    size_t slash = directory.find('/', start);
    if (slash == std::string_view::npos) slash = directory.size();
    std::string name(directory.substr(start, slash - start));
    start = slash + 1;
    struct stat before {};
    if (::fstatat(current, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      int saved = errno;
      ::close(current);
      errno = saved;
      return -1;
    }
    if (S_ISLNK(before.st_mode)) {
      ::close(current);
      errno = ELOOP;
      return -1;
    }
    if (!S_ISDIR(before.st_mode)) {
      ::close(current);
      errno = ENOTDIR;
      return -1;
    }
    int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int saved = errno;
    ::close(current);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    struct stat after {};
    if (::fstat(next, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
      ::close(next);
      errno = ESTALE;
      return -1;
    }
    current = next;
  }
  return current;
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

// Looks `component` up in the open directory; true when it is present exactly.
bool exactDirectoryEntry(int directoryFd, std::string_view component) {
  std::string wanted;
  try {
    wanted = pathidentity::Key(component);
  } catch (const errors::Error&) {
    errors::Fail(kInvalidComponent);
  }
  if (component.find('/') != std::string_view::npos) errors::Fail(kInvalidComponent);
  bool truncated = false;
  std::vector<std::string> names;
  try {
    names = ListDirectory(directoryFd, maximumDirectoryEntries, truncated);
  } catch (const errors::Error&) {
    errors::Fail(kReadParent);
  }
  if (truncated) errors::Fail(kEntryLimit);
  const bool wantedASCII = isASCII(component);
  bool found = false;
  for (const std::string& name : names) {
    std::string key;
    if (wantedASCII && isASCII(name)) {
      key = asciiLower(name);  // folding and NFC leave ASCII as its lower case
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
    if (name != component || found) throw SentinelError(ErrAmbiguousRoute);
    found = true;
  }
  return found;
}

errors::Error cleanupError(std::string_view suffix) {
  return errors::Error::Wrap(std::string("%w: ") + std::string(suffix), SentinelError(ErrTraversalCleanup));
}

// Closes a bare descriptor; returns the traversal clean-up error when that fails.
std::optional<errors::Error> closeRaw(int fd) {
  if (::close(fd) != 0) return cleanupError("raw descriptor");
  return std::nullopt;
}

}  // namespace

bool ExactEntryIn(int directoryFd, std::string_view component) { return exactDirectoryEntry(directoryFd, component); }

bool ExactEntryExists(int root, std::string_view directory, std::string_view component) {
  if (root < 0) errors::Fail("exact root path lookup requires a root");
  int fd = OpenDirectoryBeneath(root, directory);
  if (fd < 0) errors::Fail("open exact root path parent directory");
  std::optional<errors::Error> failure;
  bool found = false;
  try {
    found = exactDirectoryEntry(fd, component);
  } catch (const errors::Error& e) {
    failure = e;
  }
  if (::close(fd) != 0) throw cleanupError("close parent directory");
  if (failure) throw *failure;
  return found;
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

File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation) {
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

  int current = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) errors::Fail("open exact root file base");
  struct stat base {};
  if (::fstat(current, &base) != 0) {
    errors::Error inspect("inspect exact root file base");
    if (auto closeFailure = closeRaw(current)) throw JoinErrors(inspect, *closeFailure);
    throw inspect;
  }
  std::vector<RouteComponent> seen{componentOf(base)};
  const int64_t n = static_cast<int64_t>(parts.size());

  // Closes the current directory and throws its close failure, if any.
  auto closeCurrent = [&]() {
    if (auto closeFailure = closeRaw(current)) throw *closeFailure;
  };

  for (int64_t i = 0; i < n; ++i) {
    const std::string& name = parts[static_cast<size_t>(i)];
    const bool last = i == n - 1;
    bool found = false;
    try {
      found = exactDirectoryEntry(current, name);
    } catch (const errors::Error& e) {
      closeCurrent();
      throw;
    }
    if (!found) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Missing, i);
      throw SentinelError(ErrNotExist);
    }
    struct stat before {};
    if (::fstatat(current, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT) throw SentinelError(ErrRouteChanged);
      errors::Fail("inspect exact root file route");
    }
    seen.push_back(componentOf(before));
    if (S_ISLNK(before.st_mode) || (!last && !S_ISDIR(before.st_mode)) || (last && !S_ISREG(before.st_mode))) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Unsafe, i);
      throw SentinelError(ErrUnsafeRoute);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    int next = ::openat(current, name.c_str(), flags, 0);
    if (next < 0) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT || saved == ELOOP || saved == ENOTDIR) throw SentinelError(ErrRouteChanged);
      errors::Fail("open exact root file route");
    }
    struct stat after {};
    if (::fstat(next, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        after.st_mode != before.st_mode) {
      std::optional<errors::Error> a = closeRaw(next);
      std::optional<errors::Error> b = closeRaw(current);
      if (a && b) throw JoinErrors(*a, *b);
      if (a) throw *a;
      if (b) throw *b;
      throw SentinelError(ErrRouteChanged);
    }
    if (::close(current) != 0) {
      errors::Error a = cleanupError("raw descriptor");
      if (::close(next) != 0) throw JoinErrors(a, cleanupError("file descriptor"));
      throw a;
    }
    current = next;
  }
  Walker::Set(observation, std::string(path), seen, RouteTerminal::Regular, n - 1);
  return File(current, "exact-root-entry");
}

}  // namespace corvane::rootpath
