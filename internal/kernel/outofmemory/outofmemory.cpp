#include "internal/kernel/outofmemory/outofmemory.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unicode/uclean.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane::outofmemory {
namespace {

constexpr char kLine[] = "out of memory\n";

// The signals whose default action ends the process and that a user, a shell
// or a job runner sends to end it.
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

sigset_t terminatingSignals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

// The registered names, newest first, and the flag held to link, unlink or
// walk them. A thread holds it only with the terminating signals blocked, so a
// handler that finds it held runs in another thread than the holder and waits
// the few instructions until the list is whole again; it never waits for its
// own thread. Nothing allocates while it is held, so End() can always take
// it. (A lock-free flag, where a mutex is not safe to take in a handler.)
std::atomic_flag listBusy = ATOMIC_FLAG_INIT;
Removal* newest = nullptr;

void takeList() noexcept {
  while (listBusy.test_and_set(std::memory_order_acquire)) ::sched_yield();
}

// Blocks the terminating signals in this thread while it lives.
class signalsBlocked {
 public:
  signalsBlocked() noexcept {
    const sigset_t set = terminatingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~signalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  signalsBlocked(const signalsBlocked&) = delete;
  signalsBlocked& operator=(const signalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Holds the list, with the terminating signals blocked in this thread.
class listHold {
 public:
  listHold() noexcept { takeList(); }
  ~listHold() { listBusy.clear(std::memory_order_release); }
  listHold(const listHold&) = delete;
  listHold& operator=(const listHold&) = delete;

 private:
  signalsBlocked blocked_;  // made before the list is taken, ended after it is let go
};

// The threads inside a TerminatingSignalsHeld (between making a name and
// registering it), and whether the process is ending. A signal blocked in one
// thread is taken by another, whose handler would walk the list while the
// first has made a name it has not yet linked; so the handler, and End(), first
// set `stopping` and then wait until no other thread is inside. A thread that
// comes in raises the count before it reads `stopping`, and the ending thread
// sets `stopping` before it reads the count (both sequentially consistent), so
// one of the two sees the other: either the ending thread waits for it, or it
// leaves again and waits for the end.
std::atomic<int> registering{0};
std::atomic<bool> stopping{false};

// How deep this thread is inside TerminatingSignalsHeld scopes; only the
// outermost counts in `registering`. (A plain integer: a thread_local with a
// destructor would make the C library allocate.)
thread_local int heldDepth = 0;

// Waits until no thread but this one is inside a TerminatingSignalsHeld; no
// other thread comes in after this.
void stopRegistrations() noexcept {
  stopping.store(true, std::memory_order_seq_cst);
  const int own = heldDepth > 0 ? 1 : 0;
  while (registering.load(std::memory_order_seq_cst) != own) ::sched_yield();
}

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

// What reads the list from End() and the signal handler.
struct listAccess {
  // Removes every registered name, newest first (a file goes before the
  // folders made for it). The caller holds the list and never gives it back:
  // no name is linked or unlinked once the process is ending.
  static void removeAll() noexcept {
    for (const Removal* r = newest; r != nullptr; r = r->next_) r->removeNow();
  }
};

namespace {

void onTerminatingSignal(int signal) {
  const int saved = errno;
  // The other terminating signals are blocked while this runs (sa_mask), so
  // none of them comes back here in this thread while it holds the list. This
  // thread is inside no TerminatingSignalsHeld (the signal would be blocked),
  // so the threads it waits for are others, each a few calls from the end of
  // its scope.
  stopRegistrations();
  takeList();
  listAccess::removeAll();
  // Ended by the same signal, so that the exit status names it.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached: the default action of each of these signals ends the process.
  errno = saved;
}

}  // namespace

void End() noexcept {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread is ending the process; its _Exit ends this one too. It
    // waits for no scope of this thread.
    if (heldDepth > 0) registering.fetch_sub(1, std::memory_order_seq_cst);
    for (;;) ::pause();
  }
  // The list is held until the exit: a terminating signal that comes now, in
  // another thread, waits for it, and none runs in this one.
  const sigset_t set = terminatingSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  stopRegistrations();
  takeList();
  listAccess::removeAll();
  WriteLine(STDERR_FILENO);
  std::_Exit(1);
}

void RemoveOnTerminatingSignals() noexcept {
  struct sigaction handler {};
  handler.sa_handler = onTerminatingSignal;
  handler.sa_mask = terminatingSignals();
  for (int signal : kTerminatingSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &handler, nullptr);
  }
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
  listHold hold;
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

TerminatingSignalsHeld::TerminatingSignalsHeld() noexcept {
  const sigset_t set = terminatingSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  if (heldDepth++ > 0) return;
  registering.fetch_add(1, std::memory_order_seq_cst);
  if (stopping.load(std::memory_order_seq_cst)) {
    // The process is ending and its list is being walked: a name made now
    // could not be removed, so nothing is made.
    registering.fetch_sub(1, std::memory_order_seq_cst);
    for (;;) ::pause();
  }
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  // Left before the signals come back, so that a handler that runs in this
  // thread as they do waits for no scope of its own.
  if (--heldDepth == 0) registering.fetch_sub(1, std::memory_order_seq_cst);
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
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
  listHold hold;
  device_ = identityDevice;
  inode_ = identityInode;
  link();
}

void Removal::Cancel() noexcept {
  if (linked_) {
    listHold hold;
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

}  // namespace corvane::outofmemory
