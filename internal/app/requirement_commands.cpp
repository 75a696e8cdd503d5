#include "internal/app/requirement_commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

constexpr int kMaxTempAttempts = 32;
constexpr mode_t kDefaultOutputMode = 0644;

// An owned file descriptor, closed when it goes out of scope (close errors are
// ignored: every handle here is either read-only or already verified).
class fdHandle {
 public:
  fdHandle() = default;
  explicit fdHandle(int fd) : fd_(fd) {}
  fdHandle(fdHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  fdHandle& operator=(fdHandle&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  fdHandle(const fdHandle&) = delete;
  fdHandle& operator=(const fdHandle&) = delete;
  ~fdHandle() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes the descriptor and returns close's errno, 0 on success.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The components of a relative path, without empty and "." components.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string joinPath(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Opens the directory `rel` below `root`, one component at a time, refusing
// symbolic links at every step. `rel` "." duplicates the root handle.
fdHandle openDirBelow(int root, std::string_view rel) {
  std::vector<std::string> parts = components(rel);
  fdHandle cur(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) throw errors::Error::System("open", ".", errno);
  for (size_t i = 0; i < parts.size(); ++i) {
    fdHandle next(::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) throw errors::Error::System("open", joinPath(parts, i + 1), errno);
    cur = std::move(next);
  }
  return cur;
}

// Lstats `rel` below `root` without following a symbolic link anywhere on the
// way. Returns 0 and fills `st`, or returns the errno of the failing step; a
// failure of another kind than the lstat itself throws.
int lstatBelow(int root, std::string_view rel, struct stat& st) {
  std::vector<std::string> parts = components(rel);
  if (parts.empty()) return ::fstatat(root, ".", &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  fdHandle cur(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) return errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    fdHandle next(::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    cur = std::move(next);
  }
  return ::fstatat(cur.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

void ensureOutputParent(int root, std::string_view parent) {
  if (parent.empty() || parent == ".") return;
  std::vector<std::string> parts = components(parent);
  fdHandle cur(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) throw errors::Error::System("open", ".", errno);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string prefix = joinPath(parts, i + 1);
    const char* name = parts[i].c_str();
    struct stat st;
    if (::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw errors::Error::System("lstat", prefix, errno);
      if (::mkdirat(cur.get(), name, 0755) != 0 && errno != EEXIST) {
        throw errors::Error::System("mkdir", prefix, errno);
      }
      if (::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw errors::Error::System("lstat", prefix, errno);
      }
    }
    if (S_ISLNK(st.st_mode)) errors::Fail("output parent must not contain a symlink: %s", {prefix});
    if (!S_ISDIR(st.st_mode)) errors::Fail("output parent component must be a directory: %s", {prefix});
    fdHandle next(::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) throw errors::Error::System("open", prefix, errno);
    cur = std::move(next);
  }
}

fdHandle openStableOutputParent(int root, const std::string& parent, struct stat& admitted) {
  struct stat st;
  if (int e = lstatBelow(root, parent, st); e != 0) throw errors::Error::System("lstat", parent, e);
  if (S_ISLNK(st.st_mode)) errors::Fail("output parent must not be a symlink: %s", {parent});
  if (!S_ISDIR(st.st_mode)) errors::Fail("output parent must be a directory: %s", {parent});
  fdHandle dir = openDirBelow(root, parent);
  struct stat opened;
  if (::fstat(dir.get(), &opened) != 0) throw errors::Error::System("stat", parent, errno);
  if (!sameFile(st, opened)) errors::Fail("output parent changed while it was admitted: %s", {parent});
  admitted = opened;
  return dir;
}

void requireStableOutputParent(int root, const std::string& parent, const struct stat& admitted) {
  struct stat st;
  if (int e = lstatBelow(root, parent, st); e != 0) {
    errors::Error cause = errors::Error::System("lstat", parent, e);
    throw errors::Error(errors::Format("output parent changed after admission: %s: %w", {parent, cause}));
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || !sameFile(st, admitted)) {
    errors::Fail("output parent changed after admission: %s", {parent});
  }
}

std::string randomTempName() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("read", "random source", errno);
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".tessal-output-";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

// Creates the exclusive temporary file in the directory `dir`; returns its name.
std::string createRootTemp(int dir, fdHandle& handle) {
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name = randomTempName();
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      handle = fdHandle(fd);
      return name;
    }
    if (errno != EEXIST) throw errors::Error::System("open", name, errno);
  }
  errors::Fail("unable to allocate a unique output temporary file");
}

void writeWhole(int fd, std::string_view content, const std::string& name) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("write", name, errno);
    }
    done += static_cast<size_t>(n);
  }
}

std::string readToEnd(int fd, const std::string& name, size_t expected) {
  std::string out;
  out.reserve(expected);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("read", name, errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Renames `from` to `to` inside `dir` only when `to` does not exist, so a file
// created there meanwhile is never replaced. File systems without the
// no-replace rename get the same guarantee from a hard link and an unlink.
void renameNoReplace(int dir, const std::string& from, const std::string& to, const std::string& shown) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int e = errno;
  if (e == EEXIST) errors::Fail("output destination changed before publication");
  if (e != EINVAL && e != ENOSYS) throw errors::Error::System("rename", shown, e);
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
    if (errno == EEXIST) errors::Fail("output destination changed before publication");
    throw errors::Error::System("rename", shown, errno);
  }
  ::unlinkat(dir, from.c_str(), 0);
}

}  // namespace

void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, std::string_view content,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook) {
  const std::string rel = admit::SafeRepoRelativePath(nativePath, "output path");
  fdHandle root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw errors::Error::System("open", ".", errno);

  const size_t slash = rel.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);

  ensureOutputParent(root.get(), parent);
  struct stat admitted;
  fdHandle dir = openStableOutputParent(root.get(), parent, admitted);

  struct stat prior;
  bool hasPrior = false;
  mode_t outputMode = kDefaultOutputMode;
  if (::fstatat(dir.get(), leaf.c_str(), &prior, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(prior.st_mode)) errors::Fail("output path must not be a symlink: %s", {rel});
    if (S_ISDIR(prior.st_mode)) errors::Fail("output path must not be a directory: %s", {rel});
    if (!S_ISREG(prior.st_mode)) errors::Fail("output path must be a regular file: %s", {rel});
    hasPrior = true;
    outputMode = prior.st_mode & 0777;
  } else if (errno != ENOENT) {
    throw errors::Error::System("lstat", rel, errno);
  }
  requireStableOutputParent(root.get(), parent, admitted);

  fdHandle temp;
  const std::string tempName = createRootTemp(dir.get(), temp);
  // Until the rename succeeds every exit removes the temporary name again.
  struct tempGuard {
    int dir;
    const std::string& name;
    bool armed = true;
    ~tempGuard() {
      if (armed) ::unlinkat(dir, name.c_str(), 0);
    }
  } guard{dir.get(), tempName};

  writeWhole(temp.get(), content, tempName);
  if (::fchmod(temp.get(), outputMode) != 0) throw errors::Error::System("chmod", tempName, errno);
  struct stat tempIdentity;
  if (::fstat(temp.get(), &tempIdentity) != 0) throw errors::Error::System("stat", tempName, errno);
  if (hook) hook(outputStageTempWritten, tempName);

  requireStableOutputParent(root.get(), parent, admitted);
  struct stat named;
  if (::fstatat(dir.get(), tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    throw errors::Error::System("lstat", tempName, errno);
  }
  if (S_ISLNK(named.st_mode) || !sameFile(named, tempIdentity)) {
    errors::Fail("temporary output identity changed before publication");
  }
  if ((named.st_mode & 07777) != outputMode) errors::Fail("temporary output mode changed before publication");

  if (hook) hook(outputStageBeforeReadBack, tempName);
  if (::lseek(temp.get(), 0, SEEK_SET) < 0) throw errors::Error::System("seek", tempName, errno);
  struct stat again;
  if (::fstat(temp.get(), &again) != 0) throw errors::Error::System("stat", tempName, errno);
  if (!sameFile(again, tempIdentity)) errors::Fail("temporary output identity changed before publication");
  if ((again.st_mode & 07777) != outputMode) errors::Fail("temporary output mode changed before publication");
  const std::string readBack = readToEnd(temp.get(), tempName, content.size());
  if (int e = temp.close(); e != 0) throw errors::Error::System("close", tempName, e);
  if (digest::SHA256BytesRef(readBack) != digest::SHA256BytesRef(content)) {
    errors::Fail("temporary output content changed before publication");
  }

  requireStableOutputParent(root.get(), parent, admitted);
  if (hook) hook(outputStageBeforePublish, tempName);
  struct stat now;
  if (hasPrior) {
    if (::fstatat(dir.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, prior) ||
        now.st_mode != prior.st_mode) {
      errors::Fail("output destination identity or mode changed before publication");
    }
    if (::renameat(dir.get(), tempName.c_str(), dir.get(), leaf.c_str()) != 0) {
      throw errors::Error::System("rename", rel, errno);
    }
  } else {
    if (::fstatat(dir.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      errors::Fail("output destination changed before publication");
    }
    renameNoReplace(dir.get(), tempName, leaf, rel);
  }
  guard.armed = false;
}

void writeRepoRelativeOutputFile(std::string_view nativePath, std::string_view content) {
  writeRepoRelativeOutputFileWithHook(nativePath, content, nullptr);
}

}  // namespace corvane::app
