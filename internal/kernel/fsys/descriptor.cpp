// The owned descriptor, the same-file check and the refusals that pass a failure
// of the machine on.
#include <unistd.h>

#include <cerrno>

#include "internal/kernel/fsys/fsys.h"

namespace corvane::fsys {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Release empties `other` before Reset closes the old descriptor, so the moved one has a single
  // owner throughout.
  if (this != &other) Reset(other.Release());
  return *this;
}

int Fd::Release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Reset(int fd) noexcept {
  // Resetting to the number already held must not close it: Reset(5) while holding 5 keeps 5 open.
  if (fd_ >= 0 && fd_ != fd) {
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int Fd::Close() noexcept {
  if (fd_ < 0) return EBADF;
  // Release runs before the result is known, so the destructor cannot close the same number again
  // after a failure, when it may already belong to another file.
  return ::close(Release()) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameFileAndMode(const struct stat& a, const struct stat& b) { return SameFile(a, b) && a.st_mode == b.st_mode; }

void PassMachineFailure(std::string_view what, int errnoValue) {
  if (errors::MachineErrno(errnoValue)) throw errors::Error::System(what, "", errnoValue);
}

errors::Error Failure(std::string_view what, int errnoValue) {
  if (errors::MachineErrno(errnoValue)) return errors::Error::System(what, "", errnoValue);
  // The errno is dropped here, so SystemErrno gives 0 for a refusal.
  return errors::Error(std::string(what));
}

void Fail(std::string_view what, int errnoValue) { throw Failure(what, errnoValue); }

bool StatusOf(int fd, struct stat& st, std::string_view what) {
  if (::fstat(fd, &st) == 0) return true;
  // EBADF counts as the machine's, so a descriptor of -1 throws instead of returning false.
  PassMachineFailure(what, errno);
  return false;
}

bool StatusAt(int directory, const char* name, struct stat& st, std::string_view what) {
  if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // A missing name (ENOENT) returns false; EIO throws.
  PassMachineFailure(what, errno);
  return false;
}

}  // namespace corvane::fsys
