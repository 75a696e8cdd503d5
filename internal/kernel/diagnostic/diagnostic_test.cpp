#include "internal/kernel/diagnostic/diagnostic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace corvane::diagnostic {
namespace {

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Runs `write` on one end of a pipe and returns what reached the other end.
std::string WrittenBy(void (*write)(int fd, const errors::Error* err), const errors::Error* err) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  write(fds[1], err);
  ::close(fds[1]);
  std::string out = ReadAll(fds[0]);
  ::close(fds[0]);
  return out;
}

std::string Written(const errors::Error* err) { return WrittenBy(WriteError, err); }

TEST(DiagnosticTest, OneRedactedLinePerError) {
  struct Case {
    std::string name;
    std::string message;
    std::string line;
  };
  const std::string exact(512, 'a');
  const std::string longer(513, 'b');
  const Case cases[] = {
      {"plain", "unsupported command: x", "unsupported command: x\n"},
      {"exactly 512 code points", exact, exact + "\n"},
      {"513 code points are cut", longer, std::string(512, 'b') + "...<truncated-diagnostic>\n"},
      {"line feed inside", "first\nsecond", "<redacted-diagnostic-value>\n"},
      {"invalid UTF-8", "bad \xff byte", "<redacted-diagnostic-value>\n"},
      {"secret-like", "token ghp_0123456789abcdefghijABCDEFGHIJ012345", "<redacted-diagnostic-value>\n"},
      {"AWS access key id", "unsupported key AKIAIOSFODNN7EXAMPLE", "<redacted-diagnostic-value>\n"},
  };
  for (const auto& c : cases) {
    errors::Error err(c.message);
    EXPECT_EQ(Written(&err), c.line) << c.name;
    EXPECT_EQ(Text(&err) + "\n", c.line) << c.name;
  }
}

TEST(DiagnosticTest, NoErrorWritesNothing) {
  EXPECT_EQ(Written(nullptr), "");
  EXPECT_EQ(Text(nullptr), "");
}

}  // namespace
}  // namespace corvane::diagnostic
