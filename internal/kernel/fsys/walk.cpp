// The walk below an open root that never follows a symbolic link.
#include <cerrno>
#include <string>

#include "internal/kernel/fsys/fsys.h"

namespace corvane::fsys {
namespace {

// True for one path component that names an entry of its directory.
bool isComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Fd failed(int error) {
  errno = error;
  return Fd();
}

// Inspects the entry `name` of `directory` without following a link into
// `before`; returns 0 or the errno of OpenChildDirectory's refusal.
int inspectChild(int directory, const std::string& name, struct stat& before) {
  if (::fstatat(directory, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(before.st_mode)) return ELOOP;
  if (!S_ISDIR(before.st_mode)) return ENOTDIR;
  return 0;
}

// Opens the inspected entry and checks that it is still the file inspected.
Fd openInspected(int directory, const std::string& name, const struct stat& before) {
  Fd next(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!next.valid()) return next;
  struct stat after {};
  // A failed status is the call's own failure; only two identities that differ
  // say the entry was replaced.
  if (::fstat(next.get(), &after) != 0) return failed(errno);
  if (!SameFile(after, before)) return failed(ENOTDIR);
  return next;
}

// True when every component of `directory` is one (EINVAL otherwise).
bool cleanComponents(std::string_view directory) {
  for (size_t start = 0;;) {
    size_t slash = directory.find('/', start);
    if (!isComponent(directory.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

Fd ReopenDirectory(int directory) { return Fd(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

Fd OpenChildDirectory(int directory, std::string_view name) {
  if (!isComponent(name)) return failed(EINVAL);
  const std::string entry(name);
  struct stat before {};
  if (int e = inspectChild(directory, entry, before)) return failed(e);
  return openInspected(directory, entry, before);
}

Fd OpenDirectoryBeneath(int root, std::string_view directory) {
  if (root < 0) return failed(EBADF);
  if (directory.empty() || directory == ".") return ReopenDirectory(root);
  // Every component is checked before the first is opened, so a path that is
  // not clean fails the same way wherever its fault lies.
  if (!cleanComponents(directory)) return failed(EINVAL);
  // The first component is opened from `root` itself: a reopened copy of the
  // root would cost one more open per walk and check nothing more.
  Fd current;
  for (size_t start = 0;;) {
    size_t slash = directory.find('/', start);
    const size_t length = slash == std::string_view::npos ? slash : slash - start;
    current = OpenChildDirectory(current.valid() ? current.get() : root, directory.substr(start, length));
    if (!current.valid() || slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return current;
}

// ---------------------------------------------------------------------------
// Held directories

HeldDirectories::Dir HeldDirectories::Open(std::string_view directory) {
  Dir current;
  if (root_ < 0) {
    errno = EBADF;
    return current;
  }
  if (!directory.empty() && directory != "." && !cleanComponents(directory)) {
    errno = EINVAL;
    return current;
  }
  current.fd_ = root_;
  if (directory.empty() || directory == ".") return current;
  for (size_t start = 0;;) {
    size_t slash = directory.find('/', start);
    const size_t length = slash == std::string_view::npos ? slash : slash - start;
    current = OpenChild(current, directory.substr(start, length));
    if (!current.valid() || slash == std::string_view::npos) return current;
    start = slash + 1;
  }
}

HeldDirectories::Dir HeldDirectories::OpenChild(const Dir& parent, std::string_view name) {
  Dir child;
  if (!parent.valid() || !isComponent(name)) {
    errno = parent.valid() ? EINVAL : EBADF;
    return child;
  }
  const std::string entry(name);
  // The entry is inspected on every walk, held or not: only the open is spared.
  struct stat before {};
  if (int e = inspectChild(parent.get(), entry, before)) {
    errno = e;
    return child;
  }
  child.path_ = parent.path_.empty() ? entry : parent.path_ + "/" + entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(child.path_);
    if (it != held_.end() && SameFile(it->second.identity, before)) {
      it->second.lastUse = ++uses_;
      child.owner_ = it->second.fd;
      child.fd_ = child.owner_->get();
      return child;
    }
  }
  Fd opened = openInspected(parent.get(), entry, before);
  if (!opened.valid()) return Dir();
  auto owner = std::make_shared<const Fd>(std::move(opened));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.size() >= limit_ && held_.find(child.path_) == held_.end()) {
      // A handle still in use keeps its descriptor open; the holder only lets go.
      auto oldest = held_.begin();
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      if (oldest != held_.end()) held_.erase(oldest);
    }
    if (limit_ > 0) held_[child.path_] = Entry{owner, before, ++uses_};
  }
  child.owner_ = std::move(owner);
  child.fd_ = child.owner_->get();
  return child;
}

void HeldDirectories::Forget(std::string_view directory) {
  // The directories below `directory` sort between "<directory>/" and
  // "<directory>0", '0' being the byte after '/'.
  const std::string below = std::string(directory) + "/";
  const std::string after = std::string(directory) + "0";
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = held_.find(directory); it != held_.end()) held_.erase(it);
  held_.erase(held_.lower_bound(below), held_.lower_bound(after));
}

}  // namespace corvane::fsys
