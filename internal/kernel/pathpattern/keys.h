// The literal keys a pattern set files a glob under: one analysis of a glob
// into the keys a matching path must hold, and the kinds of key in one table.
// Private to pathpattern (keys.cpp, keychooser.h, setfiling.cpp, setindex.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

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

// Returns the keyed hash of a key (key texts come from outside text), equal
// for equal keys.
uint64_t HashOf(const SetKey& key);

// Receives the keys of a glob one at a time; a key may come more than once.
using KeyVisit = std::function<void(const SetKey&)>;

// Calls visit with every key of a glob, of every kind: all of them, however
// many components the glob has, in one pass over its tokens that keeps none of
// them. Returns the number of tokens read.
size_t ForEachKey(std::string_view glob, const KeyVisit& visit);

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

// The set of bytes a text holds: a path that lacks a byte of a glob's literals
// does not match it.
struct ByteSet {
  std::array<uint64_t, 4> words{};

  void Add(std::string_view text) {
    // Four words in registers, each byte's bit put into its word without a
    // branch: an or into words[b >> 6] waits at every byte for the one before.
    uint64_t w0 = words[0], w1 = words[1], w2 = words[2], w3 = words[3];
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      const uint64_t bit = uint64_t(1) << (b & 63);
      const unsigned word = b >> 6;
      w0 |= word == 0 ? bit : 0;
      w1 |= word == 1 ? bit : 0;
      w2 |= word == 2 ? bit : 0;
      w3 |= word == 3 ? bit : 0;
    }
    words = {w0, w1, w2, w3};
  }
  bool Within(const ByteSet& of) const {
    return ((words[0] & ~of.words[0]) | (words[1] & ~of.words[1]) | (words[2] & ~of.words[2]) |
            (words[3] & ~of.words[3])) == 0;
  }
};

// Returns the bytes of the literals of a glob.
ByteSet LiteralBytesOf(std::string_view glob);

}  // namespace corvane::pathpattern::internal
