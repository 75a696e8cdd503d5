#include "internal/kernel/unicodepolicy/unicodepolicy.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::unicodepolicy {
namespace {

// One row covers start, start+step, start+2*step, ... up to end.
struct scalarRange {
  std::string_view category;  // documents the row; the lookup never reads it
  int32_t start;
  int32_t end;
  int32_t step;
};

// Sorted by ascending end, no two rows overlapping. The strided rows each stand
// for exactly two code points.
constexpr std::array<scalarRange, 22> unsafeScalarRanges{{
    {"Cc", 0x0000, 0x001F, 1},   {"Cc", 0x007F, 0x009F, 1},    {"Cf", 0x00AD, 0x0600, 1363},
    {"Cf", 0x0601, 0x0605, 1},   {"Cf", 0x061C, 0x06DD, 193},  {"Cf", 0x070F, 0x0890, 385},
    {"Cf", 0x0891, 0x08E2, 81},  {"Cf", 0x180E, 0x200B, 2045}, {"Cf", 0x200C, 0x200F, 1},
    {"Zl", 0x2028, 0x2028, 1},   {"Zp", 0x2029, 0x2029, 1},    {"Cf", 0x202A, 0x202E, 1},
    {"Cf", 0x2060, 0x2064, 1},   {"Cf", 0x2066, 0x206F, 1},    {"Cf", 0xFEFF, 0xFFF9, 250},
    {"Cf", 0xFFFA, 0xFFFB, 1},   {"Cf", 0x110BD, 0x110CD, 16}, {"Cf", 0x13430, 0x1343F, 1},
    {"Cf", 0x1BCA0, 0x1BCA3, 1}, {"Cf", 0x1D173, 0x1D17A, 1},  {"Cf", 0xE0001, 0xE0020, 31},
    {"Cf", 0xE0021, 0xE007F, 1},
}};

constexpr bool tableIsSound() {
  for (size_t i = 0; i < unsafeScalarRanges.size(); ++i) {
    const scalarRange& r = unsafeScalarRanges[i];
    if (r.step < 1 || r.start > r.end) return false;
    if (i > 0 && unsafeScalarRanges[i - 1].end >= r.start) return false;
  }
  return true;
}
static_assert(tableIsSound(), "unsafe scalar table must be sorted, disjoint and have positive steps");

// Decodes one well-formed sequence at `pos`; returns its size, or 0 when the bytes
// there do not begin a well-formed sequence (RFC 3629 table of valid byte ranges).
size_t decodeAt(std::string_view s, size_t pos, int32_t& value) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const size_t n = s.size() - pos;
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    value = b0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0)
      lo = 0xA0;  // no overlong forms
    else if (b0 == 0xED)
      hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0)
      lo = 0x90;  // no overlong forms
    else if (b0 == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < len) return 0;
  const unsigned char b1 = byte(pos + 1);
  if (b1 < lo || b1 > hi) return 0;
  int32_t v = b0 & (0xFF >> (len + 1));
  v = (v << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if (b < 0x80 || b > 0xBF) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  value = v;
  return len;
}

}  // namespace

errors::Error InvalidUTF8Error() { return errors::Error(std::string(kInvalidUTF8Message), &ErrInvalidUTF8); }

bool IsUnsafeScalar(int32_t value) {
  // ASCII, by far the most common case: only the C0 controls and DEL.
  if (value >= 0 && value < 0x80) return value < 0x20 || value == 0x7F;
  const auto* it = std::lower_bound(unsafeScalarRanges.begin(), unsafeScalarRanges.end(), value,
                                    [](const scalarRange& r, int32_t v) { return r.end < v; });
  if (it == unsafeScalarRanges.end() || value < it->start) return false;
  return (value - it->start) % it->step == 0;
}

bool ValidScalarString(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time where possible.
    while (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, text.data() + i, sizeof chunk);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    int32_t v;
    const size_t len = decodeAt(text, i, v);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool ContainsUnsafeScalar(std::string_view text) {
  if (!ValidScalarString(text)) return true;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return true;
      ++i;
      continue;
    }
    int32_t v;
    const size_t len = decodeAt(text, i, v);
    if (IsUnsafeScalar(v)) return true;
    i += len;
  }
  return false;
}

bool IsDefaultIgnorable(int32_t value) {
  return value > 0x7F && u_hasBinaryProperty(value, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool ContainsDefaultIgnorable(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Skip ASCII, eight bytes at a time where possible: no default-ignorable code point is ASCII.
    while (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, text.data() + i, sizeof chunk);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    int32_t v;
    const size_t len = decodeAt(text, i, v);
    if (len == 0) {
      ++i;
      continue;
    }
    if (IsDefaultIgnorable(v)) return true;
    i += len;
  }
  return false;
}

std::string DecodeUTF8(std::string bytes) {
  if (!ValidScalarString(bytes)) throw InvalidUTF8Error();
  return bytes;
}

Scalar NextScalar(std::string_view text, size_t pos) {
  int32_t v = 0;
  const size_t len = decodeAt(text, pos, v);
  if (len == 0) return Scalar{0xFFFD, 1, false};
  return Scalar{v, len, true};
}

void AppendUTF8(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string ReplaceInvalidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Scalar sc = NextScalar(text, i);
    if (sc.valid) {
      out.append(text.substr(i, sc.size));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += sc.size;
  }
  return out;
}

std::string FullLowerCase(std::string_view text) {
  icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  std::string out;
  lower.toUTF8String(out);
  return out;
}

std::string SimpleLowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++i;
      continue;
    }
    const Scalar sc = NextScalar(text, i);
    if (sc.valid) {
      AppendUTF8(out, u_tolower(sc.value));
    } else {
      out.append(text.substr(i, sc.size));
    }
    i += sc.size;
  }
  return out;
}

}  // namespace corvane::unicodepolicy
