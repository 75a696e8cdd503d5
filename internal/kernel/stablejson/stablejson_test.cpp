#include "internal/kernel/stablejson/stablejson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::stablejson {
namespace {

std::string refusal(const json::Value& v, Layout layout = kLayoutPretty) {
  try {
    MarshalLayout(v, layout);
    return "";
  } catch (const errors::Error& e) {
    return e.message();
  }
}

TEST(MarshalLayout, WritesBothLayouts) {
  json::Object o;
  o["b"] = json::List{json::Value::Number("1"), json::Object{}};
  o["a"] = "x";
  const json::Value v(o);
  EXPECT_EQ(Marshal(v),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {}\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(MarshalLayout(v, kLayoutCompact), "{\"a\":\"x\",\"b\":[1,{}]}\n");
  EXPECT_EQ(MarshalledSize(v, kLayoutPretty), Marshal(v).size());
  EXPECT_EQ(MarshalledSize(v, kLayoutCompact), MarshalLayout(v, kLayoutCompact).size());
  EXPECT_THROW(MarshalledSize(v, "tight"), errors::Error);

  json::Object nested{{"list", json::List{json::List{}, json::List{json::Value(true), json::Value()}}}};
  EXPECT_EQ(Marshal(nested),
            "{\n"
            "  \"list\": [\n"
            "    [],\n"
            "    [\n"
            "      true,\n"
            "      null\n"
            "    ]\n"
            "  ]\n"
            "}\n");
}

TEST(MarshalLayout, OrderDoesNotDependOnInsertion) {
  json::Object one, two;
  for (const char* k : {"a", "B", "a0", "\xc3\xa9", ""}) one[k] = json::Value(k);
  for (const char* k : {"", "\xc3\xa9", "a0", "B", "a"}) two[k] = json::Value(k);
  for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
    EXPECT_EQ(MarshalLayout(one, layout), MarshalLayout(two, layout));
  }
  EXPECT_EQ(MarshalLayout(one, kLayoutCompact),
            "{\"\":\"\",\"B\":\"B\",\"a\":\"a\",\"a0\":\"a0\",\"\xc3\xa9\":\"\xc3\xa9\"}\n");
}

TEST(MarshalLayout, Scalars) {
  struct Case {
    json::Value value;
    std::string want;  // the same in both layouts
  };
  const Case cases[] = {
      {json::Value(), "null\n"},
      {json::Value(true), "true\n"},
      {json::Value(false), "false\n"},
      {json::Value("text"), "\"text\"\n"},
      {json::Value::Number("-0"), "-0\n"},
      {json::Value::Number("0.0"), "0.0\n"},
      {json::Value::Number("1E+2"), "1E+2\n"},
      {json::Value::Number("1.50"), "1.50\n"},
      {json::Value::Number("-12.5e-3"), "-12.5e-3\n"},
      {json::Value(0), "0\n"},
      {json::Value(-42), "-42\n"},
      {json::Value(std::numeric_limits<int64_t>::max()), "9223372036854775807\n"},
      {json::Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808\n"},
      {json::List{}, "[]\n"},
      {json::Object{}, "{}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarshalLayout(c.value, kLayoutPretty), c.want);
    EXPECT_EQ(MarshalLayout(c.value, kLayoutCompact), c.want);
  }
}

TEST(MarshalLayout, EscapesUnsafeScalarsOnly) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {std::string("\0", 1), "\"\\u0000\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\x7f", "\"\\u007f\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"soft\xc2\xadhyphen", "\"soft\\u00adhyphen\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xa0\x80\x81", "\"\\udb40\\udc01\""},
      {"\xf3\xa0\x81\xbf", "\"\\udb40\\udc7f\""},
      {"\xf0\x9f\x98\x80 \xc3\xa9 < > & / '", "\"\xf0\x9f\x98\x80 \xc3\xa9 < > & / '\""},
      {"\xc2\xa0\xef\xbf\xbd", "\"\xc2\xa0\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarshalLayout(json::Value(c.text), kLayoutCompact), c.want + "\n") << errors::Quote(c.text);
    // Keys go through the same writer.
    EXPECT_EQ(MarshalLayout(json::Object{{c.text, json::Value(1)}}, kLayoutCompact), "{" + c.want + ":1}\n");
    // Plain runs are scanned several bytes at a time: the same text at every
    // place around a block's edges is escaped alike.
    for (size_t at = 0; at < 36; ++at) {
      const std::string before(at, 'a'), after(19, 'z');
      EXPECT_EQ(MarshalLayout(json::Value(before + c.text + after), kLayoutCompact),
                "\"" + before + c.want.substr(1, c.want.size() - 2) + after + "\"\n")
          << errors::Quote(c.text) << " at " << at;
    }
  }
}

TEST(MarshalListTo, WritesTheBytesOfTheWholeList) {
  const json::List lists[] = {
      {},
      {json::Value("one")},
      {json::Object{{"b", json::List{json::Value(1), json::Object{}}}, {"a", json::Value()}}, json::List{},
       json::Value::Number("2.5")},
  };
  for (const json::List& list : lists) {
    std::string written;
    size_t built = 0;
    auto element = [&](size_t i) {
      ++built;
      return list[i];
    };
    MarshalListTo(list.size(), element, [&](std::string_view piece) { written += piece; });
    EXPECT_EQ(written, Marshal(list));
    EXPECT_EQ(built, list.size());
  }
  try {
    MarshalListTo(
        2, [](size_t i) { return i ? json::Value::Number("01") : json::Value("ok"); }, [](std::string_view) {});
    ADD_FAILURE() << "invalid number written";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "invalid JSON number: 01");
  }
}

TEST(MarshalLayoutTo, WritesTheSameBytesInBoundedPieces) {
  // Deep nesting, and texts long enough to cross several piece boundaries, one
  // of them escaped all along so that escapes straddle a boundary.
  json::Value deep = json::Value("leaf");
  for (int i = 0; i < 300; ++i) deep = i % 2 ? json::Value(json::List{deep}) : json::Value(json::Object{{"k", deep}});
  std::string escapes;
  for (int i = 0; i < 40000; ++i) escapes += "\"\n\x01\u2028\xc3\xa9";
  const json::Value values[] = {
      json::Value(),
      json::Value(int64_t{-7}),
      json::Object{},
      json::Object{{"big", json::Value(std::string(300000, 'x'))},
                   {"bool", json::Value(false)},
                   {"deep", deep},
                   {"escapes", json::Value(escapes)},
                   {"list", json::List{json::Value::Number("1.5e-3"), json::List{}, json::Value(true)}}},
  };
  for (const json::Value& v : values) {
    for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
      std::string written;
      size_t largest = 0;
      MarshalLayoutTo(v, layout, [&](std::string_view piece) {
        largest = std::max(largest, piece.size());
        written += piece;
      });
      EXPECT_EQ(written, MarshalLayout(v, layout));
      EXPECT_LE(largest, size_t{64} << 10);
      std::string unchecked;
      MarshalCheckedLayoutTo(v, layout, [&](std::string_view piece) { unchecked += piece; });
      EXPECT_EQ(unchecked, written);
    }
    // At depth 2, as the element of a list that is a member's value.
    std::string at;
    size_t largest = 0;
    WritePrettyAt(v, 2, [&](std::string_view piece) {
      largest = std::max(largest, piece.size());
      at += piece;
    });
    EXPECT_EQ("{\n  \"k\": [\n    " + at + "\n  ]\n}\n", Marshal(json::Object{{"k", json::List{v}}}));
    EXPECT_LE(largest, size_t{64} << 10);
  }
}

TEST(MarshalLayout, CopiesTextsOfEveryShortLength) {
  // Short texts are copied in overlapping words: each length up to past the
  // widest word, as a key and as a value, against the text built by hand.
  json::Object object;
  std::string compact = "{";
  for (size_t n = 0; n <= 40; ++n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + n) % 26);
    const std::string key = std::to_string(100 + n) + text;
    object.emplace(key, json::Value(text));
    compact += (n > 0 ? ",\"" : "\"") + key + "\":\"" + text + "\"";
  }
  compact += "}\n";
  const json::Value v(std::move(object));
  EXPECT_EQ(MarshalLayout(v, kLayoutCompact), compact);
  for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
    std::string written;
    MarshalLayoutTo(v, layout, [&](std::string_view piece) { written += piece; });
    EXPECT_EQ(written, MarshalLayout(v, layout));
  }
}

TEST(MarshalLayout, Refusals) {
  struct Case {
    json::Value value;
    std::string layout;
    std::string message;
  };
  const Case cases[] = {
      {json::Value(), "Pretty", "unsupported JSON layout: Pretty"},
      {json::Value(), "", "unsupported JSON layout: "},
      {json::Value(), "pretty ", "unsupported JSON layout: pretty "},
      {json::Value::Number("01"), "pretty", "invalid JSON number: 01"},
      {json::Value::Number("1."), "compact", "invalid JSON number: 1."},
      {json::Value::Number("+1"), "pretty", "invalid JSON number: +1"},
      {json::Value::Number(".5"), "pretty", "invalid JSON number: .5"},
      {json::Value::Number(""), "pretty", "invalid JSON number: "},
      {json::Value::Number("1e"), "pretty", "invalid JSON number: 1e"},
      {json::Value::Number("NaN"), "pretty", "invalid JSON number: NaN"},
      {json::Value::Number(" 1"), "pretty", "invalid JSON number:  1"},
      {json::Value("\xff"), "pretty", "stable JSON string is not valid UTF-8"},
      {json::List{json::Value("ok"), json::Value("\xed\xa0\x80")}, "compact", "stable JSON string is not valid UTF-8"},
      {json::Object{{"\xff", json::Value(1)}}, "pretty", "stable JSON object key is not valid UTF-8"},
      // Every key of an object is checked before its first member is written.
      {json::Object{{"a", json::Value::Number("01")}, {"b\xc0", json::Value(1)}}, "pretty",
       "stable JSON object key is not valid UTF-8"},
      // Otherwise the first fault in writing order wins.
      {json::List{json::Value::Number("01"), json::Value("\xff")}, "pretty", "invalid JSON number: 01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.value, c.layout), c.message);
    // The streamed writer finds the same first fault and writes nothing.
    std::string written;
    try {
      MarshalLayoutTo(c.value, c.layout, [&](std::string_view piece) { written += piece; });
      ADD_FAILURE() << "streamed: " << c.message;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(written, "");
    if (c.layout == kLayoutPretty || c.layout == kLayoutCompact) {
      try {
        WritePrettyAt(c.value, 1, [](std::string_view) {});
        ADD_FAILURE() << "at depth: " << c.message;
      } catch (const errors::Error& e) {
        EXPECT_EQ(e.message(), c.message);
      }
    }
  }
}

// Where a run of bytes the writer copies as they are ends, found byte by byte.
size_t plainRunEndByByte(std::string_view s, size_t i) {
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// Compares the plain-run scan with the byte-by-byte one from `start` over
// `base`, and over `base` with each of `stops` put at each offset.
void expectRunEndsAsByByte(const std::string& base, size_t start, const std::string& stops) {
  const size_t length = base.size();
  EXPECT_EQ(PlainRunEnd(base, start), plainRunEndByByte(base, start)) << length << " " << start;
  for (size_t at = 0; at < length; ++at)
    for (char stop : stops) {
      std::string s = base;
      s[at] = stop;
      EXPECT_EQ(PlainRunEnd(s, start), plainRunEndByByte(s, start))
          << length << " " << start << " " << at << " " << int(stop);
    }
}

// The plain-run scan tests many bytes at once; it must stop where a byte by
// byte scan stops, for every byte that ends a run at every offset of runs
// longer than one block, from every start.
TEST(StableJSON, LongPlainRunsEndWhereAByteScanEnds) {
  // Texts of several blocks of the block scan and a rest, with one stop byte
  // anywhere or none, from starts on either side of a block boundary.
  const std::string stops = std::string("\x00\x1f\x7f\x80\xff\"\\", 7);
  for (size_t length : {32, 63, 64, 65, 97, 130}) {
    std::string base;
    for (size_t k = 0; k < length; ++k) base += static_cast<char>(0x20 + (k * 13) % 95);
    for (char& c : base) {
      if (c == '"' || c == '\\') c = 'x';
    }
    for (size_t start : {0, 1, 31, 32, 33}) {
      if (start > length) continue;
      expectRunEndsAsByByte(base, start, stops);
    }
  }
}

TEST(StableJSON, PlainRunsEndWhereAByteScanEnds) {
  const std::string stops = std::string("\x00\x01\x1f\x7f\x80\xc3\xff\"\\", 9);
  const std::string plain = " ~!#[]{}aZ09/<>&";
  for (size_t length : {0, 1, 7, 8, 15, 16, 17, 31, 33, 40}) {
    std::string base;
    for (size_t k = 0; k < length; ++k) base += plain[k % plain.size()];
    for (size_t start = 0; start <= std::min<size_t>(length, 17); ++start) {
      expectRunEndsAsByByte(base, start, stops);
    }
  }
}

TEST(AppendQuoted, AppendsTheWritersQuotedText) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain text / < > &", "\"plain text / < > &\""},
      {"tab\there", "\"tab\\there\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    AppendQuoted(out, c.text);
    EXPECT_EQ(out, "[" + c.want) << errors::Quote(c.text);
  }
  std::string out = "[";
  EXPECT_THROW(AppendQuoted(out, "\xff"), errors::Error);
  EXPECT_EQ(out, "[");
}

// A piece buffer keeps a reference to its writer: a writer made on the spot
// from a lambda would be gone before the first piece, so it does not compile.
using pieceWriter = std::function<void(std::string_view)>;
constexpr auto lambdaWriter = [](std::string_view) {};
static_assert(std::is_constructible_v<PieceBuffer, const pieceWriter&>);
static_assert(std::is_constructible_v<PieceBuffer, pieceWriter&>);
static_assert(!std::is_constructible_v<PieceBuffer, pieceWriter>);
static_assert(!std::is_constructible_v<PieceBuffer, decltype(lambdaWriter)>);
static_assert(!std::is_constructible_v<PieceBuffer, const decltype(lambdaWriter)&>);

// Emits `v` event by event, a container at `wholeDepth` given whole.
template <Emitter E>
void emitValue(E& e, const json::Value& v, int depth, int wholeDepth) {
  if (depth == wholeDepth) {
    e.Value(v);
    return;
  }
  switch (v.kind()) {
    case json::Kind::Object:
      e.BeginObject();
      for (const auto& [key, member] : v.AsObject()) {
        e.Key(key);
        emitValue(e, member, depth + 1, wholeDepth);
      }
      e.EndObject();
      return;
    case json::Kind::List:
      e.BeginList();
      for (const json::Value& element : v.AsList()) emitValue(e, element, depth + 1, wholeDepth);
      e.EndList();
      return;
    case json::Kind::String:
      e.Text(v.AsString());
      return;
    case json::Kind::Integer:
      e.Integer(v.AsInteger());
      return;
    case json::Kind::Bool:
      e.Boolean(v.AsBool());
      return;
    default:
      e.Value(v);
      return;
  }
}

// Each end of the emitter gives what the writer gives the value: the text
// emitter its bytes in both layouts, in pieces of about 64 KiB, the value
// emitter the value, whether containers come event by event or whole.
TEST(Emitter, BothEndsGiveTheWritersValueAndBytes) {
  std::string escapes;
  for (int i = 0; i < 20000; ++i) escapes += "\"\n\u2028\xc3\xa9";
  json::List many;
  for (int i = 0; i < 5000; ++i) many.push_back(json::Object{{"i", json::Value(int64_t{i})}, {"t", "text"}});
  const json::Value values[] = {
      json::Object{},
      json::List{},
      json::Value("top"),
      json::Object{{"a", json::List{}},
                   {"b", json::Object{}},
                   {"c", json::List{json::Value::Number("1.5e-3"), json::Value(), json::Value(true)}},
                   {"d", json::Object{{"e", json::List{json::List{json::Value(int64_t{-7})}}}}}},
      json::Object{{"big", json::Value(std::string(200000, 'x'))}, {"escapes", json::Value(escapes)}, {"many", many}},
  };
  for (const json::Value& v : values) {
    for (int wholeDepth : {0, 1, 2, 99}) {
      ValueEmitter built;
      emitValue(built, v, 0, wholeDepth);
      EXPECT_EQ(built.Done(), v);
      for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
        std::string written;
        size_t pieces = 0;
        const pieceWriter write = [&](std::string_view piece) {
          written += piece;
          ++pieces;
        };
        PieceBuffer out(write);
        TextEmitter e(layout, out);
        emitValue(e, v, 0, wholeDepth);
        e.Finish();
        const std::string want = MarshalLayout(v, layout);
        EXPECT_EQ(written, want) << layout << " whole at " << wholeDepth;
        if (want.size() > (size_t{64} << 10)) {
          EXPECT_GT(pieces, 1u);
        } else {
          EXPECT_EQ(pieces, 1u);
        }
      }
    }
  }
}

// A text written in pieces is the writer's quoted text whatever the cuts: at
// every byte, inside each escape and each UTF-8 sequence, and with empty
// pieces; a text that is not UTF-8 is refused as Text refuses it.
TEST(Emitter, TextInPiecesIsTheWholeTextQuoted) {
  const std::string texts[] = {
      "plain",
      "a\"b\\c\n\t\x01\x7f",
      "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xc2\xad\xf3\xa0\x80\x81z",
      std::string(70000, 'x') + "\xe2\x82\xac" + std::string(70000, '"'),
  };
  const auto written = [](const std::vector<std::string_view>& pieces, Layout layout) {
    std::string out;
    const pieceWriter write = [&](std::string_view piece) { out += piece; };
    PieceBuffer buffer(write);
    TextEmitter e(layout, buffer);
    e.BeginList();
    e.Text("before");
    e.TextPieces([&](const std::function<void(std::string_view)>& piece) {
      for (std::string_view p : pieces) piece(p);
    });
    e.EndList();
    e.Finish();
    return out;
  };
  for (const std::string& text : texts) {
    const json::Value whole = json::List{json::Value("before"), json::Value(text)};
    for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
      const std::string want = MarshalLayout(whole, layout);
      const std::string_view t = text;
      const size_t step = t.size() > 100 ? 997 : 1;
      for (size_t cut = 0; cut <= t.size(); cut += step) {
        for (size_t second = cut; second <= std::min(t.size(), cut + 4); ++second) {
          EXPECT_EQ(written({t.substr(0, cut), "", t.substr(cut, second - cut), t.substr(second)}, layout), want)
              << errors::Quote(text.substr(0, 40)) << " cut at " << cut << " and " << second;
        }
      }
    }
  }
  for (const std::string& bad : {std::string("a\xc3"), std::string("\xe2\x82"),
                                 std::string("\x80"
                                             "b")}) {
    const std::string_view t = bad;
    const std::string message = errors::MessageOf([&] { written({t.substr(0, 1), t.substr(1)}, kLayoutCompact); });
    EXPECT_EQ(message, refusal(json::Value(bad))) << errors::Quote(bad);
    EXPECT_FALSE(message.empty());
  }
}

// A record emitted to the check emitter first is refused with the writer's
// own message, in writing order, before the text emitter writes a byte.
TEST(Emitter, ChecksRefuseAsTheWriterDoes) {
  const json::Value cases[] = {
      json::Object{{"k", json::Value("\xff")}},
      json::Object{{"a", json::List{json::Value::Number("01")}}, {"b", json::Value("\xed\xa0\x80")}},
      json::Object{{"ok", json::Value(1)}, {"\xc0", json::Value(1)}},
      json::List{json::Value("fine"), json::Object{{"n", json::Value::Number("+1")}}},
  };
  for (const json::Value& v : cases) {
    for (int wholeDepth : {0, 1, 99}) {
      CheckEmitter checks;
      try {
        emitValue(checks, v, 0, wholeDepth);
        ADD_FAILURE() << "not refused: whole at " << wholeDepth;
      } catch (const errors::Error& e) {
        EXPECT_EQ(e.message(), refusal(v)) << "whole at " << wholeDepth;
      }
    }
  }
  std::string written;
  const pieceWriter write = [&](std::string_view piece) { written += piece; };
  PieceBuffer out(write);
  EXPECT_THROW(TextEmitter("tight", out), errors::Error);
  EXPECT_EQ(written, "");
}

// Plays `events` to `e`: "{", "}", "[" and "]" open and close containers, "1"
// is the integer 1, anything else is a key.
template <Emitter E>
void play(E& e, const std::vector<std::string_view>& events) {
  for (std::string_view event : events) {
    if (event == "{") {
      e.BeginObject();
    } else if (event == "}") {
      e.EndObject();
    } else if (event == "[") {
      e.BeginList();
    } else if (event == "]") {
      e.EndList();
    } else if (event == "1") {
      e.Integer(1);
    } else {
      e.Key(event);
    }
  }
}

// Returns the bytes `events` stream in `layout`.
std::string streamed(const std::vector<std::string_view>& events, Layout layout) {
  std::string written;
  const pieceWriter write = [&](std::string_view piece) { written += piece; };
  PieceBuffer out(write);
  TextEmitter e(layout, out);
  play(e, events);
  e.Finish();
  return written;
}

// A record that emits a key not above the one before it in its object (the
// value emitter kept the last of a repeat and sorted, the text emitter wrote
// every member as it came) stops the program at every end alike, so what is
// streamed is always what is built. Keys compare as unsigned bytes, and each
// object keeps its own order: a nested object's keys or a sibling object's
// never order the next key.
TEST(Emitter, KeysNotAboveTheOneBeforeCannotMakeBuiltAndStreamedRecordsDiffer) {
  using Events = std::vector<std::string_view>;
  const Events admitted[] = {
      {"{", "", "1", "a", "1", "a0", "1", "b", "1", "}"},
      {"{", "B", "1", "a", "1", "z", "1", "\x7f", "1", "\xc3\xa9", "1", "\xf0\x9f\x98\x80", "1", "}"},
      {"[", "{", "b", "1", "}", "{", "a", "1", "b", "[", "1", "]", "}", "]"},  // each element object is its own
      {"{", "a", "{", "z", "1", "}", "b", "{", "a", "1", "}", "c", "[", "{", "b", "1", "}", "]", "}"},
      {"{", "}"},
  };
  for (const Events& events : admitted) {
    ValueEmitter built;
    play(built, events);
    CheckEmitter checks;
    play(checks, events);
    const json::Value value = built.Done();
    for (Layout layout : {kLayoutPretty, kLayoutCompact}) {
      EXPECT_EQ(streamed(events, layout), MarshalLayout(value, layout)) << layout;
    }
  }

  const Events refused[] = {
      {"{", "zeta", "1", "alpha", "1", "alpha", "1", "}"},
      {"{", "alpha", "1", "alpha", "1", "}"},
      {"{", "a", "1", "B", "1", "}"},
      {"{", "\xc3\xa9", "1", "z", "1", "}"},  // bytewise: 0xc3 is above 'z'
      {"{", "a0", "1", "a", "1", "}"},
      {"{", "b", "{", "a", "1", "c", "1", "}", "a", "1", "}"},  // the nested object's keys do not reset b
      {"[", "{", "a", "1", "}", "{", "b", "1", "b", "1", "}", "]"},
      {"{", "", "1", "", "1", "}"},
  };
  const std::string stop = "stable JSON emitter key is not above the key before it";
  for (const Events& events : refused) {
    EXPECT_DEATH(
        {
          ValueEmitter e;
          play(e, events);
        },
        stop);
    EXPECT_DEATH(
        {
          CheckEmitter e;
          play(e, events);
        },
        stop);
    EXPECT_DEATH(streamed(events, kLayoutCompact), stop);
    EXPECT_DEATH(streamed(events, kLayoutPretty), stop);
  }
}

}  // namespace
}  // namespace corvane::stablejson
