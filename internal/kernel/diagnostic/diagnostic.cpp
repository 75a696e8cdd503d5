#include "internal/kernel/diagnostic/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/kernel/admit/admit.h"

namespace corvane::diagnostic {

std::string Text(const errors::Error* err) {
  if (err == nullptr) return "";
  return admit::RedactDiagnosticValue(err->message());
}

namespace {

// The line goes out in one call; a partial write of a short line to a pipe or
// terminal is only resumed, never reported.
void writeLine(int fd, std::string_view line) noexcept {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void WriteError(int fd, const errors::Error* err) {
  if (err == nullptr) return;
  std::string line = Text(err);
  line.push_back('\n');
  writeLine(fd, line);
}

}  // namespace corvane::diagnostic
