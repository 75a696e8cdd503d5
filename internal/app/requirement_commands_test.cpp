#include "internal/app/requirement_commands.h"
#include "internal/kernel/errors/errortest.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// Each test runs in a fresh directory that is the working directory.
class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-output-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(oldCwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    { std::ofstream(path) << text; }
    ::chmod(path.c_str(), mode);
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Returns the names beginning ".tessal-output-" in `path`.
  static int leftoverTemps(const std::string& path) {
    int n = 0;
    DIR* d = ::opendir(path.c_str());
    while (dirent* e = ::readdir(d)) {
      if (std::string(e->d_name).rfind(".tessal-output-", 0) == 0) ++n;
    }
    ::closedir(d);
    return n;
  }
  std::string dir_;
  char oldCwd_[4096];
};

TEST_F(OutputFileTest, PublishesNewAndReplacedFiles) {
  mode_t old = ::umask(077);
  writeRepoRelativeOutputFile("view.html", "<html></html>\n");
  writeRepoRelativeOutputFile("docs/views/tree.md", "# Tree\n");
  writeRepoRelativeOutputFile("empty.txt", "");
  ::umask(old);
  EXPECT_EQ(read("view.html"), "<html></html>\n");
  EXPECT_EQ(modeOf("view.html"), 0644u);
  EXPECT_EQ(read("docs/views/tree.md"), "# Tree\n");
  EXPECT_EQ(modeOf("docs/views/tree.md"), 0644u);
  EXPECT_EQ(read("empty.txt"), "");
  EXPECT_EQ(leftoverTemps("."), 0);
  EXPECT_EQ(leftoverTemps("docs/views"), 0);

  for (mode_t mode : {0600u, 0755u}) {
    write("kept.md", "old", mode);
    writeRepoRelativeOutputFile("kept.md", "new");
    EXPECT_EQ(read("kept.md"), "new");
    EXPECT_EQ(modeOf("kept.md"), mode);
  }
}

// Content handed over in pieces is published as the joined text; a producer
// that fails part way leaves the destination as it was and no temporary file,
// and a refused path is refused before the producer runs.
TEST_F(OutputFileTest, PublishesContentWrittenInPieces) {
  using Sink = std::function<void(std::string_view)>;
  const auto pieces = [](std::vector<std::string> parts) {
    return [parts](const Sink& write) {
      for (const std::string& p : parts) write(p);
    };
  };
  struct Case {
    const char* name;
    const char* prior;  // nullptr: no file before
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"new file", nullptr, {"<html>", "", std::string(70000, 'x'), "</html>\n"}},
      {"replaced file", "old", {"a", "b"}},
      {"nothing written", "old", {}},
  };
  for (const Case& c : cases) {
    ::unlink("out.html");
    if (c.prior != nullptr) write("out.html", c.prior, 0600);
    writeRepoRelativeOutputFileFrom("out.html", pieces(c.parts));
    std::string joined;
    for (const std::string& p : c.parts) joined += p;
    EXPECT_EQ(read("out.html"), joined) << c.name;
    EXPECT_EQ(modeOf("out.html"), c.prior != nullptr ? 0600u : 0644u) << c.name;
  }

  const auto failing = [](const Sink& write) {
    write("half a page");
    errors::Fail("view failed");
  };
  write("kept.html", "prior");
  EXPECT_EQ(errors::MessageOf([&] { writeRepoRelativeOutputFileFrom("kept.html", failing); }), "view failed");
  EXPECT_EQ(read("kept.html"), "prior");
  EXPECT_EQ(errors::MessageOf([&] { writeRepoRelativeOutputFileFrom("fresh.html", failing); }), "view failed");
  struct stat st;
  EXPECT_EQ(::lstat("fresh.html", &st), -1);
  EXPECT_EQ(leftoverTemps("."), 0);

  ASSERT_EQ(::mkdir("adir", 0755), 0);
  bool ran = false;
  EXPECT_EQ(errors::MessageOf([&] { writeRepoRelativeOutputFileFrom("adir", [&](const Sink&) { ran = true; }); }),
            "output path must not be a directory: adir");
  EXPECT_FALSE(ran);
}

// A write that fails (its producer runs out of memory, or the page cannot be
// built) removes the folders it created for the page, deepest first, and
// leaves alone those that were there before and any that someone filled
// meanwhile.
TEST_F(OutputFileTest, FailedWriteRemovesTheFoldersItCreated) {
  using Sink = std::function<void(std::string_view)>;
  const auto exists = [](const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
  };
  const auto diskFull = [](const Sink& write) {
    write("half a page");
    throw std::runtime_error("disk full");
  };
  EXPECT_THROW(writeRepoRelativeOutputFileFrom("views/tree.html", diskFull), std::runtime_error);
  EXPECT_FALSE(exists("views"));

  ASSERT_EQ(::mkdir("docs", 0755), 0);
  EXPECT_EQ(errors::MessageOf([&] {
              writeRepoRelativeOutputFileFrom("docs/a/b/page.html", [](const Sink&) { errors::Fail("view failed"); });
            }),
            "view failed");
  EXPECT_TRUE(exists("docs"));
  EXPECT_FALSE(exists("docs/a"));

  // A folder that holds someone else's file when the write fails stays, with
  // the file; the empty one created inside it goes.
  EXPECT_THROW(writeRepoRelativeOutputFileFrom("docs/a/b/page.html",
                                               [](const Sink&) {
                                                 write("docs/a/theirs.txt", "theirs");
                                                 throw std::runtime_error("disk full");
                                               }),
               std::runtime_error);
  EXPECT_EQ(read("docs/a/theirs.txt"), "theirs");
  EXPECT_FALSE(exists("docs/a/b"));

  writeRepoRelativeOutputFileFrom("fresh/page.html", [](const Sink& write) { write("page"); });
  EXPECT_EQ(read("fresh/page.html"), "page");
}

TEST_F(OutputFileTest, RefusesUnsafeDestinations) {
  ASSERT_EQ(::mkdir("real", 0755), 0);
  write("real/target.md", "target");
  ASSERT_EQ(::symlink("real/target.md", "link.md"), 0);
  ASSERT_EQ(::symlink("real", "linkdir"), 0);
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  write("plainfile", "x");
  struct Case {
    std::string path, error;
  };
  const Case cases[] = {
      {"link.md", "output path must not be a symlink: link.md"},
      {"adir", "output path must not be a directory: adir"},
      {"fifo", "output path must be a regular file: fifo"},
      {"linkdir/out.md", "output parent must not contain a symlink: linkdir"},
      {"plainfile/out.md", "output parent component must be a directory: plainfile"},
      {"../out.md", "output path must not escape the repository root"},
      {"/tmp/out.md", "output path must be a repository-relative POSIX path"},
      {"a//b.md", "output path must not escape the repository root"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errors::MessageOf([&] { writeRepoRelativeOutputFile(c.path, "new"); }), c.error);
  EXPECT_EQ(read("real/target.md"), "target");
  EXPECT_EQ(leftoverTemps("."), 0);
  EXPECT_EQ(leftoverTemps("real"), 0);
  struct stat st;
  EXPECT_EQ(::lstat("a", &st), -1);  // refused before any file-system access
}

TEST_F(OutputFileTest, NoticesChangesBetweenTheChecks) {
  struct Case {
    std::string name;
    bool prior;
    std::string_view stage;
    std::function<void(std::string_view temp)> change;
    std::string error;
  };
  const Case cases[] = {
      {"destination created meanwhile", false, outputStageBeforePublish,
       [](std::string_view) { write("out/page.md", "someone else's"); },
       "output destination changed before publication"},
      {"destination replaced meanwhile", true, outputStageBeforePublish,
       [](std::string_view) {
         write("out/other.md", "someone else's");
         ::rename("out/other.md", "out/page.md");
       },
       "output destination identity or mode changed before publication"},
      {"destination mode changed", true, outputStageBeforePublish,
       [](std::string_view) { ::chmod("out/page.md", 0600); },
       "output destination identity or mode changed before publication"},
      {"temporary file swapped", false, outputStageTempWritten,
       [](std::string_view temp) {
         std::string p = "out/" + std::string(temp);
         ::unlink(p.c_str());
         write(p, "other", 0644);
       },
       "temporary output identity changed before publication"},
      {"temporary mode changed", false, outputStageTempWritten,
       [](std::string_view temp) { ::chmod(("out/" + std::string(temp)).c_str(), 0666); },
       "temporary output mode changed before publication"},
      {"temporary content changed", false, outputStageBeforeReadBack,
       [](std::string_view temp) {
         int fd = ::open(("out/" + std::string(temp)).c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
       },
       "temporary output content changed before publication"},
      {"parent replaced", false, outputStageBeforeReadBack,
       [](std::string_view) {
         ::rename("out", "moved");
         ::mkdir("out", 0755);
       },
       "output parent changed after admission: out"},
  };
  for (const auto& c : cases) {
    ::system("rm -rf out moved");
    ::mkdir("out", 0755);
    if (c.prior) write("out/page.md", "prior");
    auto hook = [&](std::string_view stage, std::string_view temp) {
      if (stage == c.stage) c.change(temp);
    };
    EXPECT_EQ(errors::MessageOf([&] { writeRepoRelativeOutputFileWithHook("out/page.md", "mine", hook); }), c.error)
        << c.name;
    EXPECT_NE(read("out/page.md"), "mine") << c.name;
    EXPECT_EQ(leftoverTemps("out"), 0) << c.name;
  }
  EXPECT_EQ(read("out/page.md"), "");  // the last case left no destination behind
}

}  // namespace
}  // namespace corvane::app
