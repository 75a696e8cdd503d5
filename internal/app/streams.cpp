#include "internal/app/streams.h"

#include <unistd.h>

#include <cerrno>

#include "internal/kernel/errors/errors.h"

namespace corvane::app {

size_t FileWriter::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("write", name_, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::string jsonLayoutFromWriter(const Writer& out) {
  if (const auto* lw = dynamic_cast<const LayoutWriter*>(&out)) return lw->layout();
  return "pretty";
}

}  // namespace corvane::app
