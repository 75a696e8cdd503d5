// Bounded strict decoding of one caller-owned JSON document.
//
// DecodeJSON reads at most maxBytes + 1 bytes from a byte source and turns them
// into one json::Value, or throws one errors::Error. It is stricter than a plain
// JSON reader: the source must be valid UTF-8, hold exactly one value, repeat no
// key within one object, nest no deeper than maxJSONNestingDepth values and
// carry no `\u` escape naming half of a surrogate pair. Numbers stay number text
// exactly as written ("1.50", "-0", "1E3"). Every refusal of the document itself
// reads "invalid JSON input: ..."; a read error of the source passes unchanged.
//
//   admission::FileDescriptorSource in(STDIN_FILENO, "standard input");
//   json::Value doc = admission::DecodeJSON(in, 32 << 20);
//
//   json::Value manifest = admission::DecodeJSONBytes(bytes, bytes.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/kernel/json/json.h"

namespace corvane::admission {

// The largest number of values that may be open at once, the innermost included.
inline constexpr int maxJSONNestingDepth = 512;

// A source of bytes that DecodeJSON reads from; it never closes it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` (> 0) bytes into `buffer` and returns how many were read;
  // 0 means the end. Throws errors::Error when the source fails.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Returns the number of bytes left when the source knows it, or -1.
  virtual int64_t SizeHint() const { return -1; }
};

// Reads an open file descriptor (a file, a pipe or standard input) without owning it.
// A failing read throws "read <name>: <reason>".
class FileDescriptorSource final : public ByteSource {
 public:
  FileDescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  size_t Read(char* buffer, size_t size) override;
  int64_t SizeHint() const override;

 private:
  int fd_;
  std::string name_;
};

// Reads bytes held in memory; the bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t size) override;
  int64_t SizeHint() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string_view bytes_;
};

// Returns the one JSON value of the document read from `reader`, which may hold at
// most `maxBytes` bytes. Throws errors::Error: "maxBytes must be positive", the
// source's own read error, or "invalid JSON input: ..." for the document.
json::Value DecodeJSON(ByteSource& reader, int64_t maxBytes);

// Returns the one JSON value of `bytes`, refused as DecodeJSON refuses it when it
// is longer than `maxBytes`. The decoder works on one copy of the bytes.
json::Value DecodeJSONBytes(std::string_view bytes, int64_t maxBytes);

// Returns the text of a valid JSON string's body (the bytes between its quotes)
// with its escapes undone.
std::string DecodeStringBody(std::string_view inner);

// Makes the heap grow once, now, by `bytes` of room, advised for huge pages where
// the system grants them on request, for a command that will hold about that much
// until it ends: blocks up to 4 MiB then come from that room rather than mappings
// of their own, and freed room stays for the next block instead of going back to
// the system. Only where and how memory is taken changes.
void ReserveHeap(size_t bytes);

// Returns the heap's free pages and the JSON block pool's free slabs (this
// thread's) to the system, keeping every block in use where it is. For a phase
// boundary past which the blocks are larger than the holes an earlier phase
// freed: that room would otherwise stay resident beside them, never reused.
// Never fails.
void ReturnFreeHeap();

}  // namespace corvane::admission
