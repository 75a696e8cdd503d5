#include "internal/kernel/substringset/substringset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corvane::substringset {
namespace {

// Both questions agree with std::string::find for every needle and text:
// overlapping needles, needles that are suffixes of others, the empty needle,
// bytes past ASCII and NUL.
TEST(Set, AgreesWithFind) {
  const std::vector<std::string> needles = {"", "a", "abc", "bcd", "cd", "abcd", "dab", "xyz", "\xff\x00", "aaaa"};
  const std::string texts[] = {"", "abcd", "xabcdab", "aaa", "aaaa", std::string("q\xff\x00q", 4), "bcxyz"};
  for (const std::string& text : texts) {
    const Set set(needles);
    const std::vector<bool> present = set.Present(text);
    bool any = false;
    for (size_t i = 0; i < needles.size(); ++i) {
      EXPECT_EQ(present[i], text.find(needles[i]) != std::string::npos) << "[" << text << "] " << needles[i];
      any = any || present[i];
    }
    EXPECT_EQ(set.ContainsAny(text), any) << text;
    std::vector<size_t> found;
    set.AllPresent(text, found);
    EXPECT_EQ(found.size(), static_cast<size_t>(std::count(present.begin(), present.end(), true))) << text;
    EXPECT_EQ(Set({"abc", "dab", "xyz"}).ContainsAny(text), text.find("abc") != std::string::npos ||
                                                                text.find("dab") != std::string::npos ||
                                                                text.find("xyz") != std::string::npos)
        << text;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    auto word = [&](size_t n) {
      std::string w;
      for (size_t i = 0; i < n; ++i) w.push_back(static_cast<char>('a' + random() % 3));
      return w;
    };
    const std::string text = word(random() % 40);
    std::vector<std::string> many;
    for (int k = 0; k < 12; ++k) many.push_back(word(1 + random() % 5));
    many.push_back(many[random() % many.size()]);  // a repeated needle is reported under both indices
    const Set set(many);
    const std::vector<bool> present = set.Present(text);
    std::vector<size_t> expected, found = {99};  // what is there already stays
    for (size_t i = 0; i < many.size(); ++i) {
      ASSERT_EQ(present[i], text.find(many[i]) != std::string::npos) << text << " " << many[i];
      if (present[i]) expected.push_back(i);
    }
    ASSERT_EQ(set.ContainsAny(text), !expected.empty()) << text;
    expected.insert(expected.begin(), 99);
    set.AllPresent(text, found);
    ASSERT_EQ(found, expected) << text;
    set.AllPresent(text, found = {99});  // the marks of the first call are cleared
    ASSERT_EQ(found, expected) << text;
  }
  EXPECT_TRUE(Set().Present("abc").empty());
  EXPECT_FALSE(Set().ContainsAny(""));
}

// A set small enough to keep its transition table and one too big for it (the
// same needles among thousands of others) both agree with find and with a
// prefix test, on texts that run into the other needles too.
TEST(Set, TableAndSparseTrieAgreeWithFind) {
  std::mt19937 random(5);
  auto word = [&](std::string_view letters, size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w.push_back(letters[random() % letters.size()]);
    return w;
  };
  for (const size_t others : {size_t(0), size_t(2000)}) {
    for (int round = 0; round < 60; ++round) {
      std::vector<std::string> needles;
      for (int k = 0; k < 12; ++k) needles.push_back(word("abc", 1 + random() % 5));
      for (size_t k = 0; k < others; ++k) needles.push_back(word("abcrstuvwxy", 7));
      const Set set(needles);
      ASSERT_EQ(set.Dense(), others == 0);
      const std::string text = word("abcrs", random() % 60);
      std::vector<size_t> expected, prefixes;
      for (size_t i = 0; i < needles.size(); ++i) {
        if (text.find(needles[i]) != std::string::npos) expected.push_back(i);
        if (text.starts_with(needles[i])) prefixes.push_back(i);
      }
      std::vector<size_t> found;
      set.AllPresent(text, found);
      ASSERT_EQ(found, expected) << text;
      ASSERT_EQ(set.ContainsAny(text), !expected.empty()) << text;
      found.clear();
      set.Prefixes(text, found);
      std::sort(found.begin(), found.end());
      ASSERT_EQ(found, prefixes) << text;
    }
  }
}

// A child's needles are one run of the sorted needles, whose end the build
// finds by galloping: runs of every length about a power of two, between a
// shorter run before and one after, each find every needle of each run and
// no other.
TEST(Set, ChildRunsOfEveryLengthAgreeWithFind) {
  for (const size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1023, 1024, 1025}) {
    std::vector<std::string> needles = {"a0", "a1", "c"};
    for (size_t k = 0; k < length; ++k) needles.push_back("b" + std::to_string(k) + "/");
    const Set set(needles);
    for (const size_t k : {size_t(0), length / 2, length - 1}) {
      const std::string text = "x" + needles[3 + k] + "a1";
      std::vector<size_t> expected, found;
      for (size_t i = 0; i < needles.size(); ++i) {
        if (text.find(needles[i]) != std::string::npos) expected.push_back(i);
      }
      set.AllPresent(text, found);
      ASSERT_EQ(found, expected) << length << " " << text;
      found.clear();
      set.Prefixes(needles[3 + k] + "c", found);
      ASSERT_EQ(found, std::vector<size_t>{3 + k}) << length << " " << k;
    }
  }
}

}  // namespace
}  // namespace corvane::substringset
