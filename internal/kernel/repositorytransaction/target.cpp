// Reading, publishing and removing the repository files a transaction targets.
#include <fcntl.h>
#include <linux/stat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/repositorytransaction/internal.h"

namespace corvane::repositorytransaction {

// The index is padded to at least three digits, so index 7 gives "publish-007.tmp" inside the
// active directory. Staging and publishing each rebuild the name from the index alone, so both
// must be given the same one.
std::string publishTemporaryPath(size_t index) {
  return errors::Format("%s/publish-%03d.tmp", {kActiveDirectory, static_cast<int64_t>(index)});
}

// Walks the prefixes of the directory and returns those that do not exist yet, in walk order. For
// "a/b/c" with only "a" present the result is "a/b" and "a/b/c". An empty result means the whole
// chain exists as real directories; an empty path or "." counts as present.
std::vector<std::string> inspectParentDirectories(const Root& root, std::string_view directory) {
  std::vector<std::string> missing;
  if (directory.empty() || directory == ".") return missing;
  for (const pathidentity::Prefix& prefix : pathidentity::Prefixes(directory)) {
    // Nothing can exist below a missing directory, so once one prefix is missing the rest are
    // added without a lookup.
    if (!missing.empty()) {
      missing.push_back(prefix.Path);
      continue;
    }
    if (!exactEntryExists(root, parentOf(prefix.Path), lastComponent(prefix.Path))) {
      missing.push_back(prefix.Path);
      continue;
    }
    struct stat st {};
    if (int rc = lstatBeneath(root, prefix.Path, st); rc != 0) fsys::Fail("inspect repository transaction parent", -rc);
    // A symlink in the chain could lead the later operation to another place, so it is refused
    // even when it points to a directory.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
      errors::Fail("repository transaction path traverses a symlink or non-directory");
    }
  }
  return missing;
}

Inspected inspectTarget(const Root& root, std::string_view path, int64_t maximum) {
  Inspected result;
  result.snapshot = readTarget(root, path, maximum, result.content, true);
  return result;
}

// Returns a default snapshot with empty content when the parent chain or the entry is absent;
// other obstacles throw. The file is examined before opening, after opening, after reading and
// once more by path, so the returned bytes and mode belong to one unchanged file. Without digest
// the snapshot's digest stays empty, so it should not be compared with a full one.
Snapshot readTarget(const Root& root, std::string_view path, int64_t maximum, std::string& content, bool digest) {
  content.clear();
  std::string parent = parentOf(path);
  if (!inspectParentDirectories(root, parent).empty()) return {};
  if (!exactEntryExists(root, parent, lastComponent(path))) return {};
  struct stat seen {};
  if (int rc = lstatBeneath(root, path, seen); rc != 0) fsys::Fail("inspect repository transaction target", -rc);
  // The mask 07000 covers the setuid, setgid and sticky bits. Refusing them here means the 0777
  // mask applied below loses nothing.
  if (S_ISLNK(seen.st_mode) || !S_ISREG(seen.st_mode) || (seen.st_mode & 07000) != 0) {
    errors::Fail("repository transaction target must be a regular non-symlink file");
  }
  if (seen.st_size > maximum) errors::Fail("repository transaction target exceeds the file byte limit");
  // If a FIFO took the file's place after the lstat, O_NONBLOCK keeps the open from waiting for a
  // writer; the check on the open descriptor then refuses it.
  int fd = openBeneath(root, path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) fsys::Fail("open repository transaction target", -fd);
  // Failures are recorded rather than thrown while the descriptor is open, so that every outcome
  // below reaches the close.
  std::optional<errors::Error> failure;
  Snapshot result;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    failure = errors::Error::System("inspect repository transaction target", "", errno);
  } else if (!S_ISREG(opened.st_mode) || !fsys::SameFile(opened, seen)) {
    failure = errors::Error("repository transaction target changed during admission");
  } else {
    if (!readBounded(fd, opened.st_size, maximum, content))
      failure = fsys::Failure("read repository transaction target", errno);
    const size_t done = content.size();
    struct stat after {
    }, route{};
    if (failure) {
    } else if (static_cast<int64_t>(done) > maximum) {
      failure = errors::Error("read repository transaction target");
    } else if (::fstat(fd, &after) != 0) {
      failure = errors::Error::System("inspect repository transaction target", "", errno);
    } else if (!fsys::SameFile(after, opened) || after.st_size != opened.st_size ||
               after.st_mtim.tv_sec != opened.st_mtim.tv_sec || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec ||
               static_cast<size_t>(after.st_size) != done) {
      // Identity, size and modification time must match the state at opening, and the byte count
      // must equal the size. This catches a file that was rewritten, extended or cut short while
      // being read.
      failure = errors::Error("repository transaction target changed during read");
    } else if (lstatBeneath(root, path, route) != 0 || S_ISLNK(route.st_mode) || !fsys::SameFile(route, opened)) {
      // The descriptor keeps following the old file if another is renamed over the path, so the
      // path itself is looked up again.
      failure = errors::Error("repository transaction target route changed during read");
    } else {
      const uint32_t mode = static_cast<uint32_t>(opened.st_mode & 0777);
      result = digest ? snapshotForContent(content, mode) : Snapshot{static_cast<int64_t>(done), true, mode, ""};
    }
  }
  // A failed close is thrown ahead of any failure recorded above.
  if (::close(fd) != 0) throw readCleanupError("transaction target", errno);
  if (failure) {
    content.clear();
    throw *failure;
  }
  return result;
}

void stagePublication(const Root& root, size_t index, std::string_view content, uint32_t mode, FileBatch& batch) {
  // The temporary's name is never relied on: the rename moves it, and one that a
  // crash leaves behind is removed by recovery or by the next publication.
  batch.Add(clearPublicationTemporary(root, index), content, mode);
}

// Clears the way for a new temporary and returns its path, whether or not a leftover was there.
// Only a regular file owned by the current user is removed; anything else at that name stops the
// transaction.
std::string clearPublicationTemporary(const Root& root, size_t index) {
  std::string temporary = publishTemporaryPath(index);
  if (pathExists(root, temporary)) {
    struct stat st {};
    if (lstatBeneath(root, temporary, st) != 0 || S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      errors::Fail("repository transaction temporary route is unsafe");
    }
    if (!platformOwnedByCurrentUser(st)) errors::Fail("repository transaction temporary route is not owned");
    if (int rc = removeBeneath(root, temporary, false); rc != 0)
      fsys::Fail("remove interrupted repository transaction temporary file", -rc);
  }
  return temporary;
}

// Expects the temporary of this index to be staged and synced already. The target must still equal
// the expected snapshot before the rename, and is read back afterwards. A throw after the rename
// leaves the new file in place. With deferred set, the parent directory is only noted, and its
// sync is left to the holder of that object.
void publishStaged(const Root& root, const Plan& plan, size_t index, const Snapshot& expected, std::string_view content,
                   uint32_t mode, FolderSyncs* deferred, std::string* readBack) {
  const std::string path = plan.Operations.at(index).Path;
  const std::string temporary = publishTemporaryPath(index);
  Inspected current;
  try {
    current = inspectTarget(root, path, MaximumFileBytes);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("repository transaction target changed before publication");
  }
  if (!(current.snapshot == expected)) errors::Fail("repository transaction target changed before publication");
  if (int rc = renameBeneath(root, temporary, path); rc != 0) fsys::Fail("publish repository transaction target", -rc);
  if (deferred != nullptr) {
    deferred->Note(parentOf(path));
  } else {
    syncDirectory(root, parentOf(path));
  }
  std::string own;
  // The read-back always needs a buffer; the caller's is used when given, which saves it reading
  // the file again.
  std::string& bytes = readBack != nullptr ? *readBack : own;
  bool verified = false;
  try {
    // Equal bytes have equal digests, so the read-back file matches the
    // content's snapshot once its bytes, size and mode do; it is not hashed.
    const Snapshot published = readTarget(root, path, MaximumFileBytes, bytes, false);
    verified = bytes == content && published.Exists && published.Mode == mode &&
               published.ByteCount == static_cast<int64_t>(content.size());
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  // An unreadable target and one with differing bytes, size or mode end in the same failure, since
  // verified stays false in both cases.
  if (!verified) errors::Fail("repository transaction target failed after publication verification");
}

void publishContent(const Root& root, const Plan& plan, size_t index, const Snapshot& expected,
                    std::string_view content, uint32_t mode, FolderSyncs* deferred) {
  FileBatch temporary(root);
  stagePublication(root, index, content, mode, temporary);
  // The batch must be synced before the rename inside publishStaged, which moves the temporary
  // onto the target.
  temporary.Sync();
  publishStaged(root, plan, index, expected, content, mode, deferred);
}

// Removes the target only while it still matches the expected snapshot, then inspects the path
// again to prove it is gone. The parent directory is synced at once, or noted in deferred for
// later.
void removeExactTarget(const Root& root, std::string_view path, const Snapshot& expected, FolderSyncs* deferred) {
  Inspected current;
  try {
    current = inspectTarget(root, path, MaximumFileBytes);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("repository transaction target cannot be restored");
  }
  // An expected snapshot of an absent file is refused outright; otherwise it could match an absent
  // target and lead to removing nothing.
  if (!expected.Exists || !(current.snapshot == expected))
    errors::Fail("repository transaction target cannot be restored");
  if (int rc = removeBeneath(root, path, false); rc != 0) fsys::Fail("remove repository transaction target", -rc);
  if (deferred != nullptr) {
    deferred->Note(parentOf(path));
  } else {
    syncDirectory(root, parentOf(path));
  }
  bool absent = false;
  try {
    // If this inspection throws, absent stays false, so a path that cannot be examined is not
    // taken as removed.
    absent = !inspectTarget(root, path, MaximumFileBytes).snapshot.Exists;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!absent) errors::Fail("repository transaction target is not absent after removal");
}

namespace {

// The mount of a directory below the root, by statx; none when the kernel cannot tell.
std::optional<uint64_t> mountID(const Root& root, std::string_view path) {
  fsys::HeldDirectories::Dir dir = heldDirectory(root, path);
  if (!dir.valid()) return std::nullopt;
  struct statx sx {};
  // The empty path with AT_EMPTY_PATH makes statx describe the held directory itself, with no
  // second lookup by name.
  int rc = ::statx(dir.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &sx);
  // A kernel without mount ids can succeed yet leave the bit clear in stx_mask, so the return code
  // alone does not show that the field was filled.
  if (rc != 0 || (sx.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
  return sx.stx_mnt_id;
}

}  // namespace

void verifyDeletionFilesystem(const Root& root, std::string_view path) {
  const std::string parent = parentOf(path);
  // Called only for its refusal of symlinks and non-directories; missing parents are caught by the
  // lstat further down.
  inspectParentDirectories(root, parent);
  std::vector<std::string> missing = inspectParentDirectories(root, kActiveDirectory);
  // The active directory may not exist yet, so its nearest existing ancestor stands in for it. The
  // first missing prefix is the shallowest, hence its parent exists.
  std::string anchor = missing.empty() ? std::string(kActiveDirectory) : parentOf(missing.front());
  struct stat a {
  }, b{};
  if (lstatBeneath(root, anchor, a) != 0 || !S_ISDIR(a.st_mode)) {
    errors::Fail("repository transaction staging filesystem is unavailable");
  }
  if (lstatBeneath(root, parent, b) != 0 || !S_ISDIR(b.st_mode)) {
    errors::Fail("repository transaction deletion parent is unavailable");
  }
  // A rename back from the control folder works only within one mount, and two
  // mounts of one device (bind mounts) share st_dev; so the mount ids must match too.
  std::optional<uint64_t> ma = mountID(root, anchor), mb = mountID(root, parent);
  // An unknown mount id on either side counts as a mismatch, so deletion is refused when the
  // kernel cannot tell.
  if (a.st_dev != b.st_dev || !ma || !mb || *ma != *mb) {
    errors::Fail("repository transaction deletion requires same-filesystem rollback");
  }
}

// Accepts only a string of four characters, a leading 0 and three octal digits, so the result lies
// between 0 and 0777. "0644" builds up as 6, 52, 420; "644" and "0684" are refused, the error
// naming the context.
uint32_t parseMode(const json::Value& value, std::string_view context) {
  if (value.IsString()) {
    const std::string& s = value.AsString();
    if (s.size() == 4 && s[0] == '0') {
      uint32_t mode = 0;
      bool ok = true;
      for (size_t i = 1; i < 4; ++i) {
        if (s[i] < '0' || s[i] > '7') ok = false;
        mode = mode * 8 + static_cast<uint32_t>(s[i] - '0');
      }
      if (ok) return mode;
    }
  }
  errors::Fail("%s is invalid", {context});
}

}  // namespace corvane::repositorytransaction
