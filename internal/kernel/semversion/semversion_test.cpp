#include "internal/kernel/semversion/semversion.h"

#include <re2/re2.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace corvane::semversion {
namespace {

TEST(IsExact, Table) {
  struct Case {
    std::string text;
    bool exact;
  };
  const Case cases[] = {
      {"1.2.3", true},
      {"0.0.0", true},
      {"10.20.30", true},
      {"1.2.3-rc.1", true},
      {"1.2.3-0", true},
      {"1.2.3-alpha-beta.7", true},
      {"1.2.3+build.001", true},
      {"1.2.3-rc.1+exp.7", true},
      {"1.2.3+build-7", true},
      {"1.2.3-0a.--.x-y", true},
      {"1.2.3-rc.1+001.-", true},
      {"99999999999999999999.0.0", true},  // no width limit in the grammar
      {"1.2", false},
      {"1", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.03", false},
      {"1.2.3-01", false},
      {"1.2.3-rc.01", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-+b", false},
      {"1.2.3-rc+", false},
      {"1.2.3-rc..1", false},
      {"1.2.3-rc.", false},
      {"1.2.3+a..b", false},
      {"1.2.3+a+b", false},
      {"1.2.3-rc_1", false},
      {"^1.2.3", false},
      {"~1.2.3", false},
      {"1.2.x", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"v1.2.3", false},
      {"V1.2.3", false},
      {"", false},
      {"1..3", false},
      {".1.2", false},
      {"1.2.3-é", false},
      {std::string("1.2.3\0", 6), false},
      {"1.2-3.4", false},  // the core is "1.2"
  };
  for (const Case& c : cases) EXPECT_EQ(IsExact(c.text), c.exact) << "\"" << c.text << "\"";
}

// The grammar as one regular expression (the form the SemVer 2.0.0 text gives);
// IsExact must agree with it on every text.
const RE2& grammar() {
  static const RE2 re(
      "^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
      "(?:-((?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?"
      "(?:\\+([0-9a-zA-Z-]+(?:\\.[0-9a-zA-Z-]+)*))?$");
  return re;
}

TEST(IsExact, AgreesWithTheGrammarOnRandomTexts) {
  const std::string alphabet = "0123456789.-+aZv_ ";
  std::mt19937 rng(29);
  std::uniform_int_distribution<size_t> length(0, 14), pick(0, alphabet.size() - 1);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (size_t n = length(rng); n > 0; --n) text.push_back(alphabet[pick(rng)]);
    ASSERT_EQ(IsExact(text), RE2::FullMatch(text, grammar())) << "\"" << text << "\"";
  }
}

}  // namespace
}  // namespace corvane::semversion
