#include <rapidjson/error/en.h>
#include <rapidjson/stream.h>
#include <rapidjson/reader.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admission {
namespace {

// Builds the decoded value straight from the reader's events: one frame per open
// container, strings moved into place, object members inserted with a hint that
// makes members arriving in key order cost constant time.
class valueBuilder {
 public:
  valueBuilder(const std::vector<oversizeNumber>& oversize, std::vector<std::string>& oversizeTexts)
      : oversize_(oversize), oversizeTexts_(oversizeTexts) {}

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
    return add(json::Value::Number(std::string(text, length)));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) { return add(json::Value(std::string(text, length))); }
  bool StartObject() {
    frames_.push_back(frame{json::Value(json::Object{}), {}});
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    frames_.back().key.assign(text, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() {
    frames_.push_back(frame{json::Value(json::List{}), {}});
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  struct frame {
    json::Value container;
    std::string key;  // objects only: the key of the member being read
  };

  bool close() {
    json::Value done = std::move(frames_.back().container);
    frames_.pop_back();
    return add(std::move(done));
  }

  bool add(json::Value&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return true;
    }
    frame& top = frames_.back();
    if (top.container.IsList()) {
      top.container.AsList().push_back(std::move(v));
    } else {
      json::Object& members = top.container.AsObject();
      members.emplace_hint(members.end(), std::move(top.key), std::move(v));
    }
    return true;
  }

  const std::vector<oversizeNumber>& oversize_;
  std::vector<std::string>& oversizeTexts_;
  size_t nextOversize_ = 0;
  size_t numbers_ = 0;
  std::vector<frame> frames_;
  json::Value root_;
};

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

  valueBuilder builder(scanner.oversizeNumbers(), oversizeTexts);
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
