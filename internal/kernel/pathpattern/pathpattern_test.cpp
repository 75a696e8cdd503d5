#include "internal/kernel/pathpattern/pathpattern.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"

namespace corvane::pathpattern {
namespace {

TEST(PathPattern, Match) {
  struct Case {
    std::string pattern, path;
    bool want;
  };
  const Case cases[] = {
      {"docs", "docs", true},
      {"docs", "docs/a.md", true},
      {"docs", "docs/x/y.md", true},
      {"docs", "docsite/a.md", false},
      {"docs/a.md", "docs/a.md", true},
      {"docs/*.md", "docs/a.md", true},
      {"docs/*.md", "docs/.md", true},
      {"docs/*.md", "docs/x/a.md", false},
      {"docs/*.md", "docs/.md/x", false},
      {"docs/**", "docs/a", true},
      {"docs/**", "docs/x/y", true},
      {"docs/**", "docs", false},
      {"**/README.md", "README.md", true},
      {"**/README.md", "a/b/README.md", true},
      {"**/README.md", "a/bREADME.md", false},
      {"**/*.txt", "notes.txt", true},
      {"**/*.txt", "a/b/notes.txt", true},
      {"src/**/test_*.py", "src/test_a.py", true},
      {"src/**/test_*.py", "src/x/y/test_a.py", true},
      {"a.b/*.c", "axb/y.c", false},
      {"a.b/*.c", "a.b/y.c", true},
      {"a+b(c)/[x]?{y}", "a+b(c)/[x]?{y}", true},
      {"a+b(c)/[x]?.*", "a+b(c)/[x]?.js", true},
      {"d?cs/*", "docs/a", false},
      {"donn\u00e9es/*.md", "donn\u00e9es/a.md", true},
      {"*/x", "\u00e9t\u00e9/x", true},
      {"docs/*.md", "docs/a.md\n", false},
      {"docs", "../docs/a", false},
      {"docs/", "docs/a", false},
      {"./docs", "docs/a", false},
      {"/docs", "docs/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Match(c.pattern, c.path), c.want) << c.pattern << " ~ " << c.path;
  }
  EXPECT_TRUE(MatchAny({"/bad", "docs/*.md", "src"}, "src/a.c"));
  EXPECT_FALSE(MatchAny({"docs/*.md"}, "src/a.c"));
  EXPECT_FALSE(MatchAny({}, "src/a.c"));
}

TEST(PathPattern, CompileErrors) {
  struct Case {
    std::string pattern, want;
  };
  const Case cases[] = {
      {"docs/", "policy must not escape the repository root"},
      {"./docs", "policy must not escape the repository root"},
      {"../x", "policy must not escape the repository root"},
      {"/docs", "policy must be a repository-relative POSIX path"},
  };
  for (const auto& c : cases) {
    try {
      Validate(c.pattern, "policy");
      ADD_FAILURE() << c.pattern;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.pattern;
    }
  }
  try {
    CompileAll({"docs/*.md", "../x"}, "policies");
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "policies[1] must not escape the repository root");
  }
}

TEST(PathPattern, CompiledPatterns) {
  std::vector<Pattern> ps = CompileAll({"docs/*.md", "src"}, "policies");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].String(), "docs/*.md");
  EXPECT_TRUE(ps[0].MatchAdmitted("docs/a.md"));
  EXPECT_TRUE(ps[1].MatchAdmitted("src/a/b.c"));
  EXPECT_FALSE(ps[1].MatchAdmitted("srcx"));
  EXPECT_FALSE(ps[1].Match("src/../../x"));
  // Bytes that are not valid UTF-8 still count as characters of one component.
  EXPECT_TRUE(ps[0].MatchAdmitted("docs/\xff.md"));
  EXPECT_TRUE(CompileAll({}, "policies").empty());
}

}  // namespace
}  // namespace corvane::pathpattern
