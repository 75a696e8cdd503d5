#include "internal/kernel/pathpattern/keys.h"

#include <algorithm>

#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::pathpattern::internal {

uint64_t HashOf(const SetKey& key) {
  const uint64_t h = keyedhash::Hash(key.text) ^ (static_cast<uint64_t>(key.kind) << 56);
  return h + key.slashes * 0x9E3779B97F4A7C15ULL;
}

// One pass over the simplified tokens, holding the two before the current one
// and the one after it: a glob of a million components costs no more than its
// text here, and every key it has is offered (the set keeps only the one it
// files the glob under).
//
// Each literal of the glob is matched by one run of the path whatever its
// wildcards take, so every literal is a substring key; two literals joined by
// a wildcard are not ("a**/b" also matches "ab", "a*b" matches "axb"). A run
// of slashes alone is held by nearly every path and is left out.
size_t ForEachKey(std::string_view glob, const KeyVisit& visit) {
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
      if (literal.find_first_not_of('/') != npos) visit({KeyKind::substring, literal});
      const size_t lastSlash = literal.rfind('/');
      if (i == 0 && lastSlash != npos) visit({KeyKind::prefix, literal.substr(0, lastSlash)});
      if (isLast) {
        if (lastSlash != npos) {
          visit({KeyKind::name, literal.substr(lastSlash + 1)});
        } else if (atComponentStart) {
          visit({KeyKind::name, literal});
        }
        const size_t dot = literal.rfind('.');
        if (dot != npos && literal.find('/', dot) == npos) visit({KeyKind::extension, literal.substr(dot)});
        // The expression ends with this literal, so every path it matches does.
        if (i > 0) visit({KeyKind::suffix, literal});
      }
      if (lastSlash != npos) lastComponent = token.begin + lastSlash + 1;
      slashes += static_cast<size_t>(std::count(literal.begin(), literal.end(), '/'));
      for (size_t begin = 0;;) {
        const size_t end = ByteAfter(literal, begin, '/');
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

SlashCount SlashCountOf(std::string_view glob) {
  SlashCount count;
  TokenStream stream(glob, false);
  for (Token t; stream.Next(t);) {
    if (t.kind == TokenKind::literal) {
      count.slashes += t.size;  // a literal here holds only slashes
    } else if (t.kind != TokenKind::star) {
      count.orMore = true;
    }
  }
  return count;
}

ByteSet LiteralBytesOf(std::string_view glob) {
  ByteSet bytes;
  TokenStream stream(glob, false);
  for (Token t; stream.Next(t);) {
    if (t.kind == TokenKind::literal) bytes.Add(glob.substr(t.begin, t.size));
  }
  return bytes;
}

}  // namespace corvane::pathpattern::internal
