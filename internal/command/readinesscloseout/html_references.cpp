// One pass of HTML5 character reference decoding over text.
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/command/readinesscloseout/readinesscloseout.h"

namespace corvane::readinesscloseout {
namespace {

struct namedReference {
  std::string_view name;
  std::string_view text;
};

// decodeReference finds names by binary search, so the included entries must stand in ascending
// bytewise order of name; one out of order could be passed over. Names carry neither "&" nor ";".
constexpr namedReference kNamedReferences[] = {
#include "internal/command/readinesscloseout/html_entities.inc"
};

// The replacements HTML5 makes for numeric references to 0x80..0x9F (the
// Windows-1252 meanings); 0 keeps the code point.
constexpr uint32_t kC1Replacements[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Compiled on the first call and kept, since the decoding loop asks for it once per match. A name
// needs at least two characters and the closing ";", so "&a;" and "&amp" never reach
// decodeReference.
const RE2& strictCharacterReferencePattern() {
  static const RE2 pattern("&(?:#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z][A-Za-z0-9]+);", RE2::Quiet);
  return pattern;
}

// Expects a code point already checked by the caller. 0x20AC takes the three-byte branch: 0xE0|2,
// 0x80|2, 0x80|0x2C give E2 82 AC.
void appendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one matched reference ("&...;"); false when a name is unknown.
bool decodeReference(std::string_view reference, std::string& out) {
  // Drops "&" and ";"; the pattern leaves at least two characters, so body[0] exists.
  std::string_view body = reference.substr(1, reference.size() - 2);
  if (body[0] != '#') {
    auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), body,
                               [](const namedReference& r, std::string_view name) { return r.name < name; });
    if (it == std::end(kNamedReferences) || it->name != body) return false;
    out.append(it->text);
    return true;
  }
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  uint64_t value = 0;
  for (char c : body.substr(hex ? 2 : 1)) {
    // Setting bit 0x20 folds A-F onto a-f: 'F' becomes 'f', digit 15.
    const uint64_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never overflows
  }
  uint32_t c = static_cast<uint32_t>(value);
  // Zero, surrogates and values past the last code point have no valid UTF-8 form and become
  // U+FFFD.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = 0xFFFD;
  } else if (c >= 0x80 && c <= 0x9F && kC1Replacements[c - 0x80] != 0) {
    c = kC1Replacements[c - 0x80];
  }
  appendUTF8(out, c);
  return true;
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t done = 0;
  // The search resumes behind each match in the input, never in the output, so "&amp;lt;" ends as
  // "&lt;".
  while (strictCharacterReferencePattern().Match(input, done, input.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = match.data() - input.data();
    out.append(text.substr(done, start - done));
    std::string_view reference(match.data(), match.size());
    // A failed lookup has appended nothing, so the reference is copied unchanged.
    if (!decodeReference(reference, out)) out.append(reference);
    done = start + match.size();
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace corvane::readinesscloseout
