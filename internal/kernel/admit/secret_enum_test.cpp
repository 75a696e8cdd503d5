// Every text up to a few pieces long, over alphabets of the secret forms'
// pieces, answered by each of the four secret-like tests as the whole patterns
// answer it on every version of the text.
//
// Random texts rarely put two rare pieces side by side (two web token anchors
// in one run, each in its own case; an anchor written in a case-folding
// spelling outside ASCII just after a word boundary; an escape that a round
// decodes inside an anchor), and a shortcut of the detector that is wrong only
// there passes a random differential. Enumeration tries every such meeting up
// to the alphabet's length.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"

namespace corvane::admit {
namespace {

using internal::SecretPattern;

// The text with every byte outside printable ASCII, and the backslash, written
// as an escape, so that a failure shows exactly what was tested.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += {'\\', c};
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

struct SecretTest {
  const char* name;
  SecretPattern pattern;
  bool (*detect)(std::string_view);
};

const SecretTest secretTests[] = {
    {"value", SecretPattern::Value, ContainsSecretLikeValue},
    {"path", SecretPattern::Path, ContainsSecretLikePathValue},
    {"token", SecretPattern::Token, ContainsSecretTokenLikeValue},
    {"URL", SecretPattern::URL, ContainsURLCredentialValue},
};

// An alphabet of pieces, the most pieces a text of it holds, and texts it
// must reach (each secret-like), so that an alphabet edited out of reach of
// its forms' matches shows.
struct Alphabet {
  const char* name;
  std::vector<std::string> pieces;
  size_t longest;
  std::vector<std::string> reaches;
};

// Bodies of the issued lengths: 16 and 20 base62 characters (36 together, a
// classic GitHub token's), 24 for a Slack token's last part, 40 for an AWS
// secret access key.
const std::string body16 = "IOSFODNN7EXAMPLE";
const std::string body20 = "Zq4vN8bT2xLm0Kd7RfYw";
const std::string body24 = "pdFZKVeTuE8sk7oOcBrzbqgy";
const std::string awsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const std::string awsKeyID = "AKIA" + body16;
// A web token's shortest header after "eyJ" ({"alg":"none"}), 16 characters.
const std::string jwtHeader = "hbGciOiJub25lIn0";
// Case-folding partners outside ASCII that the case-insensitive patterns read
// as s and k.
const std::string longS = "\u017F";
const std::string kelvin = "\u212A";

// Under the sanitizers each test costs about ten times more: the texts there
// hold one piece fewer (about a fifteenth as many), and the texts an alphabet
// reaches are checked in the optimised build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t piecesLeftOut = 1;
#else
constexpr size_t piecesLeftOut = 0;
#endif

TEST(SecretEnumeration, EveryShortTextAnswersAsTheWholePatterns) {
  // Each alphabet holds a family's anchors in the vendor's case and in others,
  // the class bytes its forms read, the bytes around a word start (letter,
  // digit, underscore, hyphen, dot, slash, colon, at-sign, blank, a letter
  // outside ASCII), and where it matters a hidden scalar and escapes, so that
  // the shortest match and near miss of each form is a few pieces long.
  const std::vector<Alphabet> alphabets = {
      // Web tokens: two and three anchors of different cases in one run of
      // token characters, at a word start and glued, complete or not.
      {"web tokens",
       {"eyJ", "EYJ", "eyj", "a", "-", "_", ".", "b.c.d", jwtHeader, ".e30.x", "\u00e9"},
       5,
       {"EYJa-eyJb.c.d", "eyj-eyJb.c.d", "EYJ_eyJ" + jwtHeader + ".e30.x"}},
      {"web token runs",
       {"eyJ", "EYJ", "eyj", "EyJ", "eyJ-", "EYJ-", "eyj_", "EYJa", "eyJa", "xeyJ", "a.b.c", jwtHeader + ".eyJ.x", ".",
        "9", "/", "\u200b"},
       4,
       {"EYJ-eyj_eyJa.b.c", "xeyJ" + jwtHeader + ".eyJ.x"}},
      // The key forms at a word start, in their vendor's case or not, glued
      // or not, with bodies about the word-start lengths.
      {"keys at a word start",
       {"ghp_", "GHP_", "github_pat_", "xoxb-", "XOXB-", "glpat-", "sk-", "SK-", "proj-", "0123456789", "abcde", "a",
        "-", "_", "x", "9", " ", "\u00e9"},
       4,
       {"-ghp_a", "\u00e9sk-0123456789", "sk-0123456789abcdea", "_github_pat_a"}},
      // The issued shapes, glued to a word, in any case, and a character short.
      {"issued keys",
       {"ghp_", "GhP_", "github_pat_", "xoxp-", "glpat-", "sk-", "proj-", "akia", "AKIA", "x", "_", "1-", "ab_", body16,
        body20, body24, "T3BlbkFJ", "iosfodnn7example", "\u00e9"},
       4,
       {"xghp_" + body20 + body16, "x" + awsKeyID, "xxoxp-1-" + body24, "xsk-" + body20 + "T3BlbkFJ"}},
      // Credential names and assignments, with the spellings outside ASCII
      // that case folding reads as their letters (in an anchor, and after it,
      // where the direct test leaves the text to the pattern), quote markers
      // and separators literal and escaped.
      {"credential names",
       {"token", "ToKeN", "to" + kelvin + "en", "pa" + longS + longS + "wd", "secret", "api", "_key",
        "_" + kelvin + "ey", "=", ":", " ", "\\n", "\\U0020", "\"", "\\\"", "x", "\u00a0", "\u200b", "\r"},
       4,
       {"to" + kelvin + "en=x", "pa" + longS + longS + "wd\\n:x", "token\\\"=x", "api_" + kelvin + "ey=x"}},
      // The header, bearer, private key and AWS secret access key forms.
      {"credential headers",
       {"authorization", "Authorization", "bearer", "-----BEGIN ", "RSA ", "PRIVATE KEY-----", "secret_access_key",
        awsSecret, "abcdefg", "h", ":", " ", "\\t", "\"", "x", "\r", "\u2028", longS},
       4,
       {"authorization:x", "bearer abcdefgh", "-----BEGIN RSA PRIVATE KEY-----", "secret_access_key:" + awsSecret}},
      // URLs with credentials: a scheme from its first letter, the user and
      // password parts and what breaks them.
      {"URL credentials",
       {"https", "a", "+", "9", "-", ".", "://", "u:p@", "u:", "p@", "@", "/", ":", " ", "\u00a0", "\u00e9", "\u200b",
        ":\\/\\/"},
       4,
       {"https://u:p@", "a\u200b://u:p@", "a:\\/\\/u:p@"}},
      // The shortest match of every form and kind, after and before every
      // kind of byte a word start reads, and two of them side by side.
      {"boundaries",
       {"ghp_a", "gho_a", "ghu_a", "ghs_a", "ghr_a", "github_pat_a", "xoxa-1", "xoxb-1", "xoxp-1", "xoxr-1", "xoxs-1",
        "glpat-a", "eyJa.b.c", "sk-0123456789", awsKeyID, "ASIA" + body16, "token=x", "api-key=x", "passwd=x",
        "secret=x", "bearer abcdefgh", "authorization:x", "-----BEGIN PRIVATE KEY-----", "a://u:p@",
        // The bytes around them.
        "x", "9", "_", "-", ".", "/", ":", "@", " ", "\u00e9", "\u200b", "\\"},
       3,
       {"\u00e9eyJa.b.c", "@glpat-a/", "-sk-0123456789:", "9" + awsKeyID + "x"}},
      // Dense runs of one anchor kind, each after its own boundary, so that an
      // anchor whose bytes from the anchor on repeat the one before but whose
      // boundary or end differs is tested.
      {"dense runs",
       {"xghp_a", "-ghp_a", "xsk-0123456789", "_sk-0123456789", "akia", "AKIA", body16, "token", "=x", "-----BEGIN ",
        "PRIVATE KEY-----", "-", " "},
       4,
       {"xghp_axghp_a-ghp_a-", "akiaakiaakia" + body16, "-----BEGIN -----BEGIN PRIVATE KEY-----"}},
      // The longest anchors with their last letter written as an escape, once
      // or twice, so that a round of decoding changes the byte an anchor ends
      // with and the anchor starts as far before it as an anchor can.
      {"escaped anchor ends",
       {"authorizatio", "\\u006e", "\\\\u006e", "github_pat", "\\u005f", "-----begi", " PRIVATE KEY-----", ":x", "a",
        " ", "x"},
       4,
       {"authorizatio\\u006e:x", "authorizatio\\\\u006e:x", "github_pat\\u005fa", "-----begi\\u006e PRIVATE KEY-----"}},
      // Forms completed only by a round of decoding: an anchor's letter, a
      // sign or a hidden scalar written as an escape, once or twice, or made
      // of an escape start and its digits.
      {"escapes",
       {"to", "\\u006b", "\\\\u006b", "en=x", "\\u0065", "yJ", "eyJ", "EYJ", "-", "a.b.c", "\\", "\\\\", "\\u00", "6b",
        "\\u200b", "\u200b", "x", "\\\""},
       4,
       {"to\\u006ben=x", "to\\\\u006ben=x", "to\\u006b\\u200ben=x", "\\u0065yJa.b.c"}},
  };
  for (const Alphabet& alphabet : alphabets) {
    size_t texts = 0;
    size_t disagreeing = 0;
    std::string first;
    // The pieces of the text in hand, as indices into the alphabet, counted up
    // like the digits of a number: every sequence of 1 to `longest` pieces.
    std::vector<bool> reached(alphabet.reaches.size());
    std::vector<size_t> digits(1, 0);
    while (digits.size() <= alphabet.longest - piecesLeftOut) {
      std::string text;
      for (size_t d : digits) text += alphabet.pieces[d];
      ++texts;
      for (size_t r = 0; r < reached.size(); ++r) reached[r] = reached[r] || text == alphabet.reaches[r];
      bool agrees = true;
      for (const SecretTest& t : secretTests) {
        const bool want = internal::MatchesSecretPatternUnfiltered(text, t.pattern);
        if (t.detect(text) != want && agrees) {
          agrees = false;
          if (disagreeing == 0) {
            first = std::string("the ") + t.name + " test answers " + (want ? "false" : "true") +
                    " and the whole patterns " + (want ? "true" : "false") + " for " + escaped(text);
          }
        }
      }
      disagreeing += agrees ? 0 : 1;
      size_t k = 0;
      while (k < digits.size() && ++digits[k] == alphabet.pieces.size()) digits[k++] = 0;
      if (k == digits.size()) digits.assign(digits.size() + 1, 0);
    }
    EXPECT_EQ(disagreeing, 0u) << alphabet.name << ": " << disagreeing << " of " << texts
                               << " texts answered otherwise; the first: " << first;
    for (size_t r = 0; r < reached.size(); ++r) {
      EXPECT_TRUE(reached[r] || piecesLeftOut != 0)
          << alphabet.name << " never reaches " << escaped(alphabet.reaches[r]);
      EXPECT_TRUE(internal::MatchesSecretPatternUnfiltered(alphabet.reaches[r], SecretPattern::Value))
          << escaped(alphabet.reaches[r]);
    }
  }
}

}  // namespace
}  // namespace corvane::admit
