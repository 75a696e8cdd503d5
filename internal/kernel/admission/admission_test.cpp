#include "internal/kernel/admission/admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/collisiontest.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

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
      {"{\"a\":\"\xff\"}", p + "source must be valid UTF-8"},
      {"\"\xed\xa0\x80\"", p + "source must be valid UTF-8"},
      {"{\"a\":1,\"a\":2}", p + "duplicate object key"},
      {"{\"a\":1,\"\\u0061\":2}", p + "duplicate object key"},
      {"{\"a\":01,\"a\":1}", p + "duplicate object key"},  // the pre-scan wins over the reader
      {"[{\"k\":1,\"a\":{},\"k\":2}]", p + "duplicate object key"},
      // An escaped key of an outer object is still compared after an inner
      // object with escaped keys of its own has closed.
      {"{\"\\u0061\":{\"\\u0062\":1,\"\\u0063\":2},\"a\":3}", p + "duplicate object key"},
      {"{\"\":1,\"\":2}", p + "duplicate object key"},
      {"{\"axc\":1,\"abc\":2,\"abc\":3}", p + "duplicate object key"},  // same ends, same size
      {nested(512, "1"), p + "exceeds nesting depth limit"},
      {nested(513, ""), p + "exceeds nesting depth limit"},
      {"\"\\ud83d\"", p + "unpaired Unicode surrogate"},
      {"\"\\ude00\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83d\\u0041\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83dx\"", p + "unpaired Unicode surrogate"},
      {"\"\\ud83d\\ude0\"", p + "unpaired Unicode surrogate"},
      {"{\"\\udc00\":1}", p + "unpaired Unicode surrogate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.source), c.message) << errors::Quote(c.source);
  }
}

TEST(DecodeJSON, SyntaxFaultsNameWhatAndReaderFaultsWhere) {
  // The pre-scan's own refusals are fixed texts; a fault whose wording is the
  // platform reader's also names where it lies.
  struct Case {
    std::string source;
    std::string fault;          // what is wrong
    std::string position = "";  // where: line, column in characters, byte offset from 0; empty for the pre-scan's own
  };
  const Case cases[] = {
      {"", "unexpected end"},
      {" \n\t\r ", "unexpected end"},
      {"\xef\xbb\xbf{}", "unexpected token"},
      {"\"a\nb\"", "invalid string token"},
      {"[\"\\x\"]", "invalid string token"},
      {"\"\\u12\"", "invalid string token"},
      {"\"\\u12g4\"", "invalid string token"},
      {"\"abc", "unterminated string"},
      {"\n\n  [\"abc\\\"", "unterminated string"},
      {"{", "unterminated object"},
      {"{  ", "unterminated object"},
      {"{\"a\":1,", "unterminated object"},
      {"{\"a\":1, ", "object key must be a string"},
      {"{\"a\":1,}", "object key must be a string"},
      {"{,}", "object key must be a string"},
      {"{1:2}", "object key must be a string"},
      {"{\"a\" 1}", "object key must be followed by colon"},
      {"{\"a\"", "object key must be followed by colon"},
      {"{\"a\":1 \"b\":2}", "object entries must be separated by comma"},
      {"{\"a\":1", "object entries must be separated by comma"},
      {"[", "unterminated array"},
      {"[1,", "unterminated array"},
      {"[1, ", "unexpected end"},
      {"[1", "array values must be separated by comma"},
      {"[1 2]", "array values must be separated by comma"},
      {"{\n  \"a\": [1,\n    2 3]\n}", "array values must be separated by comma"},
      {"[\"\xc3\xa9\" 1]", "array values must be separated by comma"},
      {"[truex]", "array values must be separated by comma"},
      {"[1,]", "unexpected token"},
      {"[tru]", "unexpected token"},
      {"nul", "unexpected token"},
      {"'a'", "unexpected token"},
      {"[+1]", "unexpected token"},
      {"1 2", "multiple JSON values"},
      {"{}\r\n[]", "multiple JSON values"},
      {"truex", "multiple JSON values"},
      // Faults of numbers and of white space that only the platform reader
      // would see, still found after every other fault of the document.
      {"[01]", "number has a leading zero", "line 1, column 2 (byte 1)"},
      {"[-01]", "number has a leading zero", "line 1, column 2 (byte 1)"},
      {"-", "invalid number", "line 1, column 1 (byte 0)"},
      {"[1.]", "number has no digits after the decimal point", "line 1, column 2 (byte 1)"},
      {"[1.e5]", "number has no digits after the decimal point", "line 1, column 2 (byte 1)"},
      {"[1e]", "number has no digits in its exponent", "line 1, column 2 (byte 1)"},
      {"[1E+]", "number has no digits in its exponent", "line 1, column 2 (byte 1)"},
      {"[-]", "invalid number", "line 1, column 2 (byte 1)"},
      {"[1e400x]", "invalid number", "line 1, column 2 (byte 1)"},
      {"[0x10]", "invalid number", "line 1, column 2 (byte 1)"},
      {"1.5x", "invalid number", "line 1, column 1 (byte 0)"},
      {"[1, 2.0, 3.]", "number has no digits after the decimal point", "line 1, column 10 (byte 9)"},
      {"[01, 1.]", "number has a leading zero", "line 1, column 2 (byte 1)"},  // the first one
      {"[01, 1 2]", "array values must be separated by comma", ""},
      {"[\"\xc3\xa9\", 01]", "number has a leading zero", "line 1, column 7 (byte 7)"},  // é is one column
      {"{\n  \"a\": [1,\n    2.]\n}", "number has no digits after the decimal point", "line 3, column 5 (byte 17)"},
      {"1\v", "vertical tab outside a string", "line 1, column 2 (byte 1)"},
      {"[1,\f2]", "form feed outside a string", "line 1, column 4 (byte 3)"},
      {"[1\v]", "vertical tab outside a string", "line 1, column 3 (byte 2)"},
      {"\f1", "form feed outside a string", "line 1, column 1 (byte 0)"},
  };
  for (const auto& c : cases) {
    const std::string where = c.position.empty() ? "" : " at " + c.position;
    EXPECT_EQ(refusal(c.source), "invalid JSON input: " + c.fault + where) << errors::Quote(c.source);
  }
}

// The number grammar written the plain way: the fault of a whole number token,
// or nullptr when it is well-formed.
const char* numberTokenFault(std::string_view t) {
  auto digits = [&](size_t& i) {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  size_t i = t.starts_with('-') ? 1 : 0;
  if (i < t.size() && t[i] == '0') {
    if (++i < t.size() && t[i] >= '0' && t[i] <= '9') return "number has a leading zero";
  } else if (i == t.size() || t[i] < '1' || t[i] > '9' || digits(i) == 0) {
    return "invalid number";
  }
  if (i < t.size() && t[i] == '.' && (++i, digits(i) == 0)) return "number has no digits after the decimal point";
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits(i) == 0) return "number has no digits in its exponent";
  }
  return i == t.size() ? nullptr : "invalid number";
}

TEST(DecodeJSON, NumberTokensFollowTheGrammar) {
  // Random tokens of number bytes, some past what a double holds, each decoded
  // alone and beside a short plain integer, against the plain grammar.
  std::mt19937 rng(11);
  const std::string first = "-0123456789";
  const std::string rest = "0123456789-+.eEx";
  std::vector<std::string> tokens = {std::string(300, '7'), "1e400", "-2.5E+310", "1e-999", "00", "-", "-0"};
  for (int k = 0; k < 3000; ++k) {
    std::string t(1, first[rng() % first.size()]);
    for (size_t len = rng() % 8; len > 0; --len) t += rest[rng() % rest.size()];
    tokens.push_back(t);
  }
  // Long runs of digits, which are passed several at a time, broken now and then
  // by a byte just outside the digits (':' and '/') or another number byte.
  const std::string breaks = "-+.eEx:/";
  for (int k = 0; k < 1500; ++k) {
    std::string t(1, first[rng() % first.size()]);
    for (size_t len = rng() % 32; len > 0; --len) {
      t += rng() % 6 == 0 ? breaks[rng() % breaks.size()] : static_cast<char>('0' + rng() % 10);
    }
    tokens.push_back(t);
  }
  for (const std::string& t : tokens) {
    for (const std::string& source : {"[" + t + "]", "[7," + t + "]"}) {
      const size_t at = source.find(t, 1);
      const char* fault = numberTokenFault(t);
      if (fault != nullptr) {
        EXPECT_EQ(refusal(source), "invalid JSON input: " + std::string(fault) + " at line 1, column " +
                                       std::to_string(at + 1) + " (byte " + std::to_string(at) + ")")
            << source;
        continue;
      }
      const json::Value v = DecodeJSONBytes(source, 1 << 20);
      ASSERT_TRUE(v.AsList().back().IsNumber()) << source;
      EXPECT_EQ(v.AsList().back().AsNumber(), t) << source;
    }
  }
}

// String tokens checked the plain way: finds the end of the token opened at
// byte 0 of `source` (npos when there is none) and what is wrong with it, if
// anything: "surrogate" before "invalid" (a bad escape or a control byte).
std::string_view stringTokenFault(std::string_view source, size_t& end) {
  size_t i = 1;
  while (i < source.size() && source[i] != '"') i += source[i] == '\\' ? 2 : 1;
  if (i >= source.size()) {
    end = std::string_view::npos;
    return "";
  }
  end = i;
  const std::string_view inner = source.substr(1, i - 1);
  auto hex = [&](size_t at, unsigned& v) {
    if (at + 4 > inner.size()) return false;
    v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char c = inner[k];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return true;
  };
  bool invalid = false;
  for (size_t k = 0; k < inner.size();) {
    if (static_cast<unsigned char>(inner[k]) < 0x20) invalid = true;
    if (inner[k] != '\\') {
      ++k;
      continue;
    }
    const char e = k + 1 < inner.size() ? inner[k + 1] : '\0';
    unsigned v = 0;
    unsigned low = 0;
    if (e != 'u' || !hex(k + 2, v)) {
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') invalid = true;
      k += 2;
    } else if (v >= 0xD800 && v <= 0xDBFF) {
      if (inner.substr(k + 6, 2) != "\\u" || !hex(k + 8, low) || low < 0xDC00 || low > 0xDFFF) return "surrogate";
      k += 12;
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      return "surrogate";
    } else {
      k += 6;
    }
  }
  return invalid ? "invalid" : "";
}

TEST(DecodeJSON, StringTokensAgreeWithThePlainCheck) {
  // Random tokens of escape bytes, surrogate halves and control bytes, alone and
  // inside a list, against the plain check.
  std::mt19937 rng(5);
  const std::string_view pieces[] = {"\\",      "u",     "d8", "dc", "00",   "0",       "a",
                                     "\"",      "n",     "x",  "/",  "\x01", "\\ud83d", "\\ude00",
                                     "\\u00e9", "\\u12", "\t", "b",  "\\\\", "\\\""};
  for (int round = 0; round < 4000; ++round) {
    std::string token = "\"";
    for (size_t len = rng() % 9; len > 0; --len) token += pieces[rng() % std::size(pieces)];
    token += '"';
    size_t end = 0;
    const std::string_view fault = stringTokenFault(token, end);
    if (end != token.size() - 1) continue;  // the token ends early or never: other faults
    for (const std::string& source : {token, "[0," + token + "]"}) {
      const std::optional<std::string> got = refusal(source);
      if (fault == "surrogate") {
        EXPECT_EQ(got, "invalid JSON input: unpaired Unicode surrogate") << errors::Quote(source);
      } else if (fault == "invalid") {
        EXPECT_EQ(got, "invalid JSON input: invalid string token") << errors::Quote(source);
      } else {
        EXPECT_EQ(got, std::nullopt) << errors::Quote(source);
      }
    }
  }
}

TEST(DecodeJSON, OnlyIllFormedUTF8IsRefusedAsSuch) {
  // Random documents of well-formed and ill-formed sequences, in strings, keys,
  // after backslashes and between tokens, some with other faults beside: the
  // refusal for UTF-8 comes exactly when the whole source is not well-formed.
  std::mt19937 rng(3);
  const std::string_view pieces[] = {"a",
                                     "\xc3\xa9",
                                     "\xe6\xbc\xa2",
                                     "\xf0\x9f\x98\x80",
                                     "\xff",
                                     "\xc3",
                                     "\xa9",
                                     "\xed\xa0\x80",
                                     "\xc0\xaf",
                                     "\xf4\x90\x80\x80",
                                     "\\",
                                     "\\n",
                                     "\\u00e9",
                                     "\"",
                                     ",",
                                     "\":\"",
                                     "[",
                                     " ",
                                     "seventeen bytes.."};
  const std::string invalidSource = "invalid JSON input: source must be valid UTF-8";
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (size_t len = rng() % 10; len > 0; --len) text += pieces[rng() % std::size(pieces)];
    for (const std::string& source :
         {"[\"" + text + "\"]", "{\"" + text + "\":1}", "[" + text + "]", std::string(16, 'x') + "\"" + text}) {
      const std::optional<std::string> got = refusal(source);
      if (unicodepolicy::ValidScalarString(source)) {
        EXPECT_NE(got, invalidSource) << errors::Quote(source);
      } else {
        EXPECT_EQ(got, invalidSource) << errors::Quote(source);
      }
    }
  }
  // Every lead byte past ASCII with every second byte and third bytes at the
  // edges of the continuation range, inside a string: the decoder refuses the
  // source as ill-formed exactly when the plain check does.
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (const int third : {0x00, 0x22, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0}) {
        const std::string source = {
            '[', '"', static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third), 'x', '"', ']'};
        const bool refusedAsIllFormed = refusal(source) == invalidSource;
        ASSERT_EQ(refusedAsIllFormed, !unicodepolicy::ValidScalarString(source)) << errors::Quote(source);
      }
    }
  }
}

TEST(DecodeJSON, LongRunsOfTextAndWhiteSpace) {
  // Runs longer than the sixteen bytes the pre-scan passes at once, with the
  // byte that matters before, on and after such a boundary.
  const std::string a20(20, 'a');
  const std::string spaces(20, ' ');
  const std::string e = "\xc3\xa9";
  struct Case {
    std::string source;
    std::string message;
  };
  const std::string p = "invalid JSON input: ";
  const Case cases[] = {
      {"[" + spaces + "\f" + spaces + "1]", p + "form feed outside a string at line 1, column 22 (byte 21)"},
      {"[" + spaces + "\n" + spaces + "\t\r1 2]", p + "array values must be separated by comma"},
      {"\"" + a20 + a20 + "\x01" + a20 + "\"", p + "invalid string token"},
      {"\"" + a20 + a20, p + "unterminated string"},
      {"\"" + a20 + "\\x" + a20 + "\"", p + "invalid string token"},
      {"\"" + a20 + "\\ud800" + a20 + "\"", p + "unpaired Unicode surrogate"},
      {"\"\\n" + a20 + "\x1f" + a20 + "\"", p + "invalid string token"},
      {"\"\\n" + a20 + "\\udc00" + a20 + "\"", p + "unpaired Unicode surrogate"},
      {"\"\\x" + a20 + "\\udc00" + a20 + "\"", p + "unpaired Unicode surrogate"},  // wins over the bad escape
      {"\"" + a20 + "\\\"" + a20 + "\" 1", p + "multiple JSON values"},
      {"\"" + a20 + "\\\\\"" + a20 + "\"", p + "multiple JSON values"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.source), c.message) << errors::Quote(c.source);
  }
  std::string accented;
  for (int i = 0; i < 20; ++i) accented += e;
  const std::string doc = "{\n" + spaces + "\"k\": [\"" + accented + "\\n" + a20 + "\"," + spaces + "\r\n" + spaces +
                          "\"" + a20 + "\"]" + spaces + "\n}" + spaces;
  EXPECT_EQ(DecodeJSONBytes(doc, 1 << 20),
            json::Value(json::Object{{"k", json::List{json::Value(accented + "\n" + a20), json::Value(a20)}}}));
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
      // Such numbers between ordinary ones, of different lengths, each keep their own text.
      {"[1.0e+300,-0.12345678901234567,7,2.5E+301,{\"k\":[1e400]},-0.75e+1234567]",
       json::List{json::Value::Number("1.0e+300"), json::Value::Number("-0.12345678901234567"),
                  json::Value::Number("7"), json::Value::Number("2.5E+301"),
                  json::Object{{"k", json::List{json::Value::Number("1e400")}}},
                  json::Value::Number("-0.75e+1234567")}},
      {"{\"a\":{\"a\":true}}", twoLevels},
      {"[{\"a\":1},{\"a\":2}]",
       json::List{json::Object{{"a", json::Value::Number("1")}}, json::Object{{"a", json::Value::Number("2")}}}},
      {"\"\\ud83d\\ude00\\uD83D\\uDE00\"", json::Value("\xf0\x9f\x98\x80\xf0\x9f\x98\x80")},
      {"\"\\u0000\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"", json::Value(std::string("\0\"\\/\b\f\n\r\t\xc3\xa9", 11))},
      {"{\"\\u0061\":null,\"b\":false}", json::Object{{"a", json::Value()}, {"b", json::Value(false)}}},
      {"{\"\\u0061\":{\"\\u0061\":1},\"\\u0062\":2}",
       json::Object{{"a", json::Object{{"a", json::Value::Number("1")}}}, {"b", json::Value::Number("2")}}},
      {nested(511, "1"), std::nullopt},
      {nested(512, ""), std::nullopt},
      {"\"x\"\r\n", json::Value("x")},
      // Keys out of order, each with a container; empty containers with blanks inside.
      {"{ \"b\" : [ ] , \"a\" : { } , \"c\":[ [ ] , { \"z\":0 , \"y\" : -1.5e+3 } ] }",
       json::Object{{"a", json::Object{}},
                    {"b", json::List{}},
                    {"c", json::List{json::List{}, json::Object{{"y", json::Value::Number("-1.5e+3")},
                                                                {"z", json::Value::Number("0")}}}}}},
      {"-12.5e+3", json::Value::Number("-12.5e+3")},
      // Escapes on and past a sixteen-byte boundary, in keys and values.
      {"{\"0123456789abcd\\\"ef\":\"0123456789abcde\\\\\",\"x\":[\"\",\"q\"]}",
       json::Object{{"0123456789abcd\"ef", json::Value("0123456789abcde\\")},
                    {"x", json::List{json::Value(""), json::Value("q")}}}},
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
  // Keys of one size and the same ends are told apart by their middles.
  EXPECT_EQ(DecodeJSONBytes("{\"abc\":1,\"axc\":2,\"\":3}", 64).AsObject().size(), 3u);
}

TEST(DecodeJSON, LargeObjectsKeepTheirKeysApart) {
  // Objects of 40 keys: siblings that repeat each other's keys, one nested in
  // another with the same keys, and a repeat that comes only after the first
  // object of its depth closed.
  auto object = [](int keys, std::string_view inner = "") {
    std::string s = "{";
    for (int i = 0; i < keys; ++i)
      s += "\"k" + std::to_string(i) + "\":" + (i == 5 && !inner.empty() ? std::string(inner) : "1") + ",";
    s.back() = '}';
    return s;
  };
  const std::string forty = object(40);
  json::Value siblings = DecodeJSONBytes("[" + forty + "," + forty + "," + object(300) + "," + forty + "]", 1 << 20);
  EXPECT_EQ(siblings.AsList()[2].AsObject().size(), 300u);
  EXPECT_EQ(DecodeJSONBytes(object(40, object(40, forty)), 1 << 20).AsObject().size(), 40u);
  std::string repeated = forty;
  repeated.back() = ',';
  EXPECT_EQ(refusal("[" + forty + "," + repeated + "\"k39\":2}]"), "invalid JSON input: duplicate object key");
  EXPECT_EQ(refusal("[" + forty + "," + repeated + "\"k16\":2}]"), "invalid JSON input: duplicate object key");
  EXPECT_EQ(refusal(object(40, repeated + "\"k0\":3}")), "invalid JSON input: duplicate object key");
}

// Keys that all share one home slot under the table's key, as a document
// written against a known hash would: the document still decodes whole, and
// a repeat among them, plain or escaped, is still found.
TEST(DecodeJSON, CraftedKeysDoNotFloodTheKeyTable) {
  keyedhash::ScopedKeyForTesting fixed({0x0123456789abcdefULL, 0xfedcba9876543210ULL});
  const std::vector<std::string> keys = keyedhash::CollidingTexts(keyedhash::Hash, "k", 12, 300);
  std::string open = "{";
  for (const std::string& key : keys) open += "\"" + key + "\":1,";
  std::string whole = open;
  whole.back() = '}';
  EXPECT_EQ(DecodeJSONBytes(whole, 1 << 20).AsObject().size(), keys.size());
  EXPECT_EQ(refusal(open + "\"" + keys[200] + "\":2}"), "invalid JSON input: duplicate object key");
  EXPECT_EQ(refusal(open + "\"\\u006b" + keys[299].substr(1) + "\":2}"), "invalid JSON input: duplicate object key");

  std::vector<std::string_view> list;
  duplicateKeyTable table;
  table.start(list, 0);
  for (const std::string& key : keys) {
    list.push_back(key);
    EXPECT_TRUE(table.insert(list, list.size() - 1)) << key;
  }
  for (const std::string& key : keys) {
    list.push_back(key);
    EXPECT_FALSE(table.insert(list, list.size() - 1)) << key;
    list.pop_back();
  }
}

// Keys that the unkeyed standard hash puts into one home slot of every table
// of up to 2048 slots spread out under the process key.
TEST(DecodeJSON, KeysCraftedAgainstTheStandardHashKeepShortProbes) {
  const std::vector<std::string> keys = keyedhash::CollidingTexts(std::hash<std::string_view>{}, "k", 11, 1000);
  std::vector<std::string_view> list;
  duplicateKeyTable table;
  table.start(list, 0);
  for (const std::string& key : keys) {
    list.push_back(key);
    ASSERT_TRUE(table.insert(list, list.size() - 1));
  }
  size_t longest = 0;
  for (size_t at = 0; at < list.size(); ++at) longest = std::max(longest, table.probeLength(list, at));
  EXPECT_LE(longest, 64u);
}

TEST(DecodeJSON, LargeDocumentsDecodeWhole) {
  // Over 8 and 16 MiB, so the decoder sets heap room aside and gives consumed
  // parts of its buffer back while it goes; members come out of key order and
  // texts carry escapes.
  for (const size_t atLeast : {size_t{8} << 20, size_t{16} << 20}) {
    std::string source = "{\"z\":[";
    json::List want;
    for (int i = 0; source.size() <= atLeast; ++i) {
      const std::string n = std::to_string(i);
      if (i) source += ',';
      source += "{\"name\":\"r\\u00e9" + n + "\",\"id\":" + n + ",\"big\":1e400,\"tags\":[\"t" + n + "\",true]}";
      want.push_back(json::Object{{"name", json::Value("r\xc3\xa9" + n)},
                                  {"id", json::Value::Number(n)},
                                  {"big", json::Value::Number("1e400")},
                                  {"tags", json::List{json::Value("t" + n), json::Value(true)}}});
    }
    source += "],\"a\":\"end\"}";
    const json::Value got = DecodeJSONBytes(source, 1 << 30);
    EXPECT_EQ(got, json::Value(json::Object{{"a", json::Value("end")}, {"z", std::move(want)}})) << atLeast;
    // What follows the value is still read after the buffer was given back.
    EXPECT_EQ(refusal(source + " 1", 1 << 30), "invalid JSON input: multiple JSON values");
  }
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

// A source of unknown size that hands out as much as it is asked for, as a pipe may.
class unsizedSource : public ByteSource {
 public:
  explicit unsizedSource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size());
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    bytes_.remove_prefix(n);
    return n;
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

  // Without a size the buffer grows as the bytes come, and keeps every byte it
  // read before it grew, the first one included.
  std::string large = "[\"start\"";
  while (large.size() < 300 * 1024) large += ",\"" + std::to_string(large.size()) + "\"";
  large += "]";
  unsizedSource unsized(large);
  EXPECT_EQ(DecodeJSON(unsized, 1 << 20), DecodeJSONBytes(large, 1 << 20));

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
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("admission_test_" + std::to_string(getpid()));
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
