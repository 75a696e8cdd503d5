#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal/kernel/browserdoc/text.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::browserdoc {
namespace internal {

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // ASCII text, by far the most common, maps byte by byte.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (sc.value < 0x80) {
      char c = text[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      unicodepolicy::AppendUTF8(out, sc.valid ? u_tolower(sc.value) : 0xFFFD);
    }
    i += sc.size;
  }
  return out;
}

std::string stableSuffix(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", hash);
  return buf;
}

// Whether `key` is one or more runs of [a-z0-9] joined by single hyphens.
bool isFilterKey(std::string_view key) {
  if (key.empty() || key.front() == '-' || key.back() == '-') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c == '-') {
      if (key[i - 1] == '-') return false;
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::string safeFilterKey(std::string_view key) {
  if (isFilterKey(key)) return std::string(key);
  return "invalid-filter-key-" + stableSuffix(key);
}

std::string safeHref(std::string_view href) {
  if (!href.starts_with("#tessal-")) return "";
  if (href.find_first_of("\"'<> \t\r\n") != std::string_view::npos) return "";
  return std::string(href);
}

void appendBase64(std::string& out, std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t at = out.size();
  out.resize(at + 4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(at + static_cast<size_t>(n));
}

namespace {

// What Escape writes for each byte it replaces; empty for every byte it keeps.
// A C0 control character other than tab, line feed and carriage return is an
// HTML parse error (a browser drops a NUL in text), so it is written as U+FFFD.
struct escapeTable {
  std::string_view ref[256];
  constexpr escapeTable() {
    for (unsigned char c = 0; c < 0x20; ++c) {
      if (c != '\t' && c != '\n' && c != '\r') ref[c] = "\xEF\xBF\xBD";
    }
    ref[static_cast<unsigned char>('&')] = "&amp;";
    ref[static_cast<unsigned char>('\'')] = "&#39;";
    ref[static_cast<unsigned char>('<')] = "&lt;";
    ref[static_cast<unsigned char>('>')] = "&gt;";
    ref[static_cast<unsigned char>('"')] = "&#34;";
  }
};
constexpr escapeTable kEscapes;

// Eight bytes are scanned at a time: most caller text holds none of the
// replaced bytes, and a word without one is copied whole.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

uint64_t loadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether some byte of `w` equals `c`.
[[gnu::always_inline]] inline bool holdsByte(uint64_t w, char c) {
  const uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// Whether some byte of `w` is below 0x20 (tab, line feed and carriage return
// included; the bytewise pass keeps those).
[[gnu::always_inline]] inline bool holdsControl(uint64_t w) { return ((w - kOnes * 0x20) & ~w & kHighs) != 0; }

[[gnu::always_inline]] inline bool holdsEscaped(uint64_t w) {
  return holdsControl(w) || holdsByte(w, '&') || holdsByte(w, '\'') || holdsByte(w, '<') || holdsByte(w, '>') ||
         holdsByte(w, '"');
}

// Returns an ASCII word with A-Z lowered.
uint64_t lowerASCIIWord(uint64_t w) {
  const uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const uint64_t aboveZ = w + kOnes * (0x80 - 'Z' - 1);
  return w | (((atLeastA ^ aboveZ) & kHighs) >> 2);
}

void appendEscapedByte(std::string& out, char c) {
  std::string_view ref = kEscapes.ref[static_cast<unsigned char>(c)];
  if (ref.empty()) {
    out.push_back(c);
  } else {
    out.append(ref);
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  // Copies the runs between the characters that need a reference whole.
  const char* p = text.data();
  const size_t n = text.size();
  size_t start = 0, i = 0;
  while (i < n) {
    if (i + 8 <= n && !holdsEscaped(loadWord(p + i))) {
      i += 8;
      continue;
    }
    const size_t stop = std::min(n, i + 8);
    for (; i < stop; ++i) {
      std::string_view ref = kEscapes.ref[static_cast<unsigned char>(p[i])];
      if (ref.empty()) continue;
      out.append(p + start, i - start);
      out.append(ref);
      start = i + 1;
    }
  }
  out.append(p + start, n - start);
}

void appendLowerEscaped(std::string& out, std::string_view text) {
  // ASCII lowers byte by byte and no replaced byte is a letter, so both happen
  // in one pass; from the first word that holds a non-ASCII byte on, the rest
  // is lowered scalar by scalar.
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = loadWord(p + i);
    if ((w & kHighs) != 0) break;
    if (holdsEscaped(w)) {
      for (size_t k = i; k < i + 8; ++k) {
        const char c = p[k];
        appendEscapedByte(out, (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
      }
      continue;
    }
    w = lowerASCIIWord(w);
    char bytes[8];
    std::memcpy(bytes, &w, sizeof w);
    out.append(bytes, sizeof bytes);
  }
  std::string_view rest = text.substr(i);
  if (std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : rest) appendEscapedByte(out, (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    return;
  }
  appendEscaped(out, lower(rest));
}

}  // namespace internal

namespace {

// Writes the characters of `text` that `keep` accepts and one "-" for every run
// of other characters, never at the start.
template <typename Keep>
std::string slug(std::string_view text, Keep keep) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (sc.value < 0x80 && keep(text[i])) {
      out += text[i];
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    i += sc.size;
  }
  return out;
}

std::string_view trimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::string_view trimWhiteSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, b);
    if (!sc.valid || !u_isUWhiteSpace(sc.value)) break;
    b += sc.size;
  }
  // Walk forward and remember where the last non-space character ends, so that
  // multi-byte spaces at the end are recognised without decoding backwards.
  size_t end = b;
  for (size_t i = b; i < s.size();) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
    i += sc.size;
    if (!sc.valid || !u_isUWhiteSpace(sc.value)) end = i;
  }
  return s.substr(b, end - b);
}

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  internal::appendEscaped(out, text);
  return out;
}

std::string FragmentID(std::string_view value) {
  std::string lowered = internal::lower(value);
  std::string middle(trimChars(slug(lowered, isLowerAlnum), "-"));
  if (middle.empty()) middle = "section";
  if (middle.size() > 64) middle = std::string(trimChars(std::string_view(middle).substr(0, 64), "-"));
  return "tessal-" + middle + "-" + internal::stableSuffix(value);
}

std::string SafeFileName(std::string_view name) {
  std::string replaced(name);
  for (char& c : replaced) {
    if (c == '\\' || c == '/') c = '-';
  }
  std::string lowered = internal::lower(trimWhiteSpace(replaced));
  std::string walked = slug(lowered, [](char c) { return isLowerAlnum(c) || c == '.' || c == '_'; });
  std::string out(trimChars(walked, "-."));
  if (out.size() > 120) out = std::string(trimChars(std::string_view(out).substr(0, 120), "-."));
  if (out.empty()) return "tessal-rendered-view";
  return out;
}

namespace {

template <typename Texts>
std::string searchText(const Texts& texts) {
  size_t size = 0;
  for (const auto& t : texts) size += std::string_view(t).size() + 1;
  std::string joined;
  joined.reserve(size);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += std::string_view(texts[i]);
  }
  // ASCII text, by far the most common, lowers in place.
  if (std::all_of(joined.begin(), joined.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : joined) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return joined;
  }
  return internal::lower(joined);
}

}  // namespace

std::string SearchText(const std::vector<std::string>& texts) { return searchText(texts); }

std::string SearchTextOf(const std::vector<std::string_view>& texts) { return searchText(texts); }

std::string SearchTextOfJoined(std::string joined) {
  if (std::all_of(joined.begin(), joined.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : joined) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return joined;
  }
  return internal::lower(joined);
}

}  // namespace corvane::browserdoc
