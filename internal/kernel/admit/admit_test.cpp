#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretforms.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit {
namespace {

using json::Value;

// Returns the message `f` throws, or "" when it returns normally.
Value num(std::string text) { return Value::Number(std::move(text)); }

Value list(std::vector<Value> items) { return Value(json::List(std::move(items))); }

const std::string hex64 = std::string(64, 'a');
// The documented example AWS credentials: an access key id and a 40-character secret access key.
const std::string awsKeyID = "AKIAIOSFODNN7EXAMPLE";
const std::string awsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

TEST(Member, FetchesMemberOrSharedNull) {
  json::Object o;
  o["a"] = Value("x");
  EXPECT_EQ(Member(o, "a"), Value("x"));
  EXPECT_TRUE(Member(o, "b").IsNull());
  EXPECT_TRUE(Member(Value(o), "b").IsNull());
  EXPECT_TRUE(Member(Value("not an object"), "a").IsNull());
  EXPECT_EQ(&Member(o, "b"), &Member(o, "c"));
}

TEST(NonEmptyText, TrimsUnicodeWhiteSpaceAndRefuses) {
  struct Case {
    Value raw;
    std::string want;
    std::string err;
  };
  const std::vector<Case> cases = {
      {Value("  word  "), "word", ""},
      {Value("\u00a0\u2003x y\u3000\t"), "x y", ""},
      {Value("a\u200bb"), "a\u200bb", ""},  // format characters are not white space
      {Value(" \t\u00a0 "), "", "f must be non-empty text"},
      {Value(""), "", "f must be non-empty text"},
      {num("1"), "", "f must be non-empty text"},
      {Value(true), "", "f must be non-empty text"},
      {list({}), "", "f must be non-empty text"},
      {Value(json::Object{}), "", "f must be non-empty text"},
      {Value(), "", "f must be non-empty text"},
      {Value(" password=hunter2 "), "", "f must not contain secret-like values"},
      {Value("key " + awsKeyID), "", "f must not contain secret-like values"},
      {Value("aws_secret_access_key = " + awsSecret), "", "f must not contain secret-like values"},
      {Value("AKIA\u200b" + awsKeyID.substr(4)), "", "f must not contain secret-like values"},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(errors::MessageOf([&] { got = NonEmptyText(c.raw, "f"); }), c.err) << c.want;
    EXPECT_EQ(got, c.want);
  }
}

TEST(TrimWhiteSpace, ASCIIWhiteSpaceIsUnicodeWhiteSpace) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string padded = std::string(1, static_cast<char>(c)) + "a" + std::string(1, static_cast<char>(c));
    EXPECT_EQ(TrimWhiteSpace(padded), u_isUWhiteSpace(c) ? "a" : padded) << c;
  }
}

TEST(TrimWhiteSpace, AgreesWithAScalarByScalarWalk) {
  // The reference decodes every scalar from the start and keeps the span from
  // the first to the last one that is not white space; an undecodable byte is
  // not white space. The texts mix ASCII and Unicode white space, other
  // multi-byte scalars and stray bytes at both ends.
  auto reference = [](std::string_view text) -> std::string_view {
    size_t begin = text.size(), end = 0;
    for (size_t i = 0; i < text.size();) {
      const auto sc = unicodepolicy::NextScalar(text, i);
      if (!sc.valid || !u_isUWhiteSpace(sc.value)) {
        if (begin == text.size()) begin = i;
        end = i + sc.size;
      }
      i += sc.size;
    }
    return begin >= end ? std::string_view() : text.substr(begin, end - begin);
  };
  const std::vector<std::string> pieces = {
      " ", "\t", "\n", "a", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\xa8", "\xc3\xa9", "\xe2\x80", "\x80", "\xff", "z"};
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(seed % 7);
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % pieces.size()];
    }
    seed = seed * 1103515245u + 12345u;
    EXPECT_EQ(TrimWhiteSpace(text), reference(text)) << ::testing::PrintToString(text);
  }
}

TEST(NullableText, NullIsNoTextOtherwiseNonEmptyText) {
  json::Object o;
  EXPECT_EQ(NullableText(Value(), "f"), std::nullopt);
  EXPECT_EQ(NullableText(Member(o, "missing"), "f"), std::nullopt);
  EXPECT_EQ(NullableText(Value(" a "), "f"), "a");
  EXPECT_EQ(errors::MessageOf([] { NullableText(Value(""), "f"); }), "f must be non-empty text");
  EXPECT_EQ(errors::MessageOf([] { NullableText(Value(false), "f"); }), "f must be non-empty text");
}

TEST(Bool, OnlyJSONBooleans) {
  EXPECT_TRUE(Bool(Value(true), "f"));
  EXPECT_FALSE(Bool(Value(false), "f"));
  for (const Value& v : {Value("true"), num("1"), Value()}) {
    EXPECT_EQ(errors::MessageOf([&] { Bool(v, "f"); }), "f must be boolean");
  }
}

TEST(Enum, ExactMemberOrSortedList) {
  EXPECT_EQ(Enum(Value("warn"), {"warn", "observe"}, "mode"), "warn");
  for (const Value& v : {Value("Warn"), Value(" warn"), num("1"), Value()}) {
    EXPECT_EQ(errors::MessageOf([&] { Enum(v, {"warn", "observe"}, "mode"); }), "mode must be one of observe, warn");
  }
  const std::vector<std::string> members = {"b", "a", "c", "a"};
  EXPECT_EQ(SortedEnum(members), "a, b, c");
  constexpr std::array<std::string_view, 2> modes = {"warn", "observe"};
  EXPECT_EQ(errors::MessageOf([&] { Enum(Value("x"), modes, "mode"); }), "mode must be one of observe, warn");
}

TEST(CanonicalInteger, LexemeAndRange) {
  struct Case {
    Value raw;
    int64_t want;
    bool ok;
  };
  const std::vector<Case> cases = {
      {num("0"), 0, true},
      {num("-1"), -1, true},
      {num("9223372036854775807"), INT64_MAX, true},
      {num("-9223372036854775808"), INT64_MIN, true},
      {num("9223372036854775808"), 0, false},
      {num("-9223372036854775809"), 0, false},
      {num("-0"), 0, false},
      {num("01"), 0, false},
      {num("1.0"), 0, false},
      {num("1e2"), 0, false},
      {num("+1"), 0, false},
      {num(" 1"), 0, false},
      {num(""), 0, false},
      {num("-"), 0, false},
      {Value(int64_t{1}), 0, false},
      {Value("1"), 0, false},
  };
  for (const auto& c : cases) {
    int64_t got = 0;
    const std::string err = errors::MessageOf([&] { got = CanonicalInteger(c.raw, "n"); });
    EXPECT_EQ(err, c.ok ? "" : "n must be a canonical JSON integer");
    EXPECT_EQ(got, c.want);
  }
}

TEST(PositiveInteger, RefusesZeroNegativeAndNonCanonical) {
  EXPECT_EQ(PositiveInteger(num("5"), "n"), 5);
  for (const Value& v : {num("0"), num("-5"), num("01"), Value("5")}) {
    EXPECT_EQ(errors::MessageOf([&] { PositiveInteger(v, "n"); }), "n must be a positive integer");
  }
}

TEST(JSONNumberEquals, CanonicalTextOrNativeInteger) {
  EXPECT_TRUE(JSONNumberEquals(num("1"), 1));
  EXPECT_TRUE(JSONNumberEquals(Value(int64_t{1}), 1));
  EXPECT_FALSE(JSONNumberEquals(num("1.0"), 1));
  EXPECT_FALSE(JSONNumberEquals(num("01"), 1));
  EXPECT_FALSE(JSONNumberEquals(Value("1"), 1));
  EXPECT_FALSE(JSONNumberEquals(num("2"), 1));
  EXPECT_FALSE(JSONNumberEquals(Value(), 0));
}

TEST(SchemaVersion, FormsAndMessage) {
  struct Case {
    std::string name;
    Value version;  // null: no schemaVersion member
    VersionForm form;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"text", num("2"), VersionForm::numberOrInteger, true},
      {"native", Value(int64_t{2}), VersionForm::numberOrInteger, true},
      {"text only", num("2"), VersionForm::numberText, true},
      {"native refused as text only", Value(int64_t{2}), VersionForm::numberText, false},
      {"other version", num("1"), VersionForm::numberOrInteger, false},
      {"not canonical", num("2.0"), VersionForm::numberOrInteger, false},
      {"quoted", Value("2"), VersionForm::numberOrInteger, false},
      {"missing", Value(), VersionForm::numberOrInteger, false},
  };
  for (const Case& c : cases) {
    json::Object record;
    if (!c.version.IsNull()) record["schemaVersion"] = c.version;
    EXPECT_EQ(errors::MessageOf([&] { SchemaVersion(record, 2, "widget input", c.form); }),
              c.admitted ? "" : "widget input schemaVersion must be 2")
        << c.name;
  }
}

TEST(Digests, LowercaseSHA256AndSHA256Ref) {
  struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string want;
    std::string err;
  };
  const std::string upper = std::string(63, 'a') + "A";
  const std::vector<Case> cases = {
      {"hex with blanks", [&] { return LowercaseSHA256(Value("  " + hex64 + " "), "d"); }, hex64, ""},
      {"upper", [&] { return LowercaseSHA256(Value(upper), "d"); }, "", "d must be lowercase sha256"},
      {"63", [&] { return LowercaseSHA256(Value(std::string(63, '0')), "d"); }, "", "d must be lowercase sha256"},
      {"65", [&] { return LowercaseSHA256(Value(std::string(65, '0')), "d"); }, "", "d must be lowercase sha256"},
      {"not text", [&] { return LowercaseSHA256(num("1"), "d"); }, "", "d must be non-empty text"},
      {"ref", [&] { return SHA256Ref(Value("sha256:" + hex64), "d"); }, "sha256:" + hex64, ""},
      {"ref blank after prefix", [&] { return SHA256Ref(Value("sha256: " + hex64), "d"); }, "sha256:" + hex64, ""},
      {"bare digits", [&] { return SHA256Ref(Value(hex64), "d"); }, "", "d must be a sha256 digest reference"},
      {"capital prefix", [&] { return SHA256Ref(Value("SHA256:" + hex64), "d"); }, "",
       "d must be a sha256 digest reference"},
      {"ref not text", [&] { return SHA256Ref(Value(true), "d"); }, "", "d must be a sha256 digest reference"},
      {"ref empty", [&] { return SHA256Ref(Value(""), "d"); }, "", "d must be a sha256 digest reference"},
      {"prefix only", [&] { return SHA256Ref(Value("sha256:"), "d"); }, "", "d must be non-empty text"},
      {"ref upper", [&] { return SHA256Ref(Value("sha256:" + upper), "d"); }, "", "d must be lowercase sha256"},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(errors::MessageOf([&] { got = c.run(); }), c.err) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Digests, AnExactReferenceIsNeverSecretLike) {
  // Callers return an exact reference as it is, skipping the text checks: over
  // many digit strings, among them runs, words and every digit, the checks
  // agree. Texts that are not exact references are not taken.
  std::vector<std::string> digits = {hex64, std::string(64, '0'), std::string(64, 'f'), std::string(64, 'a')};
  for (const char* word : {"deadbeef", "cafebabe", "feedface", "0123456789abcdef", "badc0ffee0ddf00d"}) {
    std::string d;
    while (d.size() < 64) d += word;
    digits.push_back(d.substr(0, 64));
  }
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int k = 0; k < 256; ++k) {
    std::string d;
    for (int i = 0; i < 64; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      d += "0123456789abcdef"[(state >> 59) & 0xF];
    }
    digits.push_back(d);
  }
  for (const std::string& d : digits) {
    const std::string ref = "sha256:" + d;
    ASSERT_TRUE(IsSHA256Ref(ref)) << ref;
    EXPECT_FALSE(ContainsSecretLikeValue(ref)) << ref;
    EXPECT_EQ(NonEmptyText(Value(ref), "d"), ref);
  }
  for (const std::string& text : {"sha256:" + hex64 + " ", " sha256:" + hex64, "sha256:" + hex64.substr(1),
                                  "sha256:" + std::string(63, 'a') + "A", "sha256:" + std::string(63, 'a') + "g",
                                  "SHA256:" + hex64, hex64, std::string("sha256:")}) {
    EXPECT_FALSE(IsSHA256Ref(text)) << text;
  }
}

TEST(RuleID, ChecksInOrder) {
  const std::string stable = "f must be stable rule identifier text";
  const std::string limit = "f exceeds the 256-byte stable identifier limit";
  const std::string secret = "f must not contain secret-like values";
  const std::string timestamp = "f must not contain timestamp-like identity components";
  struct Case {
    Value raw;
    std::string err;
  };
  const std::vector<Case> cases = {
      {Value("rule.a_b:c-d"), ""},
      {Value("a__"), ""},
      {Value("A1_.b"), ""},
      {Value("a" + std::string(255, 'b')), ""},
      {Value("a" + std::string(256, 'b')), limit},
      {Value("1" + std::string(256, '.')), limit},  // the limit wins over the pattern
      {num("1"), stable},
      {Value("1abc"), stable},
      {Value("a..b"), stable},
      {Value("a."), stable},
      {Value("a-"), stable},
      {Value("a b"), stable},
      {Value(" a"), stable},
      {Value("_a"), stable},
      {Value("token:abc"), secret},
      {Value("Api_Key:x"), secret},
      {Value("authorization:x"), secret},
      {Value("tokens.x"), ""},
      {Value("build12345678"), timestamp},
      {Value("r.2024-01-31"), timestamp},
      {Value("x2024-01-31y"), timestamp},
      {Value("a1234567"), ""},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(errors::MessageOf([&] { got = RuleID(c.raw, "f"); }), c.err)
        << (c.raw.IsString() ? c.raw.AsString() : "");
    if (c.err.empty()) {
      EXPECT_EQ(got, c.raw.AsString());
    }
    if (c.raw.IsString()) {
      EXPECT_EQ(IsRuleID(c.raw.AsString()), c.err.empty()) << c.raw.AsString();
    }
  }
}

TEST(DisplayOnlyCommandText, RefusesShellControlTokens) {
  const std::string err = "c must be display-only command text without shell control tokens";
  for (std::string bad :
       {"a; b", "a | b", "a & b", "a && b", "a || b", "a < b", "a > b", "echo `x`", "echo $(x)", "a\nb", "a\rb"}) {
    EXPECT_EQ(errors::MessageOf([&] { DisplayOnlyCommandText(Value(bad), "c"); }), err) << bad;
  }
  for (std::string good : {"echo $HOME", "run {a} \"q\" 'r' (x)", "a-b --flag=1"}) {
    EXPECT_EQ(DisplayOnlyCommandText(Value(" " + good + " "), "c"), good);
  }
  EXPECT_EQ(errors::MessageOf([] { DisplayOnlyCommandText(Value(" "), "c"); }), "c must be non-empty text");
}

TEST(KnownKeys, ListsUnsupportedKeysSortedWithRedaction) {
  struct Case {
    std::vector<std::string> keys;
    std::string err;
  };
  const std::string long121(121, 'k');
  const std::string long120(120, 'k');
  const std::vector<Case> cases = {
      {{"a", "b"}, ""},
      {{}, ""},
      {{"b", "zeta", "alpha"}, "r has unsupported field(s): alpha, zeta"},
      {{long121, "a\tb"},
       "r has unsupported field(s): <redacted-unsupported-field-001>, <redacted-unsupported-field-002>"},
      {{long120}, "r has unsupported field(s): " + long120},
      {{"c", "password=x", "d\x7f"},
       "r has unsupported field(s): c, <redacted-unsupported-field-001>, <redacted-unsupported-field-002>"},
  };
  for (const auto& c : cases) {
    json::Object o;
    for (const auto& k : c.keys) o[k] = Value();
    EXPECT_EQ(errors::MessageOf([&] { KnownKeys(o, {"a", "b"}, "r"); }), c.err);
  }
}

TEST(SliceConversions, KeepOrderAndSkipNonText) {
  EXPECT_EQ(StringSliceToAny({"b", "a"}), (json::List{Value("b"), Value("a")}));
  EXPECT_TRUE(StringSliceToAny({}).empty());
  EXPECT_EQ(AnySliceToString({Value("b"), num("1"), Value(), Value("a")}), (std::vector<std::string>{"b", "a"}));
}

// ---------------------------------------------------------------------------
// Secret-like text

TEST(SecretLike, DetectorsAgreeWithTheirPatterns) {
  struct Case {
    std::string text;
    bool value;  // ContainsSecretLikeValue
    bool token;  // ContainsSecretTokenLikeValue
    bool url;    // ContainsURLCredentialValue
    bool path;   // ContainsSecretLikePathValue
  };
  const std::vector<Case> cases = {
      {"plain words about tokens", false, false, false, false},
      {"", false, false, false, false},
      // credential assignments, any case, inside text, as JSON keys, with escaped blanks
      {"password=hunter2", true, true, false, true},
      {"PassWD : x", true, true, false, true},
      {"my_secret=x", true, true, false, true},
      {"x API-KEY=abc", true, true, false, true},
      {"access_token: abc", true, true, false, true},
      {R"({"token": "abc"})", true, true, false, true},
      {R"({\"token\": \"abc\"})", true, true, false, true},
      {R"({'secret':'abc'})", true, true, false, true},
      {R"(token\n=\u0020abc)", true, true, false, true},
      {R"(token\U0020=x)", true, true, false, true},
      {"token= ", false, false, false, false},
      {"tokens: 5", false, false, false, false},
      {"passwords=x", false, false, false, false},
      {"\u017fecret=x", true, true, false, true},  // long s folds to s
      // authorization and bearer headers
      {"Authorization: Basic abc", true, true, false, true},
      {"authorization\t:\tany words", true, true, false, true},
      {"authorization:", false, false, false, false},
      {"Bearer abcdefgh", true, true, false, true},
      {"bearer abcdefg", false, false, false, false},
      {"bearer\\nabcdefgh", true, true, false, true},
      // private keys and token forms
      {"-----BEGIN PRIVATE KEY-----", true, true, false, true},
      {"-----BEGIN RSA PRIVATE KEY-----", true, true, false, true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", true, true, false, true},
      {"-----BEGIN PUBLIC KEY-----", false, false, false, false},
      {"ghp_abc123", true, true, false, true},
      {"gho_x", true, true, false, true},
      {"ghx_abc", false, false, false, false},
      {"github_pat_11ABC", true, true, false, true},
      {"xoxb-123-abc", true, true, false, true},
      {"glpat-abc_DEF-1", true, true, false, true},
      {"eyJhbGciOi.eyJzdWIi.sig", true, true, false, true},
      {"eyJhbGciOi.eyJzdWIi", false, false, false, false},
      {"sk-abcdefghij", true, true, false, false},       // 10 body chars: value only
      {"sk-abcdefghijklmnop", true, true, false, true},  // 16: also a path token
      {"sk-proj-abcdefghij", true, true, false, true},
      {"=sk-abcdefghij", true, true, false, false},
      {"task-abcdefghij1234567", false, false, false, false},  // the key starts a word
      {"x_sk-abcdefghijklmnop", true, true, false, false},     // in text an underscore ends a word, in a path not
      {"\u00e9sk-abcdefghijklmnop", true, true, false, true},  // outside ASCII, a word ends
      {"key:\u00a0sk-abcdefghijklmnop", true, true, false, true},
      {"\u201csk-abcdefghijklmnop\u201d", true, true, false, true},
      {"docs/ghp_abc.md", true, true, false, true},
      {"lib_ghp_abc", true, true, false, false},  // in text an underscore ends a word, in a path not
      // file names holding a prefix after an underscore: names in a path, tokens in text
      {"tests/test_ghp_import.py", true, true, false, false},
      {"lib/_glpat-helper.js", true, true, false, false},
      {"scripts/run_xoxb-bot.sh", true, true, false, false},
      {"docs/my_ghs_notes.md", true, true, false, false},
      {"src/x_ghp_" + std::string(36, 'a'), true, true, false, true},  // the issued shape counts anywhere
      // glued to a word, or with its prefix in another case, a key form counts only
      // in its issued shape: a body of an issued key's length
      {"docs/xghp_abcdefghijklmnopqrstuvwxyz0123456789.md", true, true, false, true},
      {"src/XGHP_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", true, true, false, true},
      {"src/xGHP_abcdefghijklmnopqrstuvwxyz0123456789", true, true, false, true},
      {"docs/xghp_abc.md", false, false, false, false},
      {"GHP_abc", false, false, false, false},
      {"tests/laughs_test.py", false, false, false, false},
      {"highs_and_lows_of_the_dataset_2020.csv", false, false, false, false},
      {"Help/variable/CMAKE_GHS_NO_SOURCE_GROUP_FILE.rst", false, false, false, false},
      {"Help/prop_tgt/GHS_INTEGRITY_APP.rst", false, false, false, false},
      {"vendor/jquery.honeyjar.min.js", false, false, false, false},
      {"HONEYJAR.MIN.JS", false, false, false, false},
      {"Eyj0.b.c", false, false, false, false},
      {"xsk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABCD", true, true, false, true},
      {"xsk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABC", false, false, false, false},  // 39
      {"SK-ABCDEFGHIJKLMNOPQRST", false, false, false, false},
      // URLs with credentials
      {"https://user:pw@example.com/x", true, false, true, true},
      {"git+ssh://u:p@h", true, false, true, true},
      {"https://user@example.com", false, false, false, false},
      {"https://us er:pw@example.com", false, false, false, false},
      {"https://user:p/w@example.com", false, false, false, false},
      {"https://user:p\xff@example.com", true, false, true, true},  // a bad byte reads as U+FFFD
      // unsafe scalars hide nothing
      {"pass\u200bword=x", true, true, false, true},
      {"to\u2060ken:x", true, true, false, true},
      // escapes, also layered
      {R"(\u0074oken=x)", true, true, false, true},
      {R"(\\u0074oken=x)", true, true, false, true},
      {R"(\\\\\\\\u0074oken=x)", true, true, false, true},
      {R"(\uD800)", false, false, false, false},
      {R"(\uD83D\u0074oken=x)", true, true, false, true},  // the lone high surrogate stays as written
      {R"(\uDE00\u0074oken=x)", true, true, false, true},
      {R"(\uD83D\uDE00 ok)", false, false, false, false},
      // AWS access key ids (long-term and temporary), standing as whole words
      {awsKeyID, true, true, false, true},
      {"id ASIAIOSFODNN7EXAMPLE.", true, true, false, true},
      {"docs/" + awsKeyID + ".md", true, true, false, true},
      // the prefix in any case, the body as issued: upper-case letters and digits
      {"akia3NR3F45X474PPQD5", true, true, false, true},
      {"AkIa3NR3F45X474PPQD5", true, true, false, true},
      {"src/akia3NR3F45X474PPQD5/a.py", true, true, false, true},
      {"deployakia3NR3F45X474PPQD5", true, true, false, true},
      {"akiaiosfodnn7example", false, false, false, false},  // a word of lower-case letters
      {"plasiacorrelationprofiler", false, false, false, false},
      {"key_" + awsKeyID, true, true, false, true},
      {"AKIAIOSFODNN7EXAMPL", false, false, false, false},
      {awsKeyID + "1", true, true, false, true},  // glued on either side
      {"key" + awsKeyID, true, true, false, true},
      {"AsiaPacificRegionalOffice", false, false, false, false},
      {"AkiaIOSFODNN7EXAMPLE", true, true, false, true},
      {"AKIBIOSFODNN7EXAMPLE", false, false, false, false},
      {R"(\u0041KIAIOSFODNN7EXAMPLE)", true, true, false, true},
      {"AKIA\u2060IOSFODNN7EXAMPLE", true, true, false, true},
      // AWS secret access key assignments: any case, as JSON keys, quoted, with escaped blanks
      {"aws_secret_access_key=" + awsSecret, true, true, false, true},
      {"AWS_SECRET_ACCESS_KEY : " + awsSecret, true, true, false, true},
      {R"({"SecretAccessKey": ")" + awsSecret + R"("})", true, true, false, true},
      {R"({\"secret-access-key\":\")" + awsSecret + R"(\"})", true, true, false, true},
      {"aws_secret_access_key = '" + awsSecret + "'", true, true, false, true},
      {R"(aws_secret_access_key\n=\u0020)" + awsSecret, true, true, false, true},
      {"aws_secret\u200b_access_key=" + awsSecret, true, true, false, true},
      {"aws_secret_access_key=" + awsSecret.substr(0, 39), false, false, false, false},
      {"aws_secret_access_keys=" + awsSecret, false, false, false, false},
      {"aws_secret_access_key=" + awsSecret.substr(0, 20) + " " + awsSecret.substr(20), false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContainsSecretLikeValue(c.text), c.value) << c.text;
    EXPECT_EQ(ContainsSecretTokenLikeValue(c.text), c.token) << c.text;
    EXPECT_EQ(ContainsURLCredentialValue(c.text), c.url) << c.text;
    EXPECT_EQ(ContainsSecretLikePathValue(c.text), c.path) << c.text;
  }
}

// Regression: the key form matched wherever its prefix letters stood, so every
// compound word ending in "sk" (task-, desk-, risk-) read as a key in text
// fields, in diagnostics and in the secret scan of command output. Such words
// pass every detector wherever a user writes them; a key or token after any
// separator a user writes one with is found by each.
TEST(SecretLike, WordsEndingInTheKeyPrefixLettersAreNoKeys) {
  const std::vector<std::string> words = {
      "task-runner-config",     "desk-calendar-widget",           "disk-usage-monitor-service",
      "risk-assessment-matrix", "mask-image-generator",           "flask-sqlalchemy-session",
      "kiosk-mode-settings",    "systemd-tty-ask-password-agent", "TASK-RUNNER-CONFIG"};
  struct Placement {
    std::string before, after;
  };
  const std::vector<Placement> placements = {
      {"", ""},
      {"tests/", "_test.cpp"},
      {"test/", ".test.ts"},
      {"npx vitest run test/", ".test.ts"},
      {"tests/", ".test.ts::runs_tasks"},
      {"@acme/", ""},
      {"docs/", "/**"},
      {"admit coverage input: open tests/", "_test.cpp: no such file"},
      {R"({\"path\":\"tests\/)", R"(.ts\"})"},  // JSON-escaped
  };
  for (const std::string& word : words) {
    for (const Placement& p : placements) {
      const std::string text = p.before + word + p.after;
      EXPECT_FALSE(ContainsSecretLikeValue(text)) << text;
      EXPECT_FALSE(ContainsSecretTokenLikeValue(text)) << text;
      EXPECT_FALSE(ContainsSecretLikePathValue(text)) << text;
      EXPECT_EQ(RedactDiagnosticValue(text), text);
      EXPECT_EQ(errors::MessageOf([&] { NonEmptyText(Value(text), "f"); }), "") << text;
    }
  }

  const std::vector<std::string> keys = {
      "sk-abcdefghijklmnop0123",
      "sk-proj-abcdefghij01",
      "ghp_abcdefghijklmnopqrstuvwxyz0123456789",
      "github_pat_11ABCDEFG0123456789_abcdefghij",
      "xoxb-1234567890-abcdefghij",
      "glpat-abcdefghij0123456789",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
      awsKeyID,
  };
  // Whatever a user writes before a key: the start, a sign, a quote (escaped
  // or not), a blank, a folder, a query parameter, a bracket or a comma.
  const std::vector<std::string> separators = {"",        "=", ":",     "\"", "'",  R"(\")", " ", "\t",
                                               "key = '", "/", "?key=", "(",  ", ", "src/",  "-", "\\u0020"};
  for (const std::string& key : keys) {
    for (const std::string& before : separators) {
      for (const std::string after : {"", ".txt", "\"", "/x"}) {
        const std::string text = before + key + after;
        EXPECT_TRUE(ContainsSecretLikeValue(text)) << text;
        EXPECT_TRUE(ContainsSecretTokenLikeValue(text)) << text;
        EXPECT_TRUE(ContainsSecretLikePathValue(text)) << text;
        EXPECT_EQ(RedactDiagnosticValue("unknown key " + text), redactedDiagnosticValue) << text;
      }
    }
  }
  // Glued to the word before it, a key of a short body is no key unless an
  // underscore ends that word in text (in a path an underscore joins it); one in
  // an issued shape (here the GitHub and GitLab tokens, the web token and the
  // AWS id) still is.
  const std::vector<std::string> issuedLength = {keys[2], keys[5], keys[6], awsKeyID};
  for (const std::string glue : {"x", "src/x", "lib_", "9"}) {
    for (const std::string& key : keys) {
      const bool issued = std::find(issuedLength.begin(), issuedLength.end(), key) != issuedLength.end();
      const std::string text = glue + key;
      EXPECT_EQ(ContainsSecretLikeValue(text), issued || glue == "lib_") << text;
      EXPECT_EQ(ContainsSecretTokenLikeValue(text), issued || glue == "lib_") << text;
      EXPECT_EQ(ContainsSecretLikePathValue(text), issued) << text;
    }
  }
}

// Keys and tokens of every form in the shape their vendors issue them.
const std::vector<std::string>& issuedKeys() {
  static const std::vector<std::string> keys = {
      "ghp_" + std::string("Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob"),
      "gho_" + std::string("0123456789abcdefghijABCDEFGHIJklmnop"),
      "github_pat_11ABCDEFG0123456789abc_" + std::string("Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5ObZq4vN8bT2xLm0Kd7RfYw3Hs"),
      "xoxb-17653672481-19874698323-pdFZKVeTuE8sk7oOcBrzbqgy",
      "xoxp-2731682710-2731682724-2731682736-0f1e2d3c4b5a69788796a5b4c3d2e1f0",
      "glpat-z_sxgtrfAxKr8q1TPY8Y",
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob_c-Xy0",
      "sk-" + std::string("Zq4vN8bT2xLm0Kd7RfYwT3BlbkFJ3HsPc9JgAe1Ui5ObZq4v"),
      "sk-proj-" + std::string("Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob_c-Xy0Qz7pL2mN4kJ8hG6fD1sA3"),
      awsKeyID,
      "ASIAY34FZKBOKMUTVV7A",
  };
  return keys;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The key in lower case as far as its form reads any case: an AWS id's prefix
// is, its body (issued in upper case) is not.
std::string lowerWhereAnyCase(const std::string& key) {
  if (key.rfind("AKIA", 0) == 0 || key.rfind("ASIA", 0) == 0) return lower(key.substr(0, 4)) + key.substr(4);
  return lower(key);
}

// Regression: the key forms other than "sk-" were found inside any word and in
// any case, while a key glued to a word (xsk-proj-..., keyAKIA...) or a token in
// upper case glued to one (src/XGHP_...) passed. An issued key or token of every
// form, alone, glued to a word before or after it, in its own, upper or lower
// case, is refused by every detector and every text and path admitter, and
// never shown in a diagnostic.
TEST(SecretLike, IssuedKeysAreFoundAloneGluedAndInAnyCase) {
  for (const std::string& key : issuedKeys()) {
    for (const std::string& form : {key, upper(key), lowerWhereAnyCase(key)}) {
      for (const std::string before : {"", "x", "9", "key", "src/x", "src/", "lib_", "a-", "\"", "value "}) {
        for (const std::string after : {"", "x", "9", "_x", ".md", "/b"}) {
          const std::string text = before + form + after;
          EXPECT_TRUE(ContainsSecretLikeValue(text)) << text;
          EXPECT_TRUE(ContainsSecretTokenLikeValue(text)) << text;
          EXPECT_TRUE(ContainsSecretLikePathValue(text)) << text;
          EXPECT_EQ(RedactDiagnosticValue("unknown key " + text), redactedDiagnosticValue) << text;
          EXPECT_EQ(errors::MessageOf([&] { NonEmptyText(Value(text), "f"); }), "f must not contain secret-like values")
              << text;
          EXPECT_EQ(errors::MessageOf([&] { SafeRepoRelativePath("docs/" + text, "f"); }),
                    "f must be a repository-relative POSIX path")
              << text;
        }
      }
    }
  }
}

// Words of real file names, identifiers and package names that hold a key
// form's prefix letters inside a word or in another case; the corpus sweep
// (scripts/secret_word_corpus) checks the same over every path of a machine, the
// Python standard library, node_modules and the Debian and npm package names.
const std::vector<std::string>& ordinaryWords() {
  static const std::vector<std::string> words = {
      "tests/laughs_test.py",
      "test_laughs_loudly",
      "highs_report.md",
      "weighs_items",
      "vendor/jquery.honeyjar.min.js",
      "HONEYJAR.MIN.JS",
      "Help/prop_tgt/GHS_INTEGRITY_APP.rst",
      "Help/variable/CMAKE_GHS_NO_SOURCE_GROUP_FILE.rst",
      "task-runner-config",
      "AsiaPacificRegionalOffice",
      "TASK-RUNNER-CONFIG-FOR-THE-WHOLE-REPOSITORY-LAYOUT",
      "highs_and_lows_of_the_dataset_2020.csv",
  };
  return words;
}

TEST(SecretLike, OrdinaryWordsHoldingKeyPrefixesAreNoSecrets) {
  for (const std::string& word : ordinaryWords()) {
    EXPECT_FALSE(ContainsSecretLikeValue(word)) << word;
    EXPECT_FALSE(ContainsSecretTokenLikeValue(word)) << word;
    EXPECT_FALSE(ContainsSecretLikePathValue(word)) << word;
    EXPECT_EQ(errors::MessageOf([&] { NonEmptyText(Value(word), "f"); }), "") << word;
  }
}

// The corpus sweep: every line of the file named by CORVANE_SECRET_WORD_CORPUS
// (written by scripts/secret_word_corpus) is an ordinary word, path or name. None
// is secret-like to any detector, the shortcuts answer as the full patterns, and
// an issued key glued to a word of the corpus is still found. Skipped without
// the file. Two npm package names begin with the key's own prefix and ten more
// characters, which is a key as the rule writes it at a word start, and are
// expected refusals.
TEST(SecretWordCorpus, NoWordIsSecretLike) {
  const std::vector<std::string> keyShapedNames = {"sk-ais-status-plugin", "sk-oidc-oauth"};
  const char* file = std::getenv("CORVANE_SECRET_WORD_CORPUS");
  if (file == nullptr || *file == '\0') GTEST_SKIP() << "CORVANE_SECRET_WORD_CORPUS is not set";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  using internal::SecretPattern;
  const std::vector<std::pair<SecretPattern, bool (*)(std::string_view)>> detectors = {
      {SecretPattern::Value, ContainsSecretLikeValue},
      {SecretPattern::Path, ContainsSecretLikePathValue},
      {SecretPattern::Token, ContainsSecretTokenLikeValue},
  };
  const char* names[] = {"text", "path", "token"};
  size_t lines = 0;
  size_t refused = 0;
  for (std::string word; std::getline(in, word); ++lines) {
    const bool keyShaped = std::find(keyShapedNames.begin(), keyShapedNames.end(), word) != keyShapedNames.end();
    for (size_t d = 0; d < detectors.size(); ++d) {
      const bool got = detectors[d].second(word);
      ASSERT_EQ(got, internal::MatchesSecretPatternUnfiltered(word, detectors[d].first)) << word;
      if (got && !keyShaped) {
        ++refused;
        ADD_FAILURE() << names[d] << " detector refuses " << word;
      }
    }
    if (lines % 97 == 0) {
      const std::string& key = issuedKeys()[lines / 97 % issuedKeys().size()];
      for (const std::string& text : {word + key, key + word, word + upper(key)}) {
        ASSERT_TRUE(ContainsSecretLikeValue(text)) << text;
        ASSERT_TRUE(ContainsSecretLikePathValue(text)) << text;
      }
    }
    ASSERT_LT(refused, 200u) << "too many refusals";
  }
  std::printf("%zu corpus lines checked\n", lines);
}

TEST(SecretLike, DefaultIgnorableCodePointsHideNothing) {
  // Invisible characters outside the unsafe table, each placed inside five secret shapes.
  const std::vector<std::string> hidden = {"\u034f", "\ufe0f", "\u115f", "\u3164", "\uffa0", "\u17b4"};
  struct Shape {
    std::string before, after;
  };
  const std::vector<Shape> shapes = {
      {"-----BEGIN PRIV", "ATE KEY-----"},
      {"pass", "word=hunter2"},
      {"xo", "xb-123-abc"},
      {"sk-", "abcdefghijklmnop"},
      {"ghp", "_abc123"},
      {"AKIA", "IOSFODNN7EXAMPLE"},
      {"aws_secret_acc", "ess_key=" + awsSecret},
  };
  for (const auto& h : hidden) {
    for (const auto& s : shapes) {
      const std::string text = "note " + s.before + h + s.after;
      EXPECT_TRUE(ContainsSecretLikeValue(text)) << text;
      EXPECT_TRUE(ContainsSecretTokenLikeValue(text)) << text;
      EXPECT_TRUE(ContainsSecretLikePathValue(s.before + h + s.after)) << text;
      EXPECT_TRUE(ContainsReportVisibleUnsafeValue(text)) << text;
      EXPECT_EQ(RedactDiagnosticValue(text), redactedDiagnosticValue) << text;
    }
  }
  // Also when written as an escape, or hidden in a URL's credentials.
  EXPECT_TRUE(ContainsSecretLikeValue(R"(ghp\u034f_abc123)"));
  EXPECT_TRUE(ContainsURLCredentialValue("https://us\u034fer:p\u3164w@example.com"));
  // Text that is harmless once they are removed stays harmless and unchanged.
  for (const std::string text : {"cafe\u0301\u034f", "\u3164", "pass\u034fwords=x", "\xff\u034f"}) {
    EXPECT_FALSE(ContainsSecretLikeValue(text)) << text;
    EXPECT_FALSE(ContainsSecretLikePathValue(text)) << text;
  }
  EXPECT_EQ(RedactStructuralText("cafe\u034f"), "cafe\u034f");
}

TEST(SecretLike, SixteenLayersOfEscapingAreSeenAndMoreFailClosed) {
  // Sixteen rounds of escaping: found by the 16th decoding.
  std::string text = "token=x";
  for (int i = 0; i < 16; ++i) {
    std::string escaped;
    for (char ch : text) {
      if (ch == '\\')
        escaped += "\\\\";
      else if (ch == 't')
        escaped += "\\u0074";
      else
        escaped += ch;
    }
    text = escaped;
  }
  EXPECT_TRUE(ContainsSecretLikeValue(text));
  EXPECT_TRUE(ContainsSecretLikeValue(std::string(131072, '\\')));
  EXPECT_FALSE(ContainsSecretLikeValue(std::string(65536, '\\')));
  EXPECT_FALSE(ContainsSecretLikeValue("a\\b\\"));
}

TEST(ReportVisible, UnsafeScalarOrSecret) {
  EXPECT_TRUE(ContainsReportVisibleUnsafeValue("a\tb"));
  EXPECT_TRUE(ContainsReportVisibleUnsafeValue("a\xff"));
  EXPECT_TRUE(ContainsReportVisibleUnsafeValue("token=x"));
  EXPECT_FALSE(ContainsReportVisibleUnsafeValue("f must be non-empty text"));
}

TEST(Redaction, DiagnosticAndStructural) {
  const std::string cut = std::string(512, 'x');
  const std::string wide = std::string(511, 'x') + "\u00e9";  // 512 code points, 513 bytes
  struct Case {
    std::string text;
    std::string diagnostic;
    std::string structural;
  };
  const std::string r(redactedDiagnosticValue);
  const std::vector<Case> cases = {
      {"input must be non-empty text", "input must be non-empty text", "input must be non-empty text"},
      {cut, cut, cut},
      {cut + "y", cut + "...<truncated-diagnostic>", cut + "y"},
      {wide + "\u00e9\u00e9", wide + "...<truncated-diagnostic>", wide + "\u00e9\u00e9"},
      {"a\tb", r, r},
      {"line\n", r, r},
      {"bad \xff byte", r, r},
      {"\xed\xa0\x80", r, r},
      {"Bearer abcdefghijk", r, r},
      {"zero\u200bwidth", r, r},
      {"unknown key " + awsKeyID, r, r},
      {"aws_secret_access_key=" + awsSecret, r, r},
      {"ASIA\u034fIOSFODNN7EXAMPLE", r, r},
      {std::string(10000, 'a'), std::string(512, 'a') + "...<truncated-diagnostic>", std::string(10000, 'a')},
  };
  for (const auto& c : cases) {
    const std::string d = RedactDiagnosticValue(c.text);
    EXPECT_EQ(d, c.diagnostic);
    EXPECT_EQ(RedactDiagnosticValue(d), d);
    EXPECT_EQ(RedactStructuralText(c.text), c.structural);
  }
}

// The rule id and timestamp-like checks are matched by hand; over every short
// text of a small alphabet they agree with the two patterns they stand for.
TEST(RuleID, AgreesWithItsPatterns) {
  const RE2 rule("^[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*$");
  const RE2 timestamp(R"re(\d{4}-\d{2}-\d{2}(?:T\d{2}:?\d{2}:?\d{2}(?:\.\d+)?Z?)?|\d{8}(?:T?\d{6}Z?)?)re");
  const std::string alphabet = "aZ1_.:-/\n";
  std::vector<std::string> texts = {"", "\xc3\xa9", "a\xc3\xa9", "a\n"};
  for (std::vector<std::string> level = {""}; level[0].size() < 4;) {
    std::vector<std::string> next;
    for (const std::string& t : level) {
      for (char c : alphabet) next.push_back(t + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    level = std::move(next);
  }
  for (const std::string digits : {"12345678", "1234567", "2024-01-31", "2024-01-3", "2024-1-31", "20240-01-31"}) {
    texts.push_back("a" + digits);
    texts.push_back("a." + digits + "x");
  }
  for (const std::string& text : texts) {
    std::string want;
    if (!RE2::PartialMatch(text, rule)) {
      want = "f must be stable rule identifier text";
    } else if (ContainsSecretLikeValue(text)) {
      want = "f must not contain secret-like values";
    } else if (RE2::PartialMatch(text, timestamp)) {
      want = "f must not contain timestamp-like identity components";
    }
    EXPECT_EQ(errors::MessageOf([&] { RuleID(Value(text), "f"); }), want) << text;
    EXPECT_EQ(IsRuleID(text), want.empty()) << text;
  }
}

TEST(Admit, IsAscendingRuleIDs) {
  struct Case {
    json::List items;
    bool want;
  };
  const Case cases[] = {
      {{}, true},
      {{Value("a.b"), Value("a.c"), Value("b")}, true},
      {{Value("a.c"), Value("a.b")}, false},        // descending
      {{Value("a.b"), Value("a.b")}, false},        // repeated
      {{Value("a.b"), Value("not an id")}, false},  // not a rule id
      {{Value("a.b"), Value(int64_t{3})}, false},   // not text
  };
  for (const Case& c : cases) EXPECT_EQ(IsAscendingRuleIDs(c.items), c.want) << c.items.size();
}

// Plain ASCII text skips the pattern unless it holds one of the literals every
// match needs; over texts built of those literals, their near misses and the
// pieces around them, the detector still agrees with the pattern.
TEST(ContainsSecretLikeValue, AgreesWithThePatternOnPlainText) {
  const std::vector<std::string> sources = SecretLikeValuePatternSources();
  const RE2 body("(?i:" + sources[0] + ")|" + sources[2]);
  const RE2 url(sources[1]);
  const std::vector<std::string> pieces = {"token",
                                           "TOKEN",
                                           "tok",
                                           "api",
                                           "_key",
                                           "-Key",
                                           "pass",
                                           "wd",
                                           "word",
                                           "secret",
                                           "=",
                                           ":",
                                           " ",
                                           "x1234567890abcdef",
                                           "Bearer ",
                                           "authorization",
                                           "-----BEGIN RSA ",
                                           "PRIVATE KEY-----",
                                           "ghp_",
                                           "gh",
                                           "github_pat_",
                                           "xoxb-",
                                           "glpat-",
                                           "eyJa",
                                           ".b",
                                           "sk-",
                                           "ta",
                                           "proj-",
                                           "https://",
                                           "u:p@",
                                           "AKIA",
                                           "asia",
                                           "IOSFODNN7EXAMPLE",
                                           "secret_access_key",
                                           "=" + awsSecret,
                                           "plain"};
  size_t secret = 0;
  for (const std::string& a : pieces) {
    for (const std::string& b : pieces) {
      for (const std::string& c : pieces) {
        const std::string text = a + b + c;
        const bool want = RE2::PartialMatch(text, body) || RE2::PartialMatch(text, url);
        secret += want ? 1 : 0;
        ASSERT_EQ(ContainsSecretLikeValue(text), want) << text;
      }
    }
  }
  EXPECT_GT(secret, 1000u);
}

// The four secret-like tests, each with the pattern it is held to.
const std::vector<std::pair<internal::SecretPattern, bool (*)(std::string_view)>>& fourDetectors() {
  using internal::SecretPattern;
  static const std::vector<std::pair<SecretPattern, bool (*)(std::string_view)>> detectors = {
      {SecretPattern::Value, ContainsSecretLikeValue},
      {SecretPattern::Path, ContainsSecretLikePathValue},
      {SecretPattern::Token, ContainsSecretTokenLikeValue},
      {SecretPattern::URL, ContainsURLCredentialValue},
  };
  return detectors;
}

// The four detectors take shortcuts on plain text; over a generated corpus that
// puts every kind of secret, and near misses of each, at the start, in the
// middle and at the end of filler text (ASCII, upper case, non-ASCII, escapes,
// control characters), each answers what its pattern answers on the whole road.
TEST(SecretLike, ShortcutsAnswerAsTheFullTest) {
  using internal::SecretPattern;
  std::vector<std::string> secrets = {"authorization: x",
                                      "Authorization\":1",
                                      "bearer abcdefgh12",
                                      "BEARER short",
                                      "access_token=abc",
                                      "api-key: k",
                                      "APIKEY=v",
                                      "password = hunter2",
                                      "passwd:x",
                                      "secret=s",
                                      "token:t",
                                      "-----BEGIN RSA PRIVATE KEY-----",
                                      "github_pat_ABC123",
                                      "ghp_abc",
                                      "GHO_x",
                                      "ghu_",
                                      "xoxb-123-abc",
                                      "glpat-abc_def",
                                      "eyJa.bc.de",
                                      "sk-abcdefghijklmn",
                                      "sk-proj-abcdefghijk",
                                      "https://user:pw@host",
                                      "git+ssh://a:b@c/d",
                                      "(sk-abcdefghijklmnopqrs)",
                                      "toke",
                                      "tok3n",
                                      "pass word",
                                      "ap i",
                                      "g h p_",
                                      "gh_",
                                      "xo x",
                                      "eyJ",
                                      "sk",
                                      "://",
                                      "http://host/path",
                                      "u:p@host",
                                      "-----BEGIN PUBLIC KEY",
                                      "bear",
                                      "secre",
                                      "Github_Pat",
                                      "pass\\u0077ord=x",
                                      "to\\\\u006ben: y",
                                      "ghp\\\\_x",
                                      "ghs_a",
                                      "GHR_b",
                                      awsKeyID,
                                      "ASIAIOSFODNN7EXAMPLE",
                                      "akia" + awsKeyID,
                                      "AKIAIOSFODNN7EXAMP",
                                      "aws_secret_access_key=" + awsSecret,
                                      "SecretAccessKey\": \"" + awsSecret,
                                      "secret_access_key:" + awsSecret.substr(1),
                                      "AKIA\\u0049OSFODNN7EXAMPLE",
                                      "task-runner-config",
                                      "xsk-abcdefghijklmnopq",
                                      "_sk-abcdefghijklmnop",
                                      "9sk-proj-abcdefghij",
                                      "caf\xc3\xa9sk-abcdefghijklmnop",
                                      "ta\\u0073k-abcdefghijklmnop",
                                      "\\u0073k-abcdefghijklmnop",
                                      "xghp_abc",
                                      "a_github_pat_1",
                                      "xxoxb-1",
                                      "vglpat-a",
                                      "xeyJa.b.c"};
  // The issued keys, glued and in upper case, and near misses one character short.
  std::vector<std::string> keyForms;
  for (const std::string& key : issuedKeys()) {
    for (const std::string& form : {"x" + key, upper(key), "9" + lower(key), key.substr(0, key.size() - 1)}) {
      keyForms.push_back(form);
      keyForms.push_back("x" + form.substr(0, form.size() - 1));
    }
  }
  const std::vector<std::string> fillers = {
      "",     " ", "plain words", "A-Z_09", "\\u0020", "\\n", "\t", "\x01", "\x7f", "caf\xc3\xa9", "\xe2\x80\x8b",
      "\xff", "=", ":",           "/",      "_",       "-",   "x",  "9"};
  std::mt19937 random(2024);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  auto mixCase = [&](std::string text) {
    for (char& c : text) {
      if (random() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  const auto& detectors = fourDetectors();
  std::vector<size_t> found(detectors.size());
  for (int round = 0; round < 30000; ++round) {
    const std::string secret = round % 8 == 7 ? pick(keyForms) : round % 2 ? mixCase(pick(secrets)) : pick(secrets);
    std::string text;
    switch (round % 4) {
      case 0:
        text = secret + pick(fillers) + pick(fillers);
        break;
      case 1:
        text = pick(fillers) + secret + pick(fillers);
        break;
      case 2:
        text = pick(fillers) + pick(fillers) + secret;
        break;
      default:
        text = pick(fillers) + secret + pick(fillers) + pick(secrets) + pick(fillers);
        break;
    }
    for (size_t d = 0; d < detectors.size(); ++d) {
      const bool want = internal::MatchesSecretPatternUnfiltered(text, detectors[d].first);
      found[d] += want ? 1 : 0;
      ASSERT_EQ(detectors[d].second(text), want) << d << ": " << text;
    }
  }
  // Each secret at every offset of a run of several blocks of eight positions.
  secrets.insert(secrets.end(), keyForms.begin(), keyForms.end());
  for (const std::string& secret : secrets) {
    for (size_t offset = 0; offset < 40; ++offset) {
      const std::string text = std::string(offset, 'a') + secret + std::string(40 - offset, ' ');
      for (size_t d = 0; d < detectors.size(); ++d) {
        ASSERT_EQ(detectors[d].second(text), internal::MatchesSecretPatternUnfiltered(text, detectors[d].first))
            << d << ": " << text;
      }
    }
  }
  // Texts of many blocks of eight positions with a secret (or none) and a byte
  // that is not plain printable ASCII (or none), each at its own offset: wherever
  // either falls, in a block, across two or in the tail, the answer must be the
  // whole test's.
  const std::vector<std::string> impurities = {"", "\\", "\x7f", "\x01", "\t", "caf\xc3\xa9", "\xe2\x80\x8b", "\xff"};
  for (int round = 0; round < 6000; ++round) {
    std::string text(64 + random() % 160, 'a');
    for (size_t k = 7; k < text.size(); k += 9) text[k] = ' ';
    if (round % 5 != 0) {
      const std::string secret = mixCase(pick(secrets));
      text.insert(random() % (text.size() + 1), secret);
    }
    text.insert(random() % (text.size() + 1), pick(impurities));
    for (size_t d = 0; d < detectors.size(); ++d) {
      ASSERT_EQ(detectors[d].second(text), internal::MatchesSecretPatternUnfiltered(text, detectors[d].first))
          << d << ": " << text;
    }
  }
  for (size_t d = 0; d < detectors.size(); ++d) EXPECT_GT(found[d], 1000u) << d;
}

// The detector finds each form by its anchors and runs the form's pattern only
// there; over random texts built from the forms' pieces (anchors in every case
// and in the non-ASCII spellings case folding reads as ASCII letters, the
// characters around word starts and schemes, bodies of every length class, runs
// of web token parts), near misses, hidden scalars and escapes nested to the
// last round and past it, each of the four tests answers what the whole pattern
// answers on every version of the text.
TEST(SecretLike, AnchoredFormsAnswerAsTheWholePatterns) {
  using internal::SecretPattern;
  const std::vector<std::string> anchors = {"token",
                                            "ToKeN",
                                            "to\u212Aen",
                                            "pa\u017Fs",
                                            "PA\u017F\u017F",
                                            "\u017Fecret",
                                            "secret",
                                            "api",
                                            "Api",
                                            "authorization",
                                            "bearer",
                                            "-----begin",
                                            "-----BEGIN RSA ",
                                            "PRIVATE KEY-----",
                                            "ghp_",
                                            "GHP_",
                                            "gho_",
                                            "ghs_",
                                            "github_pat_",
                                            "xoxb-",
                                            "XOXS-",
                                            "glpat-",
                                            "eyJ",
                                            "EYJ",
                                            "eyj",
                                            "sk-",
                                            "SK-",
                                            "proj-",
                                            "akia",
                                            "AKIA",
                                            "AsIa",
                                            "://",
                                            "https://",
                                            "1://",
                                            "+.-://",
                                            "access_",
                                            "word",
                                            "wd",
                                            "_key",
                                            "secret_access_key"};
  const std::vector<std::string> joins = {"",        "=",      ":",      " ",  "\t", "\"",   "\\\"",   "'",
                                          "_",       "-",      ".",      "/",  "@",  "u:p@", "a:b@h/", "\\n",
                                          "\\u0020", "\u00a0", "\u2028", "\r", "x",  "9",    "\u00e9", "\\"};
  const std::vector<std::string> bodies = {"abcdefgh",
                                           "ABCDEFGHIJKLMNOP",
                                           "0123456789",
                                           "Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob",
                                           "Zq4vN8bT2xLm0Kd7RfYw",
                                           "T3BlbkFJ",
                                           "17653672481-",
                                           "pdFZKVeTuE8sk7oOcBrzbqgy",
                                           awsSecret,
                                           "IOSFODNN7EXAMPLE",
                                           "iosfodnn7example",
                                           "abcdefghijklmnop.q",
                                           "eyJeyJeyJ",
                                           "aaaaaaaaaaaaaaaa.eyJ.x",
                                           "\u200b",
                                           "\u034f",
                                           "\u017F\u212A"};
  std::mt19937 random(87);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  // One layer of JSON string escaping, or one letter written as a \u escape.
  auto escapeOnce = [&](const std::string& text) {
    std::string out;
    const bool unicode = random() % 2 == 0;
    bool done = false;
    for (char c : text) {
      if (unicode && !done && std::isalpha(static_cast<unsigned char>(c))) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(c));
        out += hex;
        done = true;
      } else if (!unicode && (c == '\\' || c == '"')) {
        out += {'\\', c};
      } else {
        out.push_back(c);
      }
    }
    return out;
  };
  const auto& detectors = fourDetectors();
  std::vector<size_t> found(detectors.size());
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    for (int pieces = 1 + random() % 8; pieces > 0; --pieces) {
      switch (random() % 3) {
        case 0:
          text += pick(anchors);
          break;
        case 1:
          text += pick(joins);
          break;
        default:
          text += pick(bodies);
          break;
      }
    }
    // Nested escapes: a few layers mostly, now and then to the last round and past it.
    const int layers = random() % 4 == 0 ? (random() % 8 == 0 ? 14 + random() % 5 : random() % 4) : 0;
    for (int k = 0; k < layers && text.size() < 4096; ++k) text = escapeOnce(text);
    for (size_t d = 0; d < detectors.size(); ++d) {
      const bool want = internal::MatchesSecretPatternUnfiltered(text, detectors[d].first);
      found[d] += want ? 1 : 0;
      ASSERT_EQ(detectors[d].second(text), want) << d << ": " << text;
    }
  }
  // Many of them secret-like to each test (the URL form stands in fewer of them).
  for (size_t d = 0; d < detectors.size(); ++d) EXPECT_GT(found[d], d == 3 ? 100u : 2000u) << d;

  // Each piece escaped on its own, to its own depth, so that every round of
  // decoding changes some stretches and copies others, and a form is completed
  // across what a round copies and what it decodes: an anchor split by an
  // escape, a body or sign that a later round decodes, a word boundary or a
  // scheme character that one writes.
  const std::vector<std::string> split = {"to",
                                          "ken",
                                          "=",
                                          "x",
                                          "gh",
                                          "p_",
                                          "Zq4vN8bT2xLm0Kd7RfYw",
                                          "3HsPc9JgAe1Ui5Ob",
                                          " ",
                                          "https:",
                                          "//u:p",
                                          "@h",
                                          "a+b",
                                          "eyJ",
                                          "aaaaaaaaaaaaaaaa",
                                          ".",
                                          "AK",
                                          "IA",
                                          "IOSFODNN7EXAMPLE",
                                          "​",
                                          "sk-",
                                          "abcdefghij"};
  std::vector<size_t> foundSplit(detectors.size());
  for (int round = 0; round < 12000; ++round) {
    std::string text;
    for (int pieces = 1 + random() % 10; pieces > 0; --pieces) {
      std::string piece = random() % 2 ? pick(split) : random() % 2 ? pick(anchors) : pick(joins);
      for (int k = random() % 3 == 0 ? static_cast<int>(random() % 17) : 0; k > 0 && piece.size() < 1024; --k) {
        piece = escapeOnce(piece);
      }
      text += piece;
    }
    for (size_t d = 0; d < detectors.size(); ++d) {
      const bool want = internal::MatchesSecretPatternUnfiltered(text, detectors[d].first);
      foundSplit[d] += want ? 1 : 0;
      ASSERT_EQ(detectors[d].second(text), want) << d << ": " << text;
    }
  }
  for (size_t d = 0; d < detectors.size(); ++d) EXPECT_GT(foundSplit[d], d == 3 ? 20u : 500u) << d;

  // Dense runs of one anchor: a short unit repeated, now and then varied in
  // one character, and ended by a piece that may complete a form at the last
  // anchor, so that an anchor that differs from the one before only past what
  // that one's viable prefix read must still be tested.
  for (int round = 0; round < 6000; ++round) {
    const std::string unit = pick(anchors) + (random() % 2 ? pick(joins) : "") + (random() % 3 ? "" : pick(bodies));
    std::string text = random() % 2 ? "" : pick(joins);
    for (int k = 2 + random() % 20; k > 0; --k) {
      std::string copy = unit;
      if (random() % 4 == 0) copy[random() % copy.size()] = "aZ9_=: .\\"[random() % 10];
      text += copy;
    }
    text += random() % 2 ? pick(split) : pick(bodies);
    for (size_t d = 0; d < detectors.size(); ++d) {
      ASSERT_EQ(detectors[d].second(text), internal::MatchesSecretPatternUnfiltered(text, detectors[d].first))
          << d << ": " << text;
    }
  }
}

// A web token at a word start in its vendor's case, after an anchor of its
// form written in another case in the same run of token characters, was taken
// as failing where the first anchor of the run failed, and was admitted.
TEST(SecretLike, WebTokenAfterAnAnchorInAnotherCaseIsFound) {
  const std::vector<std::string> tokens = {
      "EYJa-eyJb.c.d",
      "eyj-eyJb.c.d",
      "EYJ_eyJhbGciOiJub25lIn0.e30.x",
      "EYJa-eyJhbGciOiJIUzI1NiJ9.e30.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
      "EYJEYJ-eyJa.b.c",
      "eYjA-EYJb-eyJc.d.e",
      "x eyJa-EYJ-eyJb.c.d",
      "src/eyj-eyJb.c.d/a.py",
  };
  for (const std::string& text : tokens) {
    for (const std::string& shown : {text, "prefix " + text, text + "\\u0020", "\u200b" + text}) {
      for (const auto& [pattern, detector] : fourDetectors()) {
        EXPECT_EQ(detector(shown), internal::MatchesSecretPatternUnfiltered(shown, pattern)) << shown;
      }
      EXPECT_TRUE(ContainsSecretLikeValue(shown)) << shown;
      EXPECT_EQ(RedactStructuralText(shown), "<redacted-diagnostic-value>") << shown;
    }
  }
  EXPECT_TRUE(ContainsSecretLikePathValue("src/eyj-eyJb.c.d/a.py"));
  EXPECT_TRUE(ContainsSecretLikePathValue("EYJa-eyJb.c.d"));
}

// An anchor whose test reads no byte a later round can change keeps no record
// for the later versions. Each round can bring an escape five bytes nearer:
// "\u005c" decodes to the backslash of the next one, so the k-th nesting below
// holds its backslash 5k + 5 bytes before the anchor's context and turns that
// context into a word start ("*") only in its last round. Each nesting stands
// after a long text, so that the margin is all that keeps the anchor read.
TEST(SecretLike, AnEscapeThatComesNearerEachRoundIsReadInTheRoundItArrives) {
  const std::string lead(300, 'q');
  for (int k = 0; k <= 15; ++k) {
    std::string nested = "\\";
    for (int i = 0; i < k; ++i) nested += "u005c";
    for (const std::string& text :
         {lead + " " + nested + "u002aghp_abc", lead + " " + nested + "u002aghp_abc and more"}) {
      for (const auto& [pattern, detector] : fourDetectors()) {
        EXPECT_EQ(detector(text), internal::MatchesSecretPatternUnfiltered(text, pattern)) << text;
      }
      EXPECT_TRUE(ContainsSecretLikePathValue(text)) << text;
    }
  }
}

// The derivations from a form's tree, each against RE2 on the tree's own
// pattern text: the prefix pattern holds every prefix of a match and nothing
// else, and the direct matcher answers as the pattern anchored where it starts,
// with the viable prefix the prefix pattern's longest match gives.
TEST(SecretForms, DerivationsAnswerAsThePatternTheTreeWrites) {
  using namespace internal;
  const FormNode word = Class({Range('A', 'Z'), Range('a', 'z'), Range('0', '9'), Char('_')});
  struct Case {
    FormNode form;
    std::string text;                    // the pattern text the tree writes
    std::vector<std::string> matches;    // each prefix of each is a prefix of a match
    std::vector<std::string> strangers;  // no match begins with these
  };
  const std::vector<Case> cases = {
      {Sequence({Literal("a"), Repeat(Literal("b"), 2, 2), Literal("c")}), "ab{2}c", {"abbc"}, {"ac", "abc", "abbb"}},
      {Sequence({Literal("gh"), Class(Chars("pousr")), Literal("_"), Repeat(word, 4, 4)}),
       "gh[pousr]_[A-Za-z0-9_]{4}",
       {"ghp_abcd", "ghs_0000"},
       {"gha", "ghp_ab-", "gH"}},
      {Sequence({Literal("x"), Repeat(Group(Literal(".y")), 0, -1), Literal("z")}),
       R"re(x(?:\.y)*z)re",
       {"x.y.yz"},
       {"x.z", "xy"}},
      {Sequence({AnyCase("sk-"), Group(Alternation({Sequence({AnyCase("pr"), Repeat(word, 3, 5)}),
                                                    Sequence({Repeat(Class(Chars("ab")), 2, -1), Literal("!")})}))}),
       "[Ss][Kk]-(?:[Pp][Rr][A-Za-z0-9_]{3,5}|[ab]{2,}!)",
       {"SK-pRabcde", "sk-abab!", "sk-prabc"},
       {"sk-p!", "sk-a!", "sk-prab!"}},
      {Sequence({Repeat(Group(Literal("proj-")), 0, 1), Repeat(Class({Range('a', 'z'), Char('-')}), 3, -1)}),
       "(?:proj-)?[a-z-]{3,}",
       {"proj-abc", "proj-", "pro"},
       {"proj_", "PROJ"}},
      // A state a word byte keeps, in which one word byte also ends a match.
      {Sequence({Literal("q"), Repeat(word, 0, -1), Literal("z")}), "q[A-Za-z0-9_]*z", {"qab_z"}, {"z", "q-"}},
  };
  const std::string alphabet = "abcdeghkprsxyz_-.!ABGPRS0_";
  std::mt19937 random(90);
  for (const Case& c : cases) {
    ASSERT_EQ(PatternText(c.form), c.text);
    const RE2 pattern(c.text);
    RE2::Options longest;
    longest.set_longest_match(true);
    const RE2 prefixes(PrefixPatternText(c.form), longest);
    ASSERT_TRUE(pattern.ok() && prefixes.ok()) << c.text << ": " << prefixes.error();
    for (const std::string& m : c.matches) {
      for (size_t n = 0; n <= m.size(); ++n) EXPECT_TRUE(RE2::FullMatch(m.substr(0, n), prefixes)) << m.substr(0, n);
    }
    for (const std::string& t : c.strangers) EXPECT_FALSE(RE2::FullMatch(t, prefixes)) << c.text << " " << t;
    const DirectForm direct(c.form);
    const DirectForm passing(c.form, DirectForm::Scope::ascii, &word);
    for (int round = 0; round < 4000; ++round) {
      std::string text = c.matches[random() % c.matches.size()];
      text = text.substr(0, random() % (text.size() + 1));
      for (int k = random() % 6; k > 0; --k) text.push_back(alphabet[random() % alphabet.size()]);
      // Now and then a long run of one byte, or of a few, for the runs a repeated class passes over.
      if (round % 3 == 0) {
        const std::string run = {alphabet[random() % alphabet.size()], alphabet[random() % alphabet.size()]};
        for (int k = 8 + random() % 30; k > 0; --k) text.push_back(run[random() % (1 + round % 2)]);
        for (int k = random() % 3; k > 0; --k) text.push_back(alphabet[random() % alphabet.size()]);
      }
      const DirectForm::Result r = direct.Run(text, 0);
      ASSERT_EQ(r.matched, pattern.Match(text, 0, text.size(), RE2::ANCHOR_START, nullptr, 0)) << c.text << " " << text;
      // Passing over the run of word characters the text begins with answers alike.
      size_t runEnd = 0;
      while (runEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[runEnd])) || text[runEnd] == '_')) {
        ++runEnd;
      }
      const DirectForm::Result passed = passing.Run(text, 0, runEnd);
      ASSERT_EQ(passed.matched, r.matched) << c.text << " " << text;
      ASSERT_EQ(passed.reach, r.reach) << c.text << " " << text;
      if (!r.matched) {
        re2::StringPiece viable;
        ASSERT_TRUE(prefixes.Match(text, 0, text.size(), RE2::ANCHOR_START, &viable, 1));
        ASSERT_EQ(r.reach, viable.size()) << c.text << " " << text;
      }
    }
  }
  // The anchors are the literals every match begins with, lower-cased,
  // branching only within the first three bytes.
  EXPECT_EQ(LeadingAnchors(cases[1].form), (std::vector<std::string>{"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}));
  EXPECT_EQ(LeadingAnchors(cases[3].form), (std::vector<std::string>{"sk-"}));
  EXPECT_EQ(LeadingAnchors(Sequence({AnyCase("github_pat_"), Literal("x")})),
            (std::vector<std::string>{"github_pat_x"}));
  EXPECT_EQ(LeadingAnchors(Sequence({Literal("pass"), Group(Alternation({Literal("word"), Literal("wd")}))})),
            (std::vector<std::string>{"pass"}));
}

// A form with members outside ASCII (a caseless group, whose s and k fold to
// letters outside ASCII, a negated class, a category) is tested directly over
// ASCII and leaves to its pattern exactly the texts that put a byte outside
// ASCII where such a member is live; what it decides, it decides as the
// pattern and the prefix pattern do.
TEST(SecretForms, DirectTestsOutsideASCIIDecideAsThePatternOrLeaveItToIt) {
  using namespace internal;
  auto with = [](std::vector<ClassItem> chars, std::vector<ClassItem> more) {
    chars.insert(chars.end(), more.begin(), more.end());
    return chars;
  };
  const FormNode blank = Class(with(Chars(" \t"), {Char(0x85), Category("Zs"), Category("Zl")}));
  const FormNode separator = Group(Alternation({blank, Sequence({Repeat(Literal("\\"), 1, -1), Class(Chars("nt"))})}));
  // Each form with the pieces a text of it begins with.
  const std::vector<std::pair<FormNode, std::vector<std::string>>> forms = {
      {Caseless(Sequence({Group(Alternation({Literal("token"), Literal("pass")})),
                          Repeat(Group(Sequence({Repeat(Literal("\\"), 0, -1), Class(Chars("\"'"))})), 0, 1),
                          Repeat(separator, 0, -1), Class(Chars("=:")), Repeat(separator, 0, -1),
                          Repeat(Class(with(Chars(" \t"), {Category("Zs")}), true), 1, -1)})),
       {"token", "ToKeN", "PASS", "pa\u017f\u017f"}},
      {Caseless(Sequence({Literal("-- "), Repeat(Class({Range('A', 'Z'), Char(' ')}), 0, -1), Literal("KEY--")})),
       {"-- "}},
      {Sequence({Class({Range('a', 'z')}), Literal("://"),
                 Repeat(Class(with(Chars("/:@ "), {Category("Zs")}), true), 1, -1), Literal(":"),
                 Repeat(Class(with(Chars("/@ "), {Category("Zs")}), true), 1, -1), Literal("@")}),
       {"a://", "s://u", "k"}},
      // A negated class with no category, and categories alone.
      {Sequence({Literal("a:"), Repeat(Class(Chars("\r\n"), true), 1, 3), Literal("!")}), {"a:"}},
      {Sequence({Literal("k="), Repeat(Class({Category("Zs"), Category("Zp")}), 1, -1), Literal("x")}), {"k="}},
  };
  const std::vector<std::string> pieces = {"token",  "ToKeN", "PASS",   "pa\u017f\u017f",
                                           "\u212a", "-- ",   "rsa ",   "KEY--",
                                           "a",      "s",     "k",      "=",
                                           ":",      "\"",    "\\",     "\\n",
                                           " ",      "\t",    "\u00a0", "\u2028",
                                           "\u00e9", "\xff",  "\xc3",   "://",
                                           "u",      "@",     "/",      "u:p@",
                                           "!",      "x",     "\u2029", "\r"};
  RE2::Options longest;
  longest.set_longest_match(true);
  std::mt19937 random(91);
  for (const auto& [form, leads] : forms) {
    const RE2 pattern(PatternText(form));
    const RE2 prefixes(PrefixPatternText(form), longest);
    ASSERT_TRUE(pattern.ok() && prefixes.ok()) << PatternText(form);
    const DirectForm direct(form, DirectForm::Scope::deferOutsideASCII);
    size_t decided = 0, left = 0, matched = 0;
    for (int round = 0; round < 20000; ++round) {
      std::string text = leads[random() % leads.size()];
      for (int k = random() % 7; k > 0; --k) text += pieces[random() % pieces.size()];
      const DirectForm::Result r = direct.Run(text, 0);
      if (!r.decided) {
        // Only at a byte outside ASCII.
        ASSERT_LT(r.reach, text.size()) << text;
        ASSERT_GE(static_cast<unsigned char>(text[r.reach]), 0x80) << text;
        ++left;
        continue;
      }
      ++decided;
      ASSERT_EQ(r.matched, pattern.Match(text, 0, text.size(), RE2::ANCHOR_START, nullptr, 0))
          << PatternText(form) << " " << text;
      matched += r.matched ? 1 : 0;
      if (!r.matched) {
        re2::StringPiece viable;
        ASSERT_TRUE(prefixes.Match(text, 0, text.size(), RE2::ANCHOR_START, &viable, 1));
        ASSERT_EQ(r.reach, viable.size()) << PatternText(form) << " " << text;
      }
    }
    EXPECT_GT(left, 0u) << PatternText(form);
    EXPECT_GT(matched, 10u) << PatternText(form);
    EXPECT_GT(decided, matched + 100) << PatternText(form);
  }
}

// A construct a derivation does not know stops the program when the form is
// built, rather than being read some other way.
TEST(SecretForms, AConstructADerivationDoesNotKnowStopsTheProgram) {
  using namespace internal;
  const std::string stop = "invalid built-in secret form";
  // Written: a category it has no membership for, a class member with no
  // spelling, an alternation outside a group, a repeat of an ungrouped
  // sequence, a count with no sound bound.
  EXPECT_EXIT(PatternText(Repeat(Class({Category("L")}), 6, 6)), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(PatternText(Class({Char(']')})), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(PatternText(Sequence({Literal("a"), Alternation({Literal("b"), Literal("c")})})),
              testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(PatternText(Repeat(Literal("ab"), 0, 1)), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(PatternText(Repeat(Literal("x"), 3, 2)), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(PatternText(Literal("a\n")), testing::ExitedWithCode(2), stop);
  // Matched directly: a caseless group, a category, a class outside ASCII, the start of the text.
  EXPECT_EXIT(DirectForm(Caseless(Literal("abc"))), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(DirectForm(Sequence({Literal("abc"), Class({Category("Zs")})})), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(DirectForm(Class({Range('a', 0xE9)})), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(DirectForm(Sequence({TextStart(), Literal("abc")})), testing::ExitedWithCode(2), stop);
  // Matched directly with members outside ASCII left to the pattern: a
  // category whose ASCII members it does not know, the start of the text, a
  // run class that is no ASCII class.
  const auto outside = DirectForm::Scope::deferOutsideASCII;
  EXPECT_EXIT(DirectForm(Sequence({Literal("abc"), Class({Category("L")})}), outside), testing::ExitedWithCode(2),
              stop);
  EXPECT_EXIT(DirectForm(Caseless(Sequence({TextStart(), Literal("abc")})), outside), testing::ExitedWithCode(2), stop);
  const FormNode wideRun = Class({Range('a', 0xE9)});
  EXPECT_EXIT(DirectForm(Literal("abc"), DirectForm::Scope::ascii, &wideRun), testing::ExitedWithCode(2), stop);
  // Anchored: a form that begins with a wide class, or with less than three bytes.
  EXPECT_EXIT(LeadingAnchors(Sequence({Class({Range('a', 'z')}), Literal("://")})), testing::ExitedWithCode(2), stop);
  EXPECT_EXIT(LeadingAnchors(Sequence({Literal("ab"), Repeat(Literal("c"), 0, 1)})), testing::ExitedWithCode(2), stop);
  // Prefixes: the start of the text.
  EXPECT_EXIT(PrefixPatternText(TextStart()), testing::ExitedWithCode(2), stop);
}

// The pattern texts the forms' trees write are the ones the adapter's
// generated source and the whole patterns were written with by hand, byte for
// byte: a change to a tree that changes a pattern shows here.
TEST(PatternSources, TreesWriteThePatternTextsByteForByte) {
  const std::string credentials =
      R"re(authorization(?:\\*["'])?(?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*:(?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*[^\r\n]+|bearer(?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))+[A-Za-z0-9._~+/=-]{8,}|(?:access[-_]?token|api[-_]?key|pass(?:word|wd)|secret|token)(?:\\*["'])?(?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*[=:](?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*[^\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]+|-----BEGIN [A-Z ]*PRIVATE KEY-----|secret[-_]?access[-_]?key(?:\\*["'])?(?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*[=:](?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89]))*(?:\\*["'])?[A-Za-z0-9/+]{40})re";
  const std::string url =
      R"re([A-Za-z][A-Za-z0-9+.-]*://[^/\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}:@]+:[^/\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}@]+@)re";
  const std::string textKeys =
      R"re((?:^|[^A-Za-z0-9])(?:github_pat_[A-Za-z0-9_]+|gh[pousr]_[A-Za-z0-9_]+|xox[abprs]-[A-Za-z0-9-]+|glpat-[A-Za-z0-9_-]+|eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+|sk-(?:proj-)?[A-Za-z0-9_-]{10,})|[Gg][Ii][Tt][Hh][Uu][Bb]_[Pp][Aa][Tt]_[A-Za-z0-9]{22}_|[Gg][Hh][PpOoUuSsRr]_[A-Za-z0-9]{36}|[Xx][Oo][Xx][AaBbPpRrSs]-[0-9]+-[A-Za-z0-9-]{24}|[Gg][Ll][Pp][Aa][Tt]-[A-Za-z0-9_-]{20}|[Ee][Yy][Jj][A-Za-z0-9_-]{16,}\.[Ee][Yy][Jj][A-Za-z0-9_-]*\.[A-Za-z0-9_-]+|[Ss][Kk]-(?:[Pp][Rr][Oo][Jj]-[A-Za-z0-9_-]{40}|[A-Za-z0-9]{20}[Tt]3[Bb][Ll][Bb][Kk][Ff][Jj])|(?:[Aa][Kk][Ii][Aa]|[Aa][Ss][Ii][Aa])[A-Z0-9]{16})re";
  const std::string pathKeys =
      R"re((?:^|[^A-Za-z0-9_])(?:github_pat_[A-Za-z0-9_]+|gh[pousr]_[A-Za-z0-9_]+|xox[abprs]-[A-Za-z0-9-]+|glpat-[A-Za-z0-9_-]+|eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+|sk-(?:proj-[A-Za-z0-9_-]{10,}|[A-Za-z0-9_-]{16,}))|[Gg][Ii][Tt][Hh][Uu][Bb]_[Pp][Aa][Tt]_[A-Za-z0-9]{22}_|[Gg][Hh][PpOoUuSsRr]_[A-Za-z0-9]{36}|[Xx][Oo][Xx][AaBbPpRrSs]-[0-9]+-[A-Za-z0-9-]{24}|[Gg][Ll][Pp][Aa][Tt]-[A-Za-z0-9_-]{20}|[Ee][Yy][Jj][A-Za-z0-9_-]{16,}\.[Ee][Yy][Jj][A-Za-z0-9_-]*\.[A-Za-z0-9_-]+|[Ss][Kk]-(?:[Pp][Rr][Oo][Jj]-[A-Za-z0-9_-]{40}|[A-Za-z0-9]{20}[Tt]3[Bb][Ll][Bb][Kk][Ff][Jj])|(?:[Aa][Kk][Ii][Aa]|[Aa][Ss][Ii][Aa])[A-Z0-9]{16})re";
  EXPECT_EQ(SecretLikeValuePatternSources(), (std::vector<std::string>{credentials, url, textKeys}));
  using internal::SecretPattern;
  EXPECT_EQ(internal::WholeSecretPatternText(SecretPattern::Value), "(?i:" + credentials + ")|" + textKeys + "|" + url);
  EXPECT_EQ(internal::WholeSecretPatternText(SecretPattern::Token), "(?i:" + credentials + ")|" + textKeys);
  EXPECT_EQ(internal::WholeSecretPatternText(SecretPattern::Path), url + "|(?i:" + credentials + ")|" + pathKeys);
  EXPECT_EQ(internal::WholeSecretPatternText(SecretPattern::URL), url);
}

TEST(PatternSources, BodyIsWhatTheDetectorCompiles) {
  const std::vector<std::string> sources = SecretLikeValuePatternSources();
  ASSERT_EQ(sources.size(), 3u);
  const RE2 body("(?i:" + sources[0] + ")");
  const RE2 url(sources[1]);
  const RE2 keys(sources[2]);
  ASSERT_TRUE(body.ok()) << body.error();
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_TRUE(keys.ok()) << keys.error();
  for (std::string text : {"Password=x", "ghp_1", "GHP_1", "plain", "https://a:b@c", "xAKIAIOSFODNN7EXAMPLE"}) {
    EXPECT_EQ(RE2::PartialMatch(text, body) || RE2::PartialMatch(text, url) || RE2::PartialMatch(text, keys),
              ContainsSecretLikeValue(text))
        << text;
  }
  for (const std::string& source : sources) EXPECT_EQ(source.find("(?i"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Lists

TEST(TextLists, AdmittersOnRawValues) {
  struct Case {
    std::string name;
    std::function<std::vector<std::string>(const Value&, bool)> run;
    Value raw;
    bool allowEmpty;
    std::vector<std::string> want;
    std::string err;
  };
  auto textArray = [](const Value& v, bool e) { return TextArray(v, "l", e); };
  auto strings = [](const Value& v, bool) { return StringArray(v, "l"); };
  auto normalized = [](const Value& v, bool e) { return NormalizeSortedTextArray(v, "l", e); };
  auto sorted = [](const Value& v, bool e) { return SortedTextArray(v, "l", e); };
  auto preserved = [](const Value& v, bool e) { return PreserveSortedTextArray(v, "l", e); };
  auto paths = [](const Value& v, bool e) { return NormalizeSortedPathArray(v, "l", e); };
  auto preservedPaths = [](const Value& v, bool e) { return PreserveSortedPathArray(v, "l", e); };
  // The form over the document's own values, which must admit alike.
  auto preservedValues = [](const Value& v, bool e) {
    Value raw = v;
    std::vector<std::string> got = AnySliceToString(PreserveSortedTextValues(raw, "l", e));
    EXPECT_TRUE(raw.IsNull());
    return got;
  };
  // The check over a list read where it lies, which must admit alike.
  auto checkedInPlace = [](const Value& v, bool e) {
    return AnySliceToString(CheckPreservedSortedTextArray(v, "l", e));
  };
  // The check over admitted texts where they lie, which must refuse alike
  // (a list of texts alone: the form cannot hold another item).
  auto checkedTexts = [](const Value& v, bool e) {
    std::vector<std::string> items = AnySliceToString(v.AsList());
    CheckPreservedSortedText(items, "l", e);
    return items;
  };
  // The paths taken out of their document, which must admit alike and leave
  // the list in the document on a refusal.
  auto takenPaths = [](const Value& v, bool e) {
    json::Object doc{{"l", v}};
    std::vector<std::string> got;
    const std::string err = errors::MessageOf([&] { got = AnySliceToString(TakeSortedPathList(doc, "l", "l", e)); });
    if (!err.empty()) {
      EXPECT_EQ(doc.at("l").IsList() ? doc.at("l").AsList().size() : 0, v.IsList() ? v.AsList().size() : 0);
      errors::Fail("%s", {err});
    }
    EXPECT_TRUE(doc.at("l").IsNull());
    return got;
  };
  std::vector<Case> cases = {
      {"strings verbatim, blank and empty kept",
       strings,
       list({Value(" b"), Value(""), Value(" b")}),
       true,
       {" b", "", " b"},
       ""},
      {"strings refuse a number item", strings, list({Value("a"), num("1")}), true, {}, "l must be a string array"},
      {"strings refuse a non-list", strings, Value("a"), true, {}, "l must be a string array"},
      {"text keeps order and duplicates",
       textArray,
       list({Value(" b"), Value("a"), Value("a")}),
       false,
       {"b", "a", "a"},
       ""},
      {"text empty item names the list",
       textArray,
       list({Value("a"), Value("")}),
       false,
       {},
       "l must be non-empty text"},
      {"normalized empty item names the list", normalized, list({Value("")}), false, {}, "l must be non-empty text"},
      {"normalized sorts trimmed", normalized, list({Value(" b "), Value(" a ")}), false, {"a", "b"}, ""},
      {"normalized duplicate after trim", normalized, list({Value("a"), Value("a ")}), false, {}, "l must be unique"},
      {"sorted alias", sorted, list({Value("b"), Value("a")}), false, {"a", "b"}, ""},
      {"preserved number item", preserved, list({Value("a"), num("1")}), false, {}, "l[1] must be text"},
      {"preserved unsorted", preserved, list({Value("b"), Value("a")}), false, {}, "l must be sorted and unique"},
      {"preserved repeat", preserved, list({Value("a"), Value("a")}), false, {}, "l must be sorted and unique"},
      {"preserved blank", preserved, list({Value(" a")}), false, {}, "l must contain canonical non-empty text"},
      {"preserved empty item", preserved, list({Value("a"), Value("")}), false, {}, "l[1] must be non-empty text"},
      {"preserved ok", preserved, list({Value("a"), Value("b")}), false, {"a", "b"}, ""},
      {"paths number item", paths, list({num("1")}), false, {}, "l[0] must be a repository-relative POSIX path"},
      {"paths sort", paths, list({Value("b/c"), Value("a")}), false, {"a", "b/c"}, ""},
      {"paths duplicate", paths, list({Value("a"), Value("a")}), false, {}, "l must be unique"},
      {"paths bad item",
       paths,
       list({Value("a"), Value("../x")}),
       false,
       {},
       "l[1] must not escape the repository root"},
      {"paths item types before path forms",
       paths,
       list({Value("../x"), num("1")}),
       false,
       {},
       "l[1] must be a repository-relative POSIX path"},
      {"preserved paths unsorted",
       preservedPaths,
       list({Value("b"), Value("a")}),
       false,
       {},
       "l must be sorted and unique"},
      {"preserved paths number",
       preservedPaths,
       list({Value(true)}),
       true,
       {},
       "l[0] must be a repository-relative POSIX path"},
  };
  for (size_t i = 0, n = cases.size(); i < n; ++i) {
    if (!cases[i].name.starts_with("preserved ") || cases[i].name.starts_with("preserved paths")) continue;
    Case values = cases[i];
    values.name += " (values)";
    values.run = preservedValues;
    Case inPlace = cases[i];
    inPlace.name += " (in place)";
    inPlace.run = checkedInPlace;
    cases.push_back(std::move(values));
    cases.push_back(std::move(inPlace));
    const json::List& items = cases[i].raw.AsList();
    if (std::all_of(items.begin(), items.end(), [](const Value& item) { return item.IsString(); })) {
      Case texts = cases[i];
      texts.name += " (texts in place)";
      texts.run = checkedTexts;
      cases.push_back(std::move(texts));
    }
  }
  for (size_t i = 0, n = cases.size(); i < n; ++i) {
    if (!cases[i].name.starts_with("paths ")) continue;
    Case taken = cases[i];
    taken.name += " (taken)";
    taken.run = takenPaths;
    cases.push_back(std::move(taken));
  }
  for (const auto& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(errors::MessageOf([&] { got = c.run(c.raw, c.allowEmpty); }), c.err) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
  // Empty lists and non-lists, for every raw-value admitter.
  using Run = std::function<std::vector<std::string>(const Value&, bool)>;
  for (const Run& run : std::vector<Run>{textArray, normalized, sorted, preserved, preservedValues, checkedInPlace,
                                         paths, preservedPaths, takenPaths}) {
    EXPECT_TRUE(run(list({}), true).empty());
    EXPECT_EQ(errors::MessageOf([&] { run(list({}), false); }), "l must be non-empty");
    for (const Value& v : {Value(json::Object{}), Value("a"), num("1"), Value(true), Value()}) {
      EXPECT_EQ(errors::MessageOf([&] { run(v, true); }), "l must be an array");
    }
  }
  json::Object missing;
  EXPECT_EQ(errors::MessageOf([&] { TakeSortedPathList(missing, "l", "l", true); }), "l must be an array");
}

TEST(TextList, PolicyChecksInOrder) {
  const auto list = [](std::vector<Value> items) { return Value(json::List(std::move(items))); };
  struct Case {
    std::string name;
    Value raw;
    TextListPolicy policy;
    std::vector<std::string> want;
    std::string err;
  };
  const std::string secret = "token=abcdefgh12345678";
  const std::vector<Case> cases = {
      {"input order, trimmed, duplicates kept", list({Value(" b"), Value("a"), Value("b")}), {}, {"b", "a", "b"}, ""},
      {"not a list", Value("a"), {.notList = "%s must be a string array"}, {}, "l must be a string array"},
      {"item message under the list", list({Value("a"), Value(" ")}), {}, {}, "l must be non-empty text"},
      {"item message indexed", list({Value("a"), Value(" ")}), {.indexItems = true}, {}, "l[1] must be non-empty text"},
      {"item failure as not a list",
       list({Value(secret)}),
       {.notList = "%s must be a list", .itemFailureIsNotList = true},
       {},
       "l must be a list"},
      {"verbatim", list({Value(" b "), Value("")}), {.item = nullptr}, {" b ", ""}, ""},
      {"verbatim refuses other items", list({Value("a"), Value()}), {.item = nullptr}, {}, "l must be an array"},
      {"empty admitted", list({}), {}, {}, ""},
      {"empty refused", list({}), {.allowEmpty = false}, {}, "l must be non-empty"},
      {"empty message", list({}), {.allowEmpty = false, .empty = "%s must not be empty"}, {}, "l must not be empty"},
      {"items before emptiness", Value(json::Object{}), {.allowEmpty = false}, {}, "l must be an array"},
      {"sorted drops duplicates",
       list({Value("b"), Value("a"), Value("b")}),
       {.order = ListOrder::sorted},
       {"a", "b"},
       ""},
      {"sorted unique", list({Value("b"), Value("a")}), {.order = ListOrder::sortedUnique}, {"a", "b"}, ""},
      {"sorted unique refuses a duplicate",
       list({Value("b"), Value("a"), Value(" b")}),
       {.order = ListOrder::sortedUnique},
       {},
       "l must be unique"},
      {"duplicate names the item",
       list({Value("b"), Value("a"), Value("b")}),
       {.order = ListOrder::sortedUnique, .duplicate = "%s must be unique: %s"},
       {},
       "l must be unique: b"},
      {"given sorted", list({Value("a"), Value("b")}), {.order = ListOrder::givenSortedUnique}, {"a", "b"}, ""},
      {"given unsorted",
       list({Value("b"), Value("a")}),
       {.order = ListOrder::givenSortedUnique, .duplicate = "%s must be sorted and unique"},
       {},
       "l must be sorted and unique"},
      {"given repeated",
       list({Value("a"), Value("a")}),
       {.order = ListOrder::givenSortedUnique},
       {},
       "l must be unique"},
      {"own item admitter with the indexed context",
       list({Value(" a")}),
       {.item = [](const Value& v, std::string_view c) { return std::string(c) + ":" + v.AsString(); },
        .indexItems = true},
       {"l[0]: a"},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const std::string err = errors::MessageOf([&] { got = TextList(c.raw, "l", c.policy); });
    EXPECT_EQ(err, c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(got, c.want) << c.name;
    }
    // The form that keeps the document's values admits alike, and takes the
    // list out of the document.
    Value raw = c.raw;
    json::List values;
    EXPECT_EQ(errors::MessageOf([&] { values = TextListValues(raw, "l", c.policy); }), c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(AnySliceToString(values), c.want) << c.name;
      EXPECT_EQ(values.size(), c.want.size()) << c.name;
      EXPECT_TRUE(raw.IsNull()) << c.name;
    }
  }
  json::Object record{{"l", Value(json::List{Value("b"), Value(" a")})}};
  EXPECT_EQ(TakeTextList(record, "l", "l", {.order = ListOrder::sortedUnique}), (json::List{Value("a"), Value("b")}));
  EXPECT_TRUE(record.at("l").IsNull());
  EXPECT_EQ(errors::MessageOf([&] { TakeTextList(record, "missing", "m"); }), "m must be an array");
}

TEST(TextLists, AdmittersOnTextLists) {
  using Run = std::function<std::vector<std::string>(const std::vector<std::string>&, bool)>;
  const std::vector<Run> runs = {
      [](const auto& v, bool e) { return NormalizeSortedText(v, "l", e); },
      [](const auto& v, bool e) { return SortedText(v, "l", e); },
      [](const auto& v, bool e) { return NormalizeSortedPaths(v, "l", e); },
      [](const auto& v, bool e) { return PreserveSortedText(v, "l", e); },
      [](const auto& v, bool e) { return PreserveSortedPaths(v, "l", e); },
  };
  for (const auto& run : runs) {
    EXPECT_TRUE(run({}, true).empty());
    EXPECT_EQ(errors::MessageOf([&] { run({}, false); }), "l must be non-empty");
  }
  EXPECT_EQ(NormalizeSortedText({" b", "a "}, "l", false), (std::vector<std::string>{"a", "b"}));
  const std::vector<std::string> given = {"c ", " a", "b"};
  EXPECT_EQ(NormalizeSortedText(given, "l", false), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(given, (std::vector<std::string>{"c ", " a", "b"}));  // a list given by reference is left as it is
  EXPECT_EQ(errors::MessageOf([] { NormalizeSortedText({"a", "a", " "}, "l", false); }), "l[2] must be non-empty text");
  EXPECT_EQ(errors::MessageOf([] { NormalizeSortedText({"a", "a"}, "l", false); }), "l must be unique");
  EXPECT_EQ(errors::MessageOf([] {
              NormalizeSortedText({"a", "token=x"}, "l", false);
            }),
            "l[1] must not contain secret-like values");
  EXPECT_EQ(errors::MessageOf([] {
              PreserveSortedPaths({"a", "/b"}, "l", false);
            }),
            "l[1] must be a repository-relative POSIX path");
  EXPECT_EQ(PreserveSortedPaths({"a", "a/b", "b"}, "l", false), (std::vector<std::string>{"a", "a/b", "b"}));
}

// The two admitters whose empty list reads "must not be empty" and whose items
// are checked under the list's own context.
TEST(TextLists, StringArrayAndTrimmedSortedText) {
  struct Case {
    std::string name;
    Value raw;  // a list goes to StringArray and, when admitted, on to TrimmedSortedText
    bool allowEmpty;
    std::vector<std::string> strings;
    std::string stringsErr;
    std::vector<std::string> sorted;
    std::string sortedErr;
  };
  const auto list = [](std::vector<Value> items) { return Value(json::List(std::move(items))); };
  const std::vector<Case> cases = {
      {"trimmed and sorted", list({Value(" b"), Value("a ")}), false, {" b", "a "}, "", {"a", "b"}, ""},
      {"not a list", Value("a"), true, {}, "l must be a string array", {}, ""},
      {"non-text item", list({Value(int64_t{1})}), true, {}, "l must be a string array", {}, ""},
      {"empty admitted", list({}), true, {}, "", {}, ""},
      {"empty refused", list({}), false, {}, "l must not be empty", {}, ""},
      {"blank item under the list's context",
       list({Value("a"), Value(" ")}),
       false,
       {"a", " "},
       "",
       {},
       "l must be non-empty text"},
      {"equal once trimmed", list({Value("a"), Value(" a")}), true, {"a", " a"}, "", {}, "l must be unique"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings;
    EXPECT_EQ(errors::MessageOf([&] { strings = StringArray(c.raw, "l", c.allowEmpty); }), c.stringsErr) << c.name;
    // The in-place check refuses what StringArray refuses but emptiness, and
    // gives the list where it lies.
    const bool texts = c.stringsErr.empty() || c.stringsErr == "l must not be empty";
    EXPECT_EQ(errors::MessageOf([&] {
                const json::List* checked = &CheckStringArray(c.raw, "l");
                EXPECT_EQ(checked, &c.raw.AsList()) << c.name;
              }),
              texts ? "" : c.stringsErr)
        << c.name;
    if (!c.stringsErr.empty()) continue;
    EXPECT_EQ(strings, c.strings) << c.name;
    std::vector<std::string> sorted;
    EXPECT_EQ(errors::MessageOf([&] { sorted = TrimmedSortedText(strings, "l", c.allowEmpty); }), c.sortedErr)
        << c.name;
    if (c.sortedErr.empty()) {
      EXPECT_EQ(sorted, c.sorted) << c.name;
    }
    // The overload that trims the given list where it lies answers the same.
    std::vector<std::string> taken;
    EXPECT_EQ(
        errors::MessageOf([&] { taken = TrimmedSortedText(std::vector<std::string>(strings), "l", c.allowEmpty); }),
        c.sortedErr)
        << c.name;
    EXPECT_EQ(taken, sorted) << c.name;
  }
  EXPECT_EQ(errors::MessageOf([] { TrimmedSortedText({}, "l", false); }), "l must not be empty");
}

// The list-making merges answer exactly as the vector admitters over the fixed
// texts followed by the items: the same texts in the same order, or the same
// first failure (an item's number counts the fixed texts before it).
TEST(TextLists, MergedTextListsAnswerAsTheMergedVector) {
  struct Case {
    std::string name;
    std::vector<std::string_view> fixed;
    std::vector<std::string> items;
    bool allowEmpty;
  };
  const std::vector<Case> cases = {
      {"interleaved and unsorted", {"m", "c"}, {"z ", " a", "d"}, false},
      {"no items", {"b", "a"}, {}, false},
      {"no fixed texts", {}, {"b", "a"}, false},
      {"nothing at all, refused", {}, {}, false},
      {"nothing at all, admitted", {}, {}, true},
      {"an item equal to a fixed text once trimmed", {"a", "b"}, {"c", " b"}, false},
      {"two equal items", {"x"}, {"a", "a"}, false},
      {"a blank item", {"x", "y"}, {"a", " "}, false},
      {"a secret-like item", {"x"}, {"a", "token=x"}, false},
      {"items before and after every fixed text", {"k", "f"}, {"z", "a", "g"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> merged(c.fixed.begin(), c.fixed.end());
    merged.insert(merged.end(), c.items.begin(), c.items.end());
    json::List want;
    const std::string wantErr =
        errors::MessageOf([&] { want = StringSliceToAny(NormalizeSortedText(merged, "l", c.allowEmpty)); });
    json::List got;
    const std::string gotErr = errors::MessageOf(
        [&] { got = NormalizeSortedTextListAfter(c.fixed, std::vector<std::string>(c.items), "l", c.allowEmpty); });
    EXPECT_EQ(gotErr, wantErr) << c.name;
    EXPECT_EQ(got, want) << c.name;

    json::List trimmedWant;
    const std::string trimmedWantErr = errors::MessageOf([&] {
      trimmedWant =
          StringSliceToAny(TrimmedSortedTextAfter(c.fixed, std::vector<std::string>(c.items), "l", c.allowEmpty));
    });
    json::List trimmedGot;
    const std::string trimmedGotErr = errors::MessageOf([&] {
      trimmedGot = TrimmedSortedTextListAfter(c.fixed, std::vector<std::string>(c.items), "l", c.allowEmpty);
    });
    EXPECT_EQ(trimmedGotErr, trimmedWantErr) << c.name;
    EXPECT_EQ(trimmedGot, trimmedWant) << c.name;
  }
}

TEST(SafeRepoRelativePath, RefusesUnsafeAndNonCanonicalPaths) {
  const std::string posix = "p must be a repository-relative POSIX path";
  const std::string escape = "p must not escape the repository root";
  struct Case {
    std::string path;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"src/main.cpp", ""},
      {"docs/a:b.md", ""},
      {"a/.hidden/..x", ""},
      {"a/\u0085b\u200b", ""},
      {"", posix},
      {"/etc/passwd", posix},
      {"a\\b", posix},
      {"a\tb", posix},
      {"a\x7f", posix},
      {"C:", posix},
      {"c:/x", posix},
      {"c:x", posix},  // scheme-like
      {"https:x", posix},
      {"git+ssh.v-1:x", posix},
      {"docs/https://u:p@h/x", posix},
      {"config/password=hunter2", posix},
      {".", escape},
      {"..", escape},
      {"../x", escape},
      {"a/", escape},
      {"a//b", escape},
      {"./a", escape},
      {"a/./b", escape},
      {"a/../b", escape},
      {"a/..", escape},
      {"a/.", escape},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(errors::MessageOf([&] { got = SafeRepoRelativePath(c.path, "p"); }), c.err) << c.path;
    if (c.err.empty()) {
      EXPECT_EQ(got, c.path);
    }
  }
}

TEST(SafeRepoRelativePath, AdmitsWhatThePatternsAndFullCleaningAdmit) {
  // Short paths over the bytes the drive, scheme and cleaning rules turn on.
  const std::string alphabet = "aZ09/.:+-_\\x";
  std::mt19937 random(7);
  for (int round = 0; round < 200000; ++round) {
    std::string path(random() % 9, 'a');
    for (char& c : path) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(errors::MessageOf([&] { SafeRepoRelativePath(path, "p"); }),
              internal::SafeRepoRelativePathBySimpleRoute(path, "p"))
        << path;
  }
}

// Regression: file names such as task-runner-config.js ("sk-" and ten more
// characters) read as keys, and path fields admitted as text first refused
// them; later a token glued to a letter inside a path component
// (src/xghp_...) passed every path field. Every admitter of repository paths
// admits such names and refuses a token wherever it stands in a component.
TEST(PathAdmitters, FileNamesHoldingKeyPrefixesAreAdmittedAndTokensRefused) {
  const std::vector<std::string> names = {
      "src/task-runner-config.js",
      "app/flask-sqlalchemy-session.py",
      "web/desk-calendar-widget.tsx",
      "specs/task-management/overview.md",
      "packages/babel-plugin/test/fixtures/task-esm-named-only/input.mjs",
      "pages/linux/systemd-tty-ask-password-agent.md",
      "docs/risk-assessment_matrix.csv",
  };
  const std::vector<std::string> tokens = {
      "keys/ghp_abc123def456.txt",
      "keys/sk-proj-abcdefghij/notes.md",
      "keys/sk-abcdefghijklmnop.txt",
      "certs/-----BEGIN PRIVATE KEY-----.pem",
      "config/password=hunter2",
      "mirror/https://u:p@host/x",
      "src/xghp_Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob",
      "src/XGHP_ZQ4VN8BT2XLM0KD7RFYW3HSPC9JGAE1UI5OB",
      "keys/keyAKIAIOSFODNN7EXAMPLE.txt",
      "keys/xsk-proj-Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5ObQz7p.txt",
      "lib/x_github_pat_11ABCDEFG0123456789abc_abcdefghij",  // after an underscore, in its issued shape
      "a/prexoxb-17653672481-19874698323-pdFZKVeTuE8sk7oOcBrzbqgy/b",
      "a/vglpat-abcdefghij0123456789",
      "a/jwt_eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.sig.txt",
      "keys/key=sk-abcdefghijklmnop.txt",
  };
  const std::string secret = "f must not contain secret-like values";
  const std::string posix = "f must be a repository-relative POSIX path";
  const std::string item = "f[0] must be a repository-relative POSIX path";
  struct Admitter {
    std::string name;
    std::function<std::string(const std::string&)> admit;  // the admitted path
    std::string refusal;                                   // the message for a token
  };
  const auto one = [](const std::string& path) { return std::vector<std::string>{path}; };
  const auto raw = [](const std::string& path) { return list({Value(path)}); };
  const std::vector<Admitter> admitters = {
      {"NonEmptyPathText", [](const std::string& p) { return NonEmptyPathText(Value(" " + p + " "), "f"); }, secret},
      {"RepoPathText", [](const std::string& p) { return RepoPathText(Value(p + "\t"), "f"); }, secret},
      {"PathTextArray", [&](const std::string& p) { return PathTextArray(raw(p), "f", false).at(0); }, secret},
      {"SafeRepoRelativePath", [](const std::string& p) { return SafeRepoRelativePath(p, "f"); }, posix},
      {"NormalizeSortedPaths", [&](const std::string& p) { return NormalizeSortedPaths(one(p), "f", false).at(0); },
       item},
      {"NormalizeSortedPathArray",
       [&](const std::string& p) { return NormalizeSortedPathArray(raw(p), "f", false).at(0); }, item},
      {"PreserveSortedPaths", [&](const std::string& p) { return PreserveSortedPaths(one(p), "f", false).at(0); },
       item},
      {"PreserveSortedPathArray",
       [&](const std::string& p) { return PreserveSortedPathArray(raw(p), "f", false).at(0); }, item},
      {"StructuredSelectorSourcePath",
       [](const std::string& p) {
         StructuredSelectorSourcePath(p + "::anchor", p, "f");
         return p;
       },
       "f source path must be a repository-relative POSIX path"},
      // A selector that names its source leads with the path.
      {"SelectorText",
       [](const std::string& p) { return SelectorText(Value(p + "::anchor"), "f").substr(0, p.size()); }, secret},
      {"DisplayOnlySelectorText",
       [](const std::string& p) { return DisplayOnlySelectorText(Value(p + "::anchor"), "f").substr(0, p.size()); },
       secret},
  };
  for (const std::string& name : names) {
    EXPECT_EQ(errors::MessageOf([&] { NonEmptyText(Value(name), "f"); }), "") << name;
    for (const Admitter& a : admitters) {
      std::string got;
      EXPECT_EQ(errors::MessageOf([&] { got = a.admit(name); }), "") << a.name << " " << name;
      EXPECT_EQ(got, name) << a.name;
    }
  }
  for (const std::string& token : tokens) {
    for (const Admitter& a : admitters) {
      EXPECT_EQ(errors::MessageOf([&] { a.admit(token); }), a.refusal) << a.name << " " << token;
    }
  }
  // In a path an underscore joins a word, so a prefix after one is part of a
  // name there (a test of a package, a private helper); text still refuses it.
  for (const std::string name : {"tests/test_ghp_import.py", "lib/_glpat-helper.js", "scripts/run_xoxb-bot.sh",
                                 "docs/my_ghs_notes.md", "lib/x_github_pat_11ABCDEFG0123456789_abcdefghij"}) {
    EXPECT_EQ(errors::MessageOf([&] { NonEmptyText(Value(name), "f"); }), secret) << name;
    for (const Admitter& a : admitters) {
      std::string got;
      EXPECT_EQ(errors::MessageOf([&] { got = a.admit(name); }), "") << a.name << " " << name;
      EXPECT_EQ(got, name) << a.name;
    }
  }
}

TEST(SelectorText, OnlyASelectorThatNamesItsSourceIsTestedAsAPath) {
  struct Case {
    std::string selector;
    std::string err;
  };
  const std::vector<Case> cases = {
      {" tests/task-runner-config.test.ts::runs_tasks ", ""},
      {"task-runner-config runs tasks", ""},  // free text
      {"sk-abcdefghij runs tasks", "f must not contain secret-like values"},
      {"password::hunter2", "f must not contain secret-like values"},
      {"docs/a.md::token=abc", "f must not contain secret-like values"},
      {"  ", "f must be non-empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { SelectorText(Value(c.selector), "f"); }), c.err) << c.selector;
    EXPECT_EQ(errors::MessageOf([&] { DisplayOnlySelectorText(Value(c.selector), "f"); }), c.err) << c.selector;
  }
  EXPECT_EQ(errors::MessageOf([&] { DisplayOnlySelectorText(Value("tests/a.ts::x && rm"), "f"); }),
            "f must be display-only command text without shell control tokens");
}

TEST(StructuredSelectorSourcePath, SourceIdentityMustMatch) {
  const std::string form = "s must use repo/path::stable_anchor when it declares source identity";
  struct Case {
    std::string selector;
    std::string sourcePath;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no identity", "anything/at all", ""},
      {"src/a.cpp::anchor_1", "src/a.cpp", ""},
      {"a::b::c", "a", form},
      {"::anchor", "a", form},
      {"a.cpp::", "a.cpp", form},
      {"../a::anchor", "../a", "s source path must not escape the repository root"},
      {"a::1bad", "a", "s anchor must be stable rule identifier text"},
      {"src/a.cpp::anchor", "src/b.cpp", "s sourcePath must match selector path: src/b.cpp !== src/a.cpp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { StructuredSelectorSourcePath(c.selector, c.sourcePath, "s"); }), c.err)
        << c.selector;
  }
}

TEST(MergeNonClaims, MergesSortedUnique) {
  EXPECT_EQ(MergeNonClaims({"b claim", " a claim"}, {"a claim", "c claim"}, "r"),
            (std::vector<std::string>{"a claim", "b claim", "c claim"}));
  EXPECT_EQ(MergeNonClaims({}, {"x"}, "r"), std::vector<std::string>{"x"});
  EXPECT_EQ(errors::MessageOf([] { MergeNonClaims({}, {}, "r"); }), "r nonClaims must be non-empty");
  EXPECT_EQ(errors::MessageOf([] {
              MergeNonClaims({"a"}, {"b", ""}, "r");
            }),
            "r caller nonClaims[1] must be non-empty text");
  EXPECT_EQ(errors::MessageOf([] { MergeNonClaims({" "}, {""}, "r"); }),
            "r required nonClaims[0] must be non-empty text");
}

}  // namespace
}  // namespace corvane::admit
