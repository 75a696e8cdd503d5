// Running out of memory ends the process here, in one line; a terminating
// signal ends it as the signal would, and both first remove what the process
// registered to remove.
//
// A failed allocation says nothing about a command's input, and not every
// library linked in can be unwound from one (or it reports one by a null
// pointer), so it is never passed up as an error. Every allocator of the
// process ends it through End() when it cannot allocate: End() removes what was
// registered with a Removal (temporary files, the folders made for them),
// writes "out of memory" on a line of its own to standard error and exits with
// code 1, without unwinding and without allocating. The journaled writers
// survive a kill at any point, so nothing is lost that a kill would not lose.
// RemoveOnTerminatingSignals() makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE remove the same names before they end the process.
//
//   outofmemory::Install();  // first of all, before any allocation
//   outofmemory::RemoveOnTerminatingSignals();
//   outofmemory::Removal temp;
//   temp.Register(dirfd, ".page-1234", outofmemory::Removal::Kind::file);
//   ...                      // once renamed or removed:
//   temp.Cancel();
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string_view>

namespace corvane::outofmemory {

// Makes operator new (through the new-handler), ICU and OpenSSL end the process
// through End() when an allocation fails. Call it before anything allocates;
// calling it again changes nothing.
void Install() noexcept;

// Removes every registered name, newest first, writes the out-of-memory line
// and ends the process with exit code 1. Allocates nothing; a second thread
// that comes here while the first is ending waits for the end.
[[noreturn]] void End() noexcept;

// Installs a handler of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, each but
// those the process ignores (a signal ignored when the process started, or
// SIGPIPE where writes are to fail with EPIPE instead), that removes every
// registered name, newest first, and then ends the process by the same signal
// under its default action, so that the exit status names the signal. The
// handler allocates nothing and takes no lock a thread it interrupts can hold.
void RemoveOnTerminatingSignals() noexcept;

// Returns the line End() writes, with its line feed, from static storage.
std::string_view Line() noexcept;

// Writes Line() to `fd`, after a line feed when a library left its own log
// line open on the C library's standard error stream. Allocates nothing.
void WriteLine(int fd) noexcept;

// Puts the C library's standard error stream, where the libraries linked in
// write their own log lines, behind one that passes every byte on to
// descriptor 2 at once and notes whether the last one ended a line (a log line
// cut short for lack of memory has no line feed). Call it once, before anything
// is logged; when it cannot be set up, the stream stays as it was.
void WatchLibraryStandardError() noexcept;

// Returns true when the last byte written through the watched stream was not a
// line feed.
bool LibraryLineOpen() noexcept;

// Holds back the terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE) in this thread while it lives, and makes a terminating signal taken
// by any other thread, and End(), wait until it is gone, so that making a file
// or folder and registering its name with a Removal are not cut apart in any
// thread: a signal that comes between the two is handled once the name is
// registered, and its handler removes it. A thread that starts one once the
// process is ending waits there for the end. Nothing inside one may allocate
// or wait for another thread, since a handler in another thread waits for it.
// Scopes nest.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld() noexcept;
  ~TerminatingSignalsHeld();
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// One name that End() and a terminating signal remove: a file, or a folder
// (only while it is empty and is still the folder registered). Registering
// copies the name, which is where the allocation happens; the list it joins is
// walked without allocating. The directory descriptor must stay open while the
// name is registered.
class Removal {
 public:
  enum class Kind { file, directory };

  Removal() noexcept = default;
  Removal(Removal&& other) noexcept;
  Removal& operator=(Removal&& other) noexcept;
  Removal(const Removal&) = delete;
  Removal& operator=(const Removal&) = delete;
  ~Removal() { Cancel(); }

  // Registers `name` in the open directory `dirfd`; a folder is removed only
  // while it has the device and inode of `identityDevice` and `identityInode`.
  // Replaces an earlier registration of this object. Prepare and Arm in two
  // steps: Prepare copies the name (and may end the process there), Arm puts it
  // on the list without allocating, so that nothing can fail between making a
  // file and registering it.
  void Register(int dirfd, std::string_view name, Kind kind, dev_t identityDevice = 0, ino_t identityInode = 0);
  void Prepare(int dirfd, std::string_view name, Kind kind);
  void Arm(dev_t identityDevice = 0, ino_t identityInode = 0) noexcept;

  // Takes the name off the list: it was renamed, removed or is to stay.
  void Cancel() noexcept;

 private:
  friend struct listAccess;
  void link() noexcept;
  void unlink() noexcept;
  void removeNow() const noexcept;

  Removal* prev_ = nullptr;
  Removal* next_ = nullptr;
  std::unique_ptr<char[]> name_;
  int dirfd_ = -1;
  Kind kind_ = Kind::file;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool linked_ = false;
};

}  // namespace corvane::outofmemory
