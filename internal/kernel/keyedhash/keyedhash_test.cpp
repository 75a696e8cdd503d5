#include "internal/kernel/keyedhash/keyedhash.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace corvane::keyedhash {
namespace {

// Python's hash of a bytes object is SipHash-1-3 under the process's secret;
// these are `PYTHONHASHSEED=0 python3 -c 'print(hash(b"abc") % 2**64)'` (the
// all-zero key) and the same with PYTHONHASHSEED=1, whose key Python fills
// from its linear congruential generator seeded with 1.
TEST(KeyedHash, SipHash13MatchesKnownValues) {
  const Key zero{0, 0};
  const Key seedOne{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL};
  struct Case {
    const char* text;
    uint64_t underZero;
    uint64_t underSeedOne;
  };
  // Every way the last word is read: empty, one to three bytes, four to
  // seven, and a tail after whole words.
  const Case cases[] = {
      {"", 0xd1fba762150c532cULL, 0x96a9733ef308a1d7ULL},
      {"a", 0x407448d2b89b1813ULL, 0xd6300bc9f7cc0e73ULL},
      {"ab", 0x555508cbc6add439ULL, 0xb8561ee67cd5b166ULL},
      {"abc", 0xc03bc3a0042630f2ULL, 0xbf3a636edf177675ULL},
      {"abcd", 0xe3d1d5fdd52aae89ULL, 0xf840209c1638e72dULL},
      {"abcde", 0x251f3c725bd784a2ULL, 0xe4ae1b1275391974ULL},
      {"abcdef", 0x62207e654289df28ULL, 0x51c966b6c8a9a82fULL},
      {"abcdefg", 0x6db12aae9070f506ULL, 0x2cc75771f0205010ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL, 0xfd3011ff3947e7f4ULL},
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL, 0x6d3c39f07e99250cULL},
      {"abcdefghijkl", 0x83275255f37565c1ULL, 0xbbf0a670c3ff926aULL},
      {"abcdefghijklmno", 0x1fd27a29b0e9dc7aULL, 0x2d206ad17faa7e20ULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL, 0x32fb2aa9e1a93942ULL},
      {"the quick brown fox jumps", 0x00c98b97e4f70042ULL, 0xeaa4089989b0654dULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SipHash13(zero, c.text), c.underZero) << c.text;
    EXPECT_EQ(SipHash13(seedOne, c.text), c.underSeedOne) << c.text;
  }
}

TEST(KeyedHash, HashFollowsTheProcessKeyAndTheSeamRestoresIt) {
  const uint64_t before = Hash("k1f");
  {
    ScopedKeyForTesting fixed(Key{0, 0});
    EXPECT_EQ(Hash("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(TextHash{}(std::string("a")), 0x407448d2b89b1813ULL);
  }
  EXPECT_EQ(Hash("k1f"), before);
}

TEST(KeyedHash, StringTablesFindByView) {
  std::unordered_set<std::string, TextHash, std::equal_to<>> ids{"alpha", "beta"};
  EXPECT_TRUE(ids.contains(std::string_view("beta")));
  EXPECT_FALSE(ids.contains(std::string_view("gamma")));
}

}  // namespace
}  // namespace corvane::keyedhash
