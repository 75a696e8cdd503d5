#include "internal/kernel/outofmemory/outofmemory.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unicode/uclean.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace corvane::outofmemory {
namespace {

constexpr char kLine[] = "out of memory\n";

// The registered names, newest first. The lock is held only to link and
// unlink, never while allocating, so End() can always take it.
std::mutex listLock;
Removal* newest = nullptr;

// Whether the last byte written through the watched stream was not a line feed.
std::atomic<bool> lineOpen{false};

void writeAll(int fd, const char* bytes, size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void newHandler() { End(); }

// ICU's allocation functions. ICU hands a zero size to none of them (it
// answers those itself) and frees through icuFree.
void* U_CALLCONV icuAlloc(const void*, size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) End();
  return p;
}
void* U_CALLCONV icuRealloc(const void*, void* block, size_t size) {
  void* p = std::realloc(block, size);
  if (p == nullptr) End();
  return p;
}
void U_CALLCONV icuFree(const void*, void* block) { std::free(block); }

// OpenSSL's, which receive every call, zero sizes included: those answer as
// OpenSSL's own do (no block; a realloc to zero frees).
void* sslAlloc(size_t size, const char*, int) {
  if (size == 0) return nullptr;
  void* p = std::malloc(size);
  if (p == nullptr) End();
  return p;
}
void* sslRealloc(void* block, size_t size, const char*, int) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* p = std::realloc(block, size);
  if (p == nullptr) End();
  return p;
}
void sslFree(void* block, const char*, int) { std::free(block); }

// Passes every byte on to descriptor 2 at once, as the unbuffered stream it
// replaces did, so that library lines and diagnostics keep their order.
ssize_t writeThrough(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDERR_FILENO, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done > 0) lineOpen.store(bytes[done - 1] != '\n', std::memory_order_relaxed);
  return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

}  // namespace

void Install() noexcept {
  std::set_new_handler(newHandler);
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, icuAlloc, icuRealloc, icuFree, &status);
  // Refused only once the library has allocated, which nothing has yet.
  CRYPTO_set_mem_functions(sslAlloc, sslRealloc, sslFree);
}

void End() noexcept {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread is ending the process; its _Exit ends this one too.
    for (;;) ::pause();
  }
  Removal::removeAll();
  WriteLine(STDERR_FILENO);
  std::_Exit(1);
}

std::string_view Line() noexcept { return std::string_view(kLine, sizeof kLine - 1); }

void WriteLine(int fd) noexcept {
  if (LibraryLineOpen()) writeAll(fd, "\n", 1);
  writeAll(fd, kLine, sizeof kLine - 1);
}

void WatchLibraryStandardError() noexcept {
  cookie_io_functions_t functions{};
  functions.write = writeThrough;
  FILE* watched = ::fopencookie(nullptr, "w", functions);
  if (watched == nullptr) return;
  if (std::setvbuf(watched, nullptr, _IONBF, 0) != 0) {
    std::fclose(watched);
    return;
  }
  // The C library documents its standard streams as variables a program may
  // set; the libraries read it at every write. The stream replaced is the C
  // library's own and stays open, unused.
  stderr = watched;
}

bool LibraryLineOpen() noexcept { return lineOpen.load(std::memory_order_relaxed); }

Removal::Removal(Removal&& other) noexcept { *this = std::move(other); }

Removal& Removal::operator=(Removal&& other) noexcept {
  if (this == &other) return *this;
  Cancel();
  std::lock_guard lock(listLock);
  const bool wasLinked = other.linked_;
  if (wasLinked) other.unlink();
  name_ = std::move(other.name_);
  dirfd_ = other.dirfd_;
  kind_ = other.kind_;
  device_ = other.device_;
  inode_ = other.inode_;
  if (wasLinked) link();
  return *this;
}

void Removal::Register(int dirfd, std::string_view name, Kind kind, dev_t identityDevice, ino_t identityInode) {
  Prepare(dirfd, name, kind);
  Arm(identityDevice, identityInode);
}

void Removal::Prepare(int dirfd, std::string_view name, Kind kind) {
  Cancel();
  name_ = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(name_.get(), name.data(), name.size());
  name_[name.size()] = '\0';
  dirfd_ = dirfd;
  kind_ = kind;
}

void Removal::Arm(dev_t identityDevice, ino_t identityInode) noexcept {
  if (name_ == nullptr || linked_) return;
  std::lock_guard lock(listLock);
  device_ = identityDevice;
  inode_ = identityInode;
  link();
}

void Removal::Cancel() noexcept {
  if (linked_) {
    std::lock_guard lock(listLock);
    unlink();
  }
  name_.reset();
}

void Removal::link() noexcept {
  prev_ = nullptr;
  next_ = newest;
  if (newest != nullptr) newest->prev_ = this;
  newest = this;
  linked_ = true;
}

void Removal::unlink() noexcept {
  if (prev_ != nullptr) {
    prev_->next_ = next_;
  } else {
    newest = next_;
  }
  if (next_ != nullptr) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  linked_ = false;
}

void Removal::removeNow() const noexcept {
  if (kind_ == Kind::file) {
    ::unlinkat(dirfd_, name_.get(), 0);
    return;
  }
  struct stat now;
  if (::fstatat(dirfd_, name_.get(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) && now.st_dev == device_ &&
      now.st_ino == inode_) {
    ::unlinkat(dirfd_, name_.get(), AT_REMOVEDIR);
  }
}

void Removal::removeAll() noexcept {
  // Newest first: a file goes before the folders made for it.
  std::lock_guard lock(listLock);
  for (const Removal* r = newest; r != nullptr; r = r->next_) r->removeNow();
}

}  // namespace corvane::outofmemory
