// File-system primitives shared by every package that reads or writes below a
// directory it holds open: an owned descriptor, the same-file identity check, a
// walk below a root that never follows a symbolic link, and a file created
// exclusively beside its target and published by one rename.
//
// The calls report failures as the system calls do (an invalid descriptor or a
// return value, with the errno), so that each caller keeps its own messages. A
// call that failed for the machine rather than for the file (errors::MachineErrno:
// an input/output error, no descriptor, memory or space left) is no verdict on
// the file: callers pass it on with PassMachineFailure before they give their own.
//
//   fsys::Fd dir = fsys::OpenDirectoryBeneath(root, "docs/views");
//   if (!dir.valid()) return errno;                       // ELOOP, ENOTDIR, EINVAL, EIO, ...
//   fsys::PendingFile temp;
//   if (int e = temp.Create(dir.get(), ".page.tmp", 0600)) return e;   // never replaces an entry
//   if (int e = temp.WriteAll(content)) return e;         // the destructor removes the temporary
//   if (int e = temp.Sync()) return e;
//   if (int e = temp.CloseFile()) return e;
//   if (int e = temp.Publish("page.html")) return e;      // readers see the old file or the new one
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/outofmemory/outofmemory.h"

namespace corvane::fsys {

// ---------------------------------------------------------------------------
// Failures of the machine

// Throws errors::Error::System(what, "", errnoValue) when
// errors::MachineErrno(errnoValue) ("open a.json: input/output error", carrying
// errors::ErrEnvironment) and returns otherwise; the caller then gives its own refusal of the file.
//
//   if (!dir.valid()) {
//     fsys::PassMachineFailure("open requirement context source", errno);
//     throw errors::Error("requirement context source must be a regular non-symlink file");
//   }
void PassMachineFailure(std::string_view what, int errnoValue);

// Returns the error of a call that failed with `errnoValue`:
// errors::Error::System(what, "", errnoValue) for a failure of the machine, else errors::Error(what), the
// caller's own refusal. Fail throws it.
errors::Error Failure(std::string_view what, int errnoValue);
[[noreturn]] void Fail(std::string_view what, int errnoValue);

// Fills `st` with the status of the open descriptor `fd` and returns true; or
// returns false when fstat failed for the input's reason, and throws
// errors::Error::System(what, "", errno) when it failed for the machine's. A
// check that a file changed compares the identities it read, so a failed read
// of one is never taken for a change.
//
//   if (!fsys::StatusOf(file.get(), after, "inspect source") || !fsys::SameFile(after, before))
//     throw errors::Error("source changed while reading");
bool StatusOf(int fd, struct stat& st, std::string_view what);
// As StatusOf, for the entry `name` of the open directory `directory`, inspected
// without following a link (fstatat with AT_SYMLINK_NOFOLLOW).
bool StatusAt(int directory, const char* name, struct stat& st, std::string_view what);

// ---------------------------------------------------------------------------
// Owned descriptor

// An open descriptor owned by its holder: move-only, closed on destruction. A
// close made by the destructor or Reset ignores its result and leaves errno as it
// was; a holder that must know whether the close succeeded calls Close.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  // Returns true while a descriptor is held.
  bool valid() const { return fd_ >= 0; }
  // Returns the descriptor, or -1 when none is held.
  int get() const { return fd_; }
  // Returns the descriptor and gives up its ownership.
  int Release() noexcept;
  // Closes the descriptor held, if any, ignoring the result; then holds `fd`.
  void Reset(int fd = -1) noexcept;
  // Closes the descriptor; returns 0 or close's errno (EBADF when none is held).
  // The descriptor is given up whatever close returns.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Identity

// Returns true when both records name the same file: device and inode agree.
bool SameFile(const struct stat& a, const struct stat& b);

// Returns true when both records name the same file with the same raw st_mode
// (type and permission bits), as a check that an entry was not replaced or
// changed between an inspection by name and the open.
bool SameFileAndMode(const struct stat& a, const struct stat& b);

// ---------------------------------------------------------------------------
// Confined walk

// Returns a new descriptor (O_RDONLY|O_DIRECTORY|O_CLOEXEC) of the open directory
// `directory` itself, or an invalid one with errno set.
Fd ReopenDirectory(int directory);

// Opens the entry `name` (one component, not "." or "..") of the open directory
// `directory` as a directory, without following a symbolic link: the entry is
// inspected first, opened with O_NOFOLLOW|O_DIRECTORY and checked to be the file
// inspected. Returns the descriptor, or an invalid one with errno set: ELOOP for a
// link, ENOTDIR for another non-directory and for an entry replaced meanwhile (it
// is no longer the directory inspected), EINVAL for a name that is not one
// component, or the errno of the failed call (an inspection or an open, or the
// status of the opened directory: an EIO there stays an EIO).
Fd OpenChildDirectory(int directory, std::string_view name);

// Returns a descriptor of `directory` below the open directory `root`, walked one
// component at a time with OpenChildDirectory ("" and "." give the root itself);
// or an invalid one with errno set as OpenChildDirectory does, and EINVAL for a
// path that is not lexically clean and relative (absolute, with "." or ".."
// components, empty components or a trailing slash), so no route leaves `root`.
Fd OpenDirectoryBeneath(int root, std::string_view directory);

// Directories below an open root, each opened once by the confined walk and then
// held, so that a process that works in the same few folders step after step
// does not open every component of their routes again for each step. Every walk
// still inspects each component in its parent without following a link and
// refuses as OpenChildDirectory does (ELOOP, ENOTDIR, the errno of a failed
// inspection); a held directory is used only while its entry is still that very
// file, and an entry that names another directory now is opened afresh. At most
// `limit` directories are held, those used longest ago giving way, so deep or
// many routes cost descriptors as the plain walk does, never more. Safe to use
// from several threads.
//
//   fsys::HeldDirectories held(rootFd);
//   fsys::HeldDirectories::Dir active = held.Open(".corvane/transactions/active");
//   if (!active.valid()) return errno;
//   ::fsync(active.get());
//   held.Forget(".corvane/transactions/active");   // once renamed or removed
class HeldDirectories {
 public:
  // A descriptor of a held directory, or of the root itself, with its path below
  // the root. It stays open while the handle lives, also once forgotten.
  class Dir {
   public:
    Dir() = default;
    // Returns true when the handle holds a descriptor.
    bool valid() const { return fd_ >= 0; }
    // Returns the descriptor, or -1 for an invalid handle.
    int get() const { return fd_; }
    // Returns the directory's path below the root ("" for the root).
    const std::string& path() const { return path_; }

   private:
    friend class HeldDirectories;
    std::shared_ptr<const Fd> owner_;
    int fd_ = -1;
    std::string path_;
  };

  // `root` stays the caller's and must stay open while directories are held.
  explicit HeldDirectories(int root, size_t limit = 64) : root_(root), limit_(limit) {}
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  // Returns `directory` walked from the root as OpenDirectoryBeneath walks it,
  // with its errors ("" and "." give the root's own descriptor, not a copy).
  Dir Open(std::string_view directory);
  // Returns the directory entry `name` (one component) of the held `parent`, or
  // an invalid handle with errno set as OpenChildDirectory does.
  Dir OpenChild(const Dir& parent, std::string_view name);
  // Forgets `directory` and every directory held below it. Call it once the
  // name was removed or renamed: a new directory under that name may reuse the
  // old one's inode number and must not be taken for it.
  void Forget(std::string_view directory);

 private:
  struct Entry {
    std::shared_ptr<const Fd> fd;
    struct stat identity {};
    uint64_t lastUse = 0;
  };
  int root_;
  size_t limit_;
  uint64_t uses_ = 0;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> held_;
};

// ---------------------------------------------------------------------------
// Exclusive writer

// The calls of PendingFile that change the file system. They return what the
// system calls return (-1 with errno on failure); tests derive from the class to
// record the calls or make one fail.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // Creates a file (flags always hold O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC).
  virtual int CreateAt(int dirfd, const char* name, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fchmod(int fd, mode_t mode);
  // Synchronises a file or a directory opened read-only.
  virtual int Fsync(int fd);
  // flags is 0 for a file and AT_REMOVEDIR for an empty directory.
  virtual int UnlinkAt(int dirfd, const char* name, int flags);
  virtual int RenameAt(int oldDir, const char* oldName, int newDir, const char* newName);

  // Returns the calls backed by the system.
  static FileCalls& System();
};

// A file created exclusively in an open directory and removed again when its
// holder lets it go, unless it was published or kept. Creation never replaces
// or follows an existing entry, so a name taken by anyone else is left alone.
// The directory descriptor must stay open while the file is pending. A pending
// file is registered with the out-of-memory owner, so that a process ended by
// a failed allocation removes it too.
class PendingFile {
 public:
  PendingFile() = default;
  explicit PendingFile(FileCalls& calls) : calls_(&calls) {}
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Closes the file and, while it is pending, removes its name (errors ignored).
  ~PendingFile();

  // Creates `name` in `directory` with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and
  // `access` (O_WRONLY or O_RDWR), mode `mode`; returns 0 or the errno (EEXIST when
  // the name exists, whatever it is). Fails with EBUSY while a file is held.
  int Create(int directory, std::string_view name, mode_t mode, int access = O_WRONLY);
  // Writes all of `content` at the file offset; returns 0 or the errno (EIO for a
  // write that made no progress).
  int WriteAll(std::string_view content);
  // Sets the permission bits through the descriptor; returns 0 or the errno.
  int Chmod(mode_t mode);
  // Synchronises the file's content; returns 0 or the errno.
  int Sync();
  // Closes the descriptor, the name staying pending; returns 0 or close's errno.
  int CloseFile();
  // Renames the file onto `target` in the same directory, replacing an entry of
  // that name; returns 0 (the file is then no longer pending) or the errno.
  int Publish(std::string_view target);
  // As Publish, but fails with EEXIST when `target` exists, and never replaces it;
  // without the no-replace rename a hard link and an unlink give the same result.
  int PublishNoReplace(std::string_view target);
  // Ends the pending state: the file stays under its own name.
  void Keep() {
    pending_ = false;
    removal_.Cancel();
  }
  // Closes the file and removes its name now; returns 0 or the errno of the removal.
  int Discard();

  // Returns the open descriptor, or -1 once closed.
  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }
  bool pending() const { return pending_; }

 private:
  FileCalls* calls_ = &FileCalls::System();
  int directory_ = -1;
  std::string name_;
  Fd file_;
  bool pending_ = false;
  outofmemory::Removal removal_;
};

// Publishes `content` as `target` in the open directory `directory`: creates the
// exclusive `temporary` beside it (mode 0600), writes it all, sets `mode`,
// synchronises and closes it, renames it onto `target` and synchronises the
// directory. Returns 0 or the errno of the failed step. A failure before the
// rename leaves `target` as it was and removes `temporary` (an entry that held the
// name before is left alone: EEXIST); a failed directory synchronisation after the
// rename leaves the new content published.
int WriteFileAtomically(int directory, std::string_view target, std::string_view temporary, std::string_view content,
                        mode_t mode, FileCalls& calls = FileCalls::System());

}  // namespace corvane::fsys
