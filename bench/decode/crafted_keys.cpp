// Prints `count` object keys, one a line, that the unkeyed standard library
// hash of this machine puts into the first 64 slots of a table of 2^18 slots
// (and so into the first 64 of every smaller power-of-two table): "k" and a
// hexadecimal counter, the counters that pass. A document of such keys is what
// an attacker who knows the hash would write to flood a table that uses it.
//
//   crafted_keys 100000 > keys.txt
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const size_t mask = (size_t{1} << 18) - 1;
  std::string key;
  char digits[17];
  long found = 0;
  for (unsigned long long counter = 0; found < count; ++counter) {
    const int n = std::snprintf(digits, sizeof digits, "%llx", counter);
    key.assign("k").append(digits, static_cast<size_t>(n));
    if ((std::hash<std::string_view>{}(key)&mask) < 64) {
      std::fputs(key.c_str(), stdout);
      std::fputc('\n', stdout);
      ++found;
    }
  }
  return 0;
}
