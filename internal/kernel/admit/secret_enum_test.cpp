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

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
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

// An alphabet of pieces and the most pieces a text of it holds.
struct Alphabet {
  const char* name;
  std::vector<std::string> pieces;
  size_t longest;
};

TEST(SecretEnumeration, DISABLED_EveryShortTextAnswersAsTheWholePatterns) {
  const std::vector<Alphabet> alphabets = {
      {"web token runs",
       {"eyJ", "EYJ", "eyj", "a", "-", "_", ".", ".c.d", "hbGciOiJub25lIn0", ".e30.x", " ", "\u00e9"},
       5},
  };
  const auto started = std::chrono::steady_clock::now();
  size_t texts = 0;
  for (const Alphabet& alphabet : alphabets) {
    size_t disagreeing = 0;
    std::string first;
    // The pieces of the text in hand, as indices into the alphabet, counted up
    // like the digits of a number: every sequence of 1 to `longest` pieces.
    std::vector<size_t> digits(1, 0);
    while (digits.size() <= alphabet.longest) {
      std::string text;
      for (size_t d : digits) text += alphabet.pieces[d];
      ++texts;
      for (const SecretTest& t : secretTests) {
        const bool want = internal::MatchesSecretPatternUnfiltered(text, t.pattern);
        if (t.detect(text) != want) {
          if (disagreeing++ == 0) {
            first = std::string("the ") + t.name + " test answers " + (want ? "false" : "true") +
                    " and the whole patterns " + (want ? "true" : "false") + " for " + escaped(text);
          }
        }
      }
      size_t k = 0;
      while (k < digits.size() && ++digits[k] == alphabet.pieces.size()) digits[k++] = 0;
      if (k == digits.size()) digits.assign(digits.size() + 1, 0);
    }
    EXPECT_EQ(disagreeing, 0u) << alphabet.name << ": first, " << first;
  }
  std::printf("%zu texts in %.2f s\n", texts,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace
}  // namespace corvane::admit
