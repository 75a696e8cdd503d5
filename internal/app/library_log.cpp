// The C library's standard error stream, as the libraries linked in write
// their own log lines to it.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "internal/app/io.h"

namespace corvane::app {
namespace {

// Whether the last byte written through the stream was not a line feed.
std::atomic<bool> lineOpen{false};

// Passes every byte on to descriptor 2 at once, as the unbuffered stream it
// replaces did, so that library lines and diagnostics keep their order.
ssize_t writeThrough(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDERR_FILENO, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done > 0) lineOpen.store(bytes[done - 1] != '\n', std::memory_order_relaxed);
  return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

}  // namespace

void watchLibraryStandardError() noexcept {
  cookie_io_functions_t functions{};
  functions.write = writeThrough;
  FILE* watched = ::fopencookie(nullptr, "w", functions);
  if (watched == nullptr) return;
  if (std::setvbuf(watched, nullptr, _IONBF, 0) != 0) {
    std::fclose(watched);
    return;
  }
  // The C library documents its standard streams as variables a program may
  // set; the libraries read it at every write. The stream replaced is the C
  // library's own and stays open, unused.
  stderr = watched;
}

bool libraryLineOpen() noexcept { return lineOpen.load(std::memory_order_relaxed); }

}  // namespace corvane::app
