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

}  // namespace

Fd ReopenDirectory(int directory) { return Fd(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

Fd OpenChildDirectory(int directory, std::string_view name) {
  if (!isComponent(name)) return failed(EINVAL);
  const std::string entry(name);
  struct stat before {};
  if (::fstatat(directory, entry.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return Fd();
  if (S_ISLNK(before.st_mode)) return failed(ELOOP);
  if (!S_ISDIR(before.st_mode)) return failed(ENOTDIR);
  Fd next(::openat(directory, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!next.valid()) return next;
  struct stat after {};
  if (::fstat(next.get(), &after) != 0 || !SameFile(after, before)) return failed(ESTALE);
  return next;
}

Fd OpenDirectoryBeneath(int root, std::string_view directory) {
  if (root < 0) return failed(EBADF);
  if (directory.empty() || directory == ".") return ReopenDirectory(root);
  // Every component is checked before the first is opened, so a path that is
  // not clean fails the same way wherever its fault lies.
  for (size_t start = 0;;) {
    size_t slash = directory.find('/', start);
    if (!isComponent(directory.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
      return failed(EINVAL);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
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

}  // namespace corvane::fsys
