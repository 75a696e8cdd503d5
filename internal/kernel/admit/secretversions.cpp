// The versions of a text the secret detector reads: the text as written,
// without its hidden scalars, and after each round of backslash-escape
// decoding, each made with the map of what it copied from the one before, so
// that a version is read again only where it changed. Text whose escapes are
// still unfolding after the last round counts as secret-like.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretdetect.h"
#include "internal/kernel/admit/secretforms.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit::secretdetect {
// A scalar that shows as nothing or is unsafe to show: the secret test looks through it.
bool isHiddenScalar(int32_t value) {
  return unicodepolicy::IsUnsafeScalar(value) || unicodepolicy::IsDefaultIgnorable(value);
}

// Adds to `copied` (when there is one) that the bytes of `out` from its end on
// are copied from `from` in the old version, `size` of them, joined to the
// stretch before when they continue it.
void noteCopied(std::vector<stretch>* copied, const std::string& out, size_t from, size_t size) {
  if (copied == nullptr || size == 0) return;
  if (!copied->empty()) {
    stretch& last = copied->back();
    if (last.to + last.size == out.size() && last.from + last.size == from) {
      last.size += static_cast<uint32_t>(size);
      return;
    }
  }
  copied->push_back({static_cast<uint32_t>(out.size()), static_cast<uint32_t>(from), static_cast<uint32_t>(size)});
}

// Whether the text is printable ASCII: no hidden scalar to remove.
bool isPrintableASCII(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    // A set high bit, a byte below 0x20 (with no high bit set, subtracting 0x20
    // from every byte sets a high bit only when some byte was below 0x20), or DEL.
    const bool high = (x & 0x8080808080808080ULL) != 0;
    const bool control = ((x - 0x2020202020202020ULL) & ~x & 0x8080808080808080ULL) != 0;
    const uint64_t del = x ^ 0x7F7F7F7F7F7F7F7FULL;
    if (high || control || ((del - 0x0101010101010101ULL) & ~del & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

// Appends to `out` the bytes of `text` from `from` to `to` without their
// hidden scalars (an undecodable byte as U+FFFD), noting in `copied` what it
// copies unchanged.
void appendVisible(std::string_view text, size_t from, size_t to, std::string& out, std::vector<stretch>* copied) {
  for (size_t i = from; i < to;) {
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!isHiddenScalar(sc.value)) {
      if (sc.valid) {
        noteCopied(copied, out, i, sc.size);
        out.append(text.substr(i, sc.size));
      } else {
        unicodepolicy::AppendUTF8(out, 0xFFFD);
      }
    }
    i += sc.size;
  }
}

std::string withoutHiddenScalars(std::string_view text, std::vector<stretch>* copied = nullptr) {
  std::string out;
  out.reserve(text.size());
  appendVisible(text, 0, text.size(), out, copied);
  return out;
}

// Whether `text` holds a hidden scalar. Where `clean` is given, the stretches
// it names were copied from a version that held none, so only the bytes
// between them are read: a round of decoding costs what it decoded.
bool holdsHiddenScalars(std::string_view text, const std::vector<stretch>* clean) {
  auto holds = [&](size_t from, size_t to) {
    if (isPrintableASCII(text.substr(from, to - from))) return false;
    for (size_t i = from; i < to;) {
      const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
      if (isHiddenScalar(sc.value)) return true;
      i += sc.size;
    }
    return false;
  };
  if (clean == nullptr) return holds(0, text.size());
  size_t from = 0;
  for (const stretch& s : *clean) {
    if (s.to > from && holds(from, s.to)) return true;
    from = s.to + s.size;
  }
  return holds(from, text.size());
}

// `text` without its hidden scalars, as withoutHiddenScalars, reading scalar by
// scalar only outside the stretches of `clean` (which hold none) and copying
// those whole.
std::string withoutHiddenScalarsOutside(std::string_view text, const std::vector<stretch>* clean,
                                        std::vector<stretch>* copied) {
  if (clean == nullptr) return withoutHiddenScalars(text, copied);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (const stretch& s : *clean) {
    appendVisible(text, from, s.to, out, copied);
    noteCopied(copied, out, s.to, s.size);
    out.append(text.substr(s.to, s.size));
    from = s.to + s.size;
  }
  appendVisible(text, from, text.size(), out, copied);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when four hexadecimal digits follow position `pos` (exclusive).
bool hasSecretUnicodeUnit(std::string_view text, size_t pos) {
  if (text.size() < pos + 5) return false;
  for (size_t k = pos + 1; k <= pos + 4; ++k) {
    if (hexDigit(text[k]) < 0) return false;
  }
  return true;
}

// The 16-bit code unit of the four hexadecimal digits after `pos`.
uint32_t decodeSecretUnicodeUnit(std::string_view text, size_t pos) {
  uint32_t unit = 0;
  for (size_t k = pos + 1; k <= pos + 4; ++k) unit = unit * 16 + static_cast<uint32_t>(hexDigit(text[k]));
  return unit;
}

// Writes the scalar of a non-surrogate code unit, or a lone surrogate's escape
// as it was written (it has no UTF-8 form).
void decodeSecretUnicodeScalar(uint32_t unit, std::string_view written, std::string& out) {
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    out.append(written);
  } else {
    unicodepolicy::AppendUTF8(out, static_cast<int32_t>(unit));
  }
}

// One left-to-right round of backslash-escape decoding; `copied`, when given,
// receives the stretches copied as they stand (everything between backslashes).
std::string decodeEscapedSecretText(std::string_view text, std::vector<stretch>* copied = nullptr) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '\\') {
      // Everything up to the next backslash is copied as it stands: every round
      // of a text whose escapes unfold sixteen times copies most of it.
      const size_t next = std::min(text.find('\\', i), n);
      noteCopied(copied, out, i, next - i);
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    size_t j = i;
    while (j < n && text[j] == '\\') ++j;
    const size_t run = j - i;
    out.append(run / 2, '\\');
    i = j;
    if (run % 2 == 0) continue;
    // The last backslash of the run escapes the character at j.
    if (j == n) {
      out.push_back('\\');
      break;
    }
    const char c = text[j];
    if (c == 'u' && hasSecretUnicodeUnit(text, j)) {
      const uint32_t unit = decodeSecretUnicodeUnit(text, j);
      if (unit >= 0xD800 && unit <= 0xDBFF && j + 10 < n && text[j + 5] == '\\' && text[j + 6] == 'u' &&
          hasSecretUnicodeUnit(text, j + 6)) {
        const uint32_t low = decodeSecretUnicodeUnit(text, j + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unicodepolicy::AppendUTF8(out, static_cast<int32_t>(0x10000 + (((unit - 0xD800) << 10) | (low - 0xDC00))));
          i = j + 11;
          continue;
        }
      }
      decodeSecretUnicodeScalar(unit, text.substr(j - 1, 6), out);
      i = j + 5;
      continue;
    }
    switch (c) {
      case '"':
      case '/':
        out.push_back(c);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      default:
        // Not an escape: keep the backslash and read the character normally.
        out.push_back('\\');
        continue;
    }
    i = j + 1;
  }
  return out;
}

bool matches(std::string_view text, const RE2& matcher) { return RE2::PartialMatch(text, matcher); }

// The whole test with the whole pattern: the pattern on the text, on the text
// without its hidden scalars and on each round of escape decoding. The
// reference the detector below is tested against.
bool matchesUnfiltered(std::string_view value, const RE2& matcher) {
  // RE2 reads only well-formed UTF-8; an undecodable byte reads as U+FFFD.
  std::string current =
      unicodepolicy::ValidScalarString(value) ? std::string(value) : unicodepolicy::ReplaceInvalidUTF8(value);
  for (int pass = 0;; ++pass) {
    if (matches(current, matcher)) return true;
    std::string visible = withoutHiddenScalars(current);
    if (visible != current && matches(visible, matcher)) return true;
    std::string decoded = decodeEscapedSecretText(visible);
    if (decoded == visible) return false;
    if (pass == maxSecretDecodePasses) return true;  // still unfolding: fail closed
    current = std::move(decoded);
  }
}

// The whole test: the forms found by their anchors in the text, in the text
// without its hidden scalars and after each round of escape decoding.
// A version without hidden scalars is made only when the text holds a byte
// outside printable ASCII, and a round of decoding only when it holds a
// backslash; the rounds stop as soon as one changes nothing. Each version after
// the first tests again only the anchors near what changed.
bool matchesNormalizedSecret(std::string_view value, internal::SecretPattern pattern) {
  const detector d = detectorOf(pattern);
  // The version being read, once it is no longer the caller's text.
  std::string current;
  std::string_view text = value;
  if (!unicodepolicy::ValidScalarString(value)) {
    // An undecodable byte reads as U+FFFD.
    current = unicodepolicy::ReplaceInvalidUTF8(value);
    text = current;
  }
  // The records of the version last read and of the one being read.
  std::vector<recordBlock> before;
  std::vector<recordBlock> records;
  // What the last decoding round copied from the version it decoded, and what
  // the last removal of hidden scalars copied.
  std::vector<stretch> decodedCopy;
  std::vector<stretch> visibleCopy;
  // The text of the version last read, and what holds it once the caller's
  // text and `current` have moved on.
  std::string_view last;
  std::string lastHeld;
  bool first = true;
  // Reads a version made from the last one read as `copied` says; `follows`
  // whether a version may follow it (it holds a backslash or a hidden scalar),
  // for which it keeps its anchors' records.
  auto read = [&](std::string_view version, const std::vector<stretch>& copied, bool follows) {
    versionLinks links;
    if (!first) {
      links.copied = &copied;
      links.before = &before;
      links.beforeText = last;
    }
    records.clear();
    if (follows) links.records = &records;
    const bool found = readVersion(version, d, links);
    std::swap(before, records);
    first = false;
    return found;
  };
  auto holdsBackslash = [](std::string_view t) { return t.find('\\') != std::string_view::npos; };
  for (int pass = 0;; ++pass) {
    // A decoded version copies the version it decoded, which held no hidden
    // scalar, between what it decoded: only what it decoded can hold one.
    const std::vector<stretch>* clean = pass == 0 ? nullptr : &decodedCopy;
    const bool hidden = holdsHiddenScalars(text, clean);
    if (read(text, decodedCopy, hidden || holdsBackslash(text))) return true;
    // A version is read beside the one it was made from, and no other: the
    // detector holds at most two versions at once.
    std::string().swap(lastHeld);
    last = text;
    std::string visible;
    std::string_view shown = text;
    if (hidden) {
      visibleCopy.clear();
      visible = withoutHiddenScalarsOutside(text, clean, &visibleCopy);
      shown = visible;
      if (read(shown, visibleCopy, holdsBackslash(shown))) return true;
      last = shown;
    }
    if (!holdsBackslash(shown)) return false;
    // Only the visible version is decoded and read next.
    if (hidden && text.data() == current.data()) std::string().swap(current);
    decodedCopy.clear();
    std::string decoded = decodeEscapedSecretText(shown, &decodedCopy);
    if (decoded == shown) return false;
    if (pass == maxSecretDecodePasses) return true;  // still unfolding: fail closed
    // Keep the version just read while the next one is read beside it.
    if (shown.data() == value.data()) {
      last = value;
    } else {
      lastHeld = shown.data() == visible.data() ? std::move(visible) : std::move(current);
      last = lastHeld;
    }
    current = std::move(decoded);
    text = current;
  }
}

}  // namespace corvane::admit::secretdetect
