// The owned descriptor, the same-file check and the failures of the machine.
#include <unistd.h>

#include <cerrno>

#include "internal/kernel/fsys/fsys.h"

namespace corvane::fsys {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int Fd::Release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) {
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int Fd::Close() noexcept {
  if (fd_ < 0) return EBADF;
  return ::close(Release()) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameFileAndMode(const struct stat& a, const struct stat& b) { return SameFile(a, b) && a.st_mode == b.st_mode; }

bool MachineFailure(int errnoValue) {
  return errnoValue == EMFILE || errnoValue == ENFILE || errnoValue == ENOMEM || errnoValue == ENOBUFS ||
         errnoValue == EIO;
}

errors::Error SystemError(std::string_view op, std::string_view path, int errnoValue) {
  errors::Error e = errors::Error::System(op, path, errnoValue);
  if (!MachineFailure(errnoValue)) return e;
  return errors::Error::Wrap("%w", e, &errors::ErrEnvironment);
}

void PassMachineFailure(std::string_view what, int errnoValue) {
  if (MachineFailure(errnoValue)) throw SystemError(what, "", errnoValue);
}

errors::Error Failure(std::string_view what, int errnoValue) {
  if (MachineFailure(errnoValue)) return SystemError(what, "", errnoValue);
  return errors::Error(std::string(what));
}

void Fail(std::string_view what, int errnoValue) { throw Failure(what, errnoValue); }

}  // namespace corvane::fsys
