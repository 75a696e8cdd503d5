#include "internal/app/streams.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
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

size_t Writer::WriteFileRange(int fd, off_t offset, size_t size, std::string& buffer) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, buffer.data(), std::min(buffer.size(), size - done), offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errors::Error::System("read back output", "", errno);
    if (n == 0) break;
    const size_t taken = Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
    done += taken;
    if (taken < static_cast<size_t>(n)) break;
  }
  return done;
}

size_t FileWriter::WriteFileRange(int fd, off_t offset, size_t size, std::string& buffer) {
  size_t done = 0;
  while (done < size) {
    off_t at = offset + static_cast<off_t>(done);
    const ssize_t n = ::sendfile(fd_, fd, &at, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Descriptors the kernel cannot copy between are copied here.
      if (done == 0 && (errno == EINVAL || errno == ENOSYS)) return Writer::WriteFileRange(fd, offset, size, buffer);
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
