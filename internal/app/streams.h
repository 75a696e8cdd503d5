// The byte streams of one invocation: standard input, standard output and
// standard error as the front door and every runner see them.
//
// Runners never touch file descriptors themselves; they read from a `Reader`
// and write to a `Writer`, so that tests can hand them buffers and the
// dispatcher can wrap standard output in the `LayoutWriter` that carries the
// process JSON layout.
//
//   FileWriter out(STDOUT_FILENO, "/dev/stdout");
//   LayoutWriter wrapped(out, "compact");
//   writeJSON(value, 0, nullptr, wrapped, err);   // compact canonical JSON
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/kernel/admission/admission.h"

namespace corvane::app {

// A sink of bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes `bytes` and returns how many were taken (fewer only for a sink that
  // cannot take more). Throws errors::Error when the write fails.
  virtual size_t Write(std::string_view bytes) = 0;
  // Writes `size` bytes of the open file `fd` from `offset` and returns how many
  // were taken; `buffer` (at least 64 KiB, taken by the caller) carries them
  // where the writer copies them itself. Throws as Write does.
  virtual size_t WriteFileRange(int fd, off_t offset, size_t size, std::string& buffer);
};

// A source of bytes: the strict decoder's own source type, so that standard
// input and files reach the decoder without copying.
using Reader = admission::ByteSource;

// A Writer on an open file descriptor; it does not own the descriptor. A write
// continues until every byte is taken; a failure throws "write <name>: <reason>".
class FileWriter : public Writer {
 public:
  FileWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  size_t Write(std::string_view bytes) override;
  // Copies in the kernel (sendfile), where the two descriptors allow it.
  size_t WriteFileRange(int fd, off_t offset, size_t size, std::string& buffer) override;

 private:
  int fd_;
  std::string name_;
};

// A Writer that collects everything in memory.
class BufferWriter : public Writer {
 public:
  size_t Write(std::string_view bytes) override {
    data_.append(bytes);
    return bytes.size();
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// Standard output together with the process JSON layout ("pretty" or
// "compact"). Bytes pass through unchanged; JSON writers read the layout.
class LayoutWriter : public Writer {
 public:
  LayoutWriter(Writer& out, std::string layout) : out_(out), layout_(std::move(layout)) {}
  size_t Write(std::string_view bytes) override { return out_.Write(bytes); }
  size_t WriteFileRange(int fd, off_t offset, size_t size, std::string& buffer) override {
    return out_.WriteFileRange(fd, offset, size, buffer);
  }
  const std::string& layout() const { return layout_; }

 private:
  Writer& out_;
  std::string layout_;
};

// Returns the layout a LayoutWriter carries, "pretty" for any other writer.
std::string jsonLayoutFromWriter(const Writer& out);

}  // namespace corvane::app
