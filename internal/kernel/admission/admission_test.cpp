#include "internal/kernel/admission/admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "internal/kernel/errors/errors.h"

namespace corvane::admission {
namespace {

// Returns the message DecodeJSONBytes throws for `source`, or nullopt when it decodes.
std::optional<std::string> refusal(std::string_view source, int64_t maxBytes = 1 << 20) {
  try {
    DecodeJSONBytes(source, maxBytes);
    return std::nullopt;
  } catch (const errors::Error& e) {
    return e.message();
  }
}

std::string nested(int depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(DecodeJSON, RefusesWithExactMessages) {
  struct Case {
    std::string source;
    std::string message;
  };
  const std::string p = "invalid JSON input: ";
  const Case cases[] = {
      {"", p + "unexpected end"},
      {" \n\t\r ", p + "unexpected end"},
      {"\xef\xbb\xbf{}", p + "unexpected token"},
      {"{\"a\":\"\xff\"}", p + "source must be valid UTF-8"},
      {"\"\xed\xa0\x80\"", p + "source must be valid UTF-8"},
      {"{\"a\":1,\"a\":2}", p + "duplicate object key"},
      {"{\"a\":1,\"\\u0061\":2}", p + "duplicate object key"},
      {"{\"a\":01,\"a\":1}", p + "duplicate object key"},  // the pre-scan wins over the reader
      {"[{\"k\":1,\"a\":{},\"k\":2}]", p + "duplicate object key"},
      {nested(512, "1"), p + "exceeds nesting depth limit"},
      {nested(513, ""), p + "exceeds nesting depth limit"},
      {"\"\\ud83d\"", p + "unpaired Unicode surrogate"},
      {"\"\\ude00\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83d\\u0041\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83dx\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83d\\ude0\"", p + "unpaired Unicode surrogate"},
      {"{\"\\udc00\":1}", p + "unpaired Unicode surrogate"},
      {"\"a\nb\"", p + "invalid string token"},
      {"\"\\x\"", p + "invalid string token"},
      {"\"\\u12\"", p + "invalid string token"},
      {"\"\\u12g4\"", p + "invalid string token"},
      {"\"abc", p + "unterminated string"},
      {"\"abc\\\"", p + "unterminated string"},
      {"{", p + "unterminated object"},
      {"{  ", p + "unterminated object"},
      {"{\"a\":1,", p + "unterminated object"},
      {"{\"a\":1, ", p + "object key must be a string"},
      {"{\"a\":1,}", p + "object key must be a string"},
      {"{,}", p + "object key must be a string"},
      {"{1:2}", p + "object key must be a string"},
      {"{\"a\" 1}", p + "object key must be followed by colon"},
      {"{\"a\"", p + "object key must be followed by colon"},
      {"{\"a\":1 \"b\":2}", p + "object entries must be separated by comma"},
      {"{\"a\":1", p + "object entries must be separated by comma"},
      {"[", p + "unterminated array"},
      {"[1,", p + "unterminated array"},
      {"[1, ", p + "unexpected end"},
      {"[1", p + "array values must be separated by comma"},
      {"[1 2]", p + "array values must be separated by comma"},
      {"[truex]", p + "array values must be separated by comma"},
      {"[1,]", p + "unexpected token"},
      {"[tru]", p + "unexpected token"},
      {"nul", p + "unexpected token"},
      {"'a'", p + "unexpected token"},
      {"1 2", p + "multiple JSON values"},
      {"{} []", p + "multiple JSON values"},
      {"truex", p + "multiple JSON values"},
      {"1\v", p + "multiple JSON values"},  // vertical tab passes the pre-scan only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.source), c.message) << errors::Quote(c.source);
  }
}

TEST(DecodeJSON, MalformedNumbersAndFormFeedsFailInTheReader) {
  for (std::string source : {"[01]", "-", "[1.]", "[1e]", "[-]", "[1,\f2]", "\f1", "[1e400x]", "[0x10]", "[+1]"}) {
    const auto message = refusal(source);
    ASSERT_TRUE(message.has_value()) << errors::Quote(source);
    EXPECT_EQ(message->rfind("invalid JSON input: ", 0), 0u) << *message;
  }
}

TEST(DecodeJSON, DecodesValues) {
  struct Case {
    std::string source;
    std::optional<json::Value> want;  // nullopt: only checked to decode
  };
  json::Object twoLevels;
  twoLevels["a"] = json::Object{{"a", json::Value(true)}};
  const Case cases[] = {
      {"{\"n\":1.50}", json::Object{{"n", json::Value::Number("1.50")}}},
      {" [-0, 1E3, 1e-7, 12345678901234567890123] ",
       json::List{json::Value::Number("-0"), json::Value::Number("1E3"), json::Value::Number("1e-7"),
                  json::Value::Number("12345678901234567890123")}},
      // Well-formed numbers beyond a double's range stay as written.
      {"[1e400, -2E+0999, 0.5e308]",
       json::List{json::Value::Number("1e400"), json::Value::Number("-2E+0999"), json::Value::Number("0.5e308")}},
      {"1e400", json::Value::Number("1e400")},
      {"{\"a\":{\"a\":true}}", twoLevels},
      {"[{\"a\":1},{\"a\":2}]",
       json::List{json::Object{{"a", json::Value::Number("1")}}, json::Object{{"a", json::Value::Number("2")}}}},
      {"\"\\ud83d\\ude00\\uD83D\\uDE00\"", json::Value("\xf0\x9f\x98\x80\xf0\x9f\x98\x80")},
      {"\"\\u0000\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"", json::Value(std::string("\0\"\\/\b\f\n\r\t\xc3\xa9", 11))},
      {"{\"\\u0061\":null,\"b\":false}", json::Object{{"a", json::Value()}, {"b", json::Value(false)}}},
      {nested(511, "1"), std::nullopt},
      {nested(512, ""), std::nullopt},
      {"\"x\"\r\n", json::Value("x")},
  };
  for (const auto& c : cases) {
    json::Value got;
    try {
      got = DecodeJSONBytes(c.source, 1 << 20);
    } catch (const errors::Error& e) {
      ADD_FAILURE() << errors::Quote(c.source) << ": " << e.message();
      continue;
    }
    if (c.want) {
      EXPECT_EQ(got, *c.want) << errors::Quote(c.source);
    }
  }
}

TEST(DecodeJSON, ManyKeysStayUniqueInLargeObjects) {
  std::string source = "{";
  for (int i = 0; i < 100; ++i) source += "\"k" + std::to_string(i) + "\":{\"k" + std::to_string(i) + "\":1},";
  std::string unique = source;
  unique.back() = '}';
  json::Value v = DecodeJSONBytes(unique, 1 << 20);
  EXPECT_EQ(v.AsObject().size(), 100u);
  EXPECT_EQ(refusal(source + "\"k\\u0037\":2}"), "invalid JSON input: duplicate object key");
}

TEST(DecodeJSON, LargeDocumentsDecodeWhole) {
  // Over 8 MiB, so the decoder sets heap room aside and gives consumed parts of
  // its buffer back while it goes; members come out of key order and texts
  // carry escapes.
  constexpr int records = 140000;
  std::string source = "{\"z\":[";
  json::List want;
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    if (i) source += ',';
    source += "{\"name\":\"r\\u00e9" + n + "\",\"id\":" + n + ",\"big\":1e400,\"tags\":[\"t" + n + "\",true]}";
    want.push_back(json::Object{{"name", json::Value("r\xc3\xa9" + n)},
                                {"id", json::Value::Number(n)},
                                {"big", json::Value::Number("1e400")},
                                {"tags", json::List{json::Value("t" + n), json::Value(true)}}});
  }
  source += "],\"a\":\"end\"}";
  ASSERT_GT(source.size(), size_t{8} << 20);
  const json::Value got = DecodeJSONBytes(source, 1 << 30);
  EXPECT_EQ(got, json::Value(json::Object{{"a", json::Value("end")}, {"z", std::move(want)}}));
  // What follows the value is still read after the buffer was given back.
  EXPECT_EQ(refusal(source + " 1", 1 << 30), "invalid JSON input: multiple JSON values");
}

// A source that never ends and counts what it was asked for.
class endlessSource : public ByteSource {
 public:
  size_t Read(char* buffer, size_t size) override {
    std::fill(buffer, buffer + size, ' ');
    requested += size;
    return size;
  }
  uint64_t requested = 0;
};

// A source that yields some bytes, then fails.
class failingSource : public ByteSource {
 public:
  size_t Read(char* buffer, size_t size) override {
    if (sent) throw errors::Error("read input.json: input/output error");
    sent = true;
    buffer[0] = '[';
    return std::min<size_t>(size, 1);
  }
  bool sent = false;
};

// A source that hands out one byte per call, as a slow pipe may.
class tricklingSource : public ByteSource {
 public:
  explicit tricklingSource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t) override {
    if (bytes_.empty()) return 0;
    buffer[0] = bytes_[0];
    bytes_.remove_prefix(1);
    return 1;
  }

 private:
  std::string_view bytes_;
};

TEST(DecodeJSON, ReadsWithinTheCap) {
  MemorySource exact("[1, 2]");
  EXPECT_EQ(DecodeJSON(exact, 6), (json::List{json::Value::Number("1"), json::Value::Number("2")}));
  MemorySource over("[1, 2] ");
  try {
    DecodeJSON(over, 6);
    ADD_FAILURE() << "oversize source accepted";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "invalid JSON input: exceeds resource limit");
  }
  EXPECT_EQ(refusal("[1, 2] ", 6), "invalid JSON input: exceeds resource limit");
  EXPECT_EQ(refusal("[1, 2]", 6), std::nullopt);

  for (int64_t cap : {int64_t{1}, int64_t{1000}, int64_t{3} << 20}) {
    endlessSource endless;
    try {
      DecodeJSON(endless, cap);
      ADD_FAILURE() << "endless source accepted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), "invalid JSON input: exceeds resource limit");
    }
    EXPECT_EQ(endless.requested, static_cast<uint64_t>(cap) + 1);
  }

  tricklingSource slow("{\"a\": [true]}");
  EXPECT_EQ(DecodeJSON(slow, 100), (json::Object{{"a", json::List{json::Value(true)}}}));

  for (int64_t cap : {int64_t{0}, int64_t{-5}}) {
    MemorySource any("{}");
    try {
      DecodeJSON(any, cap);
      ADD_FAILURE() << "cap " << cap << " accepted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), "maxBytes must be positive");
    }
    EXPECT_EQ(refusal("{}", cap), "maxBytes must be positive");
  }
}

TEST(DecodeJSON, PassesReadErrorsUnchanged) {
  failingSource failing;
  try {
    DecodeJSON(failing, 100);
    ADD_FAILURE() << "failing source accepted";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "read input.json: input/output error");
  }
}

TEST(FileDescriptorSource, ReadsFilesAndPipes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("admission_test_" + std::to_string(getpid()));
  {
    std::ofstream out(path);
    out << "{\"big\": 1e999}\n";
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileDescriptorSource file(fd, path.string());
  EXPECT_EQ(file.SizeHint(), 15);
  EXPECT_EQ(DecodeJSON(file, 15), (json::Object{{"big", json::Value::Number("1e999")}}));
  ::close(fd);
  std::filesystem::remove(path);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "[null]", 6), 6);
  ::close(fds[1]);
  FileDescriptorSource pipe(fds[0], "standard input");
  EXPECT_EQ(pipe.SizeHint(), -1);
  EXPECT_EQ(DecodeJSON(pipe, 32 << 20), (json::List{json::Value()}));
  ::close(fds[0]);

  FileDescriptorSource closed(fds[0], "in.json");
  try {
    DecodeJSON(closed, 10);
    ADD_FAILURE() << "closed descriptor read";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "read in.json: bad file descriptor");
  }
}

}  // namespace
}  // namespace corvane::admission
