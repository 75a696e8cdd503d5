#include "internal/kernel/pathpattern/pathpattern.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

// How a glob matches.
//
// The glob means the anchored expression built by this table, the bytes of
// the path being its characters: "**/" is (?:.*/)?, "**" not followed by "/"
// is .*, "*" not followed by "*" is [^/]*, and every other byte matches
// itself. "." does not match a newline; admitted paths hold none, and a path
// that does is answered by the state-set simulation below, which follows the
// table to the letter (O(n * m)).
//
// For other paths the tokens are simplified (".*[^/]*" and ".*(?:.*/)?" are
// ".*", two "(?:.*/)?" in a row are one) and the glob is cut at every ".*"
// and at every "**/" that starts a component ("absorbers") into units of
// literals and "*". A unit is a list of component globs (literal chunks
// joined by "*"), one more than the unit's slashes. Units are matched left to
// right, each at its earliest end: an absorber after an earlier end allows
// every start that a later end allows, so the earliest end never loses a
// match. Inside a component "*" matches anything, so the chunks of a
// component glob are placed leftmost-first, each with a linear (prefix
// function) search.
//
// Bound, for a path of n bytes and a glob of m bytes: O(m) time and space to
// compile, and O(m + n * (1 + s)) to match, where s is the largest number of
// slashes inside one unit that follows an absorber: such a unit is tried from
// each component in turn; with no slash inside, each try reads its own part
// of the path. The first unit and the last are tried at one place only. A
// unit holding a "**/" glued to the end of a literal ("a**/b", which also
// matches "ab") is matched by the state-set simulation over its own tokens,
// O(n * t) for t the bytes of that unit.

namespace corvane::pathpattern {
namespace internal {
enum class TokenKind : uint8_t { literal, star, any, anyDir };

// A token of the glob; a literal is the bytes glob[begin, begin + size).
struct Token {
  TokenKind kind;
  uint32_t begin = 0;
  uint32_t size = 0;
};

// The tokens of a glob, scanned as the table above does, one at a time. With
// `simplified`, for paths without a newline: ".*" absorbs a following
// "[^/]*", ".*" or "(?:.*/)?", and "(?:.*/)?" is absorbed by a following ".*"
// and absorbs a following "(?:.*/)?"; a merged token spans the bytes of all.
class TokenStream {
 public:
  TokenStream(std::string_view glob, bool simplified) : glob_(glob), simplified_(simplified) {}

  // Returns false after the last token.
  bool Next(Token& out) {
    if (!simplified_) return raw(out);
    if (!pending_ && !raw(next_)) return false;
    pending_ = false;
    Token t;
    while (raw(t)) {
      if (!absorbs(next_, t)) {
        out = next_;
        next_ = t;
        pending_ = true;
        return true;
      }
      next_.size = t.begin + t.size - next_.begin;
    }
    out = next_;
    return true;
  }

 private:
  static bool absorbs(Token& first, const Token& then) {
    if (first.kind == TokenKind::any) return then.kind != TokenKind::literal;
    if (first.kind != TokenKind::anyDir || (then.kind != TokenKind::anyDir && then.kind != TokenKind::any))
      return false;
    first.kind = then.kind;
    return true;
  }

  bool raw(Token& t) {
    if (at_ >= glob_.size()) return false;
    t.begin = static_cast<uint32_t>(at_);
    if (glob_.compare(at_, 3, "**/") == 0) {
      t.kind = TokenKind::anyDir;
      at_ += 3;
    } else if (glob_.compare(at_, 2, "**") == 0) {
      t.kind = TokenKind::any;
      at_ += 2;
    } else if (glob_[at_] == '*') {
      t.kind = TokenKind::star;
      at_ += 1;
    } else {
      t.kind = TokenKind::literal;
      at_ = std::min(glob_.find('*', at_), glob_.size());
    }
    t.size = static_cast<uint32_t>(at_ - t.begin);
    return true;
  }

  std::string_view glob_;
  bool simplified_;
  size_t at_ = 0;
  bool pending_ = false;
  Token next_{};
};

bool endsWithSlash(std::string_view glob, const Token& t) {
  return t.kind == TokenKind::literal && glob[t.begin + t.size - 1] == '/';
}

constexpr size_t npos = std::string_view::npos;

size_t nextSlash(std::string_view s, size_t from) {
  if (from >= s.size()) return s.size();
  const void* hit = std::memchr(s.data() + from, '/', s.size() - from);
  return hit == nullptr ? s.size() : static_cast<size_t>(static_cast<const char*>(hit) - s.data());
}

// The state-set simulation of the expression of a token list: exact, and
// O(n * states). States: one per literal byte, one per "*" and "**", two per
// "**/" (the empty choice, then the loop over ".*/").
class Simulation {
 public:
  Simulation(std::string_view glob, bool simplified) {
    TokenStream stream(glob, simplified);
    for (Token t; stream.Next(t);) {
      switch (t.kind) {
        case TokenKind::literal:
          for (char c : glob.substr(t.begin, t.size)) states_.push_back({kindByte, c});
          break;
        case TokenKind::star:
          states_.push_back({kindStar, 0});
          break;
        case TokenKind::any:
          states_.push_back({kindAny, 0});
          break;
        case TokenKind::anyDir:
          states_.push_back({kindSkip, 0});
          states_.push_back({kindLoop, 0});
          break;
      }
    }
  }

  enum class Start { exact, any, boundary };

  // Returns the earliest end (wholeRest false) of a match starting at `from`
  // (exact), at any place from there (any), or at `from` and after each
  // later slash (boundary); with wholeRest, s.size() when a match ends
  // there. npos when none.
  size_t Run(std::string_view s, size_t from, Start start, bool wholeRest) const {
    const size_t k = states_.size();
    std::vector<char> cur(k + 1, 0), next(k + 1, 0);
    for (size_t p = from;; ++p) {
      if (p == from || start == Start::any || (start == Start::boundary && s[p - 1] == '/')) cur[0] = 1;
      close(cur);
      if (cur[k] && (!wholeRest || p == s.size())) return p;
      if (p == s.size()) return npos;
      const char c = s[p];
      std::fill(next.begin(), next.end(), 0);
      bool live = false;
      for (size_t i = 0; i < k; ++i) {
        if (!cur[i]) continue;
        const State& st = states_[i];
        switch (st.kind) {
          case kindByte:
            if (c == st.byte) next[i + 1] = 1;
            break;
          case kindStar:
            if (c != '/') next[i] = 1;
            break;
          case kindAny:
            if (c != '\n') next[i] = 1;
            break;
          case kindLoop:
            if (c != '\n') next[i] = 1;
            if (c == '/') next[i + 1] = 1;
            break;
          case kindSkip:
            break;
        }
      }
      for (char v : next) live = live || v;
      if (!live && start == Start::exact) return npos;
      cur.swap(next);
    }
  }

 private:
  enum Kind : char { kindByte, kindStar, kindAny, kindSkip, kindLoop };
  struct State {
    Kind kind;
    char byte;
  };
  void close(std::vector<char>& v) const {
    for (size_t i = 0; i < states_.size(); ++i) {
      if (!v[i]) continue;
      const Kind kind = states_[i].kind;
      if (kind == kindStar || kind == kindAny) v[i + 1] = 1;
      if (kind == kindSkip) v[i + 1] = v[i + 2] = 1;
    }
  }
  std::vector<State> states_;
};

using Start = Simulation::Start;

// The compiled glob, kept compact (a few bytes per glob byte): literal chunks
// point into the glob text, and their prefix functions share one array.
struct Program {
  struct Chunk {
    uint32_t begin, size;  // glob[begin, begin + size): bytes without "/" or "*"
  };
  struct Component {
    uint32_t firstChunk, chunks;  // literal chunks joined by "*"
  };
  struct Unit {
    uint32_t firstComponent, components;  // one more than the unit's slashes
    int32_t glued = -1;                   // index into `glued` when a glued "**/" is inside
  };

  std::string glob;
  std::vector<Chunk> chunks;
  std::vector<uint32_t> fails;  // fails[c.begin + j]: the prefix function of chunk c at j >= 1
  std::vector<Component> components;
  std::vector<Unit> units;             // one more than the absorbers
  std::vector<bool> absorberIsAnyDir;  // between units: "**/" (else ".*")
  std::vector<Simulation> glued;

  bool Match(std::string_view path) const;

 private:
  size_t failAt(const Chunk& c, size_t j) const { return j == 0 ? 0 : fails[c.begin + j]; }
  char byteOf(const Chunk& c, size_t j) const { return glob[c.begin + j]; }
  bool at(const Chunk& c, std::string_view s, size_t pos, size_t to) const {
    return pos <= to && to - pos >= c.size && s.compare(pos, c.size, glob, c.begin, c.size) == 0;
  }

  // Returns the first start p in [from, to - size] of the chunk, or npos.
  size_t find(const Chunk& c, std::string_view s, size_t from, size_t to) const {
    if (c.size == 0) return from <= to ? from : npos;
    if (to < from || to - from < c.size) return npos;
    for (size_t i = from, k = 0; i < to; ++i) {
      if (k == 0) {
        // Skip to the next byte that can begin the chunk.
        const void* hit = std::memchr(s.data() + i, byteOf(c, 0), to - i);
        if (hit == nullptr) return npos;
        i = static_cast<const char*>(hit) - s.data();
        k = 1;
      } else {
        while (k > 0 && s[i] != byteOf(c, k)) k = failAt(c, k - 1);
        if (s[i] == byteOf(c, k)) ++k;
      }
      if (k == c.size) return i + 1 - k;
    }
    return npos;
  }

  // Returns the first start p >= from of the chunk with no slash in
  // s[from, p), or npos; the scan stops at that slash.
  size_t findBeforeSlash(const Chunk& c, std::string_view s, size_t from) const {
    if (c.size == 0) return from;
    for (size_t i = from, k = 0; i < s.size(); ++i) {
      const char b = s[i];
      if (b == '/') return npos;
      while (k > 0 && b != byteOf(c, k)) k = failAt(c, k - 1);
      if (b == byteOf(c, k)) ++k;
      if (k == c.size) return i + 1 - k;
    }
    return npos;
  }

  const Chunk& chunk(const Component& g, size_t j) const { return chunks[g.firstChunk + j]; }

  // Returns true when component glob g matches s[a, b) exactly.
  bool whole(const Component& g, std::string_view s, size_t a, size_t b) const {
    const Chunk& first = chunk(g, 0);
    if (g.chunks == 1) return b - a == first.size && at(first, s, a, b);
    const Chunk& last = chunk(g, g.chunks - 1);
    if (b - a < first.size + last.size || !at(first, s, a, b) || !at(last, s, b - last.size, b)) return false;
    return inOrder(g, 1, g.chunks - 1, s, a + first.size, b - last.size);
  }

  // Returns true when chunks [from, to) of g are found one after another,
  // each leftmost, within s[pos, end).
  bool inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end) const {
    for (size_t j = from; j < to; ++j) {
      const size_t q = find(chunk(g, j), s, pos, end);
      if (q == npos) return false;
      pos = q + chunk(g, j).size;
    }
    return true;
  }

  // Returns the earliest end of a match of g that starts at a and stays in
  // its component, or npos. Nothing after that end is read.
  size_t earliestFrom(const Component& g, std::string_view s, size_t a) const {
    if (!at(chunk(g, 0), s, a, s.size())) return npos;
    size_t pos = a + chunk(g, 0).size;
    for (size_t j = 1; j < g.chunks; ++j) {
      const size_t q = findBeforeSlash(chunk(g, j), s, pos);
      if (q == npos) return npos;
      pos = q + chunk(g, j).size;
    }
    return pos;
  }

  // Returns true when g matches s[p, b) for some p >= lo.
  bool suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b) const {
    const Chunk& last = chunk(g, g.chunks - 1);
    if (lo > b || b - lo < last.size || !at(last, s, b - last.size, b)) return false;
    return inOrder(g, 0, g.chunks - 1, s, lo, b - last.size);
  }

  // Returns the earliest end of a match of g that starts at or after `from`,
  // or npos. A failure in a component rules out every later start in it, so
  // each component is tried once, and nothing after the match is read.
  size_t search(const Component& g, std::string_view s, size_t from) const {
    const Chunk& first = chunk(g, 0);
    for (size_t p = from; p <= s.size();) {
      const size_t q = first.size == 0 ? p : find(first, s, p, s.size());
      if (q == npos) return npos;
      const size_t end = earliestFrom(g, s, q);
      if (end != npos) return end;
      const size_t slash = nextSlash(s, q + first.size);
      if (slash >= s.size()) return npos;
      p = slash + 1;
    }
    return npos;
  }

  // Returns the earliest end of the components [first, end of unit) laid on
  // the components of s from the component start `pos` (with wholeRest:
  // s.size() when they end there), or npos.
  size_t aligned(const Unit& u, size_t first, std::string_view s, size_t pos, bool wholeRest) const {
    for (size_t j = first; j + 1 < u.components; ++j) {
      const size_t slash = nextSlash(s, pos);
      if (slash >= s.size() || !whole(components[u.firstComponent + j], s, pos, slash)) return npos;
      pos = slash + 1;
    }
    const Component& last = components[u.firstComponent + u.components - 1];
    if (!wholeRest) return earliestFrom(last, s, pos);
    const size_t limit = nextSlash(s, pos);
    return limit == s.size() && whole(last, s, pos, limit) ? limit : npos;
  }

  // Returns the start of the component of s that has `count` slashes after
  // it, or npos when s has fewer.
  static size_t componentBeforeEnd(std::string_view s, size_t count) {
    size_t pos = s.size();
    for (size_t seen = 0; seen < count; ++seen) {
      const size_t slash = pos == 0 ? npos : s.rfind('/', pos - 1);
      if (slash == npos) return npos;
      pos = slash;
    }
    const size_t before = pos == 0 ? npos : s.rfind('/', pos - 1);
    return before == npos ? 0 : before + 1;
  }

  size_t matchUnit(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest) const;
};

size_t Program::matchUnit(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest) const {
  if (u.glued >= 0) return glued[u.glued].Run(s, from, start, wholeRest);
  const size_t slashes = u.components - 1;
  switch (start) {
    case Start::exact:
      return aligned(u, 0, s, from, wholeRest);
    case Start::boundary: {
      if (wholeRest) {
        const size_t at = componentBeforeEnd(s, slashes);
        return at == npos || at < from ? npos : aligned(u, 0, s, at, true);
      }
      for (size_t at = from;;) {
        const size_t end = aligned(u, 0, s, at, false);
        if (end != npos) return end;
        at = nextSlash(s, at);
        if (at >= s.size()) return npos;
        at += 1;
      }
    }
    case Start::any: {
      const Component& head = components[u.firstComponent];
      if (slashes == 0) {
        if (!wholeRest) return search(head, s, from);
        return suffixFrom(head, s, std::max(componentBeforeEnd(s, 0), from), s.size()) ? s.size() : npos;
      }
      // The head ends at a slash: each slash at or after `from` is tried.
      size_t slash = nextSlash(s, from);
      if (wholeRest) {
        const size_t at = componentBeforeEnd(s, slashes - 1);
        if (at == npos || at == 0 || at - 1 < from) return npos;
        slash = at - 1;
      }
      while (slash < s.size()) {
        const size_t headStart = slash == 0 ? 0 : s.rfind('/', slash - 1) + 1;  // npos + 1 is 0
        if (suffixFrom(head, s, std::max(headStart, from), slash)) {
          const size_t end = aligned(u, 1, s, slash + 1, wholeRest);
          if (end != npos) return end;
        }
        if (wholeRest) return npos;
        slash = nextSlash(s, slash + 1);
      }
      return npos;
    }
  }
  return npos;
}

bool Program::Match(std::string_view path) const {
  if (path.find('\n') != std::string_view::npos) {
    return Simulation(glob, false).Run(path, 0, Start::exact, true) != npos;
  }
  size_t at = 0;
  Start start = Start::exact;
  for (size_t u = 0; u < units.size(); ++u) {
    const bool last = u + 1 == units.size();
    const size_t end = matchUnit(units[u], path, at, start, last);
    if (end == npos) return false;
    at = end;
    if (!last) start = absorberIsAnyDir[u] ? Start::boundary : Start::any;
  }
  return true;
}

namespace {

// Builds the program in one pass over the simplified tokens.
class ProgramBuilder {
 public:
  explicit ProgramBuilder(Program& p) : p_(p) {
    // Every chunk starts a unit or follows a "*" or a "/"; every component
    // starts a unit or follows a "/"; every unit but the first follows a "**".
    const auto stars = static_cast<size_t>(std::count(p_.glob.begin(), p_.glob.end(), '*'));
    const auto slashes = static_cast<size_t>(std::count(p_.glob.begin(), p_.glob.end(), '/'));
    p_.chunks.reserve(1 + stars + slashes);
    p_.components.reserve(1 + stars / 2 + slashes);
    p_.units.reserve(1 + stars / 2);
    startUnit(0);
  }

  void Add(const Token& t) {
    const bool startsComponent = !havePrevious_ || endsWithSlash(p_.glob, previous_);
    previous_ = t;
    havePrevious_ = true;
    if (t.kind == TokenKind::any || (t.kind == TokenKind::anyDir && startsComponent)) {
      finishUnit(t.begin);
      p_.absorberIsAnyDir.push_back(t.kind == TokenKind::anyDir);
      startUnit(t.begin + t.size);
      return;
    }
    if (t.kind == TokenKind::anyDir) glued_ = true;
    if (t.kind == TokenKind::star) newChunk(t.begin + t.size);
    if (t.kind != TokenKind::literal) return;
    for (uint32_t i = t.begin; i < t.begin + t.size; ++i) {
      if (p_.glob[i] != '/') {
        p_.chunks.back().size += 1;
        continue;
      }
      newComponent();
      newChunk(i + 1);
    }
  }

  void Finish() { finishUnit(static_cast<uint32_t>(p_.glob.size())); }

 private:
  void startUnit(uint32_t begin) {
    unit_ = Program::Unit{uint32_t(p_.components.size()), 0};
    unitBegin_ = begin;
    firstChunk_ = p_.chunks.size();
    glued_ = false;
    newComponent();
    newChunk(begin);
  }
  void newComponent() {
    p_.components.push_back({uint32_t(p_.chunks.size()), 0});
    unit_.components += 1;
  }
  void newChunk(uint32_t begin) {
    p_.chunks.push_back({begin, 0});
    p_.components.back().chunks += 1;
  }

  void finishUnit(uint32_t end) {
    if (glued_) {
      p_.components.resize(unit_.firstComponent);
      p_.chunks.resize(firstChunk_);
      unit_.components = 0;
      unit_.glued = static_cast<int32_t>(p_.glued.size());
      p_.glued.emplace_back(std::string_view(p_.glob).substr(unitBegin_, end - unitBegin_), true);
      p_.units.push_back(unit_);
      return;
    }
    // The prefix function of each chunk, for the linear search.
    for (size_t c = firstChunk_; c < p_.chunks.size(); ++c) {
      const Program::Chunk& chunk = p_.chunks[c];
      if (chunk.size < 2) continue;
      if (p_.fails.empty()) p_.fails.resize(p_.glob.size());
      const std::string_view text = std::string_view(p_.glob).substr(chunk.begin, chunk.size);
      uint32_t* fail = p_.fails.data() + chunk.begin;  // fail[j] for j >= 1
      for (size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) k = k == 1 ? 0 : fail[k - 1];
        if (text[i] == text[k]) ++k;
        fail[i] = static_cast<uint32_t>(k);
      }
    }
    p_.units.push_back(unit_);
  }

  Program& p_;
  Program::Unit unit_{};
  uint32_t unitBegin_ = 0;
  size_t firstChunk_ = 0;
  bool glued_ = false;
  Token previous_{};
  bool havePrevious_ = false;
};

std::shared_ptr<const Program> compileProgram(std::string text) {
  auto program = std::make_shared<Program>();
  program->glob = std::move(text);
  ProgramBuilder builder(*program);
  TokenStream stream(program->glob, true);
  for (Token t; stream.Next(t);) builder.Add(t);
  builder.Finish();
  return program;
}

}  // namespace

// A literal key of a set, of a kind listed at appendSetKeys below.
struct setKey {
  char kind;
  std::string_view text;
  size_t slashes = 0;

  bool operator==(const setKey& o) const { return kind == o.kind && text == o.text && slashes == o.slashes; }
  bool operator<(const setKey& o) const {
    if (kind != o.kind) return kind < o.kind;
    if (text != o.text) return text < o.text;
    return slashes < o.slashes;
  }
};

// Key texts come from outside text: keyed.
struct setKeyHash {
  size_t operator()(const setKey& k) const {
    const uint64_t h = keyedhash::Hash(k.text) ^ (static_cast<uint64_t>(static_cast<unsigned char>(k.kind)) << 56);
    return static_cast<size_t>(h + k.slashes * 0x9E3779B97F4A7C15ULL);
  }
};

namespace {

// The literal keys a set files a pattern under: a path that a pattern matches
// holds every one of its keys.
//
//   'P', a directory prefix: the path begins with it followed by "/", or is it
//   'N', a final name: the path's last component is it
//   'E', an extension: the path's last component ends with it (a dot, then no dot)
//   'M', a component: some component of the path is it
//   'B', a text: some component of the path begins with it
//   'C', a slash count: the path has exactly that many slashes
//   'S', a text: the path holds the text as one run of bytes (runKeys)
// A key's text is a view of the glob it came from; a slash-count key holds its
// count instead. Keys order by kind, then text.
// Appends the keys of a glob to `keys`, ascending and without repeats; `t` is
// scratch space for its tokens.
void appendSetKeys(std::string_view glob, std::vector<setKey>& keys, std::vector<Token>& t) {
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
    if (slash != npos) keys.push_back({'P', literal.substr(0, slash)});
  }
  const size_t lastIndex = t.size() - 1;
  if (isLiteral(lastIndex)) {
    const std::string_view last = text(lastIndex);
    const size_t slash = last.rfind('/');
    if (slash != npos) {
      keys.push_back({'N', last.substr(slash + 1)});
    } else if (atComponentStart(lastIndex)) {
      keys.push_back({'N', last});
    }
    const size_t dot = last.rfind('.');
    if (dot != npos && last.find('/', dot) == npos) keys.push_back({'E', last.substr(dot)});
  }
  bool crossesSlashes = false;
  size_t slashes = 0;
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
      if (whole && end > begin) keys.push_back({'M', literal.substr(begin, end - begin)});
      if (!whole && end > begin && (begin > 0 || atComponentStart(i))) {
        keys.push_back({'B', literal.substr(begin, end - begin)});
      }
      if (end == literal.size()) break;
      begin = end + 1;
    }
  }
  if (!crossesSlashes) keys.push_back({'C', {}, slashes});
  std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
  keys.erase(std::unique(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end()), keys.end());
}

// Appends the 'S' keys of a glob, ascending. Each literal of the glob is
// matched by one run of the path whatever its wildcards take, so every literal
// is such a key; two literals joined by a wildcard are not ("a**/b" also
// matches "ab", "a*b" matches "axb"). A run of slashes alone is held by nearly
// every path and is left out; a literal that repeats ("*x*x*x") is one key.
void appendRunKeys(std::string_view glob, std::vector<setKey>& keys) {
  const size_t first = keys.size();
  TokenStream stream(glob, true);
  for (Token t; stream.Next(t);) {
    const std::string_view literal = glob.substr(t.begin, t.size);
    if (t.kind == TokenKind::literal && literal.find_first_not_of('/') != npos) keys.push_back({'S', literal});
  }
  std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
  keys.erase(std::unique(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end()), keys.end());
}

}  // namespace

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

bool isLiteralFree(std::string_view glob) { return glob.find_first_not_of("*/") == std::string_view::npos; }

SlashCount slashCountOf(std::string_view glob) {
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

// The substring keys of a set, found in one pass over a path (Aho-Corasick).
// The nodes are the prefixes of the keys; a node's edges sit sorted in one
// array. A path of n bytes costs O(n log 256) steps plus one per distinct key
// it holds: the walk down a node's chain of suffix keys stops at the first key
// already found in this path, every key below it having been found with it.
// Without that stop, "aaaa..." against the keys "a", "aa", "aaa", ... would
// cost keys times length.
class SubstringKeys {
 public:
  static constexpr uint32_t none = static_cast<uint32_t>(-1);

  // `keys`: distinct non-empty texts in ascending order, each with its value.
  explicit SubstringKeys(const std::vector<std::pair<std::string_view, uint32_t>>& keys) {
    // The trie. Keys arrive in ascending order, so a node's children are made
    // in byte order and a key can only continue along a node's last child.
    {
      std::vector<uint32_t> parent{none}, lastChild{none};
      std::vector<unsigned char> byteIn{0};
      valueAt_.assign(1, none);
      for (const auto& [text, value] : keys) {
        uint32_t node = 0;
        for (char ch : text) {
          const auto byte = static_cast<unsigned char>(ch);
          const uint32_t last = lastChild[node];
          if (last != none && byteIn[last] == byte) {
            node = last;
            continue;
          }
          const auto added = static_cast<uint32_t>(parent.size());
          parent.push_back(node);
          byteIn.push_back(byte);
          lastChild.push_back(none);
          valueAt_.push_back(none);
          lastChild[node] = added;
          node = added;
        }
        valueAt_[node] = value;
      }
      // The edges of each node in one range, in the order they were made.
      const size_t nodes = parent.size();
      edgeBegin_.assign(nodes + 1, 0);
      for (size_t n = 1; n < nodes; ++n) ++edgeBegin_[parent[n] + 1];
      for (size_t n = 0; n < nodes; ++n) edgeBegin_[n + 1] += edgeBegin_[n];
      edgeBytes_.resize(nodes - 1);
      edgeTargets_.resize(nodes - 1);
      std::vector<uint32_t> filled(edgeBegin_.begin(), edgeBegin_.end() - 1);
      for (size_t n = 1; n < nodes; ++n) {
        const uint32_t at = filled[parent[n]]++;
        edgeBytes_[at] = byteIn[n];
        edgeTargets_[at] = static_cast<uint32_t>(n);
      }
    }
    const size_t nodes = valueAt_.size();
    // Breadth first, so that a node's fallback (shallower) is done before it.
    fail_.assign(nodes, 0);
    nextKey_.assign(nodes, none);
    std::vector<uint32_t> queue{0};
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t node = queue[q];
      for (uint32_t e = edgeBegin_[node]; e < edgeBegin_[node + 1]; ++e) {
        const uint32_t target = edgeTargets_[e];
        uint32_t fallback = 0;
        if (node != 0) {
          for (uint32_t at = fail_[node];; at = fail_[at]) {
            const uint32_t next = child(at, edgeBytes_[e]);
            if (next != none) {
              fallback = next;
              break;
            }
            if (at == 0) break;
          }
        }
        fail_[target] = fallback;
        nextKey_[target] = valueAt_[target] != none ? target : nextKey_[fallback];
        queue.push_back(target);
      }
    }
  }

  // Calls visit(value) once for each key that `text` holds.
  template <class Visit>
  void ForEach(std::string_view text, Visit&& visit) const {
    std::unordered_set<uint32_t, NodeHash> found;
    uint32_t node = 0;
    for (char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      uint32_t next = child(node, byte);
      while (next == none && node != 0) {
        node = fail_[node];
        next = child(node, byte);
      }
      node = next == none ? 0 : next;
      for (uint32_t key = nextKey_[node]; key != none && found.insert(key).second; key = nextKey_[fail_[key]]) {
        visit(valueAt_[key]);
      }
    }
  }

 private:
  // Which nodes a path reaches follows from outside text: keyed.
  struct NodeHash {
    size_t operator()(uint32_t node) const {
      return keyedhash::TextHash()(std::string_view(reinterpret_cast<const char*>(&node), sizeof node));
    }
  };

  uint32_t child(uint32_t node, unsigned char byte) const {
    const auto first = edgeBytes_.begin() + edgeBegin_[node];
    const auto last = edgeBytes_.begin() + edgeBegin_[node + 1];
    const auto it = std::lower_bound(first, last, byte);
    return it != last && *it == byte ? edgeTargets_[it - edgeBytes_.begin()] : none;
  }

  std::vector<uint32_t> edgeBegin_;  // per node, then the end: the range of its edges
  std::vector<unsigned char> edgeBytes_;
  std::vector<uint32_t> edgeTargets_;
  std::vector<uint32_t> fail_;     // the longest proper suffix of the node that is a node
  std::vector<uint32_t> nextKey_;  // the longest suffix of the node (itself included) that is a key
  std::vector<uint32_t> valueAt_;  // the value of the key the node spells, or none
};

// The patterns of a set filed by key. Each distinct text sits in one bucket,
// under its key offered by the fewest texts (run keys only for a text whose
// other keys are all shared); a path reaches the buckets of the keys it holds,
// and only their patterns are tested in full, once per text. Patterns without
// a "*" sit in the component tree and match every path that reaches them;
// patterns of only "*" and "/" sit in the bucket of their slash count and match
// every path that reaches it. Finding a path's buckets costs
// O(n * (1 + L + log 256) + k) for a path of n bytes, L the number of distinct
// lengths of the component-start keys and k the buckets it reaches.
struct SetIndex {
  static constexpr uint32_t none = static_cast<uint32_t>(-1);

  std::vector<std::vector<uint32_t>> buckets;  // pattern indices, ascending
  // Per pattern, the bytes its literals hold (byte & 63): a path that lacks
  // one is refused without the full test.
  std::vector<uint64_t> bytes;
  std::vector<uint32_t> firstOfText;  // per pattern: the lowest index with the same text

  static uint64_t bytesOf(std::string_view text) {
    uint64_t mask = 0;
    for (char c : text) mask |= uint64_t(1) << (static_cast<unsigned char>(c) & 63);
    return mask;
  }
  static uint64_t literalBytesOf(std::string_view glob) {
    uint64_t mask = 0;
    TokenStream stream(glob, false);
    for (Token t; stream.Next(t);) {
      if (t.kind == TokenKind::literal) mask |= bytesOf(glob.substr(t.begin, t.size));
    }
    return mask;
  }
  std::vector<char> sure;  // per bucket: its patterns match without a test
  // The tree of directory components: (parent node, 4 bytes) + component -> node.
  std::unordered_map<std::string, uint32_t, keyedhash::TextHash, std::equal_to<>> children;
  std::vector<uint32_t> exactAt{none}, prefixAt{none};  // per node (0 is the root)
  // Keyed by views of the pattern texts, which the set holds as long as this.
  std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> names, extensions, components;
  std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> componentStarts;
  std::vector<size_t> startLengths;  // the lengths of the keys of componentStarts, ascending
  std::map<size_t, uint32_t> slashCounts;
  std::unique_ptr<const SubstringKeys> substrings;
  // The patterns of only "*" and "/": sure buckets by exact slash count and by
  // least slash count (ascending).
  std::map<size_t, uint32_t> exactSlashes;
  std::vector<std::pair<size_t, uint32_t>> leastSlashes;
  uint32_t rest = none;

  static void childKey(std::string& key, uint32_t node, std::string_view component) {
    key.assign(reinterpret_cast<const char*>(&node), sizeof node);
    key.append(component);
  }

  uint32_t newBucket(bool isSure) {
    buckets.emplace_back();
    sure.push_back(isSure);
    return static_cast<uint32_t>(buckets.size() - 1);
  }

  explicit SetIndex(const std::vector<Pattern>& patterns) {
    const size_t n = patterns.size();
    // Identical texts, found by sorting on the texts' keyed hashes (the texts
    // themselves are compared only where hashes are equal): each text is keyed
    // and filed once. Stable, so the lowest index of a text comes first.
    std::vector<uint64_t> hashOf(n);
    for (size_t i = 0; i < n; ++i) hashOf[i] = keyedhash::Hash(patterns[i].String());
    std::vector<uint32_t> byText(n);
    for (size_t i = 0; i < n; ++i) byText[i] = static_cast<uint32_t>(i);
    std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) {
      if (hashOf[a] != hashOf[b]) return hashOf[a] < hashOf[b];
      return patterns[a].String() < patterns[b].String();
    });
    firstOfText.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const uint32_t a = byText[k], b = k > 0 ? byText[k - 1] : 0;
      const bool repeated = k > 0 && hashOf[a] == hashOf[b] && patterns[a].String() == patterns[b].String();
      firstOfText[byText[k]] = repeated ? firstOfText[byText[k - 1]] : byText[k];
    }
    auto keyed = [&](size_t i) {
      return firstOfText[i] == i && patterns[i].program_ && !isLiteralFree(patterns[i].String());
    };
    // How many distinct texts offer each key. The keys of all texts sit in one
    // array (each text's range, then the range of its run keys, if any), each
    // beside the count of its key in `shared`, whose nodes stay put as it grows.
    struct offeredKey {
      setKey key;
      size_t* offers;
    };
    std::vector<offeredKey> offered;
    std::vector<setKey> scratch;
    std::vector<Token> tokens;
    std::vector<std::pair<uint32_t, uint32_t>> keyRange(n), runRange(n);
    std::unordered_map<setKey, size_t, setKeyHash> shared;
    auto offer = [&](std::pair<uint32_t, uint32_t>& range) {
      range.first = static_cast<uint32_t>(offered.size());
      for (const setKey& key : scratch) {
        size_t& count = shared.try_emplace(key, 0).first->second;
        ++count;
        offered.push_back({key, &count});
      }
      range.second = static_cast<uint32_t>(offered.size());
      scratch.clear();
    };
    for (size_t i = 0; i < n; ++i) {
      if (!keyed(i)) continue;
      appendSetKeys(patterns[i].program_->glob, scratch, tokens);
      offer(keyRange[i]);
    }
    // A text whose keys are all shared (or that has none) is offered its
    // literals as run keys as well.
    for (size_t i = 0; i < n; ++i) {
      if (!keyed(i)) continue;
      size_t fewest = npos;
      for (uint32_t k = keyRange[i].first; k < keyRange[i].second; ++k) fewest = std::min(fewest, *offered[k].offers);
      if (fewest <= 1) continue;
      appendRunKeys(patterns[i].program_->glob, scratch);
      offer(runRange[i]);
    }
    auto rank = [](char kind) { return std::string_view("PNEMBSC").find(kind); };
    auto better = [&](const offeredKey& key, const offeredKey& than) {
      const size_t a = *key.offers, b = *than.offers;
      if (a != b) return a < b;
      if (key.key.kind != than.key.kind) return rank(key.key.kind) < rank(than.key.kind);
      return key.key.text.size() > than.key.text.size();
    };
    auto file = [](uint32_t& slot, SetIndex& index, bool isSure) -> uint32_t {
      if (slot == none) slot = index.newBucket(isSure);
      return slot;
    };
    std::map<size_t, uint32_t> least;
    std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> substringAt;
    // The bucket of each text, at its first index.
    auto bucketOf = [&](size_t i) -> uint32_t {
      if (!patterns[i].program_) return file(exactAtNode(patterns[i].source_), *this, true);
      if (isLiteralFree(patterns[i].String())) {
        const SlashCount count = slashCountOf(patterns[i].String());
        auto& classes = count.orMore ? least : exactSlashes;
        return file(classes.try_emplace(count.slashes, none).first->second, *this, true);
      }
      const offeredKey* best = nullptr;
      for (const auto& [begin, end] : {keyRange[i], runRange[i]}) {
        for (uint32_t k = begin; k < end; ++k) {
          if (best == nullptr || better(offered[k], *best)) best = &offered[k];
        }
      }
      // Not reached: a glob with a byte other than "*" and "/" has a literal.
      if (best == nullptr) return file(rest, *this, false);
      const std::string_view text = best->key.text;
      switch (best->key.kind) {
        case 'P':
          return file(prefixAtNode(text), *this, false);
        case 'N':
          return file(names.try_emplace(text, none).first->second, *this, false);
        case 'E':
          return file(extensions.try_emplace(text, none).first->second, *this, false);
        case 'M':
          return file(components.try_emplace(text, none).first->second, *this, false);
        case 'B':
          startLengths.push_back(text.size());
          return file(componentStarts.try_emplace(text, none).first->second, *this, false);
        case 'S':
          return file(substringAt.try_emplace(text, none).first->second, *this, false);
        default:
          return file(slashCounts.try_emplace(best->key.slashes, none).first->second, *this, false);
      }
    };
    bytes.resize(n);
    std::vector<uint32_t> bucketAt(n, none);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t first = firstOfText[i];
      if (first == i) {
        bytes[i] = literalBytesOf(patterns[i].String());
        bucketAt[i] = bucketOf(i);
      } else {
        bytes[i] = bytes[first];
      }
      buckets[bucketAt[first]].push_back(static_cast<uint32_t>(i));
    }
    std::sort(startLengths.begin(), startLengths.end());
    startLengths.erase(std::unique(startLengths.begin(), startLengths.end()), startLengths.end());
    leastSlashes.assign(least.begin(), least.end());
    if (!substringAt.empty()) {
      std::vector<std::pair<std::string_view, uint32_t>> sorted(substringAt.begin(), substringAt.end());
      std::sort(sorted.begin(), sorted.end());
      substrings = std::make_unique<const SubstringKeys>(sorted);
    }
  }

  // Calls visit(bucket) for every bucket whose key `path` holds; a bucket of
  // a repeated component is visited once per occurrence.
  template <class Visit>
  void ForEachBucket(std::string_view path, Visit&& visit) const {
    auto lookup = [&](const auto& table, std::string_view key) {
      if (table.empty()) return;
      auto it = table.find(key);
      if (it != table.end()) visit(it->second);
    };
    std::string key;
    size_t slashes = 0;
    uint32_t at = 0;
    bool inTree = children.size() > 0;
    size_t lastStart = 0;
    for (size_t begin = 0;;) {
      const size_t end = std::min(path.find('/', begin), path.size());
      const std::string_view component = path.substr(begin, end - begin);
      if (inTree) {
        childKey(key, at, component);
        auto it = children.find(key);
        inTree = it != children.end();
        if (inTree) {
          at = it->second;
          if (exactAt[at] != none) visit(exactAt[at]);
          if (prefixAt[at] != none) visit(prefixAt[at]);
        }
      }
      lookup(components, component);
      for (size_t length : startLengths) {
        if (length > component.size()) break;
        lookup(componentStarts, component.substr(0, length));
      }
      if (end == path.size()) {
        lastStart = begin;
        break;
      }
      ++slashes;
      begin = end + 1;
    }
    const std::string_view last = path.substr(lastStart);
    lookup(names, last);
    const size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) lookup(extensions, last.substr(dot));
    if (auto it = slashCounts.find(slashes); it != slashCounts.end()) visit(it->second);
    if (auto it = exactSlashes.find(slashes); it != exactSlashes.end()) visit(it->second);
    // At most one bucket per least count up to the path's slashes.
    for (const auto& [least, bucket] : leastSlashes) {
      if (least > slashes) break;
      visit(bucket);
    }
    if (substrings) substrings->ForEach(path, visit);
    if (rest != none) visit(rest);
  }

 private:
  uint32_t& exactAtNode(std::string_view dir) { return exactAt[nodeOf(dir)]; }
  uint32_t& prefixAtNode(std::string_view dir) { return prefixAt[nodeOf(dir)]; }
  uint32_t nodeOf(std::string_view dir) {
    uint32_t at = 0;
    std::string key;
    for (size_t begin = 0;;) {
      const size_t end = std::min(dir.find('/', begin), dir.size());
      childKey(key, at, dir.substr(begin, end - begin));
      auto [it, added] = children.emplace(key, static_cast<uint32_t>(exactAt.size()));
      if (added) {
        exactAt.push_back(none);
        prefixAt.push_back(none);
      }
      at = it->second;
      if (end == dir.size()) return at;
      begin = end + 1;
    }
  }
};

}  // namespace internal

Pattern Compile(std::string_view pattern, std::string_view context) {
  Pattern p;
  std::string text = admit::SafeRepoRelativePath(pattern, context);
  if (text.find('*') == std::string::npos) {
    p.source_ = std::move(text);
  } else {
    p.program_ = internal::compileProgram(std::move(text));
  }
  return p;
}

std::vector<Pattern> CompileAll(const std::vector<std::string>& patterns, std::string_view context) {
  std::vector<Pattern> out;
  out.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    out.push_back(Compile(patterns[i], errors::Format("%s[%d]", {context, i})));
  }
  return out;
}

void Validate(std::string_view pattern, std::string_view context) { (void)Compile(pattern, context); }

const std::string& Pattern::String() const { return program_ ? program_->glob : source_; }

bool Pattern::MatchAdmitted(std::string_view path) const {
  if (program_) return program_->Match(path);
  if (path == source_) return true;
  return path.size() > source_.size() && path.substr(0, source_.size()) == source_ && path[source_.size()] == '/';
}

PatternSet::PatternSet(std::vector<Pattern> patterns)
    : patterns_(std::move(patterns)), index_(std::make_shared<const internal::SetIndex>(patterns_)) {}

namespace {

bool holdsNewline(std::string_view path) { return path.find('\n') != std::string_view::npos; }

}  // namespace

size_t PatternSet::FirstMatch(std::string_view path) const {
  if (!index_ || holdsNewline(path)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i].MatchAdmitted(path)) return i;
    }
    return npos;
  }
  size_t best = npos;
  std::vector<uint32_t> candidates;
  index_->ForEachBucket(path, [&](uint32_t bucket) {
    const std::vector<uint32_t>& members = index_->buckets[bucket];
    if (index_->sure[bucket]) {
      best = std::min<size_t>(best, members.front());
    } else {
      candidates.insert(candidates.end(), members.begin(), members.end());
    }
  });
  std::sort(candidates.begin(), candidates.end());
  const uint64_t pathBytes = internal::SetIndex::bytesOf(path);
  for (size_t i = 0; i < candidates.size() && candidates[i] < best; ++i) {
    if (i > 0 && candidates[i] == candidates[i - 1]) continue;
    // A repeated text sits in the bucket of its first index, which failed.
    if (index_->firstOfText[candidates[i]] != candidates[i]) continue;
    if ((index_->bytes[candidates[i]] & ~pathBytes) != 0) continue;
    if (patterns_[candidates[i]].MatchAdmitted(path)) return candidates[i];
  }
  return best;
}

void PatternSet::AllMatches(std::string_view path, std::vector<size_t>& out) const {
  if (!index_ || holdsNewline(path)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i].MatchAdmitted(path)) out.push_back(i);
    }
    return;
  }
  std::vector<std::pair<uint32_t, bool>> candidates;  // index, matches without a test
  index_->ForEachBucket(path, [&](uint32_t bucket) {
    for (uint32_t i : index_->buckets[bucket]) candidates.emplace_back(i, index_->sure[bucket] != 0);
  });
  std::sort(candidates.begin(), candidates.end());
  const uint64_t pathBytes = internal::SetIndex::bytesOf(path);
  const size_t firstOut = out.size();
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint32_t pattern = candidates[i].first;
    if (i > 0 && pattern == candidates[i - 1].first) continue;
    const uint32_t first = index_->firstOfText[pattern];
    bool hit = candidates[i].second;
    if (!hit && first != pattern) {
      // A repeated text sits in the bucket of its first index, answered above.
      hit = std::binary_search(out.begin() + static_cast<std::ptrdiff_t>(firstOut), out.end(), size_t{first});
    } else if (!hit) {
      hit = (index_->bytes[pattern] & ~pathBytes) == 0 && patterns_[pattern].MatchAdmitted(path);
    }
    if (hit) out.push_back(pattern);
  }
}

std::vector<bool> PatternSet::MatchedByAny(const std::vector<std::string>& paths) const {
  std::vector<bool> matched(patterns_.size(), false);
  if (!index_) return matched;
  // Buckets shrink as their patterns match: a matched pattern is not tested
  // again. Their live members sit in one array, each bucket's at its own
  // offset, so that the copy costs two allocations whatever the buckets.
  const std::vector<std::vector<uint32_t>>& buckets = index_->buckets;
  std::vector<size_t> liveBegin(buckets.size());
  std::vector<uint32_t> liveSize(buckets.size());
  std::vector<uint32_t> live;
  {
    size_t total = 0;
    for (const std::vector<uint32_t>& b : buckets) total += b.size();
    live.reserve(total);
    for (size_t b = 0; b < buckets.size(); ++b) {
      liveBegin[b] = live.size();
      liveSize[b] = static_cast<uint32_t>(buckets[b].size());
      live.insert(live.end(), buckets[b].begin(), buckets[b].end());
    }
  }
  // Per text (its first index): the last path it was tested on, and the answer.
  std::vector<size_t> testedFor(patterns_.size(), npos);
  std::vector<char> hitFor(patterns_.size(), 0);
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::string& path = paths[p];
    if (holdsNewline(path)) {
      for (size_t i = 0; i < patterns_.size(); ++i) matched[i] = matched[i] || patterns_[i].MatchAdmitted(path);
      continue;
    }
    const uint64_t pathBytes = internal::SetIndex::bytesOf(path);
    index_->ForEachBucket(path, [&](uint32_t bucket) {
      uint32_t* members = live.data() + liveBegin[bucket];
      const uint32_t size = liveSize[bucket];
      uint32_t kept = 0;
      for (uint32_t m = 0; m < size; ++m) {
        const uint32_t i = members[m];
        if (matched[i]) continue;
        const uint32_t first = index_->firstOfText[i];
        if (!index_->sure[bucket] && testedFor[first] != p) {
          testedFor[first] = p;
          hitFor[first] = (index_->bytes[i] & ~pathBytes) == 0 && patterns_[i].MatchAdmitted(path);
        }
        if (index_->sure[bucket] || hitFor[first]) {
          matched[i] = true;
          continue;
        }
        members[kept++] = i;
      }
      liveSize[bucket] = kept;
    });
  }
  return matched;
}

bool Pattern::Match(std::string_view path) const {
  std::string admitted;
  try {
    admitted = admit::SafeRepoRelativePath(path, "path");
  } catch (const errors::Error&) {
    return false;
  }
  return MatchAdmitted(admitted);
}

bool Match(std::string_view pattern, std::string_view path) {
  Pattern compiled;
  try {
    compiled = Compile(pattern, "path pattern");
  } catch (const errors::Error&) {
    return false;
  }
  return compiled.Match(path);
}

bool MatchAny(const std::vector<std::string>& patterns, std::string_view path) {
  for (const std::string& p : patterns) {
    if (Match(p, path)) return true;
  }
  return false;
}

}  // namespace corvane::pathpattern
