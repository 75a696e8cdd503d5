#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/outofmemory/outofmemory.h"

namespace corvane::admission {

size_t FileDescriptorSource::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw errors::Error::System("read", name_, errno);
  }
}

int64_t FileDescriptorSource::SizeHint() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || at > st.st_size) return -1;
  return static_cast<int64_t>(st.st_size - at);
}

size_t MemorySource::Read(char* buffer, size_t size) {
  const size_t n = std::min(size, bytes_.size());
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

sourceBuffer::sourceBuffer(std::string_view bytes) {
  reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  setSize(bytes.size());
}

void sourceBuffer::reserve(size_t capacity) {
  if (data_ != nullptr && capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity + 1);
  if (grown == nullptr) outofmemory::End();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

sourceBuffer readBounded(ByteSource& reader, int64_t maxBytes) {
  if (maxBytes <= 0) throw errors::Error("maxBytes must be positive");
  // One byte past the cap tells an oversize source from one of exactly maxBytes,
  // and nothing beyond that byte is ever requested.
  const uint64_t limit = static_cast<uint64_t>(maxBytes) + 1;
  constexpr uint64_t chunk = 64 * 1024;

  sourceBuffer buffer;
  const int64_t hint = reader.SizeHint();
  // With a known size, one allocation holds the bytes plus room to see the end.
  uint64_t initial = hint >= 0 ? static_cast<uint64_t>(hint) + 1 : chunk;
  // A large buffer is backed by huge pages before its first touch, so reading
  // a large document into it faults in 2 MiB at a time rather than 4 KiB.
  buffer.reserve(static_cast<size_t>(std::min(initial, limit)));
  adviseHugePages(buffer.data(), buffer.capacity());

  uint64_t have = 0;
  while (have < limit) {
    if (have == buffer.capacity()) {
      const uint64_t grown = std::max<uint64_t>(have * 2, chunk);
      buffer.reserve(static_cast<size_t>(std::min(grown, limit)));
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.capacity() - have, limit - have));
    const size_t n = reader.Read(buffer.data() + have, want);
    if (n == 0) break;
    have += n;
  }
  if (have > static_cast<uint64_t>(maxBytes)) throw errors::Error("invalid JSON input: exceeds resource limit");
  buffer.setSize(static_cast<size_t>(have));
  return buffer;
}

}  // namespace corvane::admission
