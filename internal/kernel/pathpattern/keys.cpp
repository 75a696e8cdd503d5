#include "internal/kernel/pathpattern/keys.h"

#include <algorithm>

#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::pathpattern::internal {

uint64_t HashOf(const SetKey& key) {
  const uint64_t h = keyedhash::Hash(key.text) ^ (static_cast<uint64_t>(key.kind) << 56);
  return h + key.slashes * 0x9E3779B97F4A7C15ULL;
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
