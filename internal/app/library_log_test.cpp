#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "internal/app/io.h"
#include "internal/app/streams.h"

namespace corvane::app {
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
  watchLibraryStandardError();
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

TEST(LibraryLogTest, OutOfMemoryLineStartsAfterALibraryLineCutShort) {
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
    // Through a FileWriter on descriptor 2, as the front door writes it.
    EXPECT_EQ(standardErrorDuring([&] {
                std::fwrite(c.logged.data(), 1, c.logged.size(), stderr);
                FileWriter err(STDERR_FILENO, "/dev/stderr");
                writeOutOfMemory(err);
              }),
              c.want)
        << c.logged;
    // Straight to the descriptor, as the last handler of the process writes it.
    EXPECT_EQ(standardErrorDuring([&] {
                std::fwrite(c.logged.data(), 1, c.logged.size(), stderr);
                writeOutOfMemoryLine(STDERR_FILENO);
              }),
              c.want)
        << c.logged;
  }
}

TEST(LibraryLogTest, LibraryBytesPassOnAtOnceAndInOrder) {
  EXPECT_EQ(standardErrorDuring([] {
              std::fputs("first ", stderr);
              ::write(STDERR_FILENO, "second ", 7);
              std::fprintf(stderr, "%s\n", "third");
              EXPECT_FALSE(libraryLineOpen());
              std::fputs("open", stderr);
              EXPECT_TRUE(libraryLineOpen());
              std::fputs("ed\n", stderr);
              EXPECT_FALSE(libraryLineOpen());
            }),
            "first second third\nopened\n");
}

}  // namespace
}  // namespace corvane::app
