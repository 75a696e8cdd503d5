/*
 * Checks the hexadecimal digit functions: both byte writers against snprintf for all 256 byte
 * values, and the single-digit function on values wider than four bits.
 */
#include "internal/kernel/hexdigits/hexdigits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace corvane::hexdigits {
namespace {

// Every byte, written both ways, reads as printf's "%02x" writes it.
TEST(HexDigits, EveryByteAsPrintfWritesIt) {
  for (unsigned b = 0; b < 256; ++b) {
    char want[3];
    std::snprintf(want, sizeof want, "%02x", b);
    // The leading x shows that the digits go after existing text.
    std::string appended = "x";
    AppendByte(appended, static_cast<unsigned char>(b));
    EXPECT_EQ(appended, std::string("x") + want) << b;
    // The third dash must survive, which proves that only two characters are written.
    char written[3] = {'-', '-', '-'};
    EXPECT_EQ(WriteByte(written, static_cast<unsigned char>(b)), written + 2) << b;
    EXPECT_EQ(std::string(written, 3), std::string(want) + "-") << b;
  }
}

TEST(HexDigits, DigitReadsOnlyTheLowFourBits) {
  struct Case {
    unsigned value;
    char want;
  };
  const Case cases[] = {{0x0, '0'}, {0x9, '9'}, {0xa, 'a'}, {0xf, 'f'}, {0x10, '0'}, {0xabc, 'c'}, {0xDC00, '0'}};
  for (const Case& c : cases) EXPECT_EQ(Digit(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace corvane::hexdigits
