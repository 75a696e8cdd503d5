// Which Unicode scalars corvane treats as unsafe in shown text, and the one test
// for well-formed UTF-8.
//
// Unsafe scalars are the control characters (Cc), the format characters (Cf), the
// line separator (Zl) and the paragraph separator (Zp), as fixed by a built-in
// table that does not follow the platform's Unicode version. Writers escape them,
// redaction drops them, and path and text checks refuse them.
//
//   if (!unicodepolicy::ValidScalarString(key)) fail(...);
//   if (unicodepolicy::ContainsUnsafeScalar(display)) refuse(...);
//   std::string text = unicodepolicy::DecodeUTF8(std::move(fileBytes));  // throws
//   for (size_t i = 0; i < s.size();) {
//     unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);  // bad byte -> U+FFFD
//     i += sc.size;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"

namespace corvane::unicodepolicy {

// The identity of the shared error for ill-formed UTF-8 bytes; test it with
// `error.Is(unicodepolicy::ErrInvalidUTF8)`. Its message is kInvalidUTF8Message.
inline constexpr errors::Sentinel ErrInvalidUTF8{"invalid UTF-8"};
inline constexpr std::string_view kInvalidUTF8Message = "value is not valid UTF-8";

// Returns the shared error for ill-formed UTF-8: message "value is not valid
// UTF-8", kind ErrInvalidUTF8.
errors::Error InvalidUTF8Error();

// Returns true when the code point `value` is a control, format, line-separator or
// paragraph-separator character of the built-in table. Negative values are safe.
bool IsUnsafeScalar(int32_t value);

// Returns true when `text` is not well-formed UTF-8 or holds at least one unsafe
// scalar. Empty text yields false.
bool ContainsUnsafeScalar(std::string_view text);

// Returns true when the code point `value` has the Unicode Default_Ignorable_Code_Point
// property (as the linked ICU knows it): characters a renderer shows as nothing, such
// as U+034F, U+115F, U+17B4, U+3164, U+FE0F and U+FFA0. None of them is ASCII.
bool IsDefaultIgnorable(int32_t value);

// Returns true when `text` holds at least one default-ignorable code point;
// undecodable bytes are skipped. Text that is all ASCII is answered without decoding.
bool ContainsDefaultIgnorable(std::string_view text);

// Returns true when `text` is well-formed UTF-8: no stray or truncated bytes, no
// overlong forms, no encoded surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
bool ValidScalarString(std::string_view text);

// Returns `bytes` unchanged as text when they are well-formed UTF-8; throws
// InvalidUTF8Error() otherwise.
std::string DecodeUTF8(std::string bytes);

// One decoded scalar: its code point and the number of bytes it took.
struct Scalar {
  int32_t value;  // U+FFFD for an undecodable byte
  size_t size;    // 1..4; 1 for an undecodable byte
  bool valid;     // false when `value` stands in for an undecodable byte
};

// Returns the scalar that begins at byte `pos` of `text` (pos < text.size()).
// A byte that does not begin a well-formed sequence reads as U+FFFD of size 1.
Scalar NextScalar(std::string_view text, size_t pos);

// Appends the UTF-8 bytes of the scalar `value` (0..0x10FFFF, not a surrogate) to `out`.
void AppendUTF8(std::string& out, int32_t value);

// Returns `text` with every scalar mapped to its simple lower case (ICU's
// u_tolower); an undecodable byte stays as it is. ASCII is mapped without decoding.
std::string SimpleLowerCase(std::string_view text);

// Returns `text` lower-cased by the full Unicode mapping of the root locale
// (ICU's UnicodeString::toLower); an undecodable byte reads as U+FFFD.
std::string FullLowerCase(std::string_view text);

// Returns `text` with every undecodable byte replaced by the UTF-8 bytes of U+FFFD,
// so that a well-formed-only consumer (such as RE2) reads it as a Unicode reader would.
std::string ReplaceInvalidUTF8(std::string_view text);

}  // namespace corvane::unicodepolicy
