#include <rapidjson/error/en.h>
#include <rapidjson/stream.h>
#include <rapidjson/reader.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <string>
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
// held in full at once. Whole pages strictly before the start of the text the
// reader last reported are given back; the reader never looks behind that point.
// The released bytes read as zeros afterwards.
class consumedBuffer {
 public:
  explicit consumedBuffer(std::string& buffer) {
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

// Builds the decoded value straight from the reader's events. The members of
// every open container wait on one shared stack, values and object members
// apart, and a closing container moves its own tail into one allocation of
// exactly its size; an object's members are sorted once then. Strings are
// copied straight out of the reader's buffer into their final place.
class valueBuilder {
 public:
  valueBuilder(const std::vector<oversizeNumber>& oversize, std::vector<std::string>& oversizeTexts,
               consumedBuffer& consumed)
      : oversize_(oversize), oversizeTexts_(oversizeTexts), consumed_(consumed) {}

  json::Value take() { return std::move(root_); }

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
      return add(json::Value::Number(std::move(oversizeTexts_[nextOversize_++])));
    }
    add(json::Value::Number(std::string(text, length)));
    consumed_.release(text);
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    add(json::Value(std::string(text, length)));
    consumed_.release(text);
    return true;
  }
  bool StartObject() {
    frames_.push_back(frame{true, members_.size()});
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    members_.emplace_back(std::string(text, length), json::Value());
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const size_t base = frames_.back().base;
    frames_.pop_back();
    std::vector<json::Object::value_type> members;
    if (base == 0 && members_.size() >= kTakeOver) {
      members = std::move(members_);
      members_ = std::vector<json::Object::value_type>();
    } else {
      members.assign(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                     std::make_move_iterator(members_.end()));
      members_.resize(base);
    }
    return add(json::Value(json::Object::FromMembers(std::move(members))));
  }
  bool StartArray() {
    frames_.push_back(frame{false, values_.size()});
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const size_t base = frames_.back().base;
    frames_.pop_back();
    if (base == 0 && values_.size() >= kTakeOver) {
      json::List elements = std::move(values_);
      values_ = json::List();
      return add(json::Value(std::move(elements)));
    }
    json::List elements(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                        std::make_move_iterator(values_.end()));
    values_.resize(base);
    return add(json::Value(std::move(elements)));
  }

 private:
  // A large container alone on its stack (typically the outermost one) takes
  // the stack's storage over: a copy would hold it twice at the peak.
  static constexpr size_t kTakeOver = 4096;

  struct frame {
    bool object;
    size_t base;  // where the container's entries start on its stack
  };

  bool add(json::Value&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().object) {
      // The key arrived first and holds a null placeholder.
      members_.back().second = std::move(v);
    } else {
      values_.push_back(std::move(v));
    }
    return true;
  }

  const std::vector<oversizeNumber>& oversize_;
  std::vector<std::string>& oversizeTexts_;
  consumedBuffer& consumed_;
  size_t nextOversize_ = 0;
  size_t numbers_ = 0;
  std::vector<frame> frames_;
  std::vector<json::Value> values_;
  std::vector<json::Object::value_type> members_;
  json::Value root_;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool isJSONWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the reader's message in the style of ours: "missing a comma or ']' after
// an array element at byte offset 7".
std::string readerMessage(const rapidjson::ParseResult& result) {
  std::string text = rapidjson::GetParseError_En(result.Code());
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text + " at byte offset " + std::to_string(result.Offset());
}

// Decodes the document held in `source`. The platform reader works in place, so
// the buffer's bytes are rewritten as it goes; std::string guarantees the
// terminating NUL byte that the in-place stream reads as the end.
json::Value decodeJSONSource(std::string& source) {
  if (!unicodepolicy::ValidScalarString(source)) throw errors::Error("invalid JSON input: source must be valid UTF-8");

  jsonKeyScanner scanner(source);
  scanner.scan();

  // The platform reader bounds exponents and integer lengths by what a double
  // holds, even when it keeps number text. A well-formed number past those bounds
  // is shown to it as a zero padded with spaces, which leaves every offset in place,
  // and the builder puts the original text back.
  std::vector<std::string> oversizeTexts;
  for (const oversizeNumber& o : scanner.oversizeNumbers()) {
    oversizeTexts.push_back(source.substr(o.start, o.length));
    source[o.start] = '0';
    source.replace(o.start + 1, o.length - 1, o.length - 1, ' ');
  }

  consumedBuffer consumed(source);
  valueBuilder builder(scanner.oversizeNumbers(), oversizeTexts, consumed);
  rapidjson::InsituStringStream stream(source.data());
  rapidjson::Reader reader;
  constexpr unsigned flags =
      rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
  if (result.IsError()) {
    throw errors::Error("invalid JSON input: " + readerMessage(result));
  }
  for (size_t i = stream.Tell(); i < source.size(); ++i) {
    if (!isJSONWhitespace(source[i])) throw errors::Error("invalid JSON input: multiple JSON values");
  }
  return builder.take();
}

}  // namespace

json::Value DecodeJSON(ByteSource& reader, int64_t maxBytes) {
  std::string source = readBounded(reader, maxBytes);
  return decodeJSONSource(source);
}

json::Value DecodeJSONBytes(std::string_view bytes, int64_t maxBytes) {
  if (maxBytes <= 0) throw errors::Error("maxBytes must be positive");
  if (bytes.size() > static_cast<uint64_t>(maxBytes)) throw errors::Error("invalid JSON input: exceeds resource limit");
  std::string source(bytes);
  return decodeJSONSource(source);
}

}  // namespace corvane::admission
