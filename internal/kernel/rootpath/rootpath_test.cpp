#include "internal/kernel/rootpath/rootpath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/kernel/pathidentity/pathidentity.h"

namespace corvane::rootpath {
namespace {

namespace fs = std::filesystem;

class RootPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rootpath-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "root");
    root_ = ::open((dir_ / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_, 0);
  }
  void TearDown() override {
    ::close(root_);
    fs::remove_all(dir_);
  }
  void write(const std::string& rel, const std::string& content) {
    fs::path p = dir_ / "root" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }
  fs::path at(const std::string& rel) { return dir_ / "root" / rel; }

  // Walks `route` and returns the error text ("" on success) with the observation;
  // through `listings` when given.
  std::string walk(const std::string& route, RouteObservation& seen, DirectoryListings* listings = nullptr) {
    try {
      File f = listings != nullptr ? OpenObservedExactRegularFile(root_, route, seen, *listings)
                                   : OpenObservedExactRegularFile(root_, route, seen);
      char buf[16];
      size_t n = f.Read(buf, sizeof buf);
      content_ = std::string(buf, n);
      f.Close();
      return "";
    } catch (const errors::Error& e) {
      return e.message();
    }
  }

  fs::path dir_;
  int root_ = -1;
  std::string content_;
};

TEST_F(RootPathTest, WalkOutcomes) {
  write("docs/a.md", "hello");
  write("Upper/x.md", "x");
  write("plain", "p");
  fs::create_directories(at("sub"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(at("docs"), at("inlink"));
  fs::create_directory_symlink(dir_, at("outlink"));
  fs::create_symlink(at("docs/a.md"), at("filelink"));
  struct Case {
    std::string route;
    std::string want;
    RouteTerminal terminal;
    int64_t position;
    size_t components;
  };
  const std::string unsafe = "exact root path traverses a symlink or non-regular entry";
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  const std::string invalid = "exact root file route is invalid";
  const std::vector<Case> cases = {
      {"docs/a.md", "", RouteTerminal::Regular, 1, 3},
      {"docs/missing.md", "file does not exist", RouteTerminal::Missing, 1, 2},
      {"nodir/a.md", "file does not exist", RouteTerminal::Missing, 0, 1},
      {"upper/x.md", ambiguous, RouteTerminal::Incomplete, 0, 0},
      {"Docs/a.md", ambiguous, RouteTerminal::Incomplete, 0, 0},
      {"docs/A.md", ambiguous, RouteTerminal::Incomplete, 0, 0},
      {"inlink/a.md", unsafe, RouteTerminal::Unsafe, 0, 2},
      {"outlink/root/docs/a.md", unsafe, RouteTerminal::Unsafe, 0, 2},
      {"filelink", unsafe, RouteTerminal::Unsafe, 0, 2},
      {"plain/x", unsafe, RouteTerminal::Unsafe, 0, 2},
      {"sub", unsafe, RouteTerminal::Unsafe, 0, 2},
      {"fifo", unsafe, RouteTerminal::Unsafe, 0, 2},
      {".", invalid, RouteTerminal::Incomplete, 0, 0},
      {"docs/./a.md", invalid, RouteTerminal::Incomplete, 0, 0},
      {"/docs/a.md", invalid, RouteTerminal::Incomplete, 0, 0},
      {"", invalid, RouteTerminal::Incomplete, 0, 0},
      {"../root/docs/a.md", invalid, RouteTerminal::Incomplete, 0, 0},
  };
  // Every case is walked afresh and through listings shared by all cases, twice,
  // so that the later walks are answered from the kept listings.
  DirectoryListings listings;
  for (DirectoryListings* through : {static_cast<DirectoryListings*>(nullptr), &listings, &listings}) {
    for (const auto& c : cases) {
      RouteObservation seen;
      EXPECT_EQ(walk(c.route, seen, through), c.want) << c.route;
      EXPECT_EQ(seen.terminal(), c.terminal) << c.route;
      EXPECT_EQ(seen.position(), c.position) << c.route;
      EXPECT_EQ(seen.components().size(), c.components) << c.route;
      EXPECT_EQ(seen.Complete(), c.terminal != RouteTerminal::Incomplete) << c.route;
    }
  }
  // The refused link is recorded by its own identity, not its target's.
  RouteObservation seen;
  walk("filelink", seen);
  struct stat link {};
  ASSERT_EQ(::lstat(at("filelink").c_str(), &link), 0);
  EXPECT_EQ(seen.components()[1].inode, static_cast<uint64_t>(link.st_ino));
  EXPECT_TRUE(S_ISLNK(seen.components()[1].mode));
}

TEST_F(RootPathTest, ObservationsCompareWalks) {
  write("docs/a.md", "hello");
  RouteObservation a, b, missing1, missing2, empty1, empty2;
  ASSERT_EQ(walk("docs/a.md", a), "");
  EXPECT_EQ(content_, "hello");
  ASSERT_EQ(walk("docs/a.md", b), "");
  EXPECT_TRUE(a.Equal(b));
  walk("docs/b.md", missing1);
  walk("docs/b.md", missing2);
  EXPECT_TRUE(missing1.Equal(missing2));
  EXPECT_FALSE(missing1.Equal(a));
  EXPECT_FALSE(empty1.Equal(empty2));  // an empty observation equals nothing
  // Same file reached under another route text is a different observation.
  fs::create_hard_link(at("docs/a.md"), at("docs/c.md"));
  RouteObservation c;
  ASSERT_EQ(walk("docs/c.md", c), "");
  EXPECT_FALSE(a.Equal(c));
  // Replacing the file changes the observation.
  fs::remove(at("docs/a.md"));
  write("docs/a.md", "hello");
  RouteObservation d;
  ASSERT_EQ(walk("docs/a.md", d), "");
  EXPECT_FALSE(a.Equal(d));
}

TEST_F(RootPathTest, ExactEntryExists) {
  write("docs/README.md", "r");
  write("n/caf\xc3\xa9", "1");
  write("m/caf\xc3\xa9", "1");
  write("m/cafe\xcc\x81", "2");
  struct Case {
    std::string directory, component, want;
    bool found;
  };
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  const std::vector<Case> cases = {
      {"docs", "README.md", "", true},
      {"docs", "readme.md", ambiguous, false},
      {"docs", "other.md", "", false},
      {"", "docs", "", true},
      {".", "docs", "", true},
      {"n", "cafe\xcc\x81", ambiguous, false},
      {"m", "caf\xc3\xa9", ambiguous, false},
      {"docs", "a/b", "exact root path component is invalid", false},
      {"docs", "..", "exact root path component is invalid", false},
      {"absent", "x", "open exact root path parent directory", false},
  };
  for (const auto& c : cases) {
    std::string got;
    bool found = false;
    try {
      found = ExactEntryExists(root_, c.directory, c.component);
    } catch (const errors::Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.want) << c.directory << "/" << c.component;
    EXPECT_EQ(found, c.found) << c.directory << "/" << c.component;
  }
}

// The key of every listed name is compared on every lookup, also when the names
// were listed before: a twin that appears between two lookups is seen, and a
// name whose key is plain ASCII only after folding (the Kelvin sign folds to
// "k") collides with its ASCII spelling in either direction.
TEST_F(RootPathTest, TwinsAreSeenOnEveryLookup) {
  const std::string kelvin = "\xe2\x84\xaa.md";
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  write("d/k.md", "k");
  write("d/caf\xc3\xa9", "1");
  struct Step {
    std::string add, component, want;
    bool found;
  };
  const std::vector<Step> steps = {
      {"", "k.md", "", true},
      {"", kelvin, ambiguous, false},
      {"", "caf\xc3\xa9", "", true},
      {"", "cafe\xcc\x81", ambiguous, false},
      {kelvin, "k.md", ambiguous, false},
      {"", "k.md", ambiguous, false},
      {"", kelvin, ambiguous, false},
      {"CAF\xc3\x89", "caf\xc3\xa9", ambiguous, false},
  };
  for (const Step& s : steps) {
    if (!s.add.empty()) write("d/" + s.add, "twin");
    // Twice: the second lookup finds the keys of the first one already made.
    for (int i = 0; i < 2; ++i) {
      std::string got;
      bool found = false;
      try {
        found = ExactEntryExists(root_, "d", s.component);
      } catch (const errors::Error& e) {
        got = e.message();
      }
      EXPECT_EQ(got, s.want) << s.add << " " << s.component;
      EXPECT_EQ(found, s.found) << s.add << " " << s.component;
    }
  }
}

// The shortcut for listed ASCII names agrees with pathidentity's rules for every
// ASCII byte, alone and within a name, and at the length bounds.
TEST(ValidListedASCIIName, AgreesWithPathIdentity) {
  std::vector<std::string> names = {"", ".", "..", "...", ".a", "a.", std::string(1024, 'a'), std::string(1025, 'a')};
  for (int c = 1; c < 0x80; ++c) {
    if (c == '/') continue;
    const std::string b(1, static_cast<char>(c));
    for (const std::string& name : {b, "a" + b, b + "a", "a" + b + "b", b + b, "." + b}) names.push_back(name);
  }
  for (const std::string& name : names) {
    bool valid = true;
    try {
      pathidentity::Validate(name);
    } catch (const errors::Error&) {
      valid = false;
    }
    EXPECT_EQ(ValidListedASCIIName(name), valid) << name;
  }
}

// Sets a directory's modification time an hour back, so that a change made
// within the file system's timestamp granularity still shows as a new time.
void ageDirectory(const fs::path& dir) {
  struct timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// Waits until the change times of these directories have settled, so that
// listings of them read from now on are kept.
void settle(const std::vector<fs::path>& directories) {
  for (const fs::path& dir : directories) {
    for (;;) {
      struct stat st {};
      struct timespec now {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
      if (DirectoryListings::Settled(st, now)) break;
      ::usleep(1000);
    }
  }
}

TEST_F(RootPathTest, ListingsAreReadOncePerDirectory) {
  write("docs/a.md", "a");
  write("docs/b.md", "b");
  write("docs/README.md", "r");
  write("m/caf\xc3\xa9", "1");
  write("m/cafe\xcc\x81", "2");
  write("specs/s.md", "s");
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  settle({at(""), at("docs"), at("m"), at("specs")});
  DirectoryListings listings;
  struct Step {
    std::string route, want;
    size_t listingsAfter;
  };
  const std::vector<Step> steps = {
      {"docs/a.md", "", 2},  // the root and docs
      {"docs/b.md", "", 2},
      {"docs/a.md", "", 2},
      {"docs/missing.md", "file does not exist", 2},
      {"docs/readme.md", ambiguous, 2},
      {"docs/README.md", "", 2},
      {"m/caf\xc3\xa9", ambiguous, 3},
      {"m/cafe\xcc\x81", ambiguous, 3},
      {"m/caf\xc3\xa9", ambiguous, 3},
  };
  for (const Step& s : steps) {
    RouteObservation seen;
    EXPECT_EQ(walk(s.route, seen, &listings), s.want) << s.route;
    EXPECT_EQ(listings.ListingsRead(), s.listingsAfter) << s.route;
  }

  // A directory first listed after a name was added to it sees the name.
  write("specs/late.md", "l");
  RouteObservation seen;
  EXPECT_EQ(walk("specs/late.md", seen, &listings), "");
  EXPECT_EQ(content_, "l");
  EXPECT_EQ(listings.ListingsRead(), 4u);

  // A directory changed since its listing is listed again: an added twin makes
  // the name ambiguous, a removed file is missing.
  ageDirectory(at("docs"));
  EXPECT_EQ(walk("docs/a.md", seen, &listings), "");
  EXPECT_EQ(listings.ListingsRead(), 5u);
  write("docs/A.md", "twin");
  EXPECT_EQ(walk("docs/a.md", seen, &listings), ambiguous);
  ageDirectory(at("docs"));
  EXPECT_EQ(walk("docs/b.md", seen, &listings), "");
  fs::remove(at("docs/b.md"));
  EXPECT_EQ(walk("docs/b.md", seen, &listings), "file does not exist");
  EXPECT_EQ(seen.terminal(), RouteTerminal::Missing);
  EXPECT_EQ(listings.ListingsRead(), 8u);
}

// A kept listing is trusted only once its directory's change time lies before
// the listing by more than the clock's lag (at most 20 ms at 100 ticks a
// second, at least 2 ms) and the granularity the time shows.
TEST(DirectoryListingsSettled, WantsTheChangeTimeOlderThanTheListingByAMargin) {
  struct Case {
    long nanoseconds;  // of the change time, at second 1,000,000,000
    int64_t after;     // nanoseconds from the change time to the listing
    bool settled;
  };
  const std::vector<Case> cases = {
      {123456789, -1000000000, false},                               // listed before the change
      {123456789, 0, false},           {123456789, 1000000, false},  // within the clock's lag
      {123456789, 1000000000, true},   {250000000, 1000000, false},  // a time in steps of 10 ms
      {250000000, 500000000, true},    {0, 1000000000, false},       // whole seconds: perhaps a two-second granularity
      {0, 2500000000, true},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_ctim = {1000000000, c.nanoseconds};
    const int64_t at = int64_t{1000000000} * 1000000000 + c.nanoseconds + c.after;
    const struct timespec readAt = {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
    EXPECT_EQ(DirectoryListings::Settled(st, readAt), c.settled) << c.nanoseconds << " + " << c.after;
  }
}

// Makes and removes case and NFC/NFD twins and other entries, each change right
// after a lookup through the same listings. On tmpfs and ramfs such a change
// often leaves the directory's times as they were when it was listed, and
// listings kept while the times stayed the same missed it (a twin made and
// removed went unseen in 98 of 100 tries on tmpfs).
void expectEveryChangeSeen(const fs::path& base) {
  const fs::path root = base / "root";
  fs::create_directories(root / "d");
  for (const char* name : {"d/seed", "d/caf\xc3\xa9"}) std::ofstream(root / name) << "x";
  fsys::Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(rootFd.valid());
  const std::string ambiguous = "exact root path has an ambiguous portable filesystem identity";
  const std::string missing = "file does not exist";
  struct Step {
    std::string make, remove, route, want;
  };
  const std::vector<Step> steps = {
      {"", "", "d/seed", ""},
      {"d/SEED", "", "d/seed", ambiguous},
      {"", "d/SEED", "d/seed", ""},
      {"", "", "d/caf\xc3\xa9", ""},
      {"d/cafe\xcc\x81", "", "d/caf\xc3\xa9", ambiguous},
      {"", "d/cafe\xcc\x81", "d/caf\xc3\xa9", ""},
      {"d/new", "", "d/new", ""},
      {"", "d/new", "d/new", missing},
      {"D", "", "d/seed", ambiguous},  // a twin of a folder on the route
      {"", "D", "d/seed", ""},
  };
  DirectoryListings listings;
  int missed = 0;
  std::string first;
  for (int round = 0; round < 100; ++round) {
    for (const Step& s : steps) {
      if (!s.make.empty()) std::ofstream(root / s.make) << "t";
      if (!s.remove.empty()) fs::remove(root / s.remove);
      RouteObservation seen;
      std::string got;
      try {
        File f = OpenObservedExactRegularFile(rootFd.get(), s.route, seen, listings);
        f.Close();
      } catch (const errors::Error& e) {
        got = e.message();
      }
      if (got != s.want) {
        if (missed++ == 0) first = "round " + std::to_string(round) + ", " + s.route + " after " + s.make + s.remove;
      }
    }
  }
  EXPECT_EQ(missed, 0) << "first: " << first << " (" << base << ")";
}

TEST_F(RootPathTest, CoarseDirectoryTimesDoNotHideChanges) { expectEveryChangeSeen(dir_); }

TEST(RootPathTmpfsTest, CoarseDirectoryTimesDoNotHideChanges) {
  struct statfs fsInfo {};
  if (::statfs("/dev/shm", &fsInfo) != 0 || fsInfo.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm, where directory times are coarse";
  }
  char tmpl[] = "/dev/shm/rootpath-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  expectEveryChangeSeen(tmpl);
  fs::remove_all(tmpl);
}

TEST_F(RootPathTest, EntryLimit) {
  fs::create_directories(at("big"));
  int dir = ::open(at("big").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 16384; ++i) {
    int fd = ::openat(dir, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  settle({at(""), at("big")});
  DirectoryListings listings;
  RouteObservation seen;
  EXPECT_TRUE(ExactEntryExists(root_, "big", "f1"));
  EXPECT_EQ(walk("big/f1", seen, &listings), "");
  ageDirectory(at("big"));
  int fd = ::openat(dir, "extra", O_CREAT | O_WRONLY, 0600);
  ::close(fd);
  ::close(dir);
  settle({at("big")});
  const std::string limit = "exact root path parent directory exceeds its entry limit";
  // The limit is what a lookup reports, also for a spelling that the entries
  // listed before the limit was reached already make ambiguous.
  for (const char* name : {"f1", "F1"}) {
    try {
      ExactEntryExists(root_, "big", name);
      FAIL() << name;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), limit) << name;
    }
  }
  // Kept listings refuse the directory the same way, also when asked again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(walk("big/f1", seen, &listings), limit);
    EXPECT_EQ(seen.terminal(), RouteTerminal::Incomplete);
  }
  EXPECT_EQ(listings.ListingsRead(), 3u);  // the root, big, and big again once it grew
}

}  // namespace
}  // namespace corvane::rootpath
