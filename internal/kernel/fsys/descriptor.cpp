// The owned descriptor and the same-file check.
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

}  // namespace corvane::fsys
