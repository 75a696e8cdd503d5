// The literal keys a pattern set files a glob under: one analysis of a glob
// into the keys a matching path must hold, and the kinds of key in one table.
// Private to pathpattern (keys.cpp, keychooser.h, setfiling.cpp, setindex.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"

namespace corvane::pathpattern::internal {

// The kinds of key, in the order the set prefers them when two keys are
// offered by equally many texts (the earlier the kind, the fewer paths hold a
// key of it in practice). A path that a glob matches holds every key of the
// glob; the last column says how the set finds the keys a path holds.
//
//   kind            the path holds it when                      found by
//   prefix          it begins with the key and "/", or is it     the tree of directory components
//   name            its last component is the key                one lookup
//   extension       its last component ends with the key         one lookup (from the last dot)
//                   (a dot, then no dot)
//   suffix          it ends with the key (the glob's last token    a walk of one trie of the reversed
//                   is this literal)                               keys from the path's end
//   nameRun         its last component holds the key as one run   one substring automaton pass over
//                   of bytes (a literal of the glob's last          the last component
//                   component: nothing after it can match "/")
//   component       some component is the key                    a lookup per component
//   componentStart  some component begins with the key           a walk of one trie per component
//   substring       it holds the key as one run of bytes         one substring automaton pass
//   slashCount      it has exactly that many slashes             one lookup
//
// A glob of only "*" and "/" has no key: it is answered from the path's slash
// count alone (SlashCount below).
enum class KeyKind : uint8_t {
  prefix,
  name,
  extension,
  suffix,
  nameRun,
  component,
  componentStart,
  substring,
  slashCount,
};
inline constexpr size_t keyKindCount = static_cast<size_t>(KeyKind::slashCount) + 1;

// A key: its text is a view of the glob it came from; a slash-count key holds
// its count instead. Keys order by kind, then text, then count.
struct SetKey {
  KeyKind kind;
  std::string_view text;
  size_t slashes = 0;

  bool operator==(const SetKey& o) const { return kind == o.kind && text == o.text && slashes == o.slashes; }
  bool operator<(const SetKey& o) const {
    if (kind != o.kind) return kind < o.kind;
    if (text != o.text) return text < o.text;
    return slashes < o.slashes;
  }
};

// Sorts records by a 64-bit key (keyOf), keeping records of equal keys in
// the order given: a pass of 8 bits at a time from the lowest, skipping the
// passes whose byte every key shares. Keyed hashes are spread evenly, so a
// million of them sort in a few linear passes, where a comparison sort took
// several times as long in a set of a million small globs.
// The scratch it passes the records through is taken only where a pass is
// needed: records of one key cost none.
template <class Record, class KeyOf>
void RadixSortBy(std::span<Record> records, KeyOf keyOf) {
  constexpr size_t fewToCount = 256;
  if (records.size() < fewToCount) {
    std::stable_sort(records.begin(), records.end(),
                     [&](const Record& a, const Record& b) { return keyOf(a) < keyOf(b); });
    return;
  }
  std::array<std::array<size_t, 256>, 8> counts{};
  for (const Record& r : records) {
    const uint64_t key = keyOf(r);
    for (size_t pass = 0; pass < 8; ++pass) ++counts[pass][(key >> (8 * pass)) & 0xFF];
  }
  std::vector<Record> other;
  std::span<Record> from = records;
  for (size_t pass = 0; pass < 8; ++pass) {
    std::array<size_t, 256>& count = counts[pass];
    if (std::find(count.begin(), count.end(), records.size()) != count.end()) continue;
    if (other.empty()) other.resize(records.size());
    const std::span<Record> to = from.data() == records.data() ? std::span<Record>(other) : records;
    size_t at = 0;
    for (size_t& c : count) at += std::exchange(c, at);
    for (const Record& r : from) to[count[(keyOf(r) >> (8 * pass)) & 0xFF]++] = r;
    from = to;
  }
  if (from.data() != records.data()) std::copy(from.begin(), from.end(), records.begin());
}
template <class Record, class KeyOf>
void RadixSortBy(std::vector<Record>& records, KeyOf keyOf) {
  RadixSortBy(std::span<Record>(records), keyOf);
}

// Returns the keyed hash of a key whose text has keyed hash `textHash`: the
// keys of one text in different kinds differ in the top byte alone.
inline uint64_t HashOfKey(const SetKey& key, uint64_t textHash) {
  return (textHash ^ (static_cast<uint64_t>(key.kind) << 56)) + key.slashes * 0x9E3779B97F4A7C15ULL;
}

// Returns the keyed hash of a key (key texts come from outside text), equal
// for equal keys.
inline uint64_t HashOf(const SetKey& key) { return HashOfKey(key, keyedhash::Hash(key.text)); }

// The keyed hashes of the keys of the globs being read, each text hashed
// once however many kinds offer it in a row: "qq" of "**k1**qq" is its
// suffix, the run of its last component and a substring, ".ts" of
// "src/**/*.ts" its extension, suffix, run and substring. A text is known
// by its place in its glob, which stays put while the set is filed. The
// globs of a repository's rules offer some 7.2 keys beside their substrings,
// of some 5.9 texts.
class KeyHashes {
 public:
  uint64_t Of(const SetKey& key) { return HashOfKey(key, OfText(key.text)); }
  uint64_t OfText(std::string_view text) {
    for (const recent& r : recent_) {
      if (r.data == text.data() && r.size == text.size()) return r.hash;
    }
    const uint64_t hash = keyedhash::Hash(text);
    recent_[next_] = {text.data(), text.size(), hash};
    next_ = (next_ + 1) % recent_.size();
    return hash;
  }

 private:
  struct recent {
    const char* data = nullptr;
    size_t size = npos;  // matches no text until filled
    uint64_t hash = 0;
  };
  std::array<recent, 4> recent_{};
  size_t next_ = 0;
};

// The slashes of a literal and its last dot, found in one scan of its
// bytes: the set reads each glob's keys twice, and each literal was scanned
// five times (its first byte other than a slash, its last slash, its
// slashes counted, each component's end, its last dot).
class LiteralScan {
 public:
  size_t slashes = 0, lastSlash = npos, lastDot = npos;

  explicit LiteralScan(std::string_view literal) {
    for (size_t k = 0; k < literal.size(); ++k) {
      if (literal[k] == '/') {
        if (slashes < kept) slashAt_[slashes] = static_cast<uint32_t>(k);
        ++slashes;
        lastSlash = k;
      } else if (literal[k] == '.') {
        lastDot = k;
      }
    }
  }
  // Returns the place of the literal's first slash at or after `from`, or
  // its size: called for each slash in turn, from the start.
  size_t NextSlash(std::string_view literal, size_t from) {
    if (passed_ >= slashes) return literal.size();
    return passed_ < kept ? slashAt_[passed_++] : ByteAfter(literal, from, '/');
  }

 private:
  static constexpr size_t kept = 32;  // the places of the first slashes; the rest are searched again
  std::array<uint32_t, kept> slashAt_;
  size_t passed_ = 0;
};

// Calls visit (a callable taking const SetKey&) with every key of a glob, of
// every kind, a key perhaps more than once: all of them, however many
// components the glob has, in one pass over its tokens that keeps none of
// them. Returns the number of tokens read. A template, so that the set's
// passes over a million small globs call no function per key.
//
// One pass over the simplified tokens, holding the two before the current one
// and the one after it: a glob of a million components costs no more than its
// text here, and every key it has is offered (the set keeps only the one it
// files the glob under).
//
// Each literal of the glob is matched by one run of the path whatever its
// wildcards take, so every literal is a substring key; two literals joined by
// a wildcard are not ("a**/b" also matches "ab", "a*b" matches "axb"). A run
// of slashes alone is held by nearly every path and is left out.
template <class Visit>
inline size_t ForEachKey(std::string_view glob, Visit&& visit) {
  TokenStream stream(glob, true);
  Token token, next, before1{}, before2{};
  if (!stream.Next(token)) return 0;
  bool more = stream.Next(next);
  bool crossesSlashes = false;
  size_t slashes = 0;
  size_t lastComponent = 0;  // where the glob's last component starts: no "/" can match after it
  size_t i = 0;              // the token's index
  for (;; ++i) {
    const bool isLast = !more;
    // A "**/" at the start or after a slash leaves the token at a component start.
    const bool atComponentStart =
        i == 0 || (before1.kind == TokenKind::anyDir && (i == 1 || endsWithSlash(glob, before2)));
    if (token.kind != TokenKind::literal) {
      crossesSlashes = crossesSlashes || token.kind != TokenKind::star;
      if (token.kind != TokenKind::star) lastComponent = token.begin + token.size;
    } else {
      const std::string_view literal = glob.substr(token.begin, token.size);
      LiteralScan scan(literal);
      if (scan.slashes < literal.size()) visit({KeyKind::substring, literal});
      const size_t lastSlash = scan.lastSlash;
      if (i == 0 && lastSlash != npos) visit({KeyKind::prefix, literal.substr(0, lastSlash)});
      if (isLast) {
        if (lastSlash != npos) {
          visit({KeyKind::name, literal.substr(lastSlash + 1)});
        } else if (atComponentStart) {
          visit({KeyKind::name, literal});
        }
        const size_t dot = scan.lastDot;
        if (dot != npos && (lastSlash == npos || lastSlash < dot)) visit({KeyKind::extension, literal.substr(dot)});
        // The expression ends with this literal, so every path it matches does.
        if (i > 0) visit({KeyKind::suffix, literal});
      }
      if (lastSlash != npos) lastComponent = token.begin + lastSlash + 1;
      slashes += scan.slashes;
      for (size_t begin = 0;;) {
        const size_t end = scan.NextSlash(literal, begin);
        const bool startsComponent = begin > 0 || atComponentStart;
        const bool whole = startsComponent && (end < literal.size() || isLast);
        if (end > begin && startsComponent) {
          visit({whole ? KeyKind::component : KeyKind::componentStart, literal.substr(begin, end - begin)});
        }
        if (end == literal.size()) break;
        begin = end + 1;
      }
    }
    if (isLast) break;
    before2 = before1;
    before1 = token;
    token = next;
    more = stream.Next(next);
  }
  if (!crossesSlashes) visit({KeyKind::slashCount, {}, slashes});
  // The last component is literals joined by single "*": each literal lies in
  // the path's last component.
  const std::string_view tail = glob.substr(lastComponent);
  for (size_t begin = 0; begin < tail.size();) {
    const size_t end = ByteAfter(tail, begin, '*');
    if (end > begin) visit({KeyKind::nameRun, tail.substr(begin, end - begin)});
    begin = end + 1;
  }
  return i + 1;
}

// Tells the keys of one glob, offered in ForEachKey's order, that another
// of its keys outranks whatever the counts: every text that offers the other
// offers them too, so they are offered by as many texts or more, and the
// other's kind ranks first. They are a component within the glob's prefix
// key, a component that is the text of its name key, and a run of its last
// component that is the text of its name or suffix key. Of the 7.2 keys a
// glob of a repository's rules offers beside its substrings, some 4.2 are
// outranked, most of them components within its prefix.
class OutrankedKeys {
 public:
  bool Outranked(const SetKey& key) {
    switch (key.kind) {
      case KeyKind::prefix:
        prefixEnd_ = key.text.data() + key.text.size();
        return false;
      case KeyKind::name:
        name_ = key.text;
        return false;
      case KeyKind::suffix:
        suffix_ = key.text;
        return false;
      case KeyKind::component:
        return (prefixEnd_ != nullptr && key.text.data() + key.text.size() <= prefixEnd_) || is(key.text, name_);
      case KeyKind::nameRun:
        return is(key.text, name_) || is(key.text, suffix_);
      case KeyKind::extension:
      case KeyKind::componentStart:
      case KeyKind::substring:
      case KeyKind::slashCount:
        return false;
    }
    return false;
  }

 private:
  // Whether text is the very view `of` (the same bytes of the same glob).
  static bool is(std::string_view text, std::string_view of) {
    return of.data() != nullptr && text.data() == of.data() && text.size() == of.size();
  }
  const char* prefixEnd_ = nullptr;
  std::string_view name_, suffix_;
};

// A glob of only "*" and "/" ("**", "*/*", "**/*", "*/**/*") matches a path
// (without a newline) by the path's slash count alone: each "*", "**" and
// "**/" can take nothing or any component text, empty ones included, so only
// the slashes must line up. Without "**" the glob matches paths with exactly
// as many slashes as it has. With a "**" it matches paths with at least its
// slashes outside "**/": those are reached when every "**" and "**/" takes
// nothing, and any number more when one of them takes the extra slashes.
struct SlashCount {
  size_t slashes = 0;
  bool orMore = false;
};

inline bool IsLiteralFree(std::string_view glob) { return glob.find_first_not_of("*/") == std::string_view::npos; }

SlashCount SlashCountOf(std::string_view glob);

// The set of bytes a text holds, folded into 128 bits: a path that lacks a
// byte of a glob's literals does not match it. An ASCII byte has a bit of its
// own; a byte past ASCII shares one of the 32 bits of the control bytes,
// which paths do not hold, so the set stays exact for ASCII texts. 16 bytes
// a glob: with all 256 bits, the sets of a million small globs took 32 MB.
struct ByteSet {
  std::array<uint64_t, 2> words{};

  // The bits of each byte, in the word each falls in.
  static constexpr std::array<std::array<uint64_t, 2>, 256> bitsOf = [] {
    std::array<std::array<uint64_t, 2>, 256> bits{};
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned folded = b & ((b & 0x80) != 0 ? 0x1F : 0x7F);
      bits[b][folded >> 6] = uint64_t(1) << (folded & 63);
    }
    return bits;
  }();

  // Both words in registers, each byte's bits read from a table: an or into
  // words[b >> 6] waits at every byte for the one before, and working each
  // byte's bit out (with a glob's bytes read once for its stars and once
  // more here) took half as many instructions again.
  void Add(std::string_view text) {
    uint64_t w0 = words[0], w1 = words[1];
    for (char c : text) {
      const auto& bits = bitsOf[static_cast<unsigned char>(c)];
      w0 |= bits[0];
      w1 |= bits[1];
    }
    words = {w0, w1};
  }
  bool Within(const ByteSet& of) const { return ((words[0] & ~of.words[0]) | (words[1] & ~of.words[1])) == 0; }
};

// Returns the bytes of the literals of a glob.
ByteSet LiteralBytesOf(std::string_view glob);

}  // namespace corvane::pathpattern::internal
