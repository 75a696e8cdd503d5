/*
 * Compares the exact output of the three escaping functions with expected strings, covering white
 * space, entities, backslashes and fence length.
 */
#include "internal/kernel/markdownfmt/markdownfmt.h"

#include <gtest/gtest.h>

namespace corvane::markdownfmt {
namespace {

TEST(Text, CollapsesWhiteSpaceAndEscapes) {
  struct Case {
    std::string name, in, want;
  };
  // Text collapses white space first, then writes entities, then backslashes. In the first case
  // the leading run is dropped because nothing is written yet, and the trailing one because no
  // character follows it. Entities come through whole since "&", ";" and their letters take no
  // backslash.
  const Case cases[] = {
      {"runs of white space", " alpha\n\tbeta  ", "alpha beta"},
      {"unicode white space", "a\u00a0\u2003b\u0085", "a b"},
      {"empty", "", ""},
      {"white space only", " \t\r\n\u3000", ""},
      {"markdown punctuation", "a_b*c", "a\\_b\\*c"},
      {"ordered list marker", "1. first", "1\\. first"},
      {"all sixteen", "!#()*+-.[\\]_`{|}", "\\!\\#\\(\\)\\*\\+\\-\\.\\[\\\\\\]\\_\\`\\{\\|\\}"},
      {"entities without backslash", "x < y & z", "x &lt; y &amp; z"},
      {"quote block marker", "> quoted", "&gt; quoted"},
      {"other punctuation stays", "a, b: c; \"d\" 'e' ~f", "a, b: c; \"d\" 'e' ~f"},
      {"undecodable byte kept", "a\xff b", "a\xff b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.in), c.want) << c.name;
}

TEST(CodeSpan, FenceOutgrowsLongestBacktickRun) {
  struct Case {
    std::string name, in, want;
  };
  // The fence follows the longest run, not the total: "``x` ``" holds five backticks but no run
  // above two, so its fence is three.
  const Case cases[] = {
      {"empty", "", "``"},
      {"plain", "a b", "`a b`"},
      {"one backtick", "a`b", "``a`b``"},
      {"run of two", "``x` ``",
       "```"
       "``x` ``"
       "```"},
      {"edge backtick not padded", "`a", "```a``"},
      {"html becomes entities", "<b>&", "`&lt;b&gt;&amp;`"},
      {"white space stays", " a\nb ", "` a\nb `"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeSpan(c.in), c.want) << c.name;
}

TEST(CodeListOrNone, JoinsSpans) {
  EXPECT_EQ(CodeListOrNone({}), "none");
  EXPECT_EQ(CodeListOrNone({"x", "y"}), "`x`, `y`");
  // A list holding one empty string is not an empty list, so it gives an empty span instead of
  // "none".
  EXPECT_EQ(CodeListOrNone({""}), "``");
}

}  // namespace
}  // namespace corvane::markdownfmt
