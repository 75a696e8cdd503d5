/*
 * Runs the planning, applying, recovering and inspecting of repository transactions against real
 * temporary folders, and compares file contents, modes, leftover control files and exact error
 * texts with fixed expectations. A scripted file system sits behind the Context passed to the code
 * under test: it records mutating calls in order and can fail one or end the process at it. A
 * fixture gives each test its own repository next to an outside folder that must stay untouched.
 * The usual path is to write files, build a plan, capture the state, apply or interrupt, recover,
 * and compare again. The crash tests fork children, so that the disk alone carries state from the
 * interrupted run to the recovery.
 */
#include "internal/kernel/repositorytransaction/repositorytransaction.h"
#include "internal/kernel/errors/errortest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/repositorytransaction/internal.h"

// The crash tests fork a few hundred processes; under AddressSanitizer a small
// quarantine and short allocation stacks keep each forked copy cheap.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=8"; }

namespace corvane::repositorytransaction {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Test file systems

std::string fdPath(int fd) {
  // readlink does not write a terminating zero, so the string is built from the returned length
  // and not from the buffer alone. A descriptor whose link cannot be read gives "?" instead of
  // stopping the recorded run.
  char buf[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n < 0 ? std::string("?") : std::string(buf, static_cast<size_t>(n));
}

// Joins the device and inode numbers, so device 27 and inode 1042 give "27:1042". Unlike a path,
// this stays the same when a folder is renamed, which lets a later sync be matched to an earlier
// change of the same folder.
std::string fdIdentity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "?";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// One recorded operation. The dir2 and name2 members are filled for a rename alone. UnlinkAt fills
// removedID for files as well as folders, but the order check reads it just for rmdir.
struct Call {
  std::string op;     // create, write, fchmod, fsync, mkdir, unlink, rmdir, rename
  std::string dir;    // path of the directory descriptor (or of the synced descriptor)
  std::string dirID;  // its device:inode
  std::string name;
  std::string dir2, dir2ID, name2;
  bool isDirectory = false;  // for fsync: the descriptor is a directory
  std::string removedID;     // for rmdir: identity of the removed directory
  bool failed = false;       // the call was made to fail and changed nothing

  // The defaults let each override pass as much as its operation has: three values for a write or
  // sync, four for a create, seven for a rename. The flags and removedID are set after
  // construction.
  Call(std::string o, std::string d, std::string id, std::string n = "", std::string d2 = "", std::string id2 = "",
       std::string n2 = "")
      : op(std::move(o)),
        dir(std::move(d)),
        dirID(std::move(id)),
        name(std::move(n)),
        dir2(std::move(d2)),
        dir2ID(std::move(id2)),
        name2(std::move(n2)) {}
};

// Records every mutating call; can fail a chosen call or end the process after
// the N-th call. Batches sync from several threads, so each call is recorded
// and made under one lock.
class ScriptedFileSystem : public FileSystem {
 public:
  // Holds failed calls too, marked as such. Tests read it without the lock, after Apply or Recover
  // has returned.
  std::vector<Call> calls;
  // A negative value switches the exit off. With 3, the third recorded call still takes effect and
  // the process ends right after it, so the disk shows exactly what three calls left.
  int64_t exitAfter = -1;
  // Decides just whether a sync reaches the disk; the call is recorded and can be failed either
  // way.
  bool realSync = false;
  // Runs with the mutex held, after the call is recorded and before it is made. A hook that calls
  // _exit therefore stops the process with that call not done. It must not call back into this
  // file system, because std::mutex is not recursive. Returning 0 lets the call go ahead.
  std::function<int(const Call&)> inject;  // returns an errno to fail the call with

  int CreateAt(int dirfd, const char* name, int flags, mode_t mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The overrides share one order: describe the call, let before() record it and ask the hook,
    // then either fail without touching the disk or make the real call and pass its result through
    // after().
    Call c{"create", fdPath(dirfd), fdIdentity(dirfd), name};
    if (int e = before(c)) return fail(e);
    return after(FileSystem::CreateAt(dirfd, name, flags, mode));
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    Call c{"write", fdPath(fd), fdIdentity(fd)};
    if (int e = before(c)) return fail(e);
    // The byte count goes through int because after() works with int, and is widened again on
    // return. The largest target content applied in these tests is 70000 bytes, far within that
    // range.
    return after(static_cast<int>(FileSystem::Write(fd, data, size)));
  }
  int Fchmod(int fd, mode_t mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    Call c{"fchmod", fdPath(fd), fdIdentity(fd)};
    if (int e = before(c)) return fail(e);
    return after(FileSystem::Fchmod(fd, mode));
  }
  int Fsync(int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    struct stat st {};
    ::fstat(fd, &st);
    Call c{"fsync", fdPath(fd), fdIdentity(fd)};
    // Must be set before before() runs, since that stores a copy of the call. The flag separates
    // folder syncs, which make directory entries durable, from file syncs.
    c.isDirectory = S_ISDIR(st.st_mode);
    if (int e = before(c)) return fail(e);
    // A test "crash" ends the process, which keeps the page cache; skipping the
    // real flush keeps the tests fast without changing what they observe.
    return after(realSync ? FileSystem::Fsync(fd) : 0);
  }
  int MkdirAt(int dirfd, const char* name, mode_t mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    Call c{"mkdir", fdPath(dirfd), fdIdentity(dirfd), name};
    if (int e = before(c)) return fail(e);
    return after(FileSystem::MkdirAt(dirfd, name, mode));
  }
  int UnlinkAt(int dirfd, const char* name, int flags) override {
    std::lock_guard<std::mutex> lock(mu_);
    // AT_REMOVEDIR makes unlinkat behave as rmdir, so one override records two kinds of operation.
    Call c{flags == AT_REMOVEDIR ? "rmdir" : "unlink", fdPath(dirfd), fdIdentity(dirfd), name};
    struct stat st {};
    // The identity has to be read while the name still exists and before the call is copied into
    // the record. AT_SYMLINK_NOFOLLOW describes a link itself and not the file it points to.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      c.removedID = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    if (int e = before(c)) return fail(e);
    return after(FileSystem::UnlinkAt(dirfd, name, flags));
  }
  int RenameAt(int oldDir, const char* oldName, int newDir, const char* newName) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Both sides are described before the move, because a renamed folder would show its new path
    // afterwards.
    Call c{"rename", fdPath(oldDir), fdIdentity(oldDir), oldName, fdPath(newDir), fdIdentity(newDir), newName};
    if (int e = before(c)) return fail(e);
    return after(FileSystem::RenameAt(oldDir, oldName, newDir, newName));
  }

 private:
  std::mutex mu_;
  // Records first and asks the hook second, so a refused call still has its place in the sequence
  // and counts towards exitAfter.
  int before(const Call& c) {
    calls.push_back(c);
    return inject ? inject(c) : 0;
  }
  // The last entry is the current call because the lock taken by the override is still held. errno
  // is set last, since the caller reads it after seeing -1, just as it would after a real failure.
  int fail(int e) {
    calls.back().failed = true;
    errno = e;
    return -1;
  }
  // Keeps the errno of the real call across the check, so the code under test sees the kernel's
  // answer. The comparison is >= and not == because calls failed by the hook skip this function:
  // if call 5 is failed with exitAfter 5, the process ends after call 6. _exit runs no
  // destructors, which leaves the folder as a sudden stop would.
  int after(int rc) {
    int saved = errno;
    if (exitAfter >= 0 && static_cast<int64_t>(calls.size()) >= exitAfter) ::_exit(0);
    errno = saved;
    return rc;
  }
};

// ---------------------------------------------------------------------------
// Fixture

struct FileState {
  // A default value stands for an absent file with no content and mode 0, which is what state()
  // returns for a missing path. Expected maps can therefore write {} for a deleted file.
  bool exists = false;
  std::string content;
  unsigned mode = 0;
  // Compares existence, content and mode together, so a rollback that restores the bytes but
  // leaves the wrong permissions counts as a difference.
  bool operator==(const FileState&) const = default;
};

// Makes a readable line for failure messages, with modes in octal: a file with content "x" and
// mode 0644 shows as "a.txt=x/644". The switch back to decimal keeps the octal setting from
// leaking into later output.
std::string describe(const std::map<std::string, FileState>& states) {
  std::ostringstream out;
  for (const auto& [path, s] : states) {
    out << path << "=" << (s.exists ? s.content : "<absent>") << "/" << std::oct << s.mode << std::dec << " ";
  }
  return out.str();
}

// Shared ground for the tests. root_ is the repository and can be pointed elsewhere by a subclass,
// while base_ owns the whole temporary tree and is what TearDown removes. ctx_ uses quiet_, which
// records but injects nothing unless a test changes it.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /dev/shm is normally kept in memory, which suits runs that build hundreds of small
    // repositories; /tmp is the fallback where it does not exist.
    std::string dir = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmplText = dir + "/txn-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and needs a writable, zero-terminated buffer, so the
    // text is copied into a vector and the zero added by hand.
    std::vector<char> tmpl(tmplText.begin(), tmplText.end());
    tmpl.push_back(0);
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl.data();
    root_ = (base_ / "repo").string();
    fs::create_directories(root_);
    // The outside folder is a sibling of the repository, reachable through ".." or a link. Tests
    // compare it before and after to show that nothing was written past the root.
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "outside" / "keep.txt") << "outside";
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path at(const std::string& rel) const { return fs::path(root_) / rel; }
  void write(const std::string& rel, const std::string& content, unsigned mode = 0644) {
    // Creates parent folders as needed. The chmod that follows the write is required because a new
    // file's mode is cut by the umask and an existing file keeps its old mode.
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary | std::ios::trunc) << content;
    ::chmod(at(rel).c_str(), mode);
  }
  FileState state(const std::string& rel) const {
    struct stat st {};
    // lstat reports a link itself as present, although the read below follows it. Masking with
    // 07777 drops the file type and keeps the permission and special bits, so 0100644 becomes
    // 0644.
    if (::lstat(at(rel).c_str(), &st) != 0) return {};
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return FileState{true, ss.str(), static_cast<unsigned>(st.st_mode & 07777)};
  }
  std::map<std::string, FileState> states(const std::vector<std::string>& paths) const {
    std::map<std::string, FileState> out;
    // Absent paths get an entry too. Two maps over the same path list thus compare as whole
    // repositories, including files that should be gone.
    for (const std::string& p : paths) out[p] = state(p);
    return out;
  }
  // Every entry below the control folder, as "name/" for folders and "name" for files.
  std::set<std::string> controlTree() const {
    // Returns an empty set when the control folder has not been created. Paths are made relative
    // to the transactions folder, so expectations do not depend on the temporary directory's name.
    std::set<std::string> out;
    fs::path t = at(".corvane/transactions");
    if (!fs::exists(t)) return out;
    for (const auto& e : fs::recursive_directory_iterator(t)) {
      std::string rel = fs::relative(e.path(), t).string();
      // is_directory follows links, so the extra check keeps a link to a folder from being listed
      // like a real folder.
      out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return out;
  }
  std::set<std::string> outsideTree() const {
    std::set<std::string> out;
    // Lists names but not contents; the confinement test reads keep.txt separately to notice an
    // overwrite.
    for (const auto& e : fs::recursive_directory_iterator(base_ / "outside")) out.insert(e.path().string());
    return out;
  }

  // An earlier applied transaction, archived in the control folder.
  void earlierArchive() {
    Plan old = BuildPlan(ctx_, root_, {{false, "old\n", 0644, "old.txt"}});
    ASSERT_EQ(Apply(ctx_, root_, old).State, ResultState::applied);
  }
  // The representative fixture: a created file below two new directories, a
  // replaced, a deleted and an unchanged target, and an earlier archive.
  // The same archive written directly, as a compacted archive holds it.
  void writtenArchive() {
    // Writes old.txt as well, so the repository looks as if that file's transaction had really
    // run.
    write("old.txt", "old\n", 0644);
    // The digest appears both in the folder name and as the last value of the receipt. The two
    // must stay the same, since they describe one transaction.
    const std::string hex(64, 'e');
    TerminalReceipt receipt{1, "sha256:" + std::string(64, 'd'), "", "", ResultState::applied, "sha256:" + hex};
    const std::string folder = ".corvane/transactions/gc-" + hex + "-applied";
    fs::create_directories(at(folder));
    // create_directories leaves modes to the umask, so each level is narrowed to 0700 by hand. A
    // control folder open to the group is refused, as UnsafeControlFolderIsRefused shows.
    for (const std::string& d : {std::string(".corvane"), std::string(".corvane/transactions"), folder}) {
      ::chmod(at(d).c_str(), 0700);
    }
    write(folder + "/terminal.json", marshalPretty(terminalReceiptValue(receipt)), 0600);
  }
  // With true, the earlier archive comes from a real Apply. With false, it is written directly,
  // which spares the crash tests a complete Apply for each crash point.
  void representativeFixture(bool appliedArchive = true) {
    write("replace.txt", "before\n", 0644);
    write("delete.txt", "doomed\n", 0600);
    write("keep.txt", "same\n", 0644);
    if (appliedArchive) {
      earlierArchive();
    } else {
      writtenArchive();
    }
  }
  // One target for each kind of action: create, replace with new bytes and a new mode, delete, and
  // leave alone. A deletion must carry empty content and mode 0. Three of the four change
  // something, which is why a finished run reports a count of 3.
  std::vector<Target> representativeTargets() const {
    return {{false, "fresh\n", 0644, "new/deep/created.txt"},
            {false, "after\n", 0755, "replace.txt"},
            {true, "", 0, "delete.txt"},
            {false, "same\n", 0644, "keep.txt"}};
  }
  // old.txt is not a target of the plan. It is listed so that damage to a file the transaction has
  // no business with also shows up in the comparisons.
  const std::vector<std::string> representativePaths = {"new/deep/created.txt", "replace.txt", "delete.txt", "keep.txt",
                                                        "old.txt"};

  fs::path base_;
  std::string root_;
  ScriptedFileSystem quiet_;
  Context ctx_{nullptr, &quiet_};
};

// ---------------------------------------------------------------------------
// Plans and results

TEST_F(TransactionTest, BuildPlanDerivesOperationsAndIdentities) {
  write("a/exists.txt", "x", 0644);
  write("same.txt", "s", 0644);
  // The targets are passed out of order on purpose. The expected operations are sorted by path, so
  // the indexes used below refer to the sorted list and not to this one.
  Plan plan = BuildPlan(ctx_, root_,
                        {{false, "s", 0600, "same.txt"},
                         {false, "n", 0644, "a/b/c/new.txt"},
                         {true, "", 0, "missing.txt"},
                         {false, "s", 0644, "same2.txt"}});
  std::vector<std::string> actions;
  for (const Operation& op : plan.Operations) actions.push_back(op.Path + ":" + op.Action);
  // same.txt is a replacement although its bytes are equal, because the wanted mode 0600 differs
  // from 0644. missing.txt is absent and wanted absent, which counts as unchanged.
  EXPECT_EQ(actions, (std::vector<std::string>{"a/b/c/new.txt:create", "missing.txt:unchanged", "same.txt:replace",
                                               "same2.txt:create"}));
  // "a" already exists through a/exists.txt, so just the two levels below it are listed, the
  // parent before the child.
  EXPECT_EQ(plan.CreatedDirectories, (std::vector<std::string>{"a/b", "a/b/c"}));
  json::Value v = plan.JSONValue();
  EXPECT_EQ(v.Find("schemaVersion")->AsNumber(), "2");
  // Index 2 is same.txt, which has earlier bytes. Index 0 is a file yet to be created and index 9
  // lies past the four operations; both give no value instead of an error.
  EXPECT_EQ(plan.BeforeContent(2), std::optional<std::string>("s"));
  EXPECT_EQ(plan.BeforeContent(0), std::nullopt);
  EXPECT_EQ(plan.BeforeContent(9), std::nullopt);

  // Planning again gives the same identities; another before state changes only the transaction.
  Plan again = BuildPlan(ctx_, root_,
                         {{false, "s", 0600, "same.txt"},
                          {false, "n", 0644, "a/b/c/new.txt"},
                          {true, "", 0, "missing.txt"},
                          {false, "s", 0644, "same2.txt"}});
  EXPECT_EQ(again.TransactionID, plan.TransactionID);
  write("same.txt", "changed", 0644);
  Plan changed = BuildPlan(ctx_, root_,
                           {{false, "s", 0600, "same.txt"},
                            {false, "n", 0644, "a/b/c/new.txt"},
                            {true, "", 0, "missing.txt"},
                            {false, "s", 0644, "same2.txt"}});
  // The desired state depends on the targets alone, while the transaction identity also covers
  // what was there before. Editing same.txt between the two plans separates the two identities.
  EXPECT_EQ(changed.DesiredStateID, plan.DesiredStateID);
  EXPECT_NE(changed.TransactionID, plan.TransactionID);

  // The JSON form re-admits; the admitted plan cannot be applied.
  Plan admitted = AdmitPlanOutput(plan.JSONValue());
  EXPECT_EQ(admitted.TransactionID, plan.TransactionID);
  EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, admitted); }),
            "repository transaction plan lacks native construction for this identity");
}

TEST_F(TransactionTest, HashedTargetsPlanAsPlainOnes) {
  // Bytes hashed beforehand give the plan, and the refusals, that planning the
  // same bytes from scratch gives; the plan applies.
  write("a/old.txt", "old", 0644);
  // The three contents cover a replacement, an empty file and a content of 70000 bytes in a folder
  // that does not exist yet.
  const std::vector<Target> plain = {{false, "new\n", 0644, "a/old.txt"},
                                     {false, "", 0600, "empty.txt"},
                                     {false, std::string(70000, 'x'), 0644, "b/c/big.txt"}};
  std::vector<std::string> bytes;
  for (const Target& t : plain) bytes.push_back(t.Content);
  std::vector<HashedContent> hashed = HashContents(bytes);
  ASSERT_EQ(hashed.size(), 3u);
  EXPECT_EQ(hashed[2].SHA256(), snapshotForContent(plain[2].Content, 0644).SHA256);
  std::vector<HashedTarget> targets;
  for (size_t i = 0; i < plain.size(); ++i) targets.push_back({hashed[i], plain[i].Mode, plain[i].Path});
  const Plan expected = BuildPlan(ctx_, root_, plain);
  Plan plan = BuildPlan(ctx_, root_, targets);
  // Comparing the whole serialized plans covers every field they expose, including both
  // identities, without naming them here.
  EXPECT_EQ(marshalPretty(plan.JSONValue()), marshalPretty(expected.JSONValue()));
  // Mode 0 is invalid in both forms. Comparing the two messages with each other ties the hashed
  // path to the plain one, whatever the wording is.
  EXPECT_EQ(errors::MessageOf([&] {
              BuildPlan(ctx_, root_, std::vector<HashedTarget>{{hashed[0], 0, "x.txt"}});
            }),
            errors::MessageOf([&] {
              BuildPlan(ctx_, root_, std::vector<Target>{{false, "new\n", 0, "x.txt"}});
            }));
  EXPECT_EQ(Apply(ctx_, root_, plan).State, ResultState::applied);
  EXPECT_EQ(state("b/c/big.txt").content, plain[2].Content);
  EXPECT_EQ(state("a/old.txt"), (FileState{true, "new\n", 0644}));
}

TEST_F(TransactionTest, BuildPlanRefusals) {
  write("Docs/x.md", "x");
  // 1048577 is 1024 * 1024 + 1, one byte over the file limit. The acceptance check after the table
  // uses 1048576, so the pair pins the limit from both sides.
  write("big.bin", std::string(1048577, 'b'));
  write("unreadable.txt", "u", 0200);
  std::vector<Target> many;
  // Gives f0 to f32, one more target than allowed. The first 32 of them are reused below as the
  // largest accepted list.
  for (int i = 0; i < 33; ++i) many.push_back({false, "x", 0644, "f" + std::to_string(i)});
  struct Case {
    std::string name;
    std::vector<Target> targets;
    std::string want;
  };
  // Each case expects one exact message. Target numbers in the messages count in sorted order: in
  // "mode sorted index" the bad a.txt is passed second but reported as target 0. In "spelling",
  // "Docs" sorts before "docs", so the conflict is reported on target 1.
  const std::vector<Case> cases = {
      {"none", {}, "repository transaction target count must be between 1 and 32"},
      {"33", many, "repository transaction target count must be between 1 and 32"},
      {"duplicate",
       {{false, "a", 0644, "a"}, {false, "a", 0644, "a"}},
       "repository transaction target paths must be unique and non-overlapping"},
      {"nested",
       {{false, "a", 0644, "a"}, {false, "a", 0644, "a/b"}},
       "repository transaction target paths must be unique and non-overlapping"},
      {"spelling",
       {{false, "a", 0644, "Docs/a.md"}, {false, "a", 0644, "docs/b.md"}},
       "repository transaction target 1 path has an invalid portable identity: path prefix \"docs\" conflicts with "
       "portable spelling \"Docs\""},
      {"mode sorted index",
       {{false, "a", 0644, "b.txt"}, {false, "a", 0200, "a.txt"}},
       "repository transaction target 0 mode is invalid"},
      {"mode bits", {{false, "a", 01644, "a.txt"}}, "repository transaction target 0 mode is invalid"},
      {"absent with content",
       {{true, "a", 0, "a.txt"}},
       "repository transaction absent target 0 must have no content or mode"},
      {"content limit",
       {{false, std::string(1048577, 'x'), 0644, "a.txt"}},
       "repository transaction target 0 exceeds the file byte limit"},
      {"existing limit", {{false, "a", 0644, "big.bin"}}, "repository transaction target exceeds the file byte limit"},
      {"unreadable",
       {{false, "a", 0644, "unreadable.txt"}},
       "repository transaction target 0 existing mode is not owner-readable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errors::MessageOf([&] { BuildPlan(ctx_, root_, c.targets); }), c.want) << c.name;
  // Exactly at the limits is accepted.
  EXPECT_EQ(errors::MessageOf([&] {
              BuildPlan(ctx_, root_, {{false, std::string(1048576, 'x'), 0644, "limit.bin"}});
            }),
            "");
  std::vector<Target> thirtyTwo(many.begin(), many.begin() + 32);
  EXPECT_EQ(errors::MessageOf([&] { BuildPlan(ctx_, root_, thirtyTwo); }), "");
}

TEST(PathOverlapTest, KeysOnceAgreeWithThePairwiseTest) {
  // Paths without an identity key overlap everything; case and NFC twins,
  // nesting and the control folder overlap; neighbours with a common prefix do not.
  const std::vector<std::string> paths = {"a",          "A",         "a/b",       "a/b/c",     "ab",         "a.b",
                                          "b/a",        "Docs/x.md", "docs/X.md", "caf\u00e9", "cafe\u0301", ".corvane",
                                          ".Corvane/x", "",          "../x",      "a//b",      "/abs",       "x\xff"};
  // Tries all ordered pairs, including each path with itself, so 18 paths give 324 comparisons.
  // The pairwise test is the reference; the keys must give the same answer in both argument
  // orders, invalid paths included.
  for (const std::string& left : paths) {
    for (const std::string& right : paths) {
      EXPECT_EQ(keysOverlap(overlapKey(left), overlapKey(right)), pathsOverlap(left, right)) << left << " | " << right;
    }
    // The control folder has a key of its own, which must agree with the pairwise test against the
    // folder's name.
    EXPECT_EQ(keysOverlap(overlapKey(left), controlOverlapKey()), pathsOverlap(left, kControlDirectory)) << left;
  }
}

TEST(RecoveryRequiredTest, CarriesTheTransactionAlongTheWrapChain) {
  const std::string id = "sha256:" + std::string(64, 'c');
  // The %w verb keeps the inner error in the chain. The text shows no identity, so a caller has to
  // fetch it through RecoveryTransactionID, which must still find it below the added prefix.
  errors::Error wrapped = errors::Error::Wrap("plan adoption: %w", RecoveryRequiredError(id));
  EXPECT_EQ(wrapped.message(), "plan adoption: repository transaction recovery is required");
  EXPECT_TRUE(wrapped.Is(ErrRecoveryRequired));
  EXPECT_EQ(RecoveryTransactionID(wrapped), std::optional<std::string>(id));
  // An empty identity is reported as no value, the same as an unrelated error, so a caller never
  // gets an empty string as a transaction name.
  EXPECT_EQ(RecoveryTransactionID(RecoveryRequiredError("")), std::nullopt);
  EXPECT_EQ(RecoveryTransactionID(errors::Error("other")), std::nullopt);
}

TEST(StateTextTest, EachStateHasItsText) {
  const std::pair<ResultState, std::string_view> results[] = {
      {ResultState::applied, "applied"},
      {ResultState::alreadySatisfied, "already_satisfied"},
      {ResultState::rolledBack, "rolled_back"},
      {ResultState::recoveryRequired, "recovery_required"},
      {ResultState::cleanupRequired, "cleanup_required"},
      {ResultState::durabilityUnknown, "durability_unknown"},
  };
  // insert reports false for a text that is already present, so two states sharing one word fail
  // here even if each matched its own row.
  std::set<std::string_view> seen;
  for (const auto& [state, text] : results) {
    EXPECT_EQ(StateText(state), text);
    EXPECT_TRUE(seen.insert(StateText(state)).second) << text;
    // Reads the word back into its state, which checks both directions of the mapping. The list
    // names the states that are admitted for this call.
    EXPECT_EQ(admitResultState(json::Value(text), {ResultState::applied, state}, "state"), state) << text;
  }
  const std::pair<ControlState, std::string_view> controls[] = {
      {ControlState::clean, "clean"}, {ControlState::recoverable, "recoverable"}, {ControlState::invalid, "invalid"}};
  for (const auto& [state, text] : controls) EXPECT_EQ(StateText(state), text);
}

// A stored terminal receipt holds a finished state only; any other word is
// refused with the admission's message.
TEST(TerminalReceiptAdmissionTest, RefusesStatesThatAreNotTerminal) {
  const TerminalReceipt receipt{0, "", "", "rollback", ResultState::rolledBack, "sha256:" + std::string(64, 'a')};
  // A receipt turned into JSON and admitted again must equal the original, so the refusals below
  // come from the replaced state alone.
  EXPECT_EQ(admitTerminalReceipt(terminalReceiptValue(receipt)), receipt);
  // The first two words are valid states of a result but not of a stored receipt. "committed" is
  // the name of a marker and no state, and the empty word stands for a state that was left blank.
  for (const char* word : {"already_satisfied", "recovery_required", "committed", ""}) {
    json::Value v = terminalReceiptValue(receipt);
    v.AsObject()["state"] = word;
    EXPECT_EQ(errors::MessageOf([&] { admitTerminalReceipt(v); }),
              "repository transaction terminal receipt state must be one of applied, rolled_back")
        << word;
  }
}

TEST(ResultAdmissionTest, Cases) {
  const std::string id = "sha256:" + std::string(64, 'a');
  // Starts each case from the same valid applied result and applies one edit. A refusal can then
  // be traced to that edit, and the "valid" case shows that the starting point itself passes.
  auto make = [&](std::function<void(json::Object&)> edit) {
    Result r{1, true, "", "", ResultState::applied, id};
    json::Value v = r.JSONValue();
    edit(v.AsObject());
    return v;
  };
  struct Case {
    std::string name;
    json::Value value;
    std::string want;
  };
  // The cases go from the form of single fields to rules between fields. Numbers are judged by
  // their text, so "1.0" is refused although it equals 1, and 33 is above the 32 targets a plan
  // can hold. A key that is missing is an error even where an empty value is allowed. A result
  // without a transaction identity may not carry a count, since a count claims progress of a known
  // transaction.
  const std::vector<Case> cases = {
      {"valid", make([](json::Object&) {}), ""},
      {"missing recoveredBy", make([](json::Object& o) { o.erase("recoveredBy"); }),
       "repository transaction result is not canonical"},
      {"count 33", make([](json::Object& o) { o["appliedCount"] = json::Value::Number("33"); }),
       "repository transaction result appliedCount is invalid"},
      {"count 1.0", make([](json::Object& o) { o["appliedCount"] = json::Value::Number("1.0"); }),
       "repository transaction result appliedCount is invalid"},
      {"applied count 0", make([](json::Object& o) { o["appliedCount"] = json::Value::Number("0"); }),
       "applied repository transaction result is inconsistent"},
      {"applied by rollback", make([](json::Object& o) { o["recoveredBy"] = "rollback"; }),
       "applied repository transaction result is inconsistent"},
      {"applied by resume", make([](json::Object& o) { o["recoveredBy"] = "resume"; }), ""},
      {"rolled back bare", make([](json::Object& o) {
         o["state"] = "rolled_back";
         o["appliedCount"] = json::Value::Number("0");
       }),
       "rolled-back repository transaction result is inconsistent"},
      {"recovery without id", make([](json::Object& o) {
         o["state"] = "recovery_required";
         o["failureClass"] = "invalid_journal";
         o["appliedCount"] = nullptr;
         o["transactionId"] = nullptr;
       }),
       ""},
      {"progress without id", make([](json::Object& o) {
         o["state"] = "recovery_required";
         o["failureClass"] = "invalid_journal";
         o["transactionId"] = nullptr;
       }),
       "repository transaction progress requires a transaction identity"},
      {"durability without id", make([](json::Object& o) {
         o["state"] = "durability_unknown";
         o["failureClass"] = "cleanup_failed";
         o["appliedCount"] = nullptr;
         o["transactionId"] = nullptr;
       }),
       "cleanup-pending repository transaction result is inconsistent"},
      {"bare hex id", make([&](json::Object& o) { o["transactionId"] = std::string(64, 'a'); }),
       "repository transaction result transactionId must be a sha256 digest reference"},
      {"unknown state", make([](json::Object& o) { o["state"] = "committed"; }),
       "repository transaction result state must be one of already_satisfied, applied, cleanup_required, "
       "durability_unknown, recovery_required, rolled_back"},
      {"state not text", make([](json::Object& o) { o["state"] = json::Value::Number("1"); }),
       "repository transaction result state must be one of already_satisfied, applied, cleanup_required, "
       "durability_unknown, recovery_required, rolled_back"},
  };
  for (const auto& c : cases) EXPECT_EQ(errors::MessageOf([&] { AdmitResultOutput(c.value); }), c.want) << c.name;
}

TEST_F(TransactionTest, PlanOutputAdmission) {
  write("a.txt", "a");
  Plan plan = BuildPlan(ctx_, root_, {{false, "b", 0644, "a.txt"}});
  // JSONValue gives a new value on each call, so an edit stays within its case and the plan itself
  // keeps its identity.
  auto edited = [&](std::function<void(json::Object&)> edit) {
    json::Value v = plan.JSONValue();
    edit(v.AsObject());
    return v;
  };
  struct Case {
    std::string name;
    json::Value value;
    std::string want;
  };
  // In "edited after" the byte count goes from 1 to 2 without a new identity, so the recomputed
  // desired state no longer matches. The schema number 2 is right for the plan in the first test,
  // which creates folders, but is refused for this one, which replaces a single file.
  const std::vector<Case> cases = {
      {"journal kind", edited([](json::Object& o) { o["transactionKind"] = "tessal.repository-write-journal"; }),
       "repository transaction plan identity is invalid"},
      {"reordered non-claims",
       edited([](json::Object& o) { std::swap(o["nonClaims"].AsList()[0], o["nonClaims"].AsList()[1]); }),
       "repository transaction plan nonClaims are invalid"},
      {"edited after", edited([](json::Object& o) {
         o["operations"].AsList()[0].AsObject()["after"].AsObject()["byteCount"] = json::Value::Number("2");
       }),
       "repository transaction desired-state identity does not match its targets"},
      {"root id with space", edited([](json::Object& o) { o["rootId"] = " " + o["rootId"].AsString(); }),
       "repository transaction plan is not canonical"},
      {"schema 2", edited([](json::Object& o) { o["schemaVersion"] = json::Value::Number("2"); }),
       "repository transaction journal schema does not match its target semantics"},
      {"control path", edited([](json::Object& o) { o["operations"].AsList()[0].AsObject()["path"] = ".Corvane/x"; }),
       "repository transaction operation overlaps its control directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(errors::MessageOf([&] { AdmitPlanOutput(c.value); }), c.want) << c.name;
}

// ---------------------------------------------------------------------------
// Apply, replay and the control folder

TEST_F(TransactionTest, ApplyRepresentativePlan) {
  // The real flush is used in this test, so the path through the actual fsync is covered at least
  // once.
  quiet_.realSync = true;
  representativeFixture();
  Plan plan = BuildPlan(ctx_, root_, representativeTargets());
  Result r = Apply(ctx_, root_, plan);
  // keep.txt already had the wanted content and mode, so it is not counted: created, replaced and
  // deleted make 3.
  EXPECT_EQ(r, (Result{3, true, "", "", ResultState::applied, plan.TransactionID}));
  EXPECT_EQ(state("new/deep/created.txt"), (FileState{true, "fresh\n", 0644}));
  EXPECT_EQ(state("replace.txt"), (FileState{true, "after\n", 0755}));
  EXPECT_FALSE(state("delete.txt").exists);
  struct stat st {};
  ASSERT_EQ(::stat(at("new/deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // "sha256:" has 7 characters, so substr(7) leaves the hex digits used in the archive's folder
  // name.
  const std::string archive = "gc-" + plan.TransactionID.substr(7) + "-applied";
  // The fixture's earlier archive is gone and the active folder no longer exists. One archive with
  // one receipt is the whole content after a finished run.
  EXPECT_EQ(controlTree(), (std::set<std::string>{archive + "/", archive + "/terminal.json"}));
  EXPECT_EQ(AdmitResultOutput(r.JSONValue()), r);

  // Applying again finds everything in place; replay answers from the receipt.
  EXPECT_EQ(Apply(ctx_, root_, plan).State, ResultState::alreadySatisfied);
  // This plan is built on the finished state, so it changes nothing and has an identity of its
  // own. Replay needs both: a no-change plan as proof of the current state and the identity of the
  // transaction that was really applied. Passing the rebuilt plan's own identity is refused.
  Plan rebuilt = BuildPlan(ctx_, root_, representativeTargets());
  EXPECT_EQ(ReplayApplied(ctx_, root_, rebuilt, plan.TransactionID),
            (Result{0, true, "", "", ResultState::alreadySatisfied, plan.TransactionID}));
  EXPECT_EQ(errors::MessageOf([&] { ReplayApplied(ctx_, root_, rebuilt, rebuilt.TransactionID); }),
            "repository transaction replay identity or current state does not match");
  // With keep.txt edited, the new plan contains a change, and replay refuses it before any receipt
  // could answer for a state that is no longer there.
  write("keep.txt", "edited\n");
  Plan edited = BuildPlan(ctx_, root_, representativeTargets());
  EXPECT_EQ(errors::MessageOf([&] { ReplayApplied(ctx_, root_, edited, plan.TransactionID); }),
            "repository transaction replay requires a no-change plan");
  // Recovering a finished transaction reports its archived outcome.
  EXPECT_EQ(Recover(ctx_, root_, plan.TransactionID, "resume"),
            (Result{3, true, "", "resume", ResultState::applied, plan.TransactionID}));
  // A committed transaction cannot be undone afterwards. The request is answered with a failure
  // class and not with an exception.
  EXPECT_EQ(Recover(ctx_, root_, plan.TransactionID, "rollback").FailureClass, "committed_state_mismatch");
}

TEST_F(TransactionTest, ApplyRefusesChangedRepository) {
  write("a.txt", "a");
  write("b.txt", "b");
  Plan plan = BuildPlan(ctx_, root_, {{false, "A", 0644, "a.txt"}, {false, "B", 0644, "b.txt"}});
  // b.txt now matches neither the planned old content nor the new one, so Apply must stop and
  // leave the foreign edit in place.
  write("b.txt", "edited");
  EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, plan); }), "repository transaction target snapshot changed");
  EXPECT_EQ(state("b.txt").content, "edited");
  write("b.txt", "b");
  // Here a.txt already has its new content while b.txt has its old one. That looks like a run that
  // stopped halfway, but there is no journal to prove it, so Apply refuses to carry on from it.
  write("a.txt", "A");
  EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, plan); }),
            "repository transaction target snapshot is a partial prefix without recovery state");
  write("a.txt", "a");
  // The plan expects to create "dir" itself. When the folder appears in between, Apply refuses,
  // because a rollback relies on knowing which folders are its own.
  Plan created = BuildPlan(ctx_, root_, {{false, "n", 0644, "dir/n.txt"}});
  fs::create_directories(at("dir"));
  EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, created); }),
            "repository transaction created directories do not match the target snapshot");
}

TEST_F(TransactionTest, CancelledApplyRollsBack) {
  representativeFixture();
  Plan plan = BuildPlan(ctx_, root_, representativeTargets());
  std::map<std::string, FileState> before = states(representativePaths);
  ScriptedFileSystem recorder;
  bool cancel = false;
  // The first member of the Context is the cancellation check: an error means stop, no value means
  // go on. It reads the local flag, which the hook below sets at a chosen moment.
  Context ctx{[&]() -> std::optional<errors::Error> {
                if (cancel) return errors::Error("context canceled");
                return std::nullopt;
              },
              &recorder};
  // Cancel once the first target has been published.
  recorder.inject = [&](const Call& c) {
    // The flag is set just before the rename and 0 lets the rename happen. The file is therefore
    // really in place when the cancellation is noticed, and the rollback has to take it away
    // again.
    if (c.op == "rename" && c.name2 == "created.txt") cancel = true;
    return 0;
  };
  Result r = Apply(ctx, root_, plan);
  EXPECT_EQ(r, (Result{0, true, "cancelled", "", ResultState::rolledBack, plan.TransactionID}));
  // The state map covers files alone, so the created folders are checked separately by looking for
  // "new".
  EXPECT_EQ(states(representativePaths), before);
  EXPECT_FALSE(fs::exists(at("new")));
}

// ---------------------------------------------------------------------------
// Crash at every mutating call

std::string keyOf(const Result& r) {
  // Turns a result into one comparable text. An unknown count becomes "?", which keeps it apart
  // from a known count of 0.
  return std::string(StateText(r.State)) + "/" + r.FailureClass + "/" + r.RecoveredBy + "/" +
         (r.AppliedCountKnown ? std::to_string(r.AppliedCount) : "?") + "/" + r.TransactionID;
}

// Adds two layers of processes to the fixture. Workers each walk through some crash points, and
// for each point a further child runs the interrupted call. The worker then recovers from the
// files the child left, with nothing of the child's memory available.
class CrashTest : public TransactionTest {
 protected:
  // Runs `body` in a child that ends right after its N-th mutating call. Returns
  // false when the body finished before reaching call N.
  bool crashAt(int64_t n, const std::function<void(const Context&)>& body) {
    // The child reports through its exit code: 0 when the scripted exit was reached, 1 when the
    // body ran to its end first, 2 when it threw. Catching the exception there keeps a forked copy
    // from continuing into the rest of the test program.
    pid_t pid = ::fork();
    if (pid == 0) {
      // A new file system in the child starts counting at zero, so n refers to calls of the body
      // and not to those made while the fixture was set up.
      ScriptedFileSystem crash;
      crash.exitAfter = n;
      Context ctx{nullptr, &crash};
      try {
        body(ctx);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no valid exit code and fails here, so it cannot pass for a
    // planned stop.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "body failed at crash point " << n;
    return WEXITSTATUS(status) == 0;
  }

  std::string recoverOnce(const std::string& id, const std::string& action, Result& out) {
    // Errors become text as well, so that two attempts can be compared whether they return or
    // throw. The result is reset on an error, which keeps a previous attempt's fields from being
    // read as the answer of this one.
    try {
      out = Recover(ctx_, root_, id, action);
      return keyOf(out);
    } catch (const errors::Error& e) {
      out = Result{};
      return "error: " + e.message();
    }
  }

  // Recovers with `prefer`, switching to the other action when the durable state
  // allows only that one; checks that the outcome is whole, repeatable, and that
  // planning works again. Returns the action that finished.
  void recoverAndCheck(int64_t n, const Plan& plan, const std::map<std::string, FileState>& before,
                       const std::map<std::string, FileState>& after, std::string prefer) {
    SCOPED_TRACE("crash point " + std::to_string(n));
    Result r;
    std::string first = recoverOnce(plan.TransactionID, prefer, r);
    // Failure classes which say that the other direction may still work. For example, rollback
    // after the commit marker gives committed_state_mismatch, and resume can then finish. Other
    // classes are not retried, so an unexpected refusal stays visible.
    static const std::set<std::string> otherDirection = {"preparing_state_mismatch", "rolled_back_state_mismatch",
                                                         "committed_state_mismatch", "recovery_action_mismatch"};
    if (r.State == ResultState::recoveryRequired && otherDirection.count(r.FailureClass)) {
      prefer = prefer == "resume" ? "rollback" : "resume";
      first = recoverOnce(plan.TransactionID, prefer, r);
    }
    std::map<std::string, FileState> now = states(representativePaths);
    // The two states differ in three files, so at most one flag can be true. A mixture, such as a
    // new replace.txt next to a delete.txt still present, makes both false and fails.
    const bool isBefore = now == before, isAfter = now == after;
    EXPECT_TRUE(isBefore || isAfter) << first << " " << describe(now);
    if (isBefore) {
      EXPECT_FALSE(fs::exists(at("new"))) << first;
      // A run stopped before its journal existed names no transaction: its
      // rollback answers without the caller's identity.
      const bool unnamed = r.TransactionID.empty() &&
                           (r.FailureClass == "conflicting_control_state" || r.FailureClass == "invalid_journal");
      EXPECT_TRUE(r.State == ResultState::rolledBack || unnamed) << first;
    }
    if (isAfter) {
      EXPECT_EQ(r.State, ResultState::applied) << first;
    }
    // Whatever is left is one archive holding only its receipt.
    std::set<std::string> tree = controlTree();
    // The two entries are the archive folder and the terminal.json inside it. A leftover active
    // folder, a temporary file or a second archive would raise the number.
    EXPECT_EQ(tree.size(), 2u) << first;
    for (const std::string& e : tree) EXPECT_TRUE(e.starts_with("gc-")) << e;
    // Removing such an abandoned folder archives nothing, so a second recovery
    // finds only the earlier transaction's archive.
    Result again;
    if (r.FailureClass == "invalid_journal") {
      // In the order used by keyOf: state, failure class, an empty recovery action, an unknown
      // count and an empty identity.
      EXPECT_EQ(recoverOnce(plan.TransactionID, prefer, again), "recovery_required/conflicting_control_state//?/");
    } else {
      EXPECT_EQ(recoverOnce(plan.TransactionID, prefer, again), first);
    }
    EXPECT_EQ(errors::MessageOf([&] { BuildPlan(ctx_, root_, representativeTargets()); }), "") << first;
  }

  // Runs iteration(n) for the crash points n = 1, 2, ..., each in a fresh
  // repository, spread over a few worker processes (worker w takes w+1, w+1+W, ...),
  // until the interrupted body finishes before reaching its call n. Returns the
  // first such n.
  int64_t forEachCrashPoint(const std::function<bool(int64_t)>& iteration) {
    // hardware_concurrency may return 0 when the number is not known; the clamp turns that into
    // one worker. With a width of 3, worker 0 takes points 1, 4, 7 and worker 1 takes 2, 5, 8.
    const int64_t width = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 4);
    std::map<pid_t, int> running;  // worker -> read end of its pipe
    for (int64_t w = 0; w < width; ++w) {
      int fds[2];
      if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
      // The worker inherits the fixture by copy, so moving root_ below does not affect the parent
      // or the other workers.
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        int64_t n = w + 1;
        for (;; n += width) {
          // The crash point is part of the folder name, and no two workers share a point, so their
          // repositories cannot collide under the common base.
          fs::path own = base_ / ("crash-" + std::to_string(n));
          root_ = (own / "repo").string();
          fs::create_directories(root_);
          bool reached = iteration(n);
          fs::remove_all(own);
          // Stops at the first point the body does not reach, or at the first failed check. In
          // both cases n keeps the value to report.
          if (!reached || ::testing::Test::HasFailure()) break;
        }
        // _exit does not flush stdio, so failure messages the test library printed in this process
        // would be lost without this.
        std::fflush(stdout);
        // The parent needs more than the number: failed checks recorded in a forked process do not
        // reach the parent's test result, so they are passed on as exit code 3.
        ssize_t written = ::write(fds[1], &n, sizeof n);
        ::_exit(::testing::Test::HasFailure() || written != sizeof n ? 3 : 0);
      }
      ::close(fds[1]);
      // The parent closed its write end before the next fork, so later workers do not inherit it.
      // If a worker dies early, the read below then sees the end of the pipe instead of waiting
      // forever.
      running[pid] = fds[0];
    }
    int64_t end = INT64_MAX;
    for (const auto& [pid, fd] : running) {
      int64_t n = 0;
      // Reading before waiting is enough to synchronise: the call blocks until the worker has
      // written its number or ended. A short read counts as a failed worker.
      bool read = ::read(fd, &n, sizeof n) == sizeof n;
      ::close(fd);
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "crash worker failed near point " << n;
      // Each worker overshoots to its own first unreached point, so the smallest is the true end.
      // For a body with 97 calls and four workers the reports are 98, 99, 100 and 101, which gives
      // 98.
      end = std::min(end, n);
    }
    return end;
  }

  // Spelled out by hand and not derived from the plan, so an error in planning cannot make the
  // expectation wrong in the same way. delete.txt is the default state, meaning absent.
  std::map<std::string, FileState> afterStates() const {
    std::map<std::string, FileState> out;
    out["new/deep/created.txt"] = {true, "fresh\n", 0644};
    out["replace.txt"] = {true, "after\n", 0755};
    out["delete.txt"] = {};
    out["keep.txt"] = {true, "same\n", 0644};
    out["old.txt"] = {true, "old\n", 0644};
    return out;
  }
};

TEST_F(CrashTest, ApplyInterruptedAtEveryCall) {
  int64_t end = forEachCrashPoint([&](int64_t n) {
    representativeFixture(false);
    // Built before the fork, so the interrupted child and the recovering worker agree on the
    // transaction identity.
    Plan plan = BuildPlan(ctx_, root_, representativeTargets());
    std::map<std::string, FileState> before = states(representativePaths);
    if (!crashAt(n, [&](const Context& ctx) { Apply(ctx, root_, plan); })) return false;
    // Odd points try rollback first and even points resume. The helper may switch direction, so
    // either choice has to lead to a whole state.
    recoverAndCheck(n, plan, before, afterStates(), n % 2 ? "rollback" : "resume");
    return true;
  });
  EXPECT_GT(end, 80);  // the whole run: journal, objects, markers, publication, archive
}

TEST_F(CrashTest, RecoveryInterruptedAtEveryCall) {
  for (std::string action : {"resume", "rollback"}) {
    SCOPED_TRACE(action);
    // Repeats the first run for each crash point, so each interrupted recovery starts from the
    // same half-published transaction.
    int64_t end = forEachCrashPoint([&](int64_t n) {
      representativeFixture(false);
      Plan plan = BuildPlan(ctx_, root_, representativeTargets());
      std::map<std::string, FileState> before = states(representativePaths);
      // Leave a ready transaction whose first changed target is published.
      pid_t pid = ::fork();
      if (pid == 0) {
        // This first child stops on a condition and not on a count. It ends at the sync of "deep"
        // after created.txt was moved there, before that sync is made, so the stop stays at this
        // step even if earlier calls are added or removed.
        ScriptedFileSystem stop;
        bool published = false;
        stop.inject = [&](const Call& c) {
          if (published && c.op == "fsync" && c.dir.ends_with("/deep")) ::_exit(0);
          if (c.op == "rename" && c.name2 == "created.txt") published = true;
          return 0;
        };
        Apply(Context{nullptr, &stop}, root_, plan);
        ::_exit(1);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      // Interrupts the recovery itself after n of its own calls. The check that follows then
      // recovers a second time from whatever the first recovery had done, using the same direction
      // first.
      if (!crashAt(n, [&](const Context& ctx) { Recover(ctx, root_, plan.TransactionID, action); })) return false;
      recoverAndCheck(n, plan, before, afterStates(), action);
      return true;
    });
    EXPECT_GT(end, 20);
  }
}

// ---------------------------------------------------------------------------
// Durability order and confinement of the recorded calls

// The durability order of a run, as its recorded calls show it. A changed folder
// is dirty until it is synced; folders below ".corvane" are control folders, the
// others target folders. Changes are batched, so several folders may be dirty
// at once, but:
// - no target folder changes while a control folder is dirty (the journal, the
//   objects, the markers and the records that recovery needs are durable first);
// - a marker, the journal, a receipt or a recovery choice is published, and a
//   transaction folder is archived or retired, only when nothing is dirty;
// - nothing is dirty at the end.
// Creating a file dirties its folder unless it is a temporary that is renamed
// before being relied on; a publication temporary leaving the active folder (by
// rename or removal) dirties nothing there, since recovery removes one that stays.
void expectSyncedInOrder(const std::vector<Call>& calls, const std::string& root) {
  const std::string control = root + "/.corvane";
  const std::string transactions = control + "/transactions";
  // The added slash keeps a sibling whose name merely begins with the control folder's name from
  // counting as part of it.
  auto isControl = [&](const std::string& dir) { return dir == control || dir.starts_with(control + "/"); };
  // Keyed by device and inode because the active folder is renamed when it is archived. A sync
  // made under the new path still clears a change recorded under the old one.
  std::map<std::string, std::pair<std::string, bool>> dirty;  // identity -> description, control folder
  auto mark = [&](const std::string& id, const std::string& dir, const std::string& what) {
    // emplace leaves an existing entry alone, so a failure message names the earliest change that
    // was not synced.
    dirty.emplace(id, std::make_pair(what, isControl(dir)));
  };
  static const std::set<std::string> published = {"ready",        "committed",     "rolled-back",
                                                  "journal.json", "terminal.json", "recovery-action.json"};
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    // A call that is not a rename has an empty dir2, which is skipped. The check stands before the
    // skip of failed calls, so even an attempt outside the root is reported.
    for (const std::string* d : {&c.dir, &c.dir2}) {
      if (!d->empty()) {
        EXPECT_TRUE(*d == root || d->starts_with(root + "/")) << "call outside the root: " << c.op << " " << *d;
      }
    }
    if (c.failed) continue;
    if (c.op == "fsync") {
      // Syncing a regular file secures its content but not the entry in its folder, so a folder
      // stays dirty until its own descriptor is synced.
      if (c.isDirectory) dirty.erase(c.dirID);
      continue;
    }
    // These change a file's bytes or mode and no directory entry, so they make no folder dirty.
    if (c.op == "write" || c.op == "fchmod") continue;
    // A removed folder can no longer be synced and needs no sync of its own. The removal is a
    // change of its parent, which is marked further down.
    if (c.op == "rmdir") dirty.erase(c.removedID);
    const std::string where =
        c.op + " " + c.dir + "/" + c.name + (c.op == "rename" ? " -> " + c.dir2 + "/" + c.name2 : "");
    // A rename counts by either end. Moving a staged file from the active folder to replace.txt
    // starts in a control folder but changes the root, so it must wait until no control folder is
    // dirty.
    const bool changesTarget = c.op != "create" && (!isControl(c.dir) || (c.op == "rename" && !isControl(c.dir2)));
    // The second condition covers moves into the transactions folder itself, which is how the
    // active folder becomes an archive.
    const bool publishes = c.op == "rename" && (published.count(c.name2) > 0 || c.dir2 == transactions);
    const bool retires = c.op == "rmdir" && c.dir == transactions;
    // Runs before this call marks its own folders, so the call is judged by what earlier calls
    // left unsynced and not by itself.
    for (const auto& [id, what] : dirty) {
      if (publishes || retires || (changesTarget && what.second)) {
        ADD_FAILURE() << "call " << i << " (" << where << ") before a sync of " << what.first;
      }
    }
    const bool temporary = c.name.ends_with(".tmp");
    if (c.op == "create") {
      if (!temporary) mark(c.dirID, c.dir, "create in " + c.dir);
      continue;
    }
    // Moving publish-*.tmp to its target marks the target's folder alone. Renaming journal.tmp to
    // journal.json inside the active folder marks that folder, once, since both ends have the same
    // identity.
    if (!(temporary && c.name.starts_with("publish-"))) mark(c.dirID, c.dir, c.op + " in " + c.dir);
    if (c.op == "rename") mark(c.dir2ID, c.dir2, c.op + " into " + c.dir2);
  }
  // Reports each folder still dirty at the end separately, so one run shows all the missing syncs.
  for (const auto& [id, what] : dirty) ADD_FAILURE() << "never synced: " << what.first;
}

TEST_F(TransactionTest, EveryDirectoryChangeIsSyncedBeforeTheNextStep) {
  representativeFixture();
  Plan plan = BuildPlan(ctx_, root_, representativeTargets());
  ScriptedFileSystem recorder;
  Context ctx{nullptr, &recorder};
  ASSERT_EQ(Apply(ctx, root_, plan).State, ResultState::applied);
  expectSyncedInOrder(recorder.calls, root_);
  size_t mkdirs = 0;
  // Adds the comparison as 0 or 1. The control folders exist already from the earlier archive and
  // so are not part of the count.
  for (const Call& c : recorder.calls) mkdirs += c.op == "mkdir";
  EXPECT_EQ(mkdirs, 3u);  // active, new, new/deep

  // The rollback road of a failed publication, and recovery in both directions.
  for (std::string road : {"apply-rollback", "resume", "rollback"}) {
    SCOPED_TRACE(road);
    fs::remove_all(root_);
    fs::create_directories(root_);
    representativeFixture();
    Plan p = BuildPlan(ctx_, root_, representativeTargets());
    ScriptedFileSystem rec;
    if (road == "apply-rollback") {
      // EXDEV is what a rename across file systems returns. Failing this one publication sends
      // Apply into its own rollback, whose calls are recorded and checked like those of a normal
      // run.
      rec.inject = [](const Call& c) { return c.op == "rename" && c.name2 == "replace.txt" ? EXDEV : 0; };
      Context c{nullptr, &rec};
      EXPECT_EQ(Apply(c, root_, p).FailureClass, "publication_failed");
    } else {
      pid_t pid = ::fork();
      if (pid == 0) {
        ScriptedFileSystem stop;
        stop.inject = [](const Call& c) {
          // The hook runs before the call, so the child ends with replace.txt still unpublished
          // and the journal in place for the recovery.
          if (c.op == "rename" && c.name2 == "replace.txt") ::_exit(0);
          return 0;
        };
        Context c{nullptr, &stop};
        Apply(c, root_, p);
        ::_exit(1);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_EQ(WEXITSTATUS(status), 0);
      Context c{nullptr, &rec};
      // The name of the road is also the action passed to Recover, so the result must report the
      // same word.
      EXPECT_EQ(Recover(c, root_, p.TransactionID, road).RecoveredBy, road);
    }
    expectSyncedInOrder(rec.calls, root_);
  }
}

TEST_F(TransactionTest, FolderSyncsDoNotGrowWithTheFileCount) {
  // Files are synced one by one, folders once per batch: a further created file
  // costs its staged object's sync and its temporary's, in every folder count.
  struct Case {
    std::string name;
    std::function<std::string(int)> path;
  };
  const std::vector<Case> cases = {
      {"one new folder", [](int i) { return "new/f" + std::to_string(i) + ".txt"; }},
      {"a new folder each", [](int i) { return "d" + std::to_string(i) + "/f.txt"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two runs that differ by four files are compared by their difference, which cancels the fixed
    // cost of the journal, markers and archive. The test therefore does not depend on how many
    // syncs that fixed part needs.
    std::map<int, std::pair<int, int>> syncs;  // file count -> file syncs, folder syncs
    for (int count : {2, 6}) {
      fs::remove_all(root_);
      fs::create_directories(root_);
      std::vector<Target> targets;
      for (int i = 0; i < count; ++i) targets.push_back({false, "x", 0644, c.path(i)});
      Plan plan = BuildPlan(ctx_, root_, targets);
      ScriptedFileSystem rec;
      ASSERT_EQ(Apply(Context{nullptr, &rec}, root_, plan).State, ResultState::applied);
      for (const Call& call : rec.calls) {
        if (call.op == "fsync") (call.isDirectory ? syncs[count].second : syncs[count].first) += 1;
      }
    }
    // Going from 2 to 6 files adds four folders when each file has its own, and none when they
    // share one. The expected extra file syncs are 2 * 4 = 8 for the shared folder and 8 + 4 = 12
    // for separate ones.
    const int createdFolders = c.name == "one new folder" ? 0 : 4;
    // Each created folder also has its ownership record synced.
    EXPECT_EQ(syncs[6].first - syncs[2].first, 2 * 4 + createdFolders);
    // A further file adds no folder sync of its own; only a further folder is
    // synced once, for the file published in it.
    EXPECT_EQ(syncs[6].second - syncs[2].second, createdFolders);
  }
}

TEST_F(TransactionTest, CreatedDirectoryIsSyncedWhateverItsMode) {
  // With umask 022 a new directory already has mode 0755, so no mode change
  // follows its creation; its parent must still be synced before the next step.
  mode_t old = ::umask(022);
  // 0777 with 022 removed is 0755, already the final mode. The umask belongs to the whole process,
  // so it is put back before the first ASSERT, which could leave the test early.
  Plan plan = BuildPlan(ctx_, root_, {{false, "x", 0644, "d/x.txt"}});
  ScriptedFileSystem rec;
  Context c{nullptr, &rec};
  EXPECT_EQ(Apply(c, root_, plan).State, ResultState::applied);
  ::umask(old);
  bool synced = false;
  for (size_t i = 0; i < rec.calls.size(); ++i) {
    if (rec.calls[i].op == "mkdir" && rec.calls[i].name == "d") {
      // Guards the look at the following call. Requiring the very next call to be the parent's
      // sync shows that nothing else slips in between.
      ASSERT_LT(i + 1, rec.calls.size());
      synced = rec.calls[i + 1].op == "fsync" && rec.calls[i + 1].dir == root_;
    }
  }
  EXPECT_TRUE(synced);
  // A umask of 077 gives the same final mode.
  old = ::umask(077);
  // With 077 a new folder starts as 0700, so the mode has to be set explicitly to arrive at 0755.
  Plan other = BuildPlan(ctx_, root_, {{false, "y", 0644, "e/y.txt"}});
  EXPECT_EQ(Apply(ctx_, root_, other).State, ResultState::applied);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(at("e").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// ---------------------------------------------------------------------------
// Failure points

TEST_F(TransactionTest, InjectedFailuresGiveTheirClasses) {
  // One failure point and its outcome. An error text means that Apply throws; otherwise state and
  // failureClass describe its result. targetsBefore says whether the repository files should
  // still, or again, be as they were before the run.
  struct Case {
    std::string name;
    std::function<bool(const Call&, const Plan&)> fails;
    std::string state, failureClass, error;
    bool targetsBefore;
  };
  auto hexOf = [](const Plan& p) { return p.TransactionID.substr(7); };
  // The cases follow a run from journal to compaction. Up to publication the files end in their
  // old state. From the commit marker on they are in their new state, and what fails is the
  // bookkeeping, so those results ask for recovery or cleanup and not for a rollback. The
  // "rolled-back marker" case fails two calls: one to start the rollback and one to keep it from
  // being recorded.
  const std::vector<Case> cases = {
      {"journal write", [](const Call& c, const Plan&) { return c.op == "create" && c.name == "journal.tmp"; }, "", "",
       "repository transaction journal preparation failed", true},
      {"staging", [](const Call& c, const Plan&) { return c.op == "write" && c.dir.ends_with("/after-002.bin"); },
       "rolled_back", "object_staging_failed", "", true},
      {"ready marker", [](const Call& c, const Plan&) { return c.op == "rename" && c.name2 == "ready"; }, "rolled_back",
       "ready_marker_failed", "", true},
      {"old archive", [](const Call& c, const Plan&) { return c.op == "rename" && c.name2.starts_with("retired-"); },
       "recovery_required", "terminal_replacement_failed", "", true},
      {"cross-device publication",
       [](const Call& c, const Plan&) { return c.op == "rename" && c.name2 == "replace.txt"; }, "rolled_back",
       "publication_failed", "", true},
      {"rolled-back marker",
       [](const Call& c, const Plan&) {
         return c.op == "rename" && (c.name2 == "replace.txt" || c.name2 == "rolled-back");
       },
       "recovery_required", "terminal_marker_failed", "", true},
      {"commit marker", [](const Call& c, const Plan&) { return c.op == "rename" && c.name2 == "committed"; },
       "recovery_required", "terminal_marker_failed", "", false},
      {"archive", [](const Call& c, const Plan&) { return c.op == "rename" && c.name == "active"; }, "cleanup_required",
       "cleanup_failed", "", false},
      {"compaction sync",
       [&](const Call& c, const Plan& p) { return c.op == "fsync" && c.dir.ends_with("/gc-" + hexOf(p) + "-applied"); },
       "durability_unknown", "applied_cleanup_durability_unknown", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    representativeFixture();
    Plan plan = BuildPlan(ctx_, root_, representativeTargets());
    std::map<std::string, FileState> before = states(representativePaths);
    ScriptedFileSystem rec;
    // The hook refers to the plan of the current round, which the compaction case needs to
    // recognise its own archive folder by name.
    rec.inject = [&](const Call& call) { return c.fails(call, plan) ? EIO : 0; };
    if (c.name == "cross-device publication")
      rec.inject = [&](const Call& call) { return c.fails(call, plan) ? EXDEV : 0; };
    Context ctx{nullptr, &rec};
    // Declared outside the lambda so that it can be read afterwards. When Apply throws, it keeps
    // its default, whose empty failure class matches the journal case.
    Result r;
    std::string error = errors::MessageOf([&] { r = Apply(ctx, root_, plan); });
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(StateText(r.State), c.state);  // a throwing Apply gives no result to read
    }
    EXPECT_EQ(r.FailureClass, c.failureClass);
    std::map<std::string, FileState> now = states(representativePaths);
    EXPECT_EQ(now == before, c.targetsBefore) << describe(now);
    if (c.targetsBefore) {
      EXPECT_FALSE(fs::exists(at("new")));
    }
    // Whatever was left, recovery finishes it and planning works again.
    if (c.error.empty() && (r.State == ResultState::recoveryRequired || r.State == ResultState::cleanupRequired ||
                            r.State == ResultState::durabilityUnknown)) {
      // Uses ctx_, which injects nothing, so recovery runs on a working file system. The direction
      // follows the files: old content is finished by rollback, new content by resume.
      Result done = Recover(ctx_, root_, plan.TransactionID, c.targetsBefore ? "rollback" : "resume");
      EXPECT_EQ(done.State, c.targetsBefore ? ResultState::rolledBack : ResultState::applied);
    }
    EXPECT_EQ(errors::MessageOf([&] { BuildPlan(ctx_, root_, representativeTargets()); }), "");
  }
}

TEST_F(TransactionTest, DeletionAcrossMountsIsRefused) {
  // A bind mount shares the device number, so only the mount id tells it apart.
  write("mounted/x.txt", "x");
  fs::create_directories(base_ / "elsewhere");
  std::ofstream(base_ / "elsewhere" / "x.txt") << "x";
  // Mounting needs privileges that a normal user or container may lack, so the test is skipped
  // there and not failed.
  if (::mount((base_ / "elsewhere").c_str(), at("mounted").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not permitted here";
  }
  // The message is kept and compared after the unmount. A folder that is still a mount point could
  // not be removed by TearDown.
  std::string error = errors::MessageOf([&] { BuildPlan(ctx_, root_, {{true, "", 0, "mounted/x.txt"}}); });
  ::umount(at("mounted").c_str());
  EXPECT_EQ(error, "repository transaction deletion requires same-filesystem rollback");
}

// ---------------------------------------------------------------------------
// Confinement

TEST_F(TransactionTest, PathsAreConfinedToTheRoot) {
  const std::string traverses = "repository transaction path traverses a symlink or non-directory";
  const std::string notRegular = "repository transaction target must be a regular non-symlink file";
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  const std::string control = "repository transaction target must not overlap the transaction control directory";
  std::string deep;
  // Gives 65 parts named "d" joined by 64 slashes, 129 bytes in all. It is far below the tested
  // 1025 bytes, so it is refused for its number of parts and not for its length.
  for (int i = 0; i < 65; ++i) deep += (i ? "/d" : "d");
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string path;
    std::string want;
  };
  // Links are refused even when they lead to a folder inside the repository. Names that differ in
  // case or in Unicode composition from an existing file are refused too, since some file systems
  // would treat both as one file. The control folder is protected in any letter case. The last
  // group fails on the text of the path alone and needs no setup.
  const std::vector<Case> cases = {
      {"symlink inside",
       [&] {
         write("docs/a.md", "a");
         fs::create_directory_symlink("docs", at("inlink"));
       },
       "inlink/a.md", traverses},
      {"symlink outside", [&] { fs::create_directory_symlink(base_ / "outside", at("outlink")); }, "outlink/keep.txt",
       traverses},
      {"final symlink", [&] { fs::create_symlink(base_ / "outside" / "keep.txt", at("flink")); }, "flink", notRegular},
      {"fifo", [&] { ::mkfifo(at("fifo").c_str(), 0644); }, "fifo", notRegular},
      {"directory", [&] { fs::create_directories(at("dir")); }, "dir", notRegular},
      {"case", [&] { write("Readme.md", "r"); }, "README.md", ambiguous},
      {"normalisation", [&] { write("cafe\xcc\x81", "c"); }, "caf\xc3\xa9", ambiguous},
      {"control", [] {}, ".corvane/x", control},
      {"control case", [] {}, ".CORVANE", control},
      {"control nested case", [] {}, ".Corvane/transactions/active/journal.json", control},
      {"dot dot", [] {}, "../outside/keep.txt",
       "repository transaction target 0 path must not escape the repository root"},
      {"absolute", [&] {}, (base_ / "outside" / "keep.txt").string(),
       "repository transaction target 0 path must be a repository-relative POSIX path"},
      {"backslash", [] {}, "a\\b", "repository transaction target 0 path must be a repository-relative POSIX path"},
      {"components", [] {}, deep,
       "repository transaction target 0 path has an invalid portable identity: path identity exceeds its component "
       "limit"},
      {"bytes", [] {}, std::string(1025, 'a'),
       "repository transaction target 0 path has an invalid portable identity: path identity requires a bounded "
       "canonical relative POSIX path"},
  };
  // Taken once before the loop, so a change made by an earlier case is noticed in the later ones
  // as well.
  const std::set<std::string> outside = outsideTree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.setup();
    // Planning alone has to refuse these paths, before there is a plan that could be applied.
    EXPECT_EQ(errors::MessageOf([&] { BuildPlan(ctx_, root_, {{false, "x", 0644, c.path}}); }), c.want);
    EXPECT_EQ(outsideTree(), outside);
    EXPECT_EQ(state("../outside/keep.txt").content, "outside");
  }
}

TEST_F(TransactionTest, UnsafeControlFolderIsRefused) {
  struct Case {
    std::string name;
    std::function<void()> tamper;
    std::string want;
    bool needsRoot;
  };
  // The modes show the rule: neither group access nor the sticky bit is accepted on a control
  // folder. The links are tried at both levels, because each folder on the way is a chance to lead
  // the writes outside. In the last case the mode is right and the owner alone is wrong.
  const std::vector<Case> cases = {
      {"symlink", [&] { fs::create_directory_symlink(base_ / "outside", at(".corvane")); },
       "repository transaction directory is unsafe", false},
      {"group writable",
       [&] {
         fs::create_directories(at(".corvane"));
         ::chmod(at(".corvane").c_str(), 0770);
       },
       "repository transaction directory is unsafe", false},
      {"sticky",
       [&] {
         fs::create_directories(at(".corvane"));
         ::chmod(at(".corvane").c_str(), 01700);
       },
       "repository transaction directory is unsafe", false},
      {"transactions symlink",
       [&] {
         fs::create_directories(at(".corvane"));
         ::chmod(at(".corvane").c_str(), 0700);
         fs::create_directory_symlink(base_ / "outside", at(".corvane/transactions"));
       },
       "repository transaction directory is unsafe", false},
      {"other owner",
       [&] {
         fs::create_directories(at(".corvane"));
         ::chmod(at(".corvane").c_str(), 0700);
         if (::chown(at(".corvane").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       },
       "repository transaction directory is not privately owned", true},
  };
  const std::set<std::string> outside = outsideTree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to another user needs root, so this case is left out for other users while
    // the rest still run.
    if (c.needsRoot && ::geteuid() != 0) continue;
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Planned while the repository is still in order, so the refusal comes from Apply's own look
    // at the control folder.
    Plan plan = BuildPlan(ctx_, root_, {{false, "x", 0644, "a.txt"}});
    c.tamper();
    EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, plan); }), c.want);
    EXPECT_FALSE(state("a.txt").exists);
    EXPECT_EQ(outsideTree(), outside);
  }
}

// ---------------------------------------------------------------------------
// Interrupted preparation

// An active folder left without a complete journal (empty, as a kill right
// after its creation leaves it, or with a partial journal.tmp) names no
// transaction. Recovery removes it without claiming the caller's transaction,
// so the control folder reads as it stood before the interrupted run; apply
// removes it on its own.
// A removal of an abandoned preparation that fails is never answered as if the
// folder were gone: the request stops with the failure, a failure of the machine
// named with its errno, and what is left stays for the next request to judge.
TEST_F(TransactionTest, AbandonedPreparationWhoseRemovalFailsIsNotReportedRemoved) {
  struct Case {
    const char* op;  // the removal that fails
    int error;
    bool machine;
  };
  // EIO is expected to count as a failure of the machine, and EACCES as a refusal of this request.
  // The same removal step is tried with both to show that the errno makes the difference.
  const Case cases[] = {
      {"unlink", EIO, true},
      {"rmdir", EIO, true},
      {"rmdir", EACCES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::strerror(c.error));
    fs::remove_all(root_);
    fs::create_directories(at(".corvane/transactions/active"));
    for (const char* d : {".corvane", ".corvane/transactions", ".corvane/transactions/active"}) {
      ::chmod(at(d).c_str(), 0700);
    }
    // The text breaks off inside a list, as a write stopped halfway would leave it, so it cannot
    // be read as a journal.
    std::ofstream(at(".corvane/transactions/active/journal.tmp")) << "{\n  \"createdDirectories\": [";
    ::chmod(at(".corvane/transactions/active/journal.tmp").c_str(), 0600);
    ScriptedFileSystem failing;
    failing.inject = [&](const Call& call) { return call.op == c.op ? c.error : 0; };
    const Context ctx{nullptr, &failing};
    bool thrown = false;
    try {
      // The identity is made up: a preparation without a journal names no transaction, so there is
      // none to match.
      Recover(ctx, root_, "sha256:" + std::string(64, 'b'), "rollback");
    } catch (const errors::Error& e) {
      thrown = true;
      EXPECT_EQ(e.Is(errors::ErrEnvironment), c.machine) << e.message();
      // Named as the system names it: "... input/output error".
      const std::string reason = errors::Error::System("x", "", c.error).message().substr(3);
      // reason is the system's wording without the first three characters "x: ", so EIO is
      // searched for as "input/output error". A refusal need not contain it.
      if (c.machine) {
        EXPECT_NE(e.message().find(reason), std::string::npos) << e.message();
      }
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(fs::exists(at(".corvane/transactions/active")));
    // If the unlink fails, the file stays. If the rmdir fails, the file has already been removed
    // and just the empty folder is left, so the pair also shows that files go before the folder.
    EXPECT_EQ(fs::exists(at(".corvane/transactions/active/journal.tmp")), std::string(c.op) == "unlink");
  }
}

TEST_F(TransactionTest, AbandonedPreparationIsRemoved) {
  // Three nested choices give eight runs: no file or a partial one, with or without an earlier
  // archive, and removal by recovery or by Apply.
  for (std::string leftover : {"", "{\n  \"createdDirectories\": ["}) {
    for (bool archived : {false, true}) {
      for (std::string road : {"recover", "apply"}) {
        SCOPED_TRACE(road + (archived ? " after an archive" : " on a fresh control folder") + " with journal.tmp '" +
                     leftover + "'");
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string earlierID;
        if (archived) {
          Plan old = BuildPlan(ctx_, root_, {{false, "old\n", 0644, "old.txt"}});
          ASSERT_EQ(Apply(ctx_, root_, old).State, ResultState::applied);
          earlierID = old.TransactionID;
        }
        fs::create_directories(at(".corvane/transactions/active"));
        for (const char* d : {".corvane", ".corvane/transactions", ".corvane/transactions/active"}) {
          ::chmod(at(d).c_str(), 0700);
        }
        if (!leftover.empty()) {
          std::ofstream(at(".corvane/transactions/active/journal.tmp")) << leftover;
          ::chmod(at(".corvane/transactions/active/journal.tmp").c_str(), 0600);
        }
        // Planning refuses while the leftover is there and does not remove it, so a caller learns
        // of it before trusting a plan.
        EXPECT_EQ(errors::MessageOf([&] {
                    BuildPlan(ctx_, root_, {{false, "x", 0644, "a.txt"}});
                  }),
                  "repository transaction recovery is required");
        const std::string id = "sha256:" + std::string(64, 'b');
        if (road == "recover") {
          // There is nothing to resume without a journal. The refusal must leave the folder alone,
          // so that the rollback that follows still has it to remove.
          EXPECT_EQ(Recover(ctx_, root_, id, "resume").FailureClass, "preparing_state_mismatch");
          EXPECT_TRUE(fs::exists(at(".corvane/transactions/active")));
          Result r = Recover(ctx_, root_, id, "rollback");
          EXPECT_EQ(r.State, ResultState::recoveryRequired);
          EXPECT_EQ(r.FailureClass, "invalid_journal");
          EXPECT_EQ(r.TransactionID, "");
          // Neither an identity nor an action nor a count is reported, because nothing proves that
          // the folder belonged to the requested transaction. Such a bare result must still pass
          // the admission of results.
          EXPECT_EQ(r.RecoveredBy, "");
          EXPECT_FALSE(r.AppliedCountKnown);
          EXPECT_NO_THROW(AdmitResultOutput(r.JSONValue()));
          EXPECT_FALSE(fs::exists(at(".corvane/transactions/active")));
          // A later request reads the control folder as before the interrupted run.
          if (archived) {
            // With an earlier archive present, a foreign identity conflicts with it, while the
            // archive's own identity is still answered. Without one there is no state at all, and
            // the request throws.
            EXPECT_EQ(Recover(ctx_, root_, id, "rollback").FailureClass, "conflicting_control_state");
            EXPECT_EQ(Recover(ctx_, root_, earlierID, "resume").State, ResultState::applied);
          } else {
            EXPECT_EQ(errors::MessageOf([&] { Recover(ctx_, root_, id, "rollback"); }),
                      "repository transaction recovery state is absent");
          }
          Plan plan = BuildPlan(ctx_, root_, {{false, "x", 0644, "a.txt"}});
          EXPECT_EQ(Apply(ctx_, root_, plan).State, ResultState::applied);
        } else {
          // The plan is built before the folder appears, as by an earlier process.
          fs::rename(at(".corvane/transactions/active"), base_ / "stash");
          // The leftover waits outside the repository meanwhile, since planning with it in place
          // would be refused. Moving it back reproduces a stop that happened between planning and
          // applying.
          Plan plan = BuildPlan(ctx_, root_, {{false, "x", 0644, "a.txt"}});
          fs::rename(base_ / "stash", at(".corvane/transactions/active"));
          EXPECT_EQ(Apply(ctx_, root_, plan).State, ResultState::applied);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Locking and the inspection lease

TEST_F(TransactionTest, SecondWriterOrLeaseIsBusy) {
  write("a.txt", "a");
  Plan plan = BuildPlan(ctx_, root_, {{false, "b", 0644, "a.txt"}});
  // The lease has to find the transactions folder to lock it; the descriptor search at the end of
  // this test looks for that very path.
  fs::create_directories(at(".corvane/transactions"));
  ::chmod(at(".corvane").c_str(), 0700);
  ::chmod(at(".corvane/transactions").c_str(), 0700);
  // Two pipes replace timing. The child writes to ready once it holds the lease and then waits on
  // done, so the parent's attempts surely fall within the time the lock is held.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Held in a separate process, as a second program would hold it. The lock goes away when the
    // child ends and its descriptors are closed.
    InspectionLease lease = OpenInspectionLease(Context{}, root_);
    char b = 1;
    if (::write(ready[1], &b, 1) != 1) ::_exit(1);
    if (::read(done[0], &b, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  const std::string busy = "repository transaction is busy";
  EXPECT_EQ(errors::MessageOf([&] { Apply(ctx_, root_, plan); }), busy);
  EXPECT_EQ(errors::MessageOf([&] { OpenInspectionLease(ctx_, root_); }), busy);
  EXPECT_EQ(errors::MessageOf([&] { Recover(ctx_, root_, plan.TransactionID, "rollback"); }), busy);
  // Beyond the text, the error must carry the busy kind, by which a caller can tell "try later"
  // from a real refusal.
  try {
    Apply(ctx_, root_, plan);
  } catch (const errors::Error& e) {
    EXPECT_TRUE(e.Is(ErrBusy));
  }
  ASSERT_EQ(::write(done[1], &b, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // None of the refused attempts may have touched the target.
  EXPECT_EQ(state("a.txt").content, "a");

  // The lock descriptor does not leak into programs this process starts.
  InspectionLease lease = OpenInspectionLease(ctx_, root_);
  bool found = false;
  // The lock descriptor is not exposed, so it is found by comparing where each open descriptor
  // leads. FD_CLOEXEC makes the kernel close it on exec; otherwise a started program could keep
  // the lock alive.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    if (fdPath(fd) == at(".corvane/transactions").string()) {
      found = true;
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
  }
  EXPECT_TRUE(found);
  lease.Close();
}

// A failed lock or unlock was once reported without its errno, so that no
// handler could tell a failure of the machine from a refusal.
TEST_F(TransactionTest, FailedLockOrUnlockCarriesItsErrno) {
  fs::create_directories(at(".corvane/transactions"));
  ::chmod(at(".corvane").c_str(), 0700);
  ::chmod(at(".corvane/transactions").c_str(), 0700);
  // Overrides the lock call alone and leaves the rest to the real file system.
  struct FailingLock : FileSystem {
    int failing = 0;  // LOCK_EX or LOCK_UN
    int error = 0;
    int Flock(int fd, int operation) override {
      // The operation is a set of bits and may carry LOCK_NB as well, so the test looks for the
      // chosen bit and not for equality. A failing value of 0 matches nothing.
      if ((operation & failing) != 0) {
        errno = error;
        return -1;
      }
      return FileSystem::Flock(fd, operation);
    }
  };
  struct Case {
    int failing;
    int error;
    std::string want;
    bool machine;
  };
  // Failing the lock stops the opening of the lease; failing the unlock lets it open and shows up
  // in Close. The latter has a longer message, because it is reported as a cleanup failure with
  // the cause behind it.
  const Case cases[] = {
      {LOCK_EX, EIO, "lock repository transaction directory: input/output error", true},
      {LOCK_EX, ENOLCK, "lock repository transaction directory: no locks available", true},
      {LOCK_UN, EIO,
       "repository read cleanup failed: inspection lease: unlock repository transaction directory: input/output error",
       true},
  };
  for (const Case& c : cases) {
    FailingLock fails;
    fails.failing = c.failing;
    fails.error = c.error;
    const Context ctx{nullptr, &fails};
    try {
      InspectionLease lease = OpenInspectionLease(ctx, root_);
      lease.Close();
      // Reached if neither opening nor closing threw, which would mean that the failure was
      // swallowed.
      ADD_FAILURE() << "no failure for " << c.want;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want);
      EXPECT_EQ(e.Is(errors::ErrEnvironment), c.machine) << c.want;
      EXPECT_EQ(e.SystemErrno(), c.error) << c.want;
      // The cleanup kind must be present for the unlock case and absent for the lock cases, so the
      // two stages can be told apart.
      EXPECT_EQ(e.Is(ErrReadCleanup), c.failing == LOCK_UN) << c.want;
    }
  }
}

TEST_F(TransactionTest, InspectionLease) {
  write("docs/a.md", "hello");
  fs::create_symlink("docs/a.md", at("link.md"));
  InspectionLease lease = OpenInspectionLease(ctx_, root_);
  // No control folder exists yet, which counts as clean and names no transaction.
  ControlInspection clean = lease.InspectControlState(ctx_);
  EXPECT_EQ(clean.State, ControlState::clean);
  EXPECT_EQ(clean.TransactionID, "");
  rootpath::RouteObservation seen;
  InspectionFile file = lease.OpenObservedExactRegularFile("docs/a.md", seen);
  char buf[16];
  EXPECT_EQ(std::string(buf, file.Read(buf, sizeof buf)), "hello");
  file.Close();
  // A file handle reports its second Close, and a read after closing, as errors. The lease itself
  // differs: it may be closed twice, as the end of this part shows.
  EXPECT_THROW(file.Close(), errors::Error);
  EXPECT_THROW(file.Read(buf, 1), errors::Error);
  try {
    lease.OpenObservedExactRegularFile("link.md", seen);
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_TRUE(e.Is(ErrUnsafeInspectionRoute));
    // The observation records the refused link itself.
    EXPECT_EQ(seen.terminal(), rootpath::RouteTerminal::Unsafe);
    EXPECT_EQ(seen.components().size(), 2u);
  }
  // Without the walk record the lease opens the same files and gives the same errors.
  InspectionFile plain = lease.OpenExactRegularFile("docs/a.md");
  EXPECT_EQ(std::string(buf, plain.Read(buf, sizeof buf)), "hello");
  plain.Close();
  struct Refusal {
    std::string path;
    const errors::Sentinel* kind;
  };
  // For "link.md/x" the walk has to stop at the link and report it as unsafe. An answer about
  // whether x exists would mean that the link had been followed.
  const Refusal refusals[] = {{"link.md", &ErrUnsafeInspectionRoute},
                              {"docs/missing.md", &rootpath::ErrNotExist},
                              {"link.md/x", &ErrUnsafeInspectionRoute}};
  for (const auto& r : refusals) {
    try {
      lease.OpenExactRegularFile(r.path);
      ADD_FAILURE() << r.path;
    } catch (const errors::Error& e) {
      EXPECT_TRUE(e.Is(*r.kind)) << r.path << ": " << e.message();
    }
  }
  lease.VerifyRootIdentity();
  // The lease has already reported this folder as absent. Creating it now has to be noticed as a
  // change, since otherwise two inspections through one lease could describe different states.
  fs::create_directories(at(".corvane/transactions"));
  ::chmod(at(".corvane").c_str(), 0700);
  ::chmod(at(".corvane/transactions").c_str(), 0700);
  EXPECT_EQ(errors::MessageOf([&] { lease.InspectControlState(ctx_); }),
            "repository transaction control state changed during inspection");
  lease.Close();
  // A repeated Close is allowed and does nothing visible, while each other use of the closed lease
  // that is tried below gives the same fixed message.
  lease.Close();
  EXPECT_EQ(errors::MessageOf([&] { lease.VerifyRootIdentity(); }), "repository inspection lease is closed");
  EXPECT_EQ(errors::MessageOf([&] { lease.OpenExactRegularFile("docs/a.md"); }),
            "repository inspection lease is closed");
  EXPECT_EQ(errors::MessageOf([&] { lease.InspectControlState(ctx_); }), "repository inspection lease is closed");
  fs::remove_all(at(".corvane"));

  // With a finished transaction the state is clean; with a pending one it is recoverable.
  Plan plan = BuildPlan(ctx_, root_, {{false, "x", 0644, "x.txt"}, {false, "y", 0644, "y.txt"}});
  pid_t pid = ::fork();
  if (pid == 0) {
    ScriptedFileSystem stop;
    stop.inject = [](const Call& c) {
      // Ends the child before y.txt is put in place, which leaves a transaction with a journal but
      // without an end.
      if (c.op == "rename" && c.name2 == "y.txt") ::_exit(0);
      return 0;
    };
    Apply(Context{nullptr, &stop}, root_, plan);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  {
    // The lease is closed before Recover is called, because an open lease would make it answer
    // that the transaction is busy. Inspecting twice must give equal answers: looking at a pending
    // transaction does not change it.
    InspectionLease pending = OpenInspectionLease(ctx_, root_);
    ControlInspection a = pending.InspectControlState(ctx_);
    EXPECT_EQ(a.State, ControlState::recoverable);
    EXPECT_EQ(a.TransactionID, plan.TransactionID);
    EXPECT_EQ(pending.InspectControlState(ctx_), a);
    pending.Close();
  }
  EXPECT_EQ(Recover(ctx_, root_, plan.TransactionID, "resume").State, ResultState::applied);
  InspectionLease after = OpenInspectionLease(ctx_, root_);
  ControlInspection finished = after.InspectControlState(ctx_);
  EXPECT_EQ(finished.State, ControlState::clean);
  // Both inspections say clean, yet the control folder now holds an archive that was not there
  // before. The epoch tells the two apart, where the state alone would not.
  EXPECT_NE(finished.EpochID, clean.EpochID);
}

// The lease's walks and its control-state checks look names up through one set
// of listings for the lease. Each change here is made right after lookups in
// the same directory, as a change between the two read passes of status or
// between two control inspections may be; on tmpfs the directory then often
// keeps the times it had when it was listed, and every change must still show.
TEST_F(TransactionTest, LeaseSeesEveryChangeBetweenItsPasses) {
  struct statfs fsInfo {};
  if (::statfs(base_.c_str(), &fsInfo) != 0 || fsInfo.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm, where directory times are coarse";
  }
  writtenArchive();  // the lease then holds the lock and inspects the control folder
  write("seed.md", "s");
  // Written with the composed form of the accented letter. A step below adds the decomposed form,
  // which is a different byte string but the same portable name.
  write("caf\xc3\xa9.md", "c");
  struct Step {
    // What to create and what to delete before the lookup, and the path to look up. Either action
    // may be left empty, and no step uses both.
    std::string make, remove, path;
    const errors::Sentinel* want;  // none: the file opens
    ControlState state;
  };
  // Each creation is taken back by the step after it, so a round ends with the files it began with
  // and can be repeated. The expected answers change with each step, so an answer kept from the
  // step before would be wrong.
  const std::vector<Step> steps = {
      {"", "", "seed.md", nullptr, ControlState::clean},
      {"SEED.md", "", "seed.md", &rootpath::ErrAmbiguousRoute, ControlState::clean},
      {"", "SEED.md", "seed.md", nullptr, ControlState::clean},
      {"cafe\xcc\x81.md", "", "caf\xc3\xa9.md", &rootpath::ErrAmbiguousRoute, ControlState::clean},
      {"", "cafe\xcc\x81.md", "caf\xc3\xa9.md", nullptr, ControlState::clean},
      {"new.md", "", "new.md", nullptr, ControlState::clean},
      {"", "new.md", "new.md", &rootpath::ErrNotExist, ControlState::clean},
      // A twin of the control folder makes its routes ambiguous.
      {".CORVANE", "", "seed.md", nullptr, ControlState::invalid},
      {"", ".CORVANE", "seed.md", nullptr, ControlState::clean},
  };
  // Opened once and used for all rounds. A new lease for each step would start without remembered
  // listings and could not show a stale one.
  InspectionLease lease = OpenInspectionLease(ctx_, root_);
  int missed = 0;
  std::string first;
  // 50 rounds of 9 steps give 450 chances for a change to fall within the same clock tick as the
  // listing before it, which a single pass might miss.
  for (int round = 0; round < 50; ++round) {
    for (const Step& s : steps) {
      if (!s.make.empty()) std::ofstream(at(s.make)) << "t";
      if (!s.remove.empty()) fs::remove(at(s.remove));
      bool opened = false;
      // Stays null for an error of another kind. Such an error then counts as a miss, both where
      // the file should open and where a certain kind is wanted.
      const errors::Sentinel* got = nullptr;
      try {
        lease.OpenExactRegularFile(s.path).Close();
        opened = true;
      } catch (const errors::Error& e) {
        for (const errors::Sentinel* kind : {&rootpath::ErrAmbiguousRoute, &rootpath::ErrNotExist}) {
          if (e.Is(*kind)) got = kind;
        }
      }
      const ControlState state = lease.InspectControlState(ctx_).State;
      // With no wanted error the file must have opened; otherwise the kind must match exactly. The
      // control state is checked in the same step, since it relies on the same lookups.
      if ((s.want == nullptr ? !opened : got != s.want) || state != s.state) {
        // Remembers just the first miss and counts the rest, which keeps the output short. At most
        // one of the two names is set, so joining them still names the change.
        if (missed++ == 0) first = "round " + std::to_string(round) + ", " + s.path + " after " + s.make + s.remove;
      }
    }
  }
  EXPECT_EQ(missed, 0) << "first: " << first;
  lease.Close();
}

}  // namespace
}  // namespace corvane::repositorytransaction
