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
  // The literals are the runs between the stars, but for the slash of a
  // "**/": a run of stars is read two at a time, so a slash after an even
  // run of them belongs to its last "**/". One walk over the bytes, without
  // the tokens.
  ByteSet bytes;
  for (size_t at = 0; at < glob.size();) {
    size_t stars = 0;
    for (; at < glob.size() && glob[at] == '*'; ++at) ++stars;
    if (stars >= 2 && stars % 2 == 0 && at < glob.size() && glob[at] == '/') ++at;
    const size_t end = ByteAfter(glob, at, '*');
    bytes.Add(glob.substr(at, end - at));
    at = end;
  }
  return bytes;
}

}  // namespace corvane::pathpattern::internal
