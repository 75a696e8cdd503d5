#include "internal/app/requirement_commands.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/outofmemory/outofmemory.h"

namespace corvane::app {
namespace {

constexpr int kMaxTempAttempts = 32;
constexpr mode_t kDefaultOutputMode = 0644;

// Every descriptor here is either read-only or already verified, so an fsys::Fd
// that closes quietly on scope exit holds each of them.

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
fsys::Fd openDirBelow(int root, std::string_view rel) {
  std::vector<std::string> parts = components(rel);
  fsys::Fd cur = fsys::ReopenDirectory(root);
  if (cur.get() < 0) throw errors::Error::System("open", ".", errno);
  for (size_t i = 0; i < parts.size(); ++i) {
    fsys::Fd next(::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
  fsys::Fd cur = fsys::ReopenDirectory(root);
  if (cur.get() < 0) return errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    fsys::Fd next(::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    cur = std::move(next);
  }
  return ::fstatat(cur.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// The directories ensureOutputParent created for one write, removed again
// deepest first unless the write was published, so that a write that fails
// (out of memory, a full disk) leaves the tree as it found it. A directory is
// removed only while its name still holds the very directory created, and
// only when empty (the removal refuses any other), so whatever someone else
// put there meanwhile stays. A directory whose status cannot be read (once
// made, or now) is removed by name, empty only: rmdir refuses anything else.
class createdDirectories {
 public:
  createdDirectories() = default;
  createdDirectories(const createdDirectories&) = delete;
  createdDirectories& operator=(const createdDirectories&) = delete;
  ~createdDirectories() {
    const int saved = errno;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      struct stat now;
      const bool seen = ::fstatat(it->parent.get(), it->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
      if (seen ? !it->identified || (S_ISDIR(now.st_mode) && fsys::SameFile(now, it->identity)) : errno != ENOENT) {
        ::unlinkat(it->parent.get(), it->name.c_str(), AT_REMOVEDIR);
      }
    }
    errno = saved;
  }

  // Makes room for `count` directories, so that recording one never fails
  // once it exists.
  void reserve(size_t count) { created_.reserve(count); }
  // Records the directory `name` created in the open directory `parent`, with
  // its status when it could be read (else null), and its registration with the
  // out-of-memory owner.
  void add(fsys::Fd parent, const char* name, const struct stat* identity, outofmemory::Removal removal) {
    entry made{std::move(parent), name, {}, identity != nullptr, std::move(removal)};
    if (identity != nullptr) made.identity = *identity;
    created_.push_back(std::move(made));
  }
  // Returns the parent descriptor of the directory recorded last.
  int lastParent() const { return created_.back().parent.get(); }
  // The write was published: its directories stay.
  void keep() { created_.clear(); }

 private:
  struct entry {
    fsys::Fd parent;
    std::string name;
    struct stat identity;
    bool identified;
    outofmemory::Removal removal;
  };
  std::vector<entry> created_;
};

// Creates the missing directories of `parent` below `root`, one component at a
// time and never through a symbolic link, and records those it created in
// `created`.
void ensureOutputParent(int root, std::string_view parent, createdDirectories& created) {
  if (parent.empty() || parent == ".") return;
  std::vector<std::string> parts = components(parent);
  created.reserve(parts.size());
  fsys::Fd cur = fsys::ReopenDirectory(root);
  if (cur.get() < 0) throw errors::Error::System("open", ".", errno);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string prefix = joinPath(parts, i + 1);
    const char* name = parts[i].c_str();
    struct stat st;
    bool made = false;
    // A process ended by a failed allocation removes the directories it made
    // too; the name is copied before the directory exists.
    outofmemory::Removal removal;
    if (::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw errors::Error::System("lstat", prefix, errno);
      removal.Prepare(cur.get(), parts[i], outofmemory::Removal::Kind::directory);
      int refused = 0;
      int inspected = 0;
      {
        // A terminating signal, in any thread, waits until the folder made is
        // registered; nothing here allocates.
        const outofmemory::TerminatingSignalsHeld held;
        refused = ::mkdirat(cur.get(), name, 0755) == 0 ? 0 : errno;
        made = refused == 0;
        if (refused == 0 || refused == EEXIST) {
          inspected = ::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        }
        if (made && inspected == 0 && S_ISDIR(st.st_mode)) removal.Arm(st.st_dev, st.st_ino);
      }
      if (refused != 0 && refused != EEXIST) throw errors::Error::System("mkdir", prefix, refused);
      // Recorded before anything else can fail, so that a failure at any later
      // step, its own status included, removes it again.
      if (made) created.add(std::move(cur), name, inspected == 0 ? &st : nullptr, std::move(removal));
      if (inspected != 0) throw errors::Error::System("lstat", prefix, inspected);
    }
    const int parentFd = made ? created.lastParent() : cur.get();
    if (S_ISLNK(st.st_mode)) errors::Fail("output parent must not contain a symlink: %s", {prefix});
    if (!S_ISDIR(st.st_mode)) errors::Fail("output parent component must be a directory: %s", {prefix});
    fsys::Fd next(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) throw errors::Error::System("open", prefix, errno);
    cur = std::move(next);
  }
}

fsys::Fd openStableOutputParent(int root, const std::string& parent, struct stat& admitted) {
  struct stat st;
  if (int e = lstatBelow(root, parent, st); e != 0) throw errors::Error::System("lstat", parent, e);
  if (S_ISLNK(st.st_mode)) errors::Fail("output parent must not be a symlink: %s", {parent});
  if (!S_ISDIR(st.st_mode)) errors::Fail("output parent must be a directory: %s", {parent});
  fsys::Fd dir = openDirBelow(root, parent);
  struct stat opened;
  if (::fstat(dir.get(), &opened) != 0) throw errors::Error::System("stat", parent, errno);
  if (!fsys::SameFile(st, opened)) errors::Fail("output parent changed while it was admitted: %s", {parent});
  admitted = opened;
  return dir;
}

void requireStableOutputParent(int root, const std::string& parent, const struct stat& admitted) {
  struct stat st;
  if (int e = lstatBelow(root, parent, st); e != 0) {
    // A failure of the machine says nothing of a change: it is named as it is.
    if (errors::MachineErrno(e)) throw errors::Error::System("lstat", parent, e);
    errors::Error cause = errors::Error::System("lstat", parent, e);
    throw errors::Error(errors::Format("output parent changed after admission: %s: %w", {parent, cause}));
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || !fsys::SameFile(st, admitted)) {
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
  std::string name = ".tessal-output-";
  for (unsigned char b : bytes) hexdigits::AppendByte(name, b);
  return name;
}

// Creates the exclusive temporary file in the directory `dir`, readable back
// through its descriptor. A failure names the page `rel`: the temporary's
// random name means nothing to the user.
void createRootTemp(int dir, std::string_view rel, fsys::PendingFile& temp) {
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name = randomTempName();
    int e = temp.Create(dir, name, 0600, O_RDWR);
    if (e == 0) return;
    if (e != EEXIST) throw errors::Error::System("open", rel, e);
  }
  errors::Fail("unable to allocate a unique output temporary file");
}

// Returns the size and the digest reference of what is left to read from `fd`.
std::pair<size_t, std::string> readDigest(int fd, const std::string& name) {
  digest::SHA256Stream hash;
  size_t size = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("read", name, errno);
    }
    if (n == 0) return {size, hash.Ref()};
    hash.Add(std::string_view(buf, static_cast<size_t>(n)));
    size += static_cast<size_t>(n);
  }
}

}  // namespace

void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, const std::function<void(const std::function<void(std::string_view)>&)>& produce,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook) {
  const std::string rel = admit::SafeRepoRelativePath(nativePath, "output path");
  fsys::Fd root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw errors::Error::System("open", ".", errno);

  const size_t slash = rel.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);

  createdDirectories created;
  ensureOutputParent(root.get(), parent, created);
  struct stat admitted;
  fsys::Fd dir = openStableOutputParent(root.get(), parent, admitted);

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

  // Until the rename succeeds every exit removes the temporary name again.
  fsys::PendingFile temp;
  createRootTemp(dir.get(), rel, temp);
  const std::string& tempName = temp.name();

  // The content goes to the temporary file as it is made; its digest and size
  // are kept to check the read-back against. A failed write (a full disk, the
  // file size limit) names the destination: the temporary name is removed
  // again and means nothing to the user.
  digest::SHA256Stream written;
  size_t writtenBytes = 0;
  produce([&](std::string_view piece) {
    if (int e = temp.WriteAll(piece)) throw errors::Error::System("write", rel, e);
    written.Add(piece);
    writtenBytes += piece.size();
  });
  if (int e = temp.Chmod(outputMode)) throw errors::Error::System("chmod", tempName, e);
  struct stat tempIdentity;
  if (::fstat(temp.fd(), &tempIdentity) != 0) throw errors::Error::System("stat", tempName, errno);
  if (hook) hook(outputStageTempWritten, tempName);

  requireStableOutputParent(root.get(), parent, admitted);
  struct stat named;
  if (::fstatat(dir.get(), tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    throw errors::Error::System("lstat", tempName, errno);
  }
  if (S_ISLNK(named.st_mode) || !fsys::SameFile(named, tempIdentity)) {
    errors::Fail("temporary output identity changed before publication");
  }
  if ((named.st_mode & 07777) != outputMode) errors::Fail("temporary output mode changed before publication");

  if (hook) hook(outputStageBeforeReadBack, tempName);
  if (::lseek(temp.fd(), 0, SEEK_SET) < 0) throw errors::Error::System("seek", tempName, errno);
  struct stat again;
  if (::fstat(temp.fd(), &again) != 0) throw errors::Error::System("stat", tempName, errno);
  if (!fsys::SameFile(again, tempIdentity)) errors::Fail("temporary output identity changed before publication");
  if ((again.st_mode & 07777) != outputMode) errors::Fail("temporary output mode changed before publication");
  const auto [readBytes, readRef] = readDigest(temp.fd(), tempName);
  if (int e = temp.CloseFile()) throw errors::Error::System("close", rel, e);
  if (readBytes != writtenBytes || readRef != written.Ref()) {
    errors::Fail("temporary output content changed before publication");
  }

  requireStableOutputParent(root.get(), parent, admitted);
  if (hook) hook(outputStageBeforePublish, tempName);
  struct stat now;
  if (hasPrior) {
    const int inspected = ::fstatat(dir.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (inspected != 0 && inspected != ENOENT) throw errors::Error::System("lstat", rel, inspected);
    if (inspected != 0 || !fsys::SameFile(now, prior) || now.st_mode != prior.st_mode) {
      errors::Fail("output destination identity or mode changed before publication");
    }
    if (int e = temp.Publish(leaf)) throw errors::Error::System("rename", rel, e);
  } else {
    // Only an entry that is there now is a change; any other failure of the
    // inspection than a missing name is named as it is.
    if (::fstatat(dir.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
      errors::Fail("output destination changed before publication");
    }
    if (errno != ENOENT) throw errors::Error::System("lstat", rel, errno);
    // A file created there meanwhile is never replaced.
    int e = temp.PublishNoReplace(leaf);
    if (e == EEXIST) errors::Fail("output destination changed before publication");
    if (e != 0) throw errors::Error::System("rename", rel, e);
  }
  created.keep();
}

void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, std::string_view content,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook) {
  writeRepoRelativeOutputFileWithHook(
      nativePath, [content](const std::function<void(std::string_view)>& write) { write(content); }, hook);
}

void writeRepoRelativeOutputFile(std::string_view nativePath, std::string_view content) {
  writeRepoRelativeOutputFileWithHook(nativePath, content, nullptr);
}

void writeRepoRelativeOutputFileFrom(std::string_view nativePath,
                                     const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  writeRepoRelativeOutputFileWithHook(nativePath, produce, nullptr);
}

}  // namespace corvane::app
