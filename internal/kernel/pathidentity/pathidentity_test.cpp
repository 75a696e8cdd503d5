/*
 * Pins down which path spellings share an identity key, which paths are refused and with what
 * message, and how overlap and prefixes follow from the keys. Most tests loop over a table and
 * print the failing input, cut to 40 bytes where it may be long. Exact messages are compared, so
 * the order in which validation applies its rules is part of what is tested.
 */
#include "internal/kernel/pathidentity/pathidentity.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::pathidentity {
namespace {

// Runs Key for its error alone; the tables expect an empty string when the path is valid.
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
  // Several rows fix the order of the rules. The 2,000-byte row is both too long and cut off
  // inside a character, and must report UTF-8. "a/.." cleans to "." and so is not canonical, while
  // ".." is already lexically clean and falls to the component rule. 64 components take just 127
  // bytes, so the 65th trips the component limit, not the byte limit.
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
  // The sharp s literal is split because a hex escape would otherwise swallow the "e" after it.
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

// The key's bytes, for text that leaves the two-byte and three-byte forms,
// needs surrogate pairs, and grows in folding up to the longest valid path.
TEST(PathIdentityTest, KeysAreTheFoldedNFCText) {
  std::string sharp, sharpKey, iota, iotaKey;
  for (int i = 0; i < 512; ++i) sharp += "\xc3\x9f", sharpKey += "ss";                      // U+00DF, 1,024 bytes
  // Each two-byte character folds to six bytes, so 1,024 bytes of path give a 3,072-byte key. The
  // expected key stays decomposed: folding comes after NFC and its result is not composed again.
  for (int i = 0; i < 512; ++i) iota += "\xce\x90", iotaKey += "\xce\xb9\xcc\x88\xcc\x81";  // U+0390
  struct Case {
    std::string value, key;
  };
  const std::vector<Case> cases = {
      {"Docs/A.md", "docs/a.md"},
      {"CAF\x45\xcc\x81", "caf\xc3\xa9"},
      {"\xe2\x84\xaa", "k"},                         // the Kelvin sign
      {"\xf0\x90\x90\x80/x", "\xf0\x90\x90\xa8/x"},  // U+10400 folds to U+10428
      {sharp, sharpKey},
      {iota, iotaKey},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.value), c.key) << c.value.substr(0, 40);
}

TEST(PathIdentityTest, Overlaps) {
  struct Case {
    std::string left, right;
    bool want;
  };
  // "ab" against "a" shares leading bytes but no "/" follows them, so it must not count as inside.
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
    // Both paths are invalid with different messages, so the message caught shows that the left
    // one is validated first.
    Overlaps("/x", "..");
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "path identity requires a bounded canonical relative POSIX path");
  }
}

TEST(PathIdentityTest, Prefixes) {
  std::vector<Prefix> got = Prefixes("A/b/C");
  ASSERT_EQ(got.size(), 3u);
  // The key comes first in Prefix, folded; the path keeps the input's spelling.
  EXPECT_EQ(got[0], (Prefix{"a", "A"}));
  EXPECT_EQ(got[1], (Prefix{"a/b", "A/b"}));
  EXPECT_EQ(got[2], (Prefix{"a/b/c", "A/b/C"}));
  EXPECT_THROW(Prefixes("a//b"), errors::Error);
}

}  // namespace
}  // namespace corvane::pathidentity
