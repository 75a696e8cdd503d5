#include "internal/kernel/pathidentity/pathidentity.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::pathidentity {
namespace {

std::string errorOf(std::string_view value) {
  return errors::MessageOf([&] { Key(value); });
}

TEST(PathIdentityTest, ValidationMessages) {
  const std::string canonical = "path identity requires a bounded canonical relative POSIX path";
  std::string components64;
  for (int i = 0; i < 64; ++i) components64 += (i ? "/c" : "c");
  struct Case {
    std::string value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"docs/a.md", ""},
      {std::string(1024, 'a'), ""},
      {std::string(1025, 'a'), canonical},
      {components64, ""},
      {components64 + "/c", "path identity exceeds its component limit"},
      {"", canonical},
      {".", canonical},
      {"/a", canonical},
      {"a\\b", canonical},
      {"a/../b", canonical},
      {"a//b", canonical},
      {"a/", canonical},
      {"./a", canonical},
      {"a/.", canonical},
      {"a/..", canonical},
      {"..", "path identity requires canonical components"},
      {"../x", "path identity requires canonical components"},
      {"a\xff", "path identity requires valid UTF-8"},
      {std::string(2000, 'a') + "\xc3", "path identity requires valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.value), c.want) << c.value.substr(0, 40);
}

TEST(PathIdentityTest, KeysFoldCaseAndNormalisation) {
  struct Case {
    std::string left, right;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"Docs/Readme.md", "docs/README.MD", true},
      {"Stra\xc3\x9f"
       "e/x",
       "STRASSE/x", true},
      {"caf\x65\xcc\x81", "caf\xc3\xa9", true},  // combining acute vs precomposed
      {"CAF\x45\xcc\x81", "caf\xc3\xa9", true},
      {"a", "b", false},
      {"ab", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Key(c.left) == Key(c.right), c.equal) << c.left << " " << c.right;
}

TEST(PathIdentityTest, Overlaps) {
  struct Case {
    std::string left, right;
    bool want;
  };
  const std::vector<Case> cases = {
      {"Docs/Readme.md", "docs", true},
      {"ab", "a", false},
      {"a", "a", true},
      {"a/b", "A", true},
      {"a", "a/b", true},
      {"ab/c", "a", false},
      {".corvane", ".Corvane/x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Overlaps(c.left, c.right), c.want) << c.left << " " << c.right;
  try {
    Overlaps("/x", "..");
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "path identity requires a bounded canonical relative POSIX path");
  }
}

TEST(PathIdentityTest, Prefixes) {
  std::vector<Prefix> got = Prefixes("A/b/C");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Prefix{"a", "A"}));
  EXPECT_EQ(got[1], (Prefix{"a/b", "A/b"}));
  EXPECT_EQ(got[2], (Prefix{"a/b/c", "A/b/C"}));
  EXPECT_THROW(Prefixes("a//b"), errors::Error);
}

}  // namespace
}  // namespace corvane::pathidentity
