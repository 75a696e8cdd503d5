#include "internal/kernel/unicodepolicy/unicodepolicy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::unicodepolicy {
namespace {

TEST(IsUnsafeScalar, TableBoundaries) {
  struct Case {
    int32_t value;
    bool unsafe;
  };
  const Case cases[] = {
      {-1, false},      {0x00, true},     {0x09, true},      {0x0A, true},        {0x0D, true},    {0x1F, true},
      {0x20, false},    {0x7E, false},    {0x7F, true},      {0x85, true},        {0x9F, true},    {0xA0, false},
      {0xAD, true},     {0xAE, false},    {0x05FF, false},   {0x0600, true},      {0x0605, true},  {0x0606, false},
      {0x061C, true},   {0x061D, false},  {0x06DD, true},    {0x0700, false},     {0x070F, true},  {0x0890, true},
      {0x0891, true},   {0x0892, false},  {0x08E2, true},    {0x180E, true},      {0x180F, false}, {0x200A, false},
      {0x200B, true},   {0x200F, true},   {0x2010, false},   {0x2027, false},     {0x2028, true},  {0x2029, true},
      {0x202A, true},   {0x202E, true},   {0x202F, false},   {0x205F, false},     {0x2060, true},  {0x2064, true},
      {0x2065, false},  {0x2066, true},   {0x206F, true},    {0x2070, false},     {0xFEFE, false}, {0xFEFF, true},
      {0xFF00, false},  {0xFFF8, false},  {0xFFF9, true},    {0xFFFA, true},      {0xFFFB, true},  {0xFFFC, false},
      {0xFFFD, false},  {0x110BD, true},  {0x110BE, false},  {0x110CD, true},     {0x13430, true}, {0x1343F, true},
      {0x13440, false}, {0x1BCA0, true},  {0x1BCA3, true},   {0x1D173, true},     {0x1D17A, true}, {0x1D17B, false},
      {0xE0000, false}, {0xE0001, true},  {0xE0002, false},  {0xE001F, false},    {0xE0020, true}, {0xE0021, true},
      {0xE007F, true},  {0xE0080, false}, {0x10FFFF, false}, {0x7FFFFFFF, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUnsafeScalar(c.value), c.unsafe) << std::hex << "U+" << c.value;
  }
}

TEST(Utf8, ValidityAndUnsafeText) {
  struct Case {
    std::string text;
    bool valid;
    bool containsUnsafe;
  };
  const Case cases[] = {
      {"", true, false},
      {"plain text", true, false},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, false},
      {"tab\there", true, true},
      {"no\xc2\xa0"
       "break",
       true, false},
      {"soft\xc2\xad"
       "hyphen",
       true, true},
      {"line\xe2\x80\xa8sep", true, true},
      {"tag\xf3\xa0\x80\x81", true, true},
      {std::string("nul\0x", 5), true, true},
      {"\xff", false, true},
      {"ok\x80", false, true},
      {"\xc3", false, true},              // truncated
      {"\xe2\x82", false, true},          // truncated
      {"\xc0\xaf", false, true},          // overlong '/'
      {"\xe0\x80\xaf", false, true},      // overlong
      {"\xf0\x80\x80\xaf", false, true},  // overlong
      {"\xed\xa0\x80", false, true},      // encoded surrogate U+D800
      {"\xed\xbf\xbf", false, true},      // encoded surrogate U+DFFF
      {"\xed\x9f\xbf", true, false},      // U+D7FF
      {"\xf4\x8f\xbf\xbf", true, false},  // U+10FFFF
      {"\xf4\x90\x80\x80", false, true},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false, true},
      {"abcdefgh\xffijklmnop", false, true},  // past the ASCII fast path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidScalarString(c.text), c.valid) << errors::Quote(c.text);
    EXPECT_EQ(ContainsUnsafeScalar(c.text), c.containsUnsafe) << errors::Quote(c.text);
    if (c.valid) {
      EXPECT_EQ(DecodeUTF8(c.text), c.text);
    } else {
      try {
        DecodeUTF8(c.text);
        ADD_FAILURE() << "accepted " << errors::Quote(c.text);
      } catch (const errors::Error& e) {
        EXPECT_EQ(e.message(), "value is not valid UTF-8");
        EXPECT_TRUE(e.Is(ErrInvalidUTF8));
      }
    }
  }
}

TEST(DefaultIgnorable, PropertyAndTextScan) {
  struct Case {
    int32_t value;
    bool want;
  };
  const std::vector<Case> cases = {
      {0x034F, true},  {0xFE0F, true},  {0x115F, true},  {0x3164, true},  {0xFFA0, true}, {0x17B4, true},
      {0x00AD, true},  {0x200B, true},  {0xE0001, true}, {0x0000, false}, {'a', false},   {0x7F, false},
      {0x00E9, false}, {0x3000, false}, {0xFFFD, false}, {-1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDefaultIgnorable(c.value), c.want) << c.value;
  struct TextCase {
    std::string text;
    bool want;
  };
  const std::vector<TextCase> texts = {
      {"", false},
      {"plain ascii text, long enough for a chunk", false},
      {"caf\u00e9", false},
      {"\xff\xfe", false},
      {"0123456789abcdef\u034f", true},
      {"\u3164", true},
      {"\xff\u17b4", true},
  };
  for (const auto& c : texts) EXPECT_EQ(ContainsDefaultIgnorable(c.text), c.want) << c.text;
}

TEST(SimpleLowerCase, MapsScalarsAndKeepsUndecodableBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"ABC-xyz", "abc-xyz"},
      {"\xC3\x84rger", "\xC3\xA4rger"},  // U+00C4 to U+00E4
      {"\xE2\x84\xAA", "k"},             // the Kelvin sign lowers to ASCII
      {"A\xFF\xE2\x82"
       "B",
       "a\xFF\xE2\x82"
       "b"},  // stray and truncated bytes kept
  };
  for (const Case& c : cases) EXPECT_EQ(SimpleLowerCase(c.in), c.want);
}

TEST(FullLowerCase, MapsByTheFullMappingAndReadsUndecodableBytesAsReplacement) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"ABC-xyz", "abc-xyz"},
      {"\xC4\xB0", "i\xCC\x87"},  // U+0130 lowers to two scalars, i and U+0307
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullLowerCase(c.in), c.want) << c.in;
}

TEST(NextScalar, ReadsUndecodableBytesAsReplacement) {
  const std::string text = "a\xc3\xa9\xff\xed\xa0\x80\xf0\x9f\x98\x80";
  std::vector<int32_t> values;
  std::vector<bool> valid;
  for (size_t i = 0; i < text.size();) {
    const Scalar sc = NextScalar(text, i);
    values.push_back(sc.value);
    valid.push_back(sc.valid);
    i += sc.size;
  }
  EXPECT_EQ(values, (std::vector<int32_t>{'a', 0xE9, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x1F600}));
  EXPECT_EQ(valid, (std::vector<bool>{true, true, false, false, false, false, true}));
  EXPECT_EQ(ReplaceInvalidUTF8(text), "a\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80");
  EXPECT_TRUE(ValidScalarString(ReplaceInvalidUTF8("\xc3")));
}

TEST(AppendUTF8, EncodesEveryLength) {
  std::string out;
  for (int32_t v : {0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF}) AppendUTF8(out, v);
  EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
}

}  // namespace
}  // namespace corvane::unicodepolicy
