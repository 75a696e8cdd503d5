#include "internal/kernel/pathpattern/keys.h"

#include <algorithm>

#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::pathpattern::internal {
namespace {

// At most this many component and component-start keys, and this many
// substring keys, are offered for one glob, the longest first: any key of a
// glob files it soundly, and a glob of a million components would otherwise
// cost the set a key record for each.
constexpr size_t keysOfAKind = 8;

// The longest keys of one kind met so far, at most keysOfAKind of them (an
// earlier key wins a tie), kept as they come so that a glob of many
// components never holds more.
class longestKeys {
 public:
  void Offer(const SetKey& key) {
    if (kept_.size() < keysOfAKind) {
      kept_.push_back(key);
      return;
    }
    auto shortest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const SetKey& a, const SetKey& b) { return a.text.size() < b.text.size(); });
    if (key.text.size() > shortest->text.size()) *shortest = key;
  }
  void AppendTo(std::vector<SetKey>& keys) const { keys.insert(keys.end(), kept_.begin(), kept_.end()); }

 private:
  std::vector<SetKey> kept_;
};

void sortUnique(std::vector<SetKey>& keys, size_t first) {
  std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
  keys.erase(std::unique(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end()), keys.end());
}

}  // namespace

size_t SetKeyHash::operator()(const SetKey& k) const {
  const uint64_t h = keyedhash::Hash(k.text) ^ (static_cast<uint64_t>(k.kind) << 56);
  return static_cast<size_t>(h + k.slashes * 0x9E3779B97F4A7C15ULL);
}

void AppendSetKeys(std::string_view glob, std::vector<SetKey>& keys, std::vector<Token>& t) {
  const size_t first = keys.size();
  t.clear();
  TokenStream stream(glob, true);
  for (Token token; stream.Next(token);) t.push_back(token);
  auto text = [&](size_t i) { return glob.substr(t[i].begin, t[i].size); };
  auto isLiteral = [&](size_t i) { return t[i].kind == TokenKind::literal; };
  // A "**/" at the start or after a slash leaves the next token at a component start.
  auto atComponentStart = [&](size_t i) {
    return i == 0 || (t[i - 1].kind == TokenKind::anyDir && (i == 1 || endsWithSlash(glob, t[i - 2])));
  };
  if (isLiteral(0)) {
    const std::string_view literal = text(0);
    const size_t slash = literal.rfind('/');
    if (slash != npos) keys.push_back({KeyKind::prefix, literal.substr(0, slash)});
  }
  const size_t lastIndex = t.size() - 1;
  if (isLiteral(lastIndex)) {
    const std::string_view last = text(lastIndex);
    const size_t slash = last.rfind('/');
    if (slash != npos) {
      keys.push_back({KeyKind::name, last.substr(slash + 1)});
    } else if (atComponentStart(lastIndex)) {
      keys.push_back({KeyKind::name, last});
    }
    const size_t dot = last.rfind('.');
    if (dot != npos && last.find('/', dot) == npos) keys.push_back({KeyKind::extension, last.substr(dot)});
    // The expression ends with this literal, so every path it matches does.
    if (lastIndex > 0) keys.push_back({KeyKind::suffix, last});
  }
  bool crossesSlashes = false;
  size_t slashes = 0;
  longestKeys components, componentStarts;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!isLiteral(i)) {
      crossesSlashes = crossesSlashes || t[i].kind != TokenKind::star;
      continue;
    }
    const std::string_view literal = text(i);
    slashes += static_cast<size_t>(std::count(literal.begin(), literal.end(), '/'));
    for (size_t begin = 0;;) {
      const size_t end = std::min(literal.find('/', begin), literal.size());
      const bool whole = (begin > 0 || atComponentStart(i)) && (end < literal.size() || i == lastIndex);
      if (whole && end > begin) components.Offer({KeyKind::component, literal.substr(begin, end - begin)});
      if (!whole && end > begin && (begin > 0 || atComponentStart(i))) {
        componentStarts.Offer({KeyKind::componentStart, literal.substr(begin, end - begin)});
      }
      if (end == literal.size()) break;
      begin = end + 1;
    }
  }
  if (!crossesSlashes) keys.push_back({KeyKind::slashCount, {}, slashes});
  components.AppendTo(keys);
  componentStarts.AppendTo(keys);
  sortUnique(keys, first);
}

// Each literal of the glob is matched by one run of the path whatever its
// wildcards take, so every literal is such a key; two literals joined by a
// wildcard are not ("a**/b" also matches "ab", "a*b" matches "axb"). A run of
// slashes alone is held by nearly every path and is left out; a literal that
// repeats ("*x*x*x") is one key.
void AppendRunKeys(std::string_view glob, std::vector<SetKey>& keys) {
  const size_t first = keys.size();
  longestKeys runs;
  TokenStream stream(glob, true);
  for (Token t; stream.Next(t);) {
    const std::string_view literal = glob.substr(t.begin, t.size);
    if (t.kind == TokenKind::literal && literal.find_first_not_of('/') != npos) {
      runs.Offer({KeyKind::substring, literal});
    }
  }
  runs.AppendTo(keys);
  sortUnique(keys, first);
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
