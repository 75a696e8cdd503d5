// Test support: texts built to collide under a given hash, for tests that show
// a table keyed by outside text stays fast and correct when a document's keys
// are chosen against its hash.
//
//   auto keys = keyedhash::CollidingTexts(std::hash<std::string_view>{}, "k", 11, 1000);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::keyedhash {

// Returns the first `count` texts "<prefix><hexadecimal counter>", counting up
// from 0, whose hash has its low `bits` bits all zero: in a power-of-two table
// of up to 2^bits slots they all have the same home slot.
template <typename HashFn>
std::vector<std::string> CollidingTexts(const HashFn& hash, std::string_view prefix, int bits, size_t count) {
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  std::vector<std::string> texts;
  std::string text(prefix);
  char digits[17];
  for (uint64_t counter = 0; texts.size() < count; ++counter) {
    const int n = std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(counter));
    text.resize(prefix.size());
    text.append(digits, static_cast<size_t>(n));
    if ((static_cast<uint64_t>(hash(std::string_view(text))) & mask) == 0) texts.push_back(text);
  }
  return texts;
}

}  // namespace corvane::keyedhash
