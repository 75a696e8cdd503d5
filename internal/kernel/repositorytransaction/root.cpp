// The repository root handle, confined calls below it, private control files and
// the transaction lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/repositorytransaction/internal.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::repositorytransaction {

// ---------------------------------------------------------------------------
// The real file system

int FileSystem::MkdirAt(int dirfd, const char* name, mode_t mode) { return ::mkdirat(dirfd, name, mode); }
int FileSystem::Flock(int fd, int operation) { return ::flock(fd, operation); }

// Roots opened without a FileSystem of their own take the address of this one instance, and locks
// copy that pointer. A function-local static is built on first use and stays valid for the rest of
// the process.
FileSystem& FileSystem::System() {
  static FileSystem real;  // stateless
  return real;
}

// ---------------------------------------------------------------------------
// Shared error helpers

errors::Error readCleanupError(std::string_view label, const errors::Error& cause) {
  // The cause is wrapped, not flattened into text, and the result is tied to ErrReadCleanup, so a
  // caller can recognise a cleanup failure and still reach what caused it.
  return errors::Error::Wrap(std::string(ErrReadCleanup.name) + ": " + std::string(label) + ": %w", cause,
                             &ErrReadCleanup);
}

errors::Error readCleanupError(std::string_view label, int errnoValue, std::string_view call) {
  return readCleanupError(label, errors::Error::System(call, "", errnoValue));
}

// ---------------------------------------------------------------------------
// Paths below the root

std::string parentOf(std::string_view path) {
  // "a/b/c" gives "a/b", while "c" gives an empty string, which the calls below take to mean the
  // root itself.
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joinPath(std::string_view directory, std::string_view name) {
  // Both spellings of the root add no prefix, so the result stays in the form that cleanRoute
  // accepts, "name" and not "./name".
  if (directory.empty() || directory == ".") return std::string(name);
  return std::string(directory) + "/" + std::string(name);
}

// A path's parent directory, held (or the root's own descriptor), and the
// path's last component. A batch entry holds one, so it has the entry's linkage.
struct ParentDir {
  fsys::HeldDirectories::Dir dir;
  std::string name;
  int get() const { return dir.get(); }
};

namespace {

// Accepts just those relative paths that CleanPath leaves unchanged and that stay below the root.
// An empty path, ".", an absolute path, ".." and anything starting with "../" are refused. A name
// such as "..x" passes, because the test looks for the slash after the dots.
bool cleanRoute(std::string_view path) {
  return !(path.empty() || path == "." || path.front() == '/' || pathidentity::CleanPath(path) != path ||
           path == ".." || path.starts_with("../"));
}

// Splits a path into a held parent and a bare last name, so the system call that follows works on
// one component relative to a descriptor. Returns 0 or a negative errno, and the parent must
// outlive that call.
int openParent(const Root& root, std::string_view path, ParentDir& parent) {
  if (!cleanRoute(path)) return -EINVAL;
  parent.dir = heldDirectory(root, parentOf(path));
  // errno is read straight after the failed lookup, before another call can overwrite it.
  // heldDirectory sets it itself when the root is closed.
  if (!parent.dir.valid()) return -errno;
  parent.name = lastComponent(path);
  return 0;
}

}  // namespace

fsys::HeldDirectories::Dir heldDirectory(const Root& root, std::string_view directory) {
  if (root.fd < 0 || !root.held) {
    // Callers read errno when the result is not valid, so a root that is closed or was never
    // opened has to leave a real error code here.
    errno = EBADF;
    return {};
  }
  return root.held->Open(directory);
}

namespace {

// The exact-spelling lookup in an open directory below the root: through the
// root's listings when it has them, else in a listing read now.
bool exactEntryIn(const Root& root, int directoryFd, std::string_view component) {
  // Without cached listings the directory is read on each lookup. The same fallback serves when
  // the directory cannot be inspected, since the cached lookup needs its status.
  if (root.listings == nullptr) return rootpath::ExactEntryIn(directoryFd, component);
  struct stat directory {};
  if (::fstat(directoryFd, &directory) != 0) return rootpath::ExactEntryIn(directoryFd, component);
  return root.listings->ExactEntryIn(directoryFd, directory, component);
}

}  // namespace

// A missing entry gives false, but a parent directory that cannot be opened throws. Callers
// therefore have to check or create the parent first, as ensureDirectory does by going from the
// top down.
bool exactEntryExists(const Root& root, std::string_view directory, std::string_view component) {
  if (root.fd < 0) errors::Fail("exact root path lookup requires a root");
  fsys::HeldDirectories::Dir dir = heldDirectory(root, directory);
  if (!dir.valid()) fsys::Fail("open exact root path parent directory", errno);
  return exactEntryIn(root, dir.get(), component);
}

namespace {

int lstatRoute(const Root& root, std::string_view path, struct stat& st) {
  // The root has no parent to look it up in, and openParent would refuse these two spellings, so
  // the root is inspected through its own descriptor.
  if (path.empty() || path == ".") return ::fstat(root.fd, &st) == 0 ? 0 : -errno;
  ParentDir parent;
  if (int rc = openParent(root, path, parent); rc < 0) return rc;
  return ::fstatat(parent.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

}  // namespace

// Failures fall into two groups: those that MachineErrno picks out are thrown, and the others, for
// example a missing entry, come back as a negative errno for the caller to judge.
int lstatBeneath(const Root& root, std::string_view path, struct stat& st) {
  const int rc = lstatRoute(root, path, st);
  if (rc < 0 && errors::MachineErrno(-rc)) throw errors::Error::System("lstat", path, -rc);
  return rc;
}

int openBeneath(const Root& root, std::string_view path, int flags) {
  ParentDir parent;
  if (int rc = openParent(root, path, parent); rc < 0) return rc;
  // No mode is passed to openat, so the flags must not include O_CREAT. O_NOFOLLOW makes a symlink
  // in the last component fail instead of leading elsewhere. The parent may be dropped afterwards,
  // because the new descriptor stands on its own.
  int fd = ::openat(parent.get(), parent.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

int openDirectory(const Root& root, std::string_view path) {
  fsys::Fd fd = fsys::OpenDirectoryBeneath(root.fd, path);
  // Release hands the descriptor to the caller, who must close it. This differs from
  // heldDirectory, whose result manages its own lifetime.
  return fd.valid() ? fd.Release() : -errno;
}

int mkdirBeneath(const Root& root, std::string_view path, mode_t mode) {
  ParentDir parent;
  if (int rc = openParent(root, path, parent); rc < 0) return rc;
  // The process umask still narrows this mode, so a caller that needs exact permission bits has to
  // set them afterwards, as ensureDirectory does.
  return root.fs->MkdirAt(parent.get(), parent.name.c_str(), mode) == 0 ? 0 : -errno;
}

int removeBeneath(const Root& root, std::string_view path, bool directory) {
  ParentDir parent;
  if (int rc = openParent(root, path, parent); rc < 0) return rc;
  if (root.fs->UnlinkAt(parent.get(), parent.name.c_str(), directory ? AT_REMOVEDIR : 0) != 0) return -errno;
  // A held descriptor would go on pointing at the removed directory. Forgetting the path keeps a
  // later directory of the same name from being confused with it. Plain files are not held, so
  // they need no such step.
  if (directory) root.held->Forget(path);
  return 0;
}

int renameBeneath(const Root& root, std::string_view from, std::string_view to) {
  ParentDir a, b;
  if (int rc = openParent(root, from, a); rc < 0) return rc;
  // Renaming "a/x" to "a/y" takes this branch and shares the handle on "a". A target that is not
  // clean falls through to openParent, which turns it into -EINVAL.
  if (cleanRoute(to) && parentOf(to) == parentOf(from)) {
    // A rename within one folder walks to it once.
    b.dir = a.dir;
    b.name = lastComponent(to);
  } else if (int rc = openParent(root, to, b); rc < 0) {
    return rc;
  }
  if (root.fs->RenameAt(a.get(), a.name.c_str(), b.get(), b.name.c_str()) != 0) return -errno;
  // A renamed directory is reached under its new name afresh.
  root.held->Forget(from);
  // The target name may have been held too, for a directory that the rename has just replaced, so
  // both names are dropped. A failed rename returns earlier and leaves the held directories as
  // they were.
  root.held->Forget(to);
  return 0;
}

// ---------------------------------------------------------------------------
// Root

Root::~Root() { Close(); }

// Returns 0 or the errno of the close. The field is cleared before closing, so a second call, or
// the destructor after an explicit Close, does nothing even if the first close failed. The held
// directories go first, while the root descriptor they were built on is still open.
int Root::Close() {
  held.reset();
  if (fd < 0) return 0;
  int f = fd;
  fd = -1;
  return ::close(f) == 0 ? 0 : errno;
}

// Device and inode number together name a file on this machine, for example "2049:131". The pair
// is meaningful only while the file exists, since a file system may reuse the inode number later.
std::string platformFileIdentity(const struct stat& st) {
  return std::to_string(static_cast<uint64_t>(st.st_dev)) + ":" + std::to_string(static_cast<uint64_t>(st.st_ino));
}

// The effective user is compared, because that is the identity under which files made by this
// process are created.
bool platformOwnedByCurrentUser(const struct stat& st) { return st.st_uid == ::geteuid(); }

namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed. Text
// made of nothing but white space gives an empty string.
std::string trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || (s[b] >= '\t' && s[b] <= '\r'))) ++b;
  while (e > b && (s[e - 1] == ' ' || (s[e - 1] >= '\t' && s[e - 1] <= '\r'))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::unique_ptr<Root> openRepository(std::string_view path, FileSystem* fs) {
  // Trimming serves this test alone. The path is used as given afterwards, so leading or trailing
  // spaces in a real directory name are kept.
  if (trimSpace(path).empty()) errors::Fail("repository root must be explicit");
  std::string absolute(path);
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) throw errors::Error::System("resolve repository root: getcwd", "", errno);
    absolute = std::string(cwd) + "/" + absolute;
  }
  absolute = pathidentity::CleanPath(absolute);
  // The path is inspected before it is opened, and the opened descriptor is compared with this
  // result further down. A directory swapped in between the two steps is thereby noticed.
  struct stat seen {};
  if (::lstat(absolute.c_str(), &seen) != 0) fsys::Fail("inspect repository root", errno);
  if (S_ISLNK(seen.st_mode) || !S_ISDIR(seen.st_mode)) errors::Fail("repository root must be a non-symlink directory");
  int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fsys::Fail("open repository root", errno);
  auto root = std::make_unique<Root>();
  // From here on the Root owns the descriptor, so the exceptions below close it through the
  // destructor.
  root->fd = fd;
  root->held.emplace(fd);
  // The pointer is borrowed: a file system passed in must outlive the root and also the locks
  // taken through it.
  root->fs = fs != nullptr ? fs : &FileSystem::System();
  root->absolute = absolute;
  if (!fsys::StatusOf(fd, root->identity, "inspect repository root") || !fsys::SameFile(root->identity, seen)) {
    errors::Fail("repository root changed during admission");
  }
  // The digest covers path and file identity, as in "/srv/repo", a zero byte, then "2049:131". The
  // zero byte keeps the two parts apart. Moving the directory or putting another one at the same
  // path changes the material, and with it the ID.
  std::string material = absolute;
  material.push_back('\0');
  material += platformFileIdentity(root->identity);
  root->rootID = bytesDigest(material);
  return root;
}

// ---------------------------------------------------------------------------
// Routes and private directories

bool exactRouteExists(const Root& root, std::string_view path) {
  struct stat st {};
  int rc = 0;
  return exactRouteStat(root, path, st, rc);
}

// Returns false when a component has no entry with that exact spelling, and rc then stays as the
// caller set it. On true, rc is 0 with st filled in, or a negative errno if the entry could not be
// inspected. For "a/b", "a" is looked up in the root and opened, then "b" is looked up and
// inspected inside it.
bool exactRouteStat(const Root& root, std::string_view path, struct stat& st, int& rc) {
  // The walk goes down the route one held directory at a time, so every
  // component is looked up in the very directory that was verified for the
  // previous one. The last entry is inspected in that directory too, which
  // spares the caller a second walk.
  fsys::HeldDirectories::Dir current = heldDirectory(root, "");
  if (!current.valid()) fsys::Fail("open exact root path parent directory", errno);
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string component(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (!exactEntryIn(root, current.get(), component)) return false;
    if (slash == std::string_view::npos) {
      // The last entry is not followed if it is a symlink, so st describes the link and callers
      // must test for that themselves.
      rc = ::fstatat(current.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
      if (rc < 0 && errors::MachineErrno(-rc)) throw errors::Error::System("lstat", path, -rc);
      return true;
    }
    // The child is opened from the directory just checked, not from the root by path. Assigning it
    // replaces the previous handle, so the walk keeps one handle of its own at a time.
    current = root.held->OpenChild(current, component);
    if (!current.valid()) {
      // Machine failures are reported as such first. What remains is taken to mean that the
      // component is not a real directory.
      fsys::PassMachineFailure("open repository transaction path", errno);
      errors::Fail("repository transaction path traverses a symlink or non-directory");
    }
    start = slash + 1;
  }
}

// False means absent and nothing else: an entry that cannot be inspected, or that is a symlink,
// throws, so callers cannot mistake it for free space.
bool pathExists(const Root& root, std::string_view path) {
  struct stat st {};
  int rc = 0;
  if (!exactRouteStat(root, path, st, rc)) return false;
  if (rc != 0) fsys::Fail("inspect repository transaction state", -rc);
  if (S_ISLNK(st.st_mode)) errors::Fail("repository transaction state must not be a symlink");
  return true;
}

void syncDirectory(const Root& root, std::string_view directory) {
  fsys::HeldDirectories::Dir dir = heldDirectory(root, directory);
  if (!dir.valid()) fsys::Fail("open repository directory for sync", errno);
  // The callers that judge a failed synchronisation by the transaction's own
  // classes (an unknown durability) catch it; the error keeps its errno and kind.
  if (root.fs->Fsync(dir.get()) != 0) throw errors::Error::System("sync repository directory", "", errno);
}

// Each call writes to the slot of its own index, so the threads need no lock and the results line
// up with the input. The callback returns 0 or an errno, and the caller decides which failure to
// report.
std::vector<int> syncConcurrently(size_t count, const std::function<int(size_t)>& sync) {
  // These threads, and those of FileBatch::AddSynced, are what lets an apply's
  // flushes overlap: measured as whole processes, an apply of 32 files (2.6 MB,
  // or 7.9 MB near the cap) takes about 1.0 s (1.2 s) with them and about 1.6 s
  // (1.9 s) with one thread, so without them it takes about 1.6 times as long.
  std::vector<int> results(count, 0);
  concurrent::ForEach(count, 8, [&](size_t i) {
    try {
      results[i] = sync(i);
    } catch (...) {
      results[i] = EIO;  // a throwing sync must not end the process from a worker thread
    }
  });
  return results;
}

std::vector<HashedContent> HashContents(std::vector<std::string> contents) {
  // A thread pays for itself from about a quarter of a mebibyte of bytes on.
  size_t total = 0;
  for (const std::string& c : contents) total += c.size();
  // Shifting by 18 counts whole units of 256 KiB. A total of 700 KiB gives 2 threads, 100 KiB
  // gives 0 and is raised to 1, and 2 MiB or more gives the upper limit of 8.
  const size_t threads = std::clamp<size_t>(total >> 18, 1, 8);
  std::vector<HashedContent> hashed(contents.size());
  // Only an allocation can fail, and that ends the process at the allocator.
  concurrent::ForEach(contents.size(), threads, [&](size_t i) { hashed[i] = HashedContent(std::move(contents[i])); });
  return hashed;
}

void FolderSyncs::Note(std::string folder) {
  // A folder is stored once however many files were renamed into it, so a flush syncs it once. The
  // linear search keeps the order of first mention.
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
}

void FolderSyncs::Flush(const Root& root) {
  // The list is emptied before any work, so a flush that throws does not leave its folders for a
  // second call. A caller that sees the exception must treat the durability of those names as
  // unknown.
  const std::vector<std::string> folders = std::exchange(folders_, {});
  std::vector<fsys::HeldDirectories::Dir> open;
  // All folders are opened before the first sync starts, so the worker threads only read the
  // vector and an unopenable folder is reported before anything is flushed.
  for (const std::string& folder : folders) {
    open.push_back(heldDirectory(root, folder));
    if (!open.back().valid()) fsys::Fail("open repository directory for sync", errno);
  }
  const std::vector<int> synced =
      syncConcurrently(open.size(), [&](size_t i) { return root.fs->Fsync(open[i].get()) == 0 ? 0 : errno; });
  for (int rc : synced) {
    if (rc != 0) throw errors::Error::System("sync repository directory", "", rc);
  }
}

// Unlike Flush, this goes through the folders one by one and carries on after a failure, so one
// bad folder does not stop the others from being synced.
void FolderSyncs::FlushQuietly(const Root& root) noexcept {
  for (const std::string& folder : folders_) {
    try {
      syncDirectory(root, folder);
    } catch (...) {
    }
  }
  folders_.clear();
}

// Checks the entry first and then the opened directory, because the name could come to mean
// something else in between. The permission bits must equal the mode exactly: with 0700 expected,
// 0750 is refused, and so is 0500.
void validatePrivateDirectory(const Root& root, std::string_view path, mode_t mode) {
  struct stat st {};
  int rc = 0;
  if (!exactRouteStat(root, path, st, rc)) errors::Fail("repository transaction directory route is invalid");
  // The mask 0777 hides the set-user, set-group and sticky bits, so they get a test of their own.
  if (rc != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != mode ||
      (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0) {
    errors::Fail("repository transaction directory is unsafe");
  }
  if (!platformOwnedByCurrentUser(st)) errors::Fail("repository transaction directory is not privately owned");
  fsys::HeldDirectories::Dir dir = heldDirectory(root, path);
  if (!dir.valid()) fsys::Fail("open repository transaction directory", errno);
  struct stat opened {};
  if (!fsys::StatusOf(dir.get(), opened, "inspect repository transaction directory") || !fsys::SameFile(opened, st)) {
    errors::Fail("repository transaction directory changed during admission");
  }
  // Owner and mode can change without the file identity changing, so they are tested again on the
  // descriptor itself.
  if (!platformOwnedByCurrentUser(opened) || (opened.st_mode & 0777) != mode) {
    errors::Fail("repository transaction directory ownership changed during admission");
  }
}

void ensureDirectory(const Root& root, std::string_view path, mode_t mode) {
  // Works from the outermost directory inwards, since each level needs its parent. A directory
  // that already exists is validated but never altered, so one with a different mode makes the
  // call fail.
  for (const pathidentity::Prefix& prefix : pathidentity::Prefixes(path)) {
    if (!exactEntryExists(root, parentOf(prefix.Path), lastComponent(prefix.Path))) {
      if (int rc = mkdirBeneath(root, prefix.Path, mode); rc != 0)
        fsys::Fail("create repository transaction directory", -rc);
      // The mode is set on a descriptor of the new directory, never through its path.
      fsys::HeldDirectories::Dir dir = heldDirectory(root, prefix.Path);
      if (!dir.valid()) fsys::Fail("set repository transaction directory mode", errno);
      // mkdir applies the umask, so the exact mode that the validation below demands has to be set
      // explicitly.
      if (root.fs->Fchmod(dir.get(), mode) != 0) fsys::Fail("set repository transaction directory mode", errno);
      // The new name lives in the parent directory, so the parent is what must be synced, and this
      // happens before the next level is created inside it.
      syncDirectory(root, parentOf(prefix.Path));
    }
    validatePrivateDirectory(root, prefix.Path, mode);
  }
}

// Creates nothing. An absent directory gives false, while one that exists with the wrong type,
// mode or owner throws. The outer directory is validated before the inner one is looked up.
bool controlNamespaceExists(const Root& root) {
  if (!pathExists(root, kControlDirectory)) return false;
  validatePrivateDirectory(root, kControlDirectory, 0700);
  if (!pathExists(root, kTransactionsDirectory)) return false;
  validatePrivateDirectory(root, kTransactionsDirectory, 0700);
  return true;
}

// ---------------------------------------------------------------------------
// Private files

bool readBounded(int fd, int64_t expected, int64_t maximum, std::string& out) {
  // One byte more than the maximum is allowed in, so the caller can tell an oversized file from
  // one that just fits. With a maximum of 10, a file of 12 bytes comes back as 11 bytes, which
  // readOwnedFile then rejects.
  const size_t limit = static_cast<size_t>(maximum) + 1;
  // The spare byte lets the end of the file show up without growing the buffer: for 10 expected
  // bytes the buffer holds 11, the first read can fill 10, and the next one returns 0. A wrong
  // expectation is harmless, as the buffer doubles up to the limit.
  out.assign(std::min(limit, static_cast<size_t>(std::max<int64_t>(expected, 0)) + 1), '\0');
  size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (out.size() == limit) break;
      out.resize(std::min(limit, out.size() * 2));
    }
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // A signal interrupted the read before any data arrived, so the same read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

struct FileBatch::Entry {
  ParentDir parent;  // open while the file is pending
  // Declared after the parent, so it is destroyed first. A file that was not kept can then still
  // be removed through the open parent directory.
  fsys::PendingFile file;
};

FileBatch::FileBatch(const Root& root) : root_(root) {}
// Defined here because destroying the entries needs the full definition of Entry. Files that were
// never kept are removed at this point.
FileBatch::~FileBatch() = default;

void FileBatch::Add(std::string_view path, std::string_view content, mode_t mode) {
  auto entry = std::make_unique<Entry>();
  entry->file = fsys::PendingFile(*root_.fs);
  // Until the batch is synced every failure removes the file again.
  if (int rc = openParent(root_, path, entry->parent); rc < 0) fsys::Fail("create repository transaction file", -rc);
  // The file starts out as 0600 and receives its final mode after the content is written, so a
  // wider mode never applies to a half-written file.
  if (int e = entry->file.Create(entry->parent.get(), entry->parent.name, 0600); e != 0)
    fsys::Fail("create repository transaction file", e);
  if (int e = entry->file.WriteAll(content); e != 0) fsys::Fail("write repository transaction file", e);
  if (int e = entry->file.Chmod(mode); e != 0) fsys::Fail("set repository transaction file mode", e);
  entries_.push_back(std::move(entry));
}

// Writes and syncs the files on several threads, then leaves them pending until Sync closes and
// keeps them. The synced_ flag speaks for the whole batch, so Add must not come between this call
// and Sync: its file would be kept without having been synced.
void FileBatch::AddSynced(const std::vector<PendingWrite>& files) {
  // The step that failed for each file (none when it is written and synced),
  // with the errno it failed with.
  enum step : char { none, create, write, chmod, sync };
  struct Failed {
    step at = none;
    int error = 0;
  };
  std::vector<std::unique_ptr<Entry>> added(files.size());
  std::vector<Failed> failed(files.size());
  concurrent::ForEach(files.size(), 8, [&](size_t i) {
    try {
      auto entry = std::make_unique<Entry>();
      entry->file = fsys::PendingFile(*root_.fs);
      const PendingWrite& f = files[i];
      int e = openParent(root_, f.path, entry->parent);
      if (e < 0) {
        failed[i] = {create, -e};
      } else if ((e = entry->file.Create(entry->parent.get(), entry->parent.name, 0600)) != 0) {
        failed[i] = {create, e};
      } else if ((e = entry->file.WriteAll(f.content)) != 0) {
        failed[i] = {write, e};
      } else if ((e = entry->file.Chmod(f.mode)) != 0) {
        failed[i] = {chmod, e};
      } else if ((e = entry->file.Sync()) != 0) {
        failed[i] = {sync, e};
      }
      // The entry is stored even when one of its steps failed, so the batch also owns the partly
      // written file and removes it.
      added[i] = std::move(entry);
    } catch (...) {
      failed[i] = {create, EIO};  // nothing may leave a worker thread
    }
  });
  // Every file joins the batch, so that one not kept is removed again.
  for (std::unique_ptr<Entry>& entry : added) {
    if (entry) entries_.push_back(std::move(entry));
  }
  // Errors are raised on the calling thread after all workers are done. Create, write and mode
  // failures go before sync failures whatever their position: if file 0 fails to sync and file 2
  // fails to write, the write error is reported. Within each group the lowest index wins.
  for (const Failed& f : failed) {
    if (f.at == create) fsys::Fail("create repository transaction file", f.error);
    if (f.at == write) fsys::Fail("write repository transaction file", f.error);
    if (f.at == chmod) fsys::Fail("set repository transaction file mode", f.error);
  }
  for (const Failed& f : failed) {
    if (f.at == sync) fsys::Fail("sync repository transaction file", f.error);
  }
  synced_ = true;
}

void FileBatch::Sync() {
  if (synced_) {
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (int e = entry->file.CloseFile(); e != 0) fsys::Fail("close repository transaction file", e);
    }
    // Keep comes after every file has closed without error. If one close fails, no file has been
    // kept yet, and the whole batch is removed together.
    for (const std::unique_ptr<Entry>& entry : entries_) entry->file.Keep();
    entries_.clear();
    synced_ = false;
    return;
  }
  // Files added one at a time are flushed together here, which is why Add leaves the sync out.
  const std::vector<int> synced = syncConcurrently(entries_.size(), [&](size_t i) { return entries_[i]->file.Sync(); });
  for (int rc : synced) {
    if (rc != 0) fsys::Fail("sync repository transaction file", rc);
  }
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (int e = entry->file.CloseFile(); e != 0) fsys::Fail("close repository transaction file", e);
  }
  for (const std::unique_ptr<Entry>& entry : entries_) entry->file.Keep();
  entries_.clear();
}

void writeOwnedFileContent(const Root& root, std::string_view path, std::string_view content, mode_t mode) {
  FileBatch batch(root);
  batch.Add(path, content, mode);
  batch.Sync();
}

// Clears away a temporary left by an interrupted write. A missing file is fine, but anything that
// is not a plain regular file of the current user is refused and not deleted.
void discardOwnedTemporaryFile(const Root& root, std::string_view path) {
  struct stat st {};
  int rc = 0;
  if (!exactRouteStat(root, path, st, rc)) return;
  // Removing the type bits and the permission bits leaves the special ones: 0100600 leaves 0 and
  // passes, while 0104755 leaves 04000 and is refused.
  if (rc != 0 || S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode) ||
      (st.st_mode & ~static_cast<mode_t>(S_IFMT) & ~static_cast<mode_t>(0777)) != 0) {
    errors::Fail("repository transaction temporary file is unsafe");
  }
  if (!platformOwnedByCurrentUser(st)) errors::Fail("repository transaction temporary file is not owned");
  if (int rc = removeBeneath(root, path, false); rc != 0)
    fsys::Fail("remove interrupted repository transaction temporary file", -rc);
  syncDirectory(root, parentOf(path));
}

// Content is synced under temporary names before the first rename, so a final name never shows
// partial content after a crash. The set as a whole is not atomic: if a rename fails, earlier
// files are already published. The final names become durable only when the caller flushes the
// deferred folders.
void writeAtomicOwnedFiles(const Root& root, const std::vector<AtomicFile>& files, mode_t mode, FolderSyncs& deferred,
                           bool cleared) {
  for (const AtomicFile& f : files) {
    // With cleared set, the caller vouches that no final file exists and no temporary is left
    // over, and both checks are skipped.
    if (cleared) break;
    if (pathExists(root, f.path)) errors::Fail("repository transaction file already exists");
    discardOwnedTemporaryFile(root, f.temporary);
  }
  // The temporaries' own names need no folder sync: the sync after the renames
  // makes the final names durable, and a temporary that a crash leaves behind is
  // discarded by the next write under that name.
  std::vector<FileBatch::PendingWrite> writes;
  for (const AtomicFile& f : files) writes.push_back({f.temporary, f.content, mode});
  FileBatch batch(root);
  batch.AddSynced(writes);
  // The files must be closed and kept before the renames, because an entry still pending would be
  // removed again under its temporary name.
  batch.Sync();
  for (const AtomicFile& f : files) {
    if (int rc = renameBeneath(root, f.temporary, f.path); rc != 0)
      fsys::Fail("publish repository transaction file", -rc);
    deferred.Note(parentOf(f.path));
  }
}

void writeAtomicOwnedFile(const Root& root, std::string_view path, std::string_view temporary, std::string_view content,
                          mode_t mode, FolderSyncs* deferred) {
  FolderSyncs own;
  writeAtomicOwnedFiles(root, {{std::string(path), std::string(temporary), std::string(content)}}, mode,
                        deferred != nullptr ? *deferred : own);
  // When the caller passes its own collector, this local one stays empty and the flush does
  // nothing; the folder sync is then the caller's duty.
  own.Flush(root);
}

std::string readOwnedFile(const Root& root, std::string_view path, int64_t maximum) {
  if (!exactRouteExists(root, path)) errors::Fail("repository transaction file route is invalid");
  // O_NONBLOCK keeps the open from waiting if the path names a FIFO, whose type can be rejected
  // only after it has been opened.
  int fd = openBeneath(root, path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) fsys::Fail("open repository transaction file", -fd);
  // Failures are recorded instead of thrown at once, so that the close below still runs. If the
  // close fails as well, its error is the one reported.
  std::optional<errors::Error> failure;
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure = errors::Error::System("inspect repository transaction file", "", errno);
  } else if (!S_ISREG(st.st_mode) || (st.st_mode & 07000) != 0 || (st.st_mode & 0777) != 0600 || st.st_size > maximum) {
    failure = errors::Error("repository transaction file is invalid");
  } else if (!platformOwnedByCurrentUser(st)) {
    failure = errors::Error("repository transaction file is not privately owned");
  } else {
    if (!readBounded(fd, st.st_size, maximum, content))
      failure = fsys::Failure("read repository transaction file", errno);
    const size_t done = content.size();
    // The size was checked before reading, but the file may have grown since, so the bytes
    // actually read are checked again.
    if (!failure && static_cast<int64_t>(done) > maximum) failure = errors::Error("read repository transaction file");
    struct stat again {};
    // Confirms after the read that the path still leads to the file that was read, so content from
    // a file replaced meanwhile is not returned.
    if (!failure && (lstatBeneath(root, path, again) != 0 || S_ISLNK(again.st_mode) || !fsys::SameFile(again, st))) {
      failure = errors::Error("repository transaction file route changed");
    }
  }
  if (::close(fd) != 0) throw readCleanupError("private transaction file", errno);
  if (failure) throw *failure;
  return content;
}

// ---------------------------------------------------------------------------
// The transaction lock

TransactionLock& TransactionLock::operator=(TransactionLock&& o) noexcept {
  if (this != &o) {
    // The lock held so far is given up before the other one is taken over. Setting the source to
    // -1 leaves a single owner, so the moved-from object releases nothing.
    release();
    directory = o.directory;
    fs = o.fs;
    o.directory = -1;
  }
  return *this;
}

void TransactionLock::releaseChecked() {
  if (directory < 0) return;
  std::optional<errors::Error> unlockFailure;
  if (fs->Flock(directory, LOCK_UN) != 0)
    unlockFailure = errors::Error::System("unlock repository transaction directory", "", errno);
  int fd = directory;
  // Cleared before the close, so the descriptor is never closed twice, even when this call ends in
  // an exception. The close runs after a failed unlock too, and if both fail the two errors are
  // joined.
  directory = -1;
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (unlockFailure && closed != 0) {
    throw errors::Error::Join(*unlockFailure, errors::Error::System("close repository transaction lock", "", closed));
  }
  if (unlockFailure) throw *unlockFailure;
  if (closed != 0) throw errors::Error::System("close repository transaction lock", "", closed);
}

void TransactionLock::release() noexcept {
  // The lock goes with its descriptor whatever the unlock says; a caller that
  // must report a failed release calls releaseChecked instead.
  try {
    releaseChecked();
  } catch (...) {
  }
}

TransactionLock lockTransactionDirectory(const Root& root) {
  validatePrivateDirectory(root, kTransactionsDirectory, 0700);
  struct stat st {};
  // This status is the reference for the descriptor opened below: the lock counts only if it is
  // taken on the very directory that the path names.
  if (lstatBeneath(root, kTransactionsDirectory, st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    errors::Fail("repository transaction control directory is unsafe");
  }
  // The lock has a descriptor of its own, opened from the held directory; it is
  // close-on-exec, so a spawned program never inherits the lock.
  fsys::HeldDirectories::Dir control = heldDirectory(root, kTransactionsDirectory);
  // flock ties a lock to the open file description, so the lock needs one that is separate from
  // the held directory and lives exactly as long as the lock object.
  int fd = control.valid() ? fsys::ReopenDirectory(control.get()).Release() : -1;
  if (fd < 0) fsys::Fail("open repository transaction lock", errno);
  struct stat opened {};
  const int inspected = ::fstat(fd, &opened) == 0 ? 0 : errno;
  if (inspected != 0 || !fsys::SameFile(opened, st)) {
    ::close(fd);
    fsys::PassMachineFailure("inspect repository transaction lock", inspected);
    errors::Fail("repository transaction control directory changed during lock admission");
  }
  // LOCK_NB makes a lock held elsewhere fail at once. That case becomes ErrBusy, which callers can
  // tell apart from a real system error, and nothing waits here.
  if (root.fs->Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because the close that follows may overwrite errno.
    int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK || saved == EAGAIN) throw errors::SentinelError(ErrBusy);
    throw errors::Error::System("lock repository transaction directory", "", saved);
  }
  TransactionLock lock;
  lock.directory = fd;
  lock.fs = root.fs;
  return lock;
}

TransactionLock acquireTransactionLock(const Root& root) {
  ensureDirectory(root, kTransactionsDirectory, 0700);
  return lockTransactionDirectory(root);
}

// For callers that must not create the control directories: no namespace gives an empty result. A
// namespace that exists but is locked by someone else still throws ErrBusy.
std::optional<TransactionLock> acquireExistingTransactionLock(const Root& root) {
  if (!controlNamespaceExists(root)) return std::nullopt;
  return lockTransactionDirectory(root);
}

}  // namespace corvane::repositorytransaction
