// The platform reader passes white space and plain string bytes sixteen at a
// time with SSE2, which every x86-64 processor has. Its vector loads are aligned
// and stay within the page of the bytes they serve, but may read past the end of
// the buffer, which the address sanitizer reports; that build reads byte by byte.
// GCC names the sanitizer with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#if defined(__SSE2__) && !defined(CORVANE_ADDRESS_SANITIZER)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/outofmemory/outofmemory.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admission {
namespace {

// Hands the part of the source buffer that the reader has passed back to the
// system while decoding goes on, so the buffer and the finished tree are not
// held in full at once: the peak stays below the two added up by about the
// size of the document. Whole pages strictly before the start of the text the
// reader last reported, or before where it stood when it closed a container,
// are given back; the reader never looks behind that point. The released bytes
// read as zeros afterwards.
class consumedBuffer {
 public:
  explicit consumedBuffer(sourceBuffer& buffer) {
    const long page = ::sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<uintptr_t>(page) : 0;
    const auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    next_ = page_ == 0 ? 0 : (begin + page_ - 1) / page_ * page_;
  }

  void release(const char* readerAt) {
    if (page_ == 0) return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(readerAt) / page_ * page_;
    if (end < next_ + kStep) return;
    ::madvise(reinterpret_cast<void*>(next_), end - next_, MADV_DONTNEED);
    next_ = end;
  }

 private:
  static constexpr uintptr_t kStep = uintptr_t{1} << 20;
  uintptr_t page_ = 0;
  uintptr_t next_ = 0;  // first page not yet released
};

// GCC 12 reports the inactive alternatives of a moved json::Value temporary as
// possibly uninitialized; the moves below are of fully built values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Builds the decoded value straight from the reader's events. The pre-scan has
// counted the entries of every container in document order, which is the order
// the reader opens them in, so each container is given storage of its exact
// size when it opens and its entries are built in place; an object's members
// are sorted once when it closes. The counts only size storage: were they ever
// to disagree with the reader, the containers would simply grow.
class valueBuilder {
 public:
  valueBuilder(const std::vector<oversizeNumber>& oversize, std::string_view oversizeTexts,
               const std::vector<uint32_t>& sizes, consumedBuffer& consumed)
      : oversize_(oversize), oversizeTexts_(oversizeTexts), sizes_(sizes), consumed_(consumed) {}

  json::Value take() { return std::move(root_); }

  // The stream the reader reads, whose position tells how far it has come.
  void watch(const rapidjson::InsituStringStream* stream) { stream_ = stream; }

  bool Null() { return add(json::Value()); }
  bool Bool(bool b) { return add(json::Value(b)); }
  // With numbers read as text the reader reports none of these.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const size_t ordinal = numbers_++;
    if (nextOversize_ < oversize_.size() && oversize_[nextOversize_].ordinal == ordinal) {
      const size_t length = oversize_[nextOversize_++].length;
      const std::string_view original = oversizeTexts_.substr(0, length);
      oversizeTexts_.remove_prefix(length);
      return add(json::Value::Number(original));
    }
    add(json::Value::Number(std::string_view(text, length)));
    consumed_.release(text);
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    add(json::Value(std::string_view(text, length)));
    consumed_.release(text);
    return true;
  }
  bool StartObject() {
    frame& f = push();
    f.object = true;
    f.members.reserve(nextSize());
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    frames_[depth_ - 1].members.emplace_back(std::piecewise_construct, std::forward_as_tuple(text, length),
                                             std::forward_as_tuple());
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    std::vector<json::Object::value_type>& members = frames_[depth_ - 1].members;
    json::Object done = json::Object::FromMembers(members.data(), members.data() + members.size());
    members.clear();
    --depth_;
    passed();
    return add(json::Value(std::move(done)));
  }
  bool StartArray() {
    frame& f = push();
    f.object = false;
    f.values.reserve(nextSize());
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    json::Value done(std::move(frames_[depth_ - 1].values));
    --depth_;
    passed();
    return add(std::move(done));
  }

 private:
  // The frames of the open containers, innermost last. Frames stay when their
  // container closes, so that the member storage of objects is reused.
  struct frame {
    bool object = false;
    std::vector<json::Object::value_type> members;  // objects, in document order
    json::List values;                              // lists, in storage of their exact size
  };

  frame& push() {
    if (depth_ == frames_.size()) frames_.emplace_back();
    return frames_[depth_++];
  }

  // Documents of containers alone report no text, but pass source all the same.
  void passed() {
    if (stream_ != nullptr) consumed_.release(stream_->src_);
  }

  size_t nextSize() { return nextContainer_ < sizes_.size() ? sizes_[nextContainer_++] : 0; }

  bool add(json::Value&& v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return true;
    }
    frame& f = frames_[depth_ - 1];
    if (f.object) {
      // The key arrived first and holds a null placeholder.
      f.members.back().second = std::move(v);
    } else {
      f.values.push_back(std::move(v));
    }
    return true;
  }

  const std::vector<oversizeNumber>& oversize_;
  std::string_view oversizeTexts_;  // the original texts of those not yet built, end to end
  const std::vector<uint32_t>& sizes_;
  consumedBuffer& consumed_;
  size_t nextOversize_ = 0;
  size_t numbers_ = 0;
  size_t nextContainer_ = 0;
  std::vector<frame> frames_;
  size_t depth_ = 0;
  json::Value root_;
  const rapidjson::InsituStringStream* stream_ = nullptr;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool isJSONWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns what the platform reader found in plain words. The pre-scan finds
// every fault the reader is known to find first, with its line and column; by
// the time the reader fails, the buffer has been rewritten in place and partly
// handed back, so only the byte offset is still known.
// The reader's stack, allocated as RapidJSON's own C allocator does, but
// ending the process at the owner when an allocation fails: RapidJSON uses the
// block it asked for without looking for a null pointer.
struct readerAllocator {
  static const bool kNeedFree = true;
  void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    void* p = std::malloc(size);
    if (p == nullptr) outofmemory::End();
    return p;
  }
  void* Realloc(void* block, size_t, size_t size) {
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    void* p = std::realloc(block, size);
    if (p == nullptr) outofmemory::End();
    return p;
  }
  static void Free(void* block) { std::free(block); }
};

std::string readerMessage(const rapidjson::ParseResult& result) {
  const char* what = "syntax error";
  switch (result.Code()) {
    case rapidjson::kParseErrorDocumentEmpty:
    case rapidjson::kParseErrorTermination:
      what = "unexpected end";
      break;
    case rapidjson::kParseErrorDocumentRootNotSingular:
      what = "multiple JSON values";
      break;
    case rapidjson::kParseErrorValueInvalid:
      what = "unexpected token";
      break;
    case rapidjson::kParseErrorObjectMissName:
      what = "object key must be a string";
      break;
    case rapidjson::kParseErrorObjectMissColon:
      what = "object key must be followed by colon";
      break;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      what = "object entries must be separated by comma";
      break;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      what = "array values must be separated by comma";
      break;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringInvalidEncoding:
      what = "invalid string token";
      break;
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      what = "unpaired Unicode surrogate";
      break;
    case rapidjson::kParseErrorStringMissQuotationMark:
      what = "unterminated string";
      break;
    case rapidjson::kParseErrorNumberTooBig:
      what = "number out of range";
      break;
    case rapidjson::kParseErrorNumberMissFraction:
      what = "number has no digits after the decimal point";
      break;
    case rapidjson::kParseErrorNumberMissExponent:
      what = "number has no digits in its exponent";
      break;
    default:
      break;
  }
  return std::string(what) + " at byte " + std::to_string(result.Offset());
}

// Decodes the document held in `source`. The platform reader works in place, so
// the buffer's bytes are rewritten as it goes, up to the terminating NUL byte
// that the in-place stream reads as the end.
json::Value decodeJSONSource(sourceBuffer& source) {
  jsonKeyScanner scanner(source.view());
  // A source that is not valid UTF-8 is refused before anything else. The
  // pre-scan checks the text of strings as it goes and needs no more for a source
  // that scans well; a fault it finds wins only over valid UTF-8.
  try {
    scanner.scan();
  } catch (const errors::Error&) {
    if (!unicodepolicy::ValidScalarString(source.view())) throw errors::Error(kInvalidSource);
    throw;
  }

  // The platform reader bounds exponents and integer lengths by what a double
  // holds, even when it keeps number text. A well-formed number past those bounds
  // is shown to it as a zero padded with spaces, which leaves every offset in place,
  // and the builder puts the original text back. The original texts are kept end
  // to end in one block: a document may hold many such numbers.
  size_t oversizeBytes = 0;
  for (const oversizeNumber& o : scanner.oversizeNumbers()) oversizeBytes += o.length;
  std::string oversizeTexts;
  oversizeTexts.reserve(oversizeBytes);
  for (const oversizeNumber& o : scanner.oversizeNumbers()) {
    oversizeTexts.append(source.data() + o.start, o.length);
    source.data()[o.start] = '0';
    std::memset(source.data() + o.start + 1, ' ', o.length - 1);
  }

  consumedBuffer consumed(source);
  valueBuilder builder(scanner.oversizeNumbers(), oversizeTexts, scanner.containerSizes(), consumed);
  rapidjson::InsituStringStream stream(source.data());
  builder.watch(&stream);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, readerAllocator> reader;
  constexpr unsigned flags =
      rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
  if (result.IsError()) {
    throw errors::Error("invalid JSON input: " + readerMessage(result));
  }
  for (size_t i = stream.Tell(); i < source.size(); ++i) {
    if (!isJSONWhitespace(source.data()[i])) {
      throw errors::Error("invalid JSON input: multiple JSON values");
    }
  }
  return builder.take();
}

// Sets heap room aside, advised for huge pages, for the tree of a document of
// `size` bytes (it takes up to about four times that) before the source is
// read. Fresh memory faulted in one small page at a time is the largest cost
// of decoding a large document, and the room is faulted in 2 MiB at a time.
// Below 2 MiB of source it is not worth changing the allocator's settings.
void reserveForTree(size_t size) {
  constexpr size_t worthIt = size_t{2} << 20;
  if (size >= worthIt) ReserveHeap(size * 4);
}

}  // namespace

json::Value DecodeJSON(ByteSource& reader, int64_t maxBytes) {
  const int64_t hint = reader.SizeHint();
  const bool sized = hint > 0 && hint <= maxBytes;
  if (sized) reserveForTree(static_cast<size_t>(hint));
  sourceBuffer source = readBounded(reader, maxBytes);
  if (!sized) reserveForTree(source.size());
  return decodeJSONSource(source);
}

json::Value DecodeJSONBytes(std::string_view bytes, int64_t maxBytes) {
  if (maxBytes <= 0) throw errors::Error("maxBytes must be positive");
  if (bytes.size() > static_cast<uint64_t>(maxBytes)) throw errors::Error("invalid JSON input: exceeds resource limit");
  reserveForTree(bytes.size());
  sourceBuffer source(bytes);
  return decodeJSONSource(source);
}

}  // namespace corvane::admission
