#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admission {
namespace {

// Hands the part of the source buffer that the reader has passed back to the
// system while decoding goes on, so the buffer and the finished tree are not
// held in full at once. Whole pages strictly before where the reader stands
// after a value are given back; the reader never looks behind that point.
// The released bytes read as zeros afterwards.
class consumedBuffer {
 public:
  explicit consumedBuffer(std::string& buffer) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Page sizes are powers of two.
    if (page <= 0 || (page & (page - 1)) != 0) return;
    pageMask_ = ~(static_cast<uintptr_t>(page) - 1);
    next_ = (reinterpret_cast<uintptr_t>(buffer.data()) + static_cast<uintptr_t>(page) - 1) & pageMask_;
  }

  void release(const char* readerAt) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(readerAt) & pageMask_;
    if (pageMask_ == 0 || end < next_ + kStep) return;
    ::madvise(reinterpret_cast<void*>(next_), end - next_, MADV_DONTNEED);
    next_ = end;
  }

 private:
  static constexpr uintptr_t kStep = uintptr_t{1} << 20;
  uintptr_t pageMask_ = 0;
  uintptr_t next_ = 0;  // first page not yet released
};

bool isJSONWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that end a number token in an accepted source, its final NUL included.
constexpr auto kValueEnd = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'\0', '\t', '\n', '\r', ' ', ',', ']', '}'}) table[c] = true;
  return table;
}();

// Builds the decoded value from a source the pre-scan has accepted: every token
// is known to be well-formed and the source to end in a NUL byte, so the reader
// only finds where each token ends. The pre-scan has counted the entries of
// every container in the order they open, so each list is given storage of its
// exact size when it opens and its elements are built in place; an object's
// members are gathered in document order and sorted once when it closes.
class treeReader {
 public:
  treeReader(std::string& source, const std::vector<uint32_t>& sizes, consumedBuffer& consumed)
      : p_(source.data()), end_(source.data() + source.size()), sizes_(sizes), consumed_(consumed) {}

  json::Value read() { return value(); }

 private:
  void skipBlank() {
    while (isJSONWhitespace(*p_)) ++p_;
  }

  json::Value value() {
    skipBlank();
    switch (*p_) {
      case '"': {
        bool escaped = false;
        const std::string_view inner = text(escaped);
        if (!escaped) return json::Value(inner);
        return json::Value(unescaped(inner));
      }
      case '[':
        return list();
      case '{':
        return object();
      case 't':
        p_ += 4;
        return json::Value(true);
      case 'f':
        p_ += 5;
        return json::Value(false);
      case 'n':
        p_ += 4;
        return json::Value();
      default: {
        const char* start = p_;
        while (!kValueEnd[static_cast<unsigned char>(*p_)]) ++p_;
        return json::Value::Number(std::string_view(start, static_cast<size_t>(p_ - start)));
      }
    }
  }

  // Returns the bytes between the quotation marks of the string token at p_ and
  // passes it; `escaped` tells whether they hold a backslash.
  std::string_view text(bool& escaped) {
    const char* start = ++p_;
    const char* q = start;
    for (;;) {
#if defined(__SSE2__)
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      while (q + 16 <= end_) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (mask != 0) {
          q += __builtin_ctz(static_cast<unsigned>(mask));
          break;
        }
        q += 16;
      }
#endif
      while (*q != '"' && *q != '\\') ++q;
      if (*q == '"') break;
      escaped = true;
      q += 2;
    }
    p_ = q + 1;
    return std::string_view(start, static_cast<size_t>(q - start));
  }

  static std::string unescaped(std::string_view inner) {
    return decodeStringToken(std::string_view(inner.data() - 1, inner.size() + 2));
  }

  size_t nextSize() { return nextContainer_ < sizes_.size() ? sizes_[nextContainer_++] : 0; }

  json::Value list() {
    ++p_;
    json::List items;
    items.reserve(nextSize());
    skipBlank();
    if (*p_ == ']') {
      ++p_;
      return json::Value(std::move(items));
    }
    for (;;) {
      items.emplace_back(value());
      consumed_.release(p_);
      skipBlank();
      if (*p_++ == ']') break;  // else a comma
    }
    return json::Value(std::move(items));
  }

  json::Value object() {
    ++p_;
    const size_t n = nextSize();
    if (openObjects_ == members_.size()) members_.emplace_back();
    std::vector<json::Object::value_type>& members = members_[openObjects_++];
    members.reserve(n);
    skipBlank();
    if (*p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        skipBlank();
        bool escaped = false;
        const std::string_view key = text(escaped);
        if (escaped) {
          members.emplace_back(unescaped(key), json::Value());
        } else {
          members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
        }
        skipBlank();
        ++p_;  // the colon
        json::Value v = value();
        members.back().second = std::move(v);
        consumed_.release(p_);
        skipBlank();
        if (*p_++ == '}') break;  // else a comma
      }
    }
    json::Object done = json::Object::FromMembers(members.data(), members.data() + members.size());
    members.clear();
    --openObjects_;
    return json::Value(std::move(done));
  }

  const char* p_;
  const char* end_;
  const std::vector<uint32_t>& sizes_;
  consumedBuffer& consumed_;
  size_t nextContainer_ = 0;
  // The members of the open objects, innermost last; kept when an object closes,
  // so that their storage is reused.
  std::deque<std::vector<json::Object::value_type>> members_;
  size_t openObjects_ = 0;
};

// How much room per byte of source is faulted in while the source is read and
// checked, before the pre-scan tells how much the tree takes. Most documents
// take several times as much; it is spent in vain only where the tree lies in
// blocks too large for the heap (one huge array of small values).
constexpr double kEarlyPrefault = 0.5;

// Decodes the document held in `source`; std::string guarantees the terminating
// NUL byte that the reader stops at.
json::Value decodeJSONSource(std::string& source, heapRoom* room) {
  if (!unicodepolicy::ValidScalarString(source)) throw errors::Error("invalid JSON input: source must be valid UTF-8");

  jsonKeyScanner scanner(source);
  scanner.scan();
  if (room != nullptr) room->prefault(scanner.heapEstimate());

  consumedBuffer consumed(source);
  treeReader reader(source, scanner.containerSizes(), consumed);
  return reader.read();
}

}  // namespace

json::Value DecodeJSON(ByteSource& reader, int64_t maxBytes) {
  // The tree of a document takes up to about three times its size in heap
  // blocks. With the size known up front, the room is set aside before the
  // source is read into it.
  const int64_t hint = reader.SizeHint();
  std::optional<heapRoom> room;
  if (hint > 0 && hint <= maxBytes) {
    room.emplace(static_cast<size_t>(hint) * 4);
    room->prefault(static_cast<size_t>(static_cast<double>(hint) * kEarlyPrefault));
  }
  std::string source = readBounded(reader, maxBytes);
  if (!room) room.emplace(source.size() * 4);
  return decodeJSONSource(source, &*room);
}

json::Value DecodeJSONBytes(std::string_view bytes, int64_t maxBytes) {
  if (maxBytes <= 0) throw errors::Error("maxBytes must be positive");
  if (bytes.size() > static_cast<uint64_t>(maxBytes)) throw errors::Error("invalid JSON input: exceeds resource limit");
  heapRoom room(bytes.size() * 4);
  room.prefault(static_cast<size_t>(static_cast<double>(bytes.size()) * kEarlyPrefault));
  std::string source(bytes);
  return decodeJSONSource(source, &room);
}

}  // namespace corvane::admission
