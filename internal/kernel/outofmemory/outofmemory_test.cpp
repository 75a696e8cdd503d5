#include "internal/kernel/outofmemory/outofmemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace corvane::outofmemory {
namespace {

// Runs `body` with descriptor 2 on a fresh file and the C library's stream
// watched; returns what reached the descriptor. The test's own stream and
// descriptor are put back afterwards.
template <typename Body>
std::string standardErrorDuring(Body body) {
  char path[] = "/tmp/corvane-library-log-XXXXXX";
  const int file = ::mkstemp(path);
  EXPECT_GE(file, 0);
  ::unlink(path);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  FILE* original = stderr;
  WatchLibraryStandardError();
  FILE* watched = stderr;
  EXPECT_NE(watched, original);
  body();
  stderr = original;
  std::fclose(watched);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string written(4096, '\0');
  const ssize_t n = ::pread(file, written.data(), written.size(), 0);
  ::close(file);
  written.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return written;
}

TEST(OutOfMemoryTest, LineStartsAfterALibraryLineCutShort) {
  // A library's log line cut short for lack of memory has no line feed; the
  // out-of-memory line still stands alone, and one after a whole line or none
  // gets no empty line before it.
  struct Case {
    std::string logged;
    std::string want;
  };
  const Case cases[] = {
      {"", "out of memory\n"},
      {"./re2/walker-in", "./re2/walker-in\nout of memory\n"},
      {"re2/walker-inl.h:1 Stack not empty.\n", "re2/walker-inl.h:1 Stack not empty.\nout of memory\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standardErrorDuring([&] {
                std::fwrite(c.logged.data(), 1, c.logged.size(), stderr);
                WriteLine(STDERR_FILENO);
              }),
              c.want)
        << c.logged;
  }
}

TEST(OutOfMemoryTest, LibraryBytesPassOnAtOnceAndInOrder) {
  EXPECT_EQ(standardErrorDuring([] {
              std::fputs("first ", stderr);
              ::write(STDERR_FILENO, "second ", 7);
              std::fprintf(stderr, "%s\n", "third");
              EXPECT_FALSE(LibraryLineOpen());
              std::fputs("open", stderr);
              EXPECT_TRUE(LibraryLineOpen());
              std::fputs("ed\n", stderr);
              EXPECT_FALSE(LibraryLineOpen());
            }),
            "first second third\nopened\n");
}

// The sanitizer's allocator reports a request it cannot serve instead of
// returning null, so the allocators' failure paths are tested in the
// optimised build only.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer's allocator never returns null"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

// Caps the child's address space a little above what it maps now, so that a
// large request fails at the C library's allocator.
void capAddressSpace() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
  const struct rlimit cap = {limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

TEST(OutOfMemoryTest, EveryAllocatorEndsTheProcessInOneLine) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t huge = SIZE_MAX / 4;
  EXPECT_EXIT(
      {
        Install();
        (void)::operator new(huge);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EXIT(
      {
        Install();
        (void)::operator new(huge, std::nothrow);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EXIT(
      {
        Install();
        std::vector<char> v;
        capAddressSpace();
        v.resize(size_t{1} << 30);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EXIT(
      {
        Install();
        (void)CRYPTO_malloc(huge, __FILE__, __LINE__);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EXIT(
      {
        Install();
        capAddressSpace();
        // A string of a billion UTF-16 units: 2 GB that ICU cannot get.
        icu::UnicodeString text(1 << 30, U'x', 1 << 30);
        std::fprintf(stderr, "bogus %d\n", static_cast<int>(text.isBogus()));
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
}

// The names under `root`, its folders' contents included, sorted.
std::vector<std::string> namesLeft(const std::filesystem::path& root) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    left.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(left.begin(), left.end());
  return left;
}

// Creates the empty file `name` in `dir` and registers it with `removal`.
void createRegistered(Removal& removal, int dir, const char* name) {
  ::close(::openat(dir, name, O_CREAT | O_WRONLY, 0600));
  removal.Register(dir, name, Removal::Kind::file);
}

TEST(OutOfMemoryTest, EndRemovesWhatIsRegisteredNewestFirst) {
  SKIP_UNDER_SANITIZER();
  // Forked without running the test again, so the child works in the folder
  // the parent made and the parent reads what the child left.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane-oom-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EXIT(
      {
        Install();
        const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        struct stat st;
        // A folder made for a temporary file, and the file inside it.
        ::mkdirat(dir, "made", 0755);
        ::fstatat(dir, "made", &st, 0);
        Removal folder;
        folder.Register(dir, "made", Removal::Kind::directory, st.st_dev, st.st_ino);
        const int made = ::openat(dir, "made", O_RDONLY | O_DIRECTORY);
        Removal temp;
        createRegistered(temp, made, ".temp");
        // Moved registrations stay registered; cancelled ones stay on disk.
        Removal moved;
        createRegistered(moved, dir, "moved");
        Removal taken(std::move(moved));
        Removal kept;
        createRegistered(kept, dir, "kept");
        kept.Cancel();
        // A folder whose name someone else's folder took meanwhile stays, as
        // does the one registered under its new name.
        ::mkdirat(dir, "other", 0755);
        ::fstatat(dir, "other", &st, 0);
        Removal replaced;
        replaced.Register(dir, "other", Removal::Kind::directory, st.st_dev, st.st_ino);
        ::renameat(dir, "other", dir, "renamed");
        ::mkdirat(dir, "other", 0755);
        (void)::operator new(SIZE_MAX / 4);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EQ(namesLeft(root), (std::vector<std::string>{"kept", "other", "renamed"}));
  std::filesystem::remove_all(root);
}

// The names left in `root`, sorted, relative to it.

// Registers a file of this thread and one of a second thread, which then keeps
// linking and unlinking a name, and sends `signal` to the process.
void signalWhileTwoThreadsRegister(const std::filesystem::path& root, int signal) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(SIGPIPE, SIG_IGN);
  RemoveOnTerminatingSignals();
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  Removal mine;
  createRegistered(mine, dir, "main");
  Removal kept;
  createRegistered(kept, dir, "kept");
  kept.Cancel();
  std::atomic<bool> ready{false};
  std::thread second([&] {
    Removal theirs;
    createRegistered(theirs, dir, "second");
    ready.store(true);
    for (;;) {
      Removal churn;
      churn.Register(dir, "absent", Removal::Kind::file);
    }
  });
  while (!ready.load()) std::this_thread::yield();
  // SIGPIPE is ignored, as the program ignores it: it changes nothing.
  ::kill(::getpid(), SIGPIPE);
  ::kill(::getpid(), signal);
  second.join();
}

TEST(OutOfMemoryTest, TerminatingSignalRemovesWhatEveryThreadRegistered) {
  // A file of the main thread and one of a second thread that keeps linking
  // and unlinking names while the signal comes, to whichever thread the
  // kernel picks: both go, a cancelled one stays, and the process ends by the
  // signal itself. A signal the process was started with ignored stays so.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane-signal-" + std::to_string(::getpid()));
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int signal : signals) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    EXPECT_EXIT(signalWhileTwoThreadsRegister(root, signal), testing::KilledBySignal(signal), "");
    EXPECT_EQ(namesLeft(root), std::vector<std::string>{"kept"}) << strsignal(signal);
  }
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        RemoveOnTerminatingSignals();
        const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        Removal mine;
        createRegistered(mine, dir, "main");
        ::kill(::getpid(), SIGHUP);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(namesLeft(root), std::vector<std::string>{"main"});
  std::filesystem::remove_all(root);
}

// Makes the file "second" in `root` on a second thread inside a
// TerminatingSignalsHeld and registers it there only after a pause; once the
// file exists, ends the process on this thread by `end`.
template <typename End>
void endWhileAnotherThreadRegisters(const std::filesystem::path& root, End end) {
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::atomic<bool> made{false};
  std::thread second([&] {
    Removal theirs;
    theirs.Prepare(dir, "second", Removal::Kind::file);
    {
      const TerminatingSignalsHeld held;
      ::close(::openat(dir, "second", O_CREAT | O_WRONLY, 0600));
      made.store(true);
      const timespec pause{0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      theirs.Arm();
    }
    for (;;) ::pause();
  });
  while (!made.load()) std::this_thread::yield();
  end();
  second.join();
}

TEST(OutOfMemoryTest, AnEndInOneThreadWaitsForARegistrationInAnother) {
  // A terminating signal taken by one thread, or a failed allocation there,
  // while another thread has made a file and not yet registered it: the end
  // waits for the registration and removes the file. A failed allocation
  // inside a thread's own TerminatingSignalsHeld does not wait for itself.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane-registering-" + std::to_string(::getpid()));
  const rlimit noCore{0, 0};
  for (int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    EXPECT_EXIT(
        {
          ::setrlimit(RLIMIT_CORE, &noCore);
          RemoveOnTerminatingSignals();
          endWhileAnotherThreadRegisters(root, [&] { ::raise(signal); });
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(namesLeft(root), std::vector<std::string>{}) << strsignal(signal);
  }
#if !defined(__SANITIZE_ADDRESS__)
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EXIT(
      {
        Install();
        endWhileAnotherThreadRegisters(root, [] { (void)::operator new(SIZE_MAX / 4); });
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EQ(namesLeft(root), std::vector<std::string>{});
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EXIT(
      {
        Install();
        const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        Removal mine;
        mine.Prepare(dir, "mine", Removal::Kind::file);
        const TerminatingSignalsHeld held;
        ::close(::openat(dir, "mine", O_CREAT | O_WRONLY, 0600));
        mine.Arm();
        (void)::operator new(SIZE_MAX / 4);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
  EXPECT_EQ(namesLeft(root), std::vector<std::string>{});
#endif
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvane::outofmemory
