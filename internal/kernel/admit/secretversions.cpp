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

// Where a version is written: into a buffer as large as the version it is made
// from, or over that version itself (each step writes no more bytes than it
// has read, so it never overwrites a byte it has yet to read). It notes what
// it copies unchanged in `copied` and keeps the bytes it does not in `dropped`, by
// ascending position: with the copied stretches, which the new version holds,
// they are the whole of the version before.
struct versionWriter {
  char* out;
  std::vector<stretch>* copied;
  std::string* dropped;
  size_t size = 0;

  // Copies `n` bytes from `from` of the version before, starting at `src`.
  void copy(const char* src, size_t from, size_t n) {
    if (n == 0) return;
    if (copied != nullptr) {
      if (!copied->empty()) {
        stretch& last = copied->back();
        if (last.to + last.size == size && last.from + last.size == from) {
          last.size += static_cast<uint32_t>(n);
          std::memmove(out + size, src, n);
          size += n;
          return;
        }
      }
      copied->push_back({static_cast<uint32_t>(size), static_cast<uint32_t>(from), static_cast<uint32_t>(n)});
    }
    std::memmove(out + size, src, n);
    size += n;
  }
  // Keeps the bytes the version before held where nothing was copied; called
  // before what they are rewritten as is written.
  void drop(const char* src, size_t n) {
    if (dropped != nullptr) dropped->append(src, n);
  }
  void put(char c) { out[size++] = c; }
  // Writes `n` bytes that are not copied from where they stand in the version before.
  void copyWritten(const char* src, size_t n) {
    std::memmove(out + size, src, n);
    size += n;
  }
  void putUTF8(int32_t value) {
    std::string bytes;  // at most four: held in the string itself
    unicodepolicy::AppendUTF8(bytes, value);
    copyWritten(bytes.data(), bytes.size());
  }
};

// The first position from `from` on, before `to`, that does not hold
// printable ASCII (`to` when none does), read eight bytes at a time.
size_t printableASCIIEnd(std::string_view text, size_t from, size_t to) {
  const char* p = text.data();
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    // A set high bit, a byte below 0x20 (with no high bit set, subtracting 0x20
    // from every byte sets a high bit only when some byte was below 0x20), or DEL.
    const bool high = (x & 0x8080808080808080ULL) != 0;
    const bool control = ((x - 0x2020202020202020ULL) & ~x & 0x8080808080808080ULL) != 0;
    const uint64_t del = x ^ 0x7F7F7F7F7F7F7F7FULL;
    if (high || control || ((del - 0x0101010101010101ULL) & ~del & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < to; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b >= 0x7F) break;
  }
  return i;
}

// Whether the text is printable ASCII: no hidden scalar to remove.
bool isPrintableASCII(std::string_view text) { return printableASCIIEnd(text, 0, text.size()) == text.size(); }

// Writes the bytes of `text` from `from` to `to` without their hidden
// scalars. Every version the detector makes from is well-formed UTF-8 (the
// first is made so, and neither removal nor decoding splits a sequence), so
// each scalar is written as it stands or dropped: never more bytes than read.
void writeVisible(std::string_view text, size_t from, size_t to, versionWriter& out) {
  for (size_t i = from; i < to;) {
    // A run of printable ASCII holds no hidden scalar: it is copied whole.
    const size_t ascii = printableASCIIEnd(text, i, to);
    out.copy(text.data() + i, i, ascii - i);
    i = ascii;
    if (i == to) break;
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!sc.valid) std::abort();
    if (isHiddenScalar(sc.value)) {
      out.drop(text.data() + i, sc.size);
    } else {
      out.copy(text.data() + i, i, sc.size);
    }
    i += sc.size;
  }
}

// Appends to `out` the bytes of `text` from `from` to `to` without their
// hidden scalars, an undecodable byte as U+FFFD: the reference's removal.
void appendVisible(std::string_view text, size_t from, size_t to, std::string& out) {
  for (size_t i = from; i < to;) {
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!isHiddenScalar(sc.value)) {
      if (sc.valid) {
        out.append(text.substr(i, sc.size));
      } else {
        unicodepolicy::AppendUTF8(out, 0xFFFD);
      }
    }
    i += sc.size;
  }
}

std::string withoutHiddenScalars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendVisible(text, 0, text.size(), out);
  return out;
}

// Whether `text` holds a hidden scalar. Where `clean` is given, the stretches
// it names were copied from a version that held none, so only the bytes
// between them are read: a round of decoding costs what it decoded.
bool holdsHiddenScalars(std::string_view text, const std::vector<stretch>* clean) {
  auto holds = [&](size_t from, size_t to) {
    for (size_t i = from; i < to;) {
      i = printableASCIIEnd(text, i, to);
      if (i == to) break;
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

// Writes `text` without its hidden scalars, reading only outside the
// stretches of `clean` (which hold none). Bound: a stretch of `clean` holds no
// hidden scalar, and neither does a run of printable ASCII; so everything from
// the end of what was last written to the first byte outside printable ASCII
// between the stretches holds none, and is copied in one piece. A round of
// decoding leaves a gap between stretches at every escape it decoded, nearly
// all of them printable ASCII: the removal after it costs one copy for each
// gap that holds something else, not one for each gap.
void writeWithoutHiddenScalars(std::string_view text, const std::vector<stretch>* clean, versionWriter& out) {
  size_t pending = 0;  // the bytes from here to the gap in hand hold no hidden scalar, not yet written
  auto gap = [&](size_t from, size_t to) {
    const size_t ascii = printableASCIIEnd(text, from, to);
    if (ascii == to) return;
    out.copy(text.data() + pending, pending, ascii - pending);
    writeVisible(text, ascii, to, out);
    pending = to;
  };
  size_t from = 0;
  if (clean != nullptr) {
    for (const stretch& s : *clean) {
      gap(from, s.to);
      from = s.to + s.size;
    }
  }
  gap(from, text.size());
  out.copy(text.data() + pending, pending, text.size() - pending);
}

// The value of each byte as a hexadecimal digit, -1 for a byte that is none:
// read once for each of an escape's four digits, in every round.
constexpr std::array<int8_t, 256> hexDigits = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1);
  }
  return t;
}();

int hexDigit(char c) { return hexDigits[static_cast<unsigned char>(c)]; }

// Whether four hexadecimal digits follow position `pos` (exclusive); if so,
// sets `unit` to the 16-bit code unit they write.
bool readSecretUnicodeUnit(std::string_view text, size_t pos, uint32_t& unit) {
  if (text.size() < pos + 5) return false;
  const int d0 = hexDigit(text[pos + 1]), d1 = hexDigit(text[pos + 2]);
  const int d2 = hexDigit(text[pos + 3]), d3 = hexDigit(text[pos + 4]);
  if ((d0 | d1 | d2 | d3) < 0) return false;  // a byte that is no digit reads as -1
  unit = static_cast<uint32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
  return true;
}

// Writes the scalar of a non-surrogate code unit, or a lone surrogate's escape
// as it was written from `written` (it has no UTF-8 form).
void decodeSecretUnicodeScalar(uint32_t unit, const char* written, versionWriter& out) {
  if (unit < 0x80) {
    out.put(static_cast<char>(unit));  // its UTF-8 is its one byte
  } else if (unit >= 0xD800 && unit <= 0xDFFF) {
    out.copyWritten(written, 6);
  } else {
    out.putUTF8(static_cast<int32_t>(unit));
  }
}

// One left-to-right round of backslash-escape decoding of `text`, written to
// `out`: everything between backslashes is copied as it stands, each escape
// is read whole before what it decodes to is written. Every escape that
// decodes writes fewer bytes than it reads, and every one that does not
// writes the bytes it read, so a round changed the text exactly when it wrote
// fewer bytes than it read.
void writeDecoded(std::string_view text, versionWriter& out) {
  const size_t n = text.size();
  const char* p = text.data();
  size_t i = 0;
  while (i < n) {
    if (p[i] != '\\') {
      // Everything up to the next backslash is copied as it stands: every round
      // of a text whose escapes unfold sixteen times copies most of it.
      const size_t next = std::min(text.find('\\', i), n);
      out.copy(p + i, i, next - i);
      i = next;
      continue;
    }
    size_t j = i;
    while (j < n && p[j] == '\\') ++j;
    const size_t run = j - i;
    // What the run and the character it escapes are read as: `consumed` bytes
    // from i, written as half the run's backslashes and then what follows.
    size_t consumed = run;
    char escaped = 0;     // the character an escape writes, if it writes one
    uint32_t unit = 0;    // the code unit of a backslash-u escape
    int32_t scalar = -1;  // the code point of an escaped surrogate pair
    if (run % 2 == 1) {
      if (j == n) {
        escaped = '\\';
      } else if (p[j] == 'u' && readSecretUnicodeUnit(text, j, unit)) {
        consumed = run + 5;
        uint32_t low = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && j + 10 < n && p[j + 5] == '\\' && p[j + 6] == 'u' &&
            readSecretUnicodeUnit(text, j + 6, low)) {
          if (low >= 0xDC00 && low <= 0xDFFF) {
            scalar = static_cast<int32_t>(0x10000 + (((unit - 0xD800) << 10) | (low - 0xDC00)));
            consumed = run + 11;
          }
        }
      } else {
        consumed = run + 1;
        switch (p[j]) {
          case '"':
          case '/':
            escaped = p[j];
            break;
          case 'b':
            escaped = '\b';
            break;
          case 'f':
            escaped = '\f';
            break;
          case 'n':
            escaped = '\n';
            break;
          case 'r':
            escaped = '\r';
            break;
          case 't':
            escaped = '\t';
            break;
          case 'v':
            escaped = '\v';
            break;
          default:
            // Not an escape: keep the backslash and read the character normally.
            escaped = '\\';
            consumed = run;
        }
      }
    }
    out.drop(p + i, consumed);
    // Half the run's backslashes, over the run's first half.
    if (run > 1) {
      std::memset(out.out + out.size, '\\', run / 2);
      out.size += run / 2;
    }
    if (scalar >= 0) {
      out.putUTF8(scalar);
    } else if (consumed == run + 5) {
      // Its escape as written lies at or after where it is written.
      decodeSecretUnicodeScalar(unit, p + j - 1, out);
    } else if (escaped != 0) {
      out.put(escaped);
    }
    i += consumed;
  }
}

// One round of decoding, as a new text: the reference's.
std::string decodeEscapedSecretText(std::string_view text) {
  std::string out(text.size(), '\0');
  versionWriter w{out.data(), nullptr, nullptr};
  writeDecoded(text, w);
  out.resize(w.size);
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
//
// The versions after the caller's text are made in one buffer, each over the
// one before: what a version did not copy from the one before is kept beside
// it, so that it is read beside the one it was made from while the detector
// holds one text and what the last step changed.
bool matchesNormalizedSecret(std::string_view value, internal::SecretPattern pattern) {
  const detector d = detectorOf(pattern);
  // The versions once they are no longer the caller's text.
  std::string held;
  std::string_view text = value;
  if (!unicodepolicy::ValidScalarString(value)) {
    // An undecodable byte reads as U+FFFD.
    held = unicodepolicy::ReplaceInvalidUTF8(value);
    text = held;
  }
  // The records of the version last read and of the one being read.
  std::vector<recordBlock> before;
  std::vector<recordBlock> records;
  // What the last decoding round copied from the version it decoded, and what
  // the last removal of hidden scalars copied; the bytes of the version before
  // the one in hand that it did not copy, and that version's length.
  std::vector<stretch> decodedCopy;
  std::vector<stretch> visibleCopy;
  std::string dropped;
  size_t beforeSize = 0;
  bool first = true;
  // The rounds of decoding whose versions may be read after the one in hand:
  // those of this pass and the passes after it up to the last one read.
  size_t roundsLeft = maxSecretDecodePasses + 1;
  // Reads the version in hand, made from the last one read as `copied` says;
  // `follows` whether a version may follow it (it holds a backslash or a
  // hidden scalar), for which it keeps its anchors' records.
  auto read = [&](const std::vector<stretch>& copied, bool follows) {
    versionLinks links;
    if (!first) {
      links.copied = &copied;
      links.before = &before;
      links.beforeDropped = dropped;
      links.beforeSize = beforeSize;
    }
    records.clear();
    if (follows) links.records = &records;
    links.roundsLeft = roundsLeft;
    const bool found = readVersion(text, d, links);
    std::swap(before, records);
    first = false;
    return found;
  };
  // Makes the next version from the one in hand by `step`, over it once it is
  // held here.
  auto make = [&](std::vector<stretch>& copied, auto step) {
    copied.clear();
    dropped.clear();
    beforeSize = text.size();
    if (text.data() != held.data()) held.resize(text.size());
    versionWriter out{held.data(), &copied, &dropped};
    step(text, out);
    held.resize(out.size);
    text = held;
  };
  auto holdsBackslash = [](std::string_view t) { return t.find('\\') != std::string_view::npos; };
  for (int pass = 0;; ++pass) {
    roundsLeft = static_cast<size_t>(maxSecretDecodePasses - pass + 1);
    // A decoded version copies the version it decoded, which held no hidden
    // scalar, between what it decoded: only what it decoded can hold one.
    const bool hidden = holdsHiddenScalars(text, pass == 0 ? nullptr : &decodedCopy);
    if (read(decodedCopy, hidden || holdsBackslash(text))) return true;
    if (hidden) {
      make(visibleCopy, [&](std::string_view from, versionWriter& out) {
        writeWithoutHiddenScalars(from, pass == 0 ? nullptr : &decodedCopy, out);
      });
      if (read(visibleCopy, holdsBackslash(text))) return true;
    }
    if (!holdsBackslash(text)) return false;
    // Only the visible version is decoded and read next.
    make(decodedCopy, [](std::string_view from, versionWriter& out) { writeDecoded(from, out); });
    // Bound: a round that writes as many bytes as it reads changed nothing.
    if (text.size() == beforeSize) return false;
    if (pass == maxSecretDecodePasses) return true;  // still unfolding: fail closed
  }
}

}  // namespace corvane::admit::secretdetect
