#include "internal/kernel/pathpattern/keys.h"

#include <algorithm>

namespace corvane::pathpattern::internal {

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
  // The literals are the bytes between the stars, but for the slash of a
  // "**/": a run of stars is read two at a time, so a slash after an even
  // run of them belongs to its last "**/". One walk over the bytes, without
  // the tokens, and each literal byte read once.
  uint64_t w0 = 0, w1 = 0;
  for (size_t at = 0; at < glob.size();) {
    if (glob[at] != '*') {
      const auto& bits = ByteSet::bitsOf[static_cast<unsigned char>(glob[at++])];
      w0 |= bits[0];
      w1 |= bits[1];
      continue;
    }
    size_t stars = 0;
    for (; at < glob.size() && glob[at] == '*'; ++at) ++stars;
    if (stars >= 2 && stars % 2 == 0 && at < glob.size() && glob[at] == '/') ++at;
  }
  ByteSet bytes;
  bytes.words = {w0, w1};
  return bytes;
}

}  // namespace corvane::pathpattern::internal
