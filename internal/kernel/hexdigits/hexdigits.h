// Lowercase hexadecimal digits: the one table behind digest references, the
// \u escapes of the JSON writers and the random names of temporary files.
//
//   std::string out;
//   hexdigits::AppendByte(out, 0x3f);    // out == "3f"
//   char c = hexdigits::Digit(0xabc);    // 'c', the digit of the low four bits
#pragma once

#include <string>

namespace corvane::hexdigits {

// The sixteen digits in value order, "0" to "9" and "a" to "f".
inline constexpr char lowercase[] = "0123456789abcdef";

// Returns the lowercase digit of the low four bits of `value`.
constexpr char Digit(unsigned value) { return lowercase[value & 0xF]; }

// Writes the two lowercase digits of `byte` (high half first) at `out` and
// returns the position after them.
constexpr char* WriteByte(char* out, unsigned char byte) {
  out[0] = Digit(byte >> 4);
  out[1] = Digit(byte);
  return out + 2;
}

// Appends the two lowercase digits of `byte`, high half first.
inline void AppendByte(std::string& out, unsigned char byte) {
  out += Digit(byte >> 4);
  out += Digit(byte);
}

}  // namespace corvane::hexdigits
