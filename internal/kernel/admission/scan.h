// Private to the admission package: the bounded read and the strict pre-scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/admission/admission.h"

namespace corvane::admission {

// The bytes of one document in one heap block, followed by a NUL byte that is
// no part of them (the in-place reader stops there). Unlike a std::string, its
// storage is not zero-filled before the bytes are read into it: that would
// touch every fresh page of a large document once more.
class sourceBuffer {
 public:
  sourceBuffer() = default;
  explicit sourceBuffer(std::string_view bytes);
  ~sourceBuffer() { std::free(data_); }
  sourceBuffer(sourceBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  sourceBuffer& operator=(sourceBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return std::string_view(data_, size_); }

  // Makes room for `capacity` bytes; every byte of the storage stays, those
  // past size() included (a reader fills them before setSize()).
  void reserve(size_t capacity);
  // Holds the first `size` (<= capacity()) bytes of the storage and ends them with the NUL byte.
  void setSize(size_t size) {
    size_ = size;
    data_[size_] = '\0';
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // not counting the NUL byte
};

// Returns every byte of `reader`, reading at most maxBytes + 1 of them; throws
// when maxBytes is not positive or the source is longer than maxBytes.
sourceBuffer readBounded(ByteSource& reader, int64_t maxBytes);

// Asks the system to back the whole 2 MiB pages inside [data, data + size) with
// huge pages when they are first touched; a hint that changes no contents.
void adviseHugePages(void* data, size_t size);

// A number token that is well-formed but that the platform reader refuses to
// carry (it bounds exponents and integer lengths by what a double holds).
struct oversizeNumber {
  size_t ordinal;  // position among all number tokens of the document, from 0
  size_t start;    // byte offset of the token
  size_t length;
};

// The keys of one object past its first few, as positions in a list of keys,
// in an open-addressing table whose slots belong to the object of the current
// generation: an object starts a generation instead of clearing the table.
// What it buys: a document of objects of 400 to 800 keys decodes in about a
// quarter less CPU time than with a node-based hash set, which allocated and
// freed a node per key. Slots are chosen by the process's keyed hash, so a
// document cannot choose keys that pile into one run of slots.
class duplicateKeyTable {
 public:
  // Starts a new object whose keys so far are keys[base, keys.size()), all different.
  void start(const std::vector<std::string_view>& keys, size_t base);
  // Adds keys[at] unless it equals a key of the object; returns whether it was added.
  bool insert(const std::vector<std::string_view>& keys, size_t at);
  // Returns how many slots a lookup of keys[at] reads before it finds the key
  // or a free slot: 1 when the key sits in its home slot.
  size_t probeLength(const std::vector<std::string_view>& keys, size_t at) const;

 private:
  struct slot {
    uint32_t generation = 0;  // the slot is empty unless this is the current one
    uint32_t key = 0;         // position in the list of keys
  };
  // Grows the table, if need be, so that one more key keeps it at most half full.
  void makeRoom(const std::vector<std::string_view>& keys, size_t at);
  // Puts keys[at], known to differ from the object's other keys, in a free slot.
  void place(const std::vector<std::string_view>& keys, size_t at);
  std::vector<slot> slots_;
  uint32_t generation_ = 0;
  size_t base_ = 0;
  size_t used_ = 0;
};

// The pre-scan state of one document.
class jsonKeyScanner {
 public:
  explicit jsonKeyScanner(std::string_view source) : source_(source) {}

  // Scans the whole source; throws the first structural fault, or the refusal of
  // a source that is not valid UTF-8 when it finds such bytes inside a string.
  // Bytes past ASCII outside strings are structural faults, so a source that
  // scans well is valid UTF-8.
  void scan();

  // The well-formed numbers the platform reader needs help with, in document order.
  const std::vector<oversizeNumber>& oversizeNumbers() const { return oversize_; }

  // The number of entries of every array and object, in the order they open.
  const std::vector<uint32_t>& containerSizes() const { return sizes_; }

 private:
  void parseValue();
  void parseObject();
  void parseArray();
  std::string_view parseString();
  // Passes the string token at the index and returns it, quotes included; sets
  // escaped_ to whether it holds a backslash.
  std::string_view parseStringToken();
  void skipWhitespace();
  void skipWhitespaceRun();
  void parseNumberLike();
  void consumeLiteral(std::string_view literal);
  // Returns the length of the UTF-8 sequence at byte `at`; throws when it is ill-formed.
  size_t validSequence(size_t at) const;
  // Keeps the first fault that the platform reader would find (a malformed
  // number, a vertical tab or form feed between tokens); scan() throws it once
  // the pre-scan has found no fault of its own.
  void noteReaderFault(const char* what, int64_t at);

  std::string_view source_;
  int64_t index_ = 0;
  int64_t depth_ = 0;
  size_t numberCount_ = 0;
  bool escaped_ = false;  // whether the last string token held a backslash
  // Keys of the objects being scanned, innermost last; each object owns the tail
  // from the size it found on entry.
  std::vector<std::string_view> keys_;
  // Decoded texts of keys written with escapes; the views in keys_ point here.
  std::deque<std::string> decodedKeys_;
  // The key tables of the open objects, by nesting depth; kept for reuse.
  std::deque<duplicateKeyTable> keyTables_;
  std::vector<oversizeNumber> oversize_;
  std::vector<uint32_t> sizes_;
  const char* readerFault_ = nullptr;
  int64_t readerFaultAt_ = 0;
};

// Returns where byte `offset` of `source` lies: "line 3, column 14 (byte 52)".
// Lines and columns count from 1, columns in characters; the byte offset counts from 0.
std::string sourcePosition(std::string_view source, size_t offset);

// Returns "invalid JSON input: <what> at <position>", for a fault whose wording
// is the platform reader's: the pre-scan's own refusals name no position.
std::string syntaxFault(std::string_view what, std::string_view source, size_t offset);

// Reads four hexadecimal digits at `start`; returns false when there are fewer
// than four bytes or one is not a hexadecimal digit.
bool decodeHexQuad(std::string_view source, size_t start, uint16_t& value);

// Returns the text of a string token (quotes included) already known to be valid.
std::string decodeStringToken(std::string_view token);

// The refusal of a source that is not valid UTF-8, from the pre-scan and the reader.
inline constexpr const char* kInvalidSource = "invalid JSON input: source must be valid UTF-8";

}  // namespace corvane::admission
