// The exclusive file written beside its target and published by one rename.
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/kernel/fsys/fsys.h"

namespace corvane::fsys {

int FileCalls::CreateAt(int dirfd, const char* name, int flags, mode_t mode) {
  return ::openat(dirfd, name, flags, mode);
}
ssize_t FileCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::Fsync(int fd) { return ::fsync(fd); }
int FileCalls::UnlinkAt(int dirfd, const char* name, int flags) { return ::unlinkat(dirfd, name, flags); }
int FileCalls::RenameAt(int oldDir, const char* oldName, int newDir, const char* newName) {
  return ::renameat(oldDir, oldName, newDir, newName);
}

FileCalls& FileCalls::System() {
  static FileCalls real;  // stateless
  return real;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : calls_(other.calls_),
      directory_(other.directory_),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      pending_(std::exchange(other.pending_, false)),
      removal_(std::move(other.removal_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    calls_ = other.calls_;
    directory_ = other.directory_;
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
    pending_ = std::exchange(other.pending_, false);
    removal_ = std::move(other.removal_);
  }
  return *this;
}

PendingFile::~PendingFile() {
  int saved = errno;
  Discard();
  errno = saved;
}

int PendingFile::Create(int directory, std::string_view name, mode_t mode, int access) {
  if (file_.valid() || pending_) return EBUSY;
  std::string entry(name);
  // The name is copied for the out-of-memory owner before the file exists and
  // armed right after, so that no allocation comes between the two, and a
  // terminating signal, in this thread or any other, waits until it is armed.
  removal_.Prepare(directory, entry, outofmemory::Removal::Kind::file);
  int fd = -1;
  int e = 0;
  {
    const outofmemory::TerminatingSignalsHeld held;
    fd = calls_->CreateAt(directory, entry.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      removal_.Arm();
    } else {
      e = errno;
    }
  }
  if (fd < 0) {
    removal_.Cancel();  // frees the copied name, which is not done while signals wait
    return e;
  }
  directory_ = directory;
  name_ = std::move(entry);
  file_.Reset(fd);
  pending_ = true;
  return 0;
}

int PendingFile::WriteAll(std::string_view content) {
  if (!file_.valid()) return EBADF;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = calls_->Write(file_.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int PendingFile::Chmod(mode_t mode) {
  if (!file_.valid()) return EBADF;
  return calls_->Fchmod(file_.get(), mode) == 0 ? 0 : errno;
}

int PendingFile::Sync() {
  if (!file_.valid()) return EBADF;
  return calls_->Fsync(file_.get()) == 0 ? 0 : errno;
}

int PendingFile::CloseFile() { return file_.Close(); }

int PendingFile::Publish(std::string_view target) {
  if (!pending_) return ENOENT;
  const std::string to(target);
  if (calls_->RenameAt(directory_, name_.c_str(), directory_, to.c_str()) != 0) return errno;
  pending_ = false;
  removal_.Cancel();
  return 0;
}

int PendingFile::PublishNoReplace(std::string_view target) {
  if (!pending_) return ENOENT;
  const std::string to(target);
  if (::renameat2(directory_, name_.c_str(), directory_, to.c_str(), RENAME_NOREPLACE) == 0) {
    pending_ = false;
    removal_.Cancel();
    return 0;
  }
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  if (::linkat(directory_, name_.c_str(), directory_, to.c_str(), 0) != 0) return errno;
  // The content is published under the target; the temporary name goes, and
  // only then leaves the list.
  pending_ = false;
  calls_->UnlinkAt(directory_, name_.c_str(), 0);
  removal_.Cancel();
  return 0;
}

int PendingFile::Discard() {
  file_.Reset();
  if (!pending_) return 0;
  pending_ = false;
  // Removed before its name leaves the list, so that a terminating signal at
  // any point in between finds it listed or gone.
  const int e = calls_->UnlinkAt(directory_, name_.c_str(), 0) == 0 ? 0 : errno;
  removal_.Cancel();
  return e;
}

int WriteFileAtomically(int directory, std::string_view target, std::string_view temporary, std::string_view content,
                        mode_t mode, FileCalls& calls) {
  PendingFile file(calls);
  if (int e = file.Create(directory, temporary, 0600)) return e;
  if (int e = file.WriteAll(content)) return e;
  if (int e = file.Chmod(mode)) return e;
  if (int e = file.Sync()) return e;
  if (int e = file.CloseFile()) return e;
  if (int e = file.Publish(target)) return e;
  return calls.Fsync(directory) == 0 ? 0 : errno;
}

}  // namespace corvane::fsys
