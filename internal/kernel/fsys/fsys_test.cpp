#include "internal/kernel/fsys/fsys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::fsys {
namespace {

namespace fs = std::filesystem;

// Returns the number of descriptors this process holds open.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FsysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fsys-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "root");
    root_.Reset(::open((dir_ / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_.valid());
  }
  void TearDown() override {
    root_.Reset();
    fs::remove_all(dir_);
  }
  fs::path at(const std::string& rel) const { return dir_ / "root" / rel; }
  void write(const std::string& rel, const std::string& content) {
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel)) << content;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(at(rel));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns the names in the root directory, sorted.
  std::vector<std::string> rootNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "root")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  struct stat lstatOf(const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::lstat(at(rel).c_str(), &st), 0) << rel;
    return st;
  }

  fs::path dir_;
  Fd root_;
};

// ---------------------------------------------------------------------------
// Descriptor

TEST_F(FsysTest, DescriptorOwnership) {
  const size_t before = openDescriptors();
  {
    Fd a = ReopenDirectory(root_.get());
    ASSERT_TRUE(a.valid());
    Fd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_TRUE(b.valid());
    Fd c = ReopenDirectory(root_.get());
    c = std::move(b);  // the descriptor c held is closed, b's moves over
    EXPECT_EQ(openDescriptors(), before + 1);
    c.Reset(::dup(c.get()));  // replaces and closes the old one
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);

  Fd d = ReopenDirectory(root_.get());
  const int raw = d.Release();
  EXPECT_FALSE(d.valid());
  EXPECT_EQ(openDescriptors(), before + 1);  // released, so still open
  ::close(raw);

  Fd e = ReopenDirectory(root_.get());
  EXPECT_EQ(e.Close(), 0);
  EXPECT_FALSE(e.valid());
  EXPECT_EQ(e.Close(), EBADF);  // nothing left to close
  EXPECT_EQ(openDescriptors(), before);

  // A quiet close leaves errno alone, so a caller can report the failure it saw.
  Fd f = ReopenDirectory(root_.get());
  errno = ENOENT;
  f.Reset();
  EXPECT_EQ(errno, ENOENT);
}

// ---------------------------------------------------------------------------
// Identity

TEST_F(FsysTest, SameFile) {
  write("a", "a");
  write("b", "b");
  ASSERT_EQ(::link(at("a").c_str(), at("hard").c_str()), 0);
  struct stat a = lstatOf("a"), b = lstatOf("b"), hard = lstatOf("hard");
  EXPECT_TRUE(SameFile(a, hard));
  EXPECT_FALSE(SameFile(a, b));
  EXPECT_TRUE(SameFileAndMode(a, hard));

  struct stat other = a;
  other.st_dev += 1;  // the same inode number on another device is another file
  EXPECT_FALSE(SameFile(a, other));
  ASSERT_EQ(::chmod(at("a").c_str(), 0600), 0);
  struct stat changed = lstatOf("a");
  EXPECT_TRUE(SameFile(a, changed));
  EXPECT_FALSE(SameFileAndMode(a, changed));
}

// ---------------------------------------------------------------------------
// Walk

// A call the machine failed is named with its cause and carries the
// environment identity, so that no handler takes it for a verdict on the file;
// any other failure is the caller's own refusal.
TEST(MachineFailureTest, RefusalsPassTheMachinesFailuresOn) {
  struct Case {
    int error;
    bool machine;
    std::string reason;
  };
  const Case cases[] = {
      {EMFILE, true, "too many open files"},
      {EIO, true, "input/output error"},
      {ESTALE, true, "stale file handle"},
      {ENOENT, false, "no such file or directory"},
      {ELOOP, false, "too many levels of symbolic links"},
      {EACCES, false, "permission denied"},
  };
  for (const Case& c : cases) {
    const std::string named = c.machine ? "open catalog source: " + c.reason : "open catalog source";
    const errors::Error refusal = Failure("open catalog source", c.error);
    EXPECT_EQ(refusal.message(), named);
    EXPECT_EQ(refusal.Is(errors::ErrEnvironment), c.machine) << c.reason;
    EXPECT_EQ(refusal.SystemErrno(), c.machine ? c.error : 0) << c.reason;
    bool thrown = false;
    try {
      PassMachineFailure("open catalog source", c.error);
    } catch (const errors::Error& passed) {
      thrown = true;
      EXPECT_EQ(passed.message(), named);
    }
    EXPECT_EQ(thrown, c.machine) << c.reason;
  }
}

// A failed status is the failure it is: the input's (a missing entry) leaves
// the caller its own refusal, the machine's is thrown, never read as a change.
TEST_F(FsysTest, StatusNamesTheMachinesFailures) {
  write("a.json", "{}");
  struct stat st {};
  EXPECT_TRUE(StatusAt(root_.get(), "a.json", st, "inspect source"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(StatusAt(root_.get(), "missing.json", st, "inspect source"));
  EXPECT_TRUE(StatusOf(root_.get(), st, "inspect root"));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  try {
    StatusOf(-1, st, "inspect source");
    ADD_FAILURE() << "a bad descriptor is no verdict on the file";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "inspect source: bad file descriptor");
    EXPECT_TRUE(e.Is(errors::ErrEnvironment));
  }
}

TEST_F(FsysTest, WalkStaysBelowTheRoot) {
  fs::create_directories(at("docs/views"));
  fs::create_directories(dir_ / "outside");
  write("docs/file", "x");
  fs::create_symlink(dir_ / "outside", at("docs/link"));
  fs::create_symlink("views", at("docs/relative"));

  struct Case {
    std::string path;
    int error;  // 0 for success
  };
  const Case cases[] = {
      {"", 0},
      {".", 0},
      {"docs", 0},
      {"docs/views", 0},
      {"docs/link", ELOOP},  // a link is never followed, wherever it points
      {"docs/relative", ELOOP},
      {"docs/link/x", ELOOP},  // nor traversed
      {"docs/file", ENOTDIR},  // a non-directory component
      {"docs/file/x", ENOTDIR},
      {"docs/missing", ENOENT},
      {"..", EINVAL},  // ".." never leaves the root
      {"../outside", EINVAL},
      {"docs/../..", EINVAL},
      {"docs/..", EINVAL},
      {"docs/./views", EINVAL},
      {"./docs", EINVAL},
      {"docs//views", EINVAL},
      {"docs/", EINVAL},
      {"/tmp", EINVAL},
      {std::string("docs\0x", 6), EINVAL},
  };
  const size_t before = openDescriptors();
  for (const auto& c : cases) {
    errno = 0;
    Fd d = OpenDirectoryBeneath(root_.get(), c.path);
    if (c.error == 0) {
      EXPECT_TRUE(d.valid()) << c.path << ": " << errno;
      continue;
    }
    EXPECT_FALSE(d.valid()) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  EXPECT_EQ(openDescriptors(), before);  // failures leave nothing open

  // The held walk refuses the same routes with the same errors, also when it
  // walks a route again.
  HeldDirectories held(root_.get());
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      errno = 0;
      HeldDirectories::Dir d = held.Open(c.path);
      EXPECT_EQ(d.valid(), c.error == 0) << c.path << ": " << errno;
      if (c.error != 0) {
        EXPECT_EQ(errno, c.error) << c.path;
      }
    }
  }

  Fd views = OpenDirectoryBeneath(root_.get(), "docs/views");
  struct stat opened {};
  ASSERT_EQ(::fstat(views.get(), &opened), 0);
  EXPECT_TRUE(SameFile(opened, lstatOf("docs/views")));
  EXPECT_FALSE(OpenDirectoryBeneath(-1, "docs").valid());
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FsysTest, OpenChildDirectoryTakesOneComponent) {
  fs::create_directories(at("docs/views"));
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {{"docs", 0}, {"docs/views", EINVAL}, {"..", EINVAL}, {".", EINVAL}, {"", EINVAL}};
  for (const auto& c : cases) {
    errno = 0;
    Fd d = OpenChildDirectory(root_.get(), c.name);
    EXPECT_EQ(d.valid(), c.error == 0) << c.name;
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Held directories

TEST_F(FsysTest, HeldDirectoriesOpenEachDirectoryOnce) {
  fs::create_directories(at("docs/views"));
  const size_t before = openDescriptors();
  HeldDirectories held(root_.get());
  HeldDirectories::Dir root = held.Open("");
  EXPECT_EQ(root.get(), root_.get());  // the root itself, not a copy
  HeldDirectories::Dir views = held.Open("docs/views");
  ASSERT_TRUE(views.valid());
  EXPECT_EQ(views.path(), "docs/views");
  EXPECT_EQ(openDescriptors(), before + 2);  // docs and docs/views
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(held.Open("docs/views").get(), views.get());
    EXPECT_EQ(held.OpenChild(held.Open("docs"), "views").get(), views.get());
  }
  EXPECT_EQ(openDescriptors(), before + 2);
  struct stat opened {};
  ASSERT_EQ(::fstat(views.get(), &opened), 0);
  EXPECT_TRUE(SameFile(opened, lstatOf("docs/views")));
}

TEST_F(FsysTest, HeldDirectoriesFollowTheirEntries) {
  fs::create_directories(dir_ / "outside/views");
  struct Case {
    std::string name;
    std::function<void()> change;  // made once docs/views is held
    int error;                     // of the next walk to docs/views; 0: it reaches the new entry
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, 0},
      {"replaced by a link",
       [&] {
         fs::rename(at("docs/views"), at("old"));
         fs::create_directory_symlink(dir_ / "outside/views", at("docs/views"));
       },
       ELOOP},
      {"parent replaced by a link",
       [&] {
         fs::rename(at("docs"), at("old"));
         fs::create_directory_symlink(dir_ / "outside", at("docs"));
       },
       ELOOP},
      {"replaced by a file",
       [&] {
         fs::rename(at("docs/views"), at("old"));
         write("docs/views", "x");
       },
       ENOTDIR},
      {"removed", [&] { fs::rename(at("docs/views"), at("old")); }, ENOENT},
      {"replaced by another directory",
       [&] {
         fs::rename(at("docs/views"), at("old"));
         fs::create_directories(at("docs/views"));
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(at("docs"));
    fs::remove_all(at("old"));
    fs::create_directories(at("docs/views"));
    HeldDirectories held(root_.get());
    HeldDirectories::Dir first = held.Open("docs/views");
    ASSERT_TRUE(first.valid());
    c.change();
    errno = 0;
    HeldDirectories::Dir again = held.Open("docs/views");
    EXPECT_EQ(errno, c.error);
    ASSERT_EQ(again.valid(), c.error == 0);
    if (again.valid()) {
      struct stat st {};
      ASSERT_EQ(::fstat(again.get(), &st), 0);
      EXPECT_TRUE(SameFile(st, lstatOf("docs/views")));
    }
    struct stat kept {};
    EXPECT_EQ(::fstat(first.get(), &kept), 0);  // a handle keeps its descriptor whatever happened
  }
}

TEST_F(FsysTest, HeldDirectoriesForgetAndGiveWay) {
  for (const char* d : {"docs/views", "docs-x/a", "a", "b", "c"}) fs::create_directories(at(d));
  HeldDirectories held(root_.get());
  HeldDirectories::Dir views = held.Open("docs/views");
  const int docsX = held.Open("docs-x/a").get();
  held.Forget("docs");  // docs and what is below it, not docs-x
  EXPECT_NE(held.Open("docs/views").get(), views.get());
  EXPECT_EQ(held.Open("docs-x/a").get(), docsX);
  struct stat kept {};
  EXPECT_EQ(::fstat(views.get(), &kept), 0);  // still open for its holder

  const size_t before = openDescriptors();
  {
    HeldDirectories few(root_.get(), 2);
    for (const char* d : {"a", "b", "c", "a", "c"}) ASSERT_TRUE(few.Open(d).valid()) << d;
    EXPECT_EQ(openDescriptors(), before + 2);  // the two used last
    const int c = few.Open("c").get();
    EXPECT_EQ(few.Open("c").get(), c);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// ---------------------------------------------------------------------------
// Writer

// Fails the chosen call with an errno; counts the calls made.
class FailingCalls : public FileCalls {
 public:
  std::string failOn;
  int error = EIO;
  std::vector<std::string> made;

  int CreateAt(int dirfd, const char* name, int flags, mode_t mode) override {
    return step("create") ? FileCalls::CreateAt(dirfd, name, flags, mode) : -1;
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    // Writes one byte at a time, so a failure on the second call leaves a partial file.
    if (!step("write")) return -1;
    return FileCalls::Write(fd, data, size > 0 ? 1 : 0);
  }
  int Fchmod(int fd, mode_t mode) override { return step("fchmod") ? FileCalls::Fchmod(fd, mode) : -1; }
  int Fsync(int) override { return step("fsync") ? 0 : -1; }  // nothing here needs the flush
  int RenameAt(int a, const char* b, int c, const char* d) override {
    return step("rename") ? FileCalls::RenameAt(a, b, c, d) : -1;
  }

 private:
  bool step(const std::string& call) {
    made.push_back(call);
    if (call != failOn) return true;
    if (call == "write" && std::count(made.begin(), made.end(), "write") < 2) return true;
    errno = error;
    return false;
  }
};

TEST_F(FsysTest, WriterReplacesAtomically) {
  write("page.html", "old");
  struct stat old = lstatOf("page.html");
  FailingCalls calls;
  EXPECT_EQ(WriteFileAtomically(root_.get(), "page.html", ".page.tmp", "new content", 0640, calls), 0);
  EXPECT_EQ(read("page.html"), "new content");
  struct stat now = lstatOf("page.html");
  EXPECT_FALSE(SameFile(old, now));  // a new file took the name; the old one was never rewritten in place
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(rootNames(), std::vector<std::string>{"page.html"});
  EXPECT_EQ(calls.made.back(), "fsync");  // the directory is synchronised after the rename

  EXPECT_EQ(WriteFileAtomically(root_.get(), "empty", ".empty.tmp", "", 0600), 0);
  EXPECT_EQ(read("empty"), "");
}

TEST_F(FsysTest, WriterFailureLeavesNothingHalfWritten) {
  for (const std::string step : {"create", "write", "fchmod", "fsync", "rename"}) {
    write("page.html", "old");
    FailingCalls calls;
    calls.failOn = step;
    calls.error = ENOSPC;
    EXPECT_EQ(WriteFileAtomically(root_.get(), "page.html", ".page.tmp", "new content", 0644, calls), ENOSPC) << step;
    EXPECT_EQ(read("page.html"), "old") << step;
    EXPECT_EQ(rootNames(), std::vector<std::string>{"page.html"}) << step;  // no temporary left

    fs::remove(at("page.html"));
    EXPECT_EQ(WriteFileAtomically(root_.get(), "page.html", ".page.tmp", "new content", 0644, calls), ENOSPC) << step;
    EXPECT_TRUE(rootNames().empty()) << step;  // neither a partial target nor the temporary
  }
}

TEST_F(FsysTest, WriterNeverClobbersAnExistingTemporaryName) {
  write("page.html", "old");
  write(".page.tmp", "someone else's");
  fs::create_symlink(dir_ / "outside-target", at(".link.tmp"));
  EXPECT_EQ(WriteFileAtomically(root_.get(), "page.html", ".page.tmp", "new", 0644), EEXIST);
  EXPECT_EQ(read(".page.tmp"), "someone else's");  // neither overwritten nor removed
  EXPECT_EQ(read("page.html"), "old");
  EXPECT_EQ(WriteFileAtomically(root_.get(), "page.html", ".link.tmp", "new", 0644), EEXIST);
  EXPECT_FALSE(fs::exists(dir_ / "outside-target"));  // a link in the name's place is not followed
  EXPECT_TRUE(fs::is_symlink(at(".link.tmp")));
}

TEST_F(FsysTest, PendingFileLifecycle) {
  const size_t before = openDescriptors();
  {
    PendingFile file;
    ASSERT_EQ(file.Create(root_.get(), ".kept", 0600), 0);
    EXPECT_EQ(file.Create(root_.get(), ".other", 0600), EBUSY);  // one file per holder
    EXPECT_EQ(file.WriteAll("kept"), 0);
    EXPECT_EQ(file.CloseFile(), 0);
    EXPECT_EQ(file.WriteAll("more"), EBADF);
    file.Keep();
  }
  EXPECT_EQ(read(".kept"), "kept");

  {
    PendingFile dropped;
    ASSERT_EQ(dropped.Create(root_.get(), ".dropped", 0600), 0);
    EXPECT_EQ(dropped.WriteAll("partial"), 0);
    PendingFile moved(std::move(dropped));  // the pending state moves with the file
    EXPECT_FALSE(dropped.pending());
    EXPECT_TRUE(moved.pending());
  }
  EXPECT_FALSE(fs::exists(at(".dropped")));

  // The no-replace publication fails on an existing target and leaves both alone;
  // the temporary goes when its holder lets it go.
  write("target", "first");
  {
    PendingFile file;
    ASSERT_EQ(file.Create(root_.get(), ".second", 0600, O_RDWR), 0);
    EXPECT_EQ(file.WriteAll("second"), 0);
    EXPECT_EQ(file.PublishNoReplace("target"), EEXIST);
    EXPECT_EQ(read("target"), "first");
    EXPECT_EQ(file.PublishNoReplace("fresh"), 0);
    EXPECT_FALSE(file.pending());
  }
  EXPECT_EQ(read("fresh"), "second");
  EXPECT_FALSE(fs::exists(at(".second")));
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace corvane::fsys
