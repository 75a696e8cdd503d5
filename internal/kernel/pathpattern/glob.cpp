#include <cstring>
#include <memory>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/pathpattern.h"

// How a glob matches.
//
// The glob means the anchored expression built by this table, the bytes of
// the path being its characters: "**/" is (?:.*/)?, "**" not followed by "/"
// is .*, "*" not followed by "*" is [^/]*, and every other byte matches
// itself. "." does not match a newline; admitted paths hold none, and a path
// that does is answered by the state-set simulation, which follows the table
// to the letter.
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
// compile, and O(m + n) to match, except for two kinds of unit after an
// absorber. A unit whose inner components (those that must equal whole
// components of the path) are all plain literals is placed along the path's
// components by one prefix-function scan over components, each compared by
// its keyed hash. A unit with a "*" in an inner component is tried from each
// component in turn: O(n * (1 + s)) for s its slashes. A unit holding a "**/"
// glued to the end of a literal ("a**/b", which also matches "ab") is matched
// by the state-set simulation over its own tokens, O(n * live) for live the
// states alive at a byte (a chain of k glued "**/" can keep k of them alive).
// Every byte these steps read is counted against the work limit (work.cpp), so
// that the super-linear cases are bounded.

namespace corvane::pathpattern {
namespace internal {
namespace {

// The work of one step over a path component or of a call, and of one state
// of a simulation at a byte, in units of a byte read: each about what it costs
// beside reading a byte (see work.cpp).
constexpr uint64_t stepWork = 16;
constexpr uint64_t stateStepWork = 4;

size_t nextSlash(std::string_view s, size_t from) {
  if (from >= s.size()) return s.size();
  const void* hit = std::memchr(s.data() + from, '/', s.size() - from);
  const size_t at = hit == nullptr ? s.size() : static_cast<size_t>(static_cast<const char*>(hit) - s.data());
  pendingWork += at - from;
  return at;
}

// Returns the position of the last slash before `before`, or npos.
size_t slashBefore(std::string_view s, size_t before) {
  if (before == 0) return npos;
  const size_t at = s.rfind('/', before - 1);
  pendingWork += before - (at == npos ? 0 : at);
  return at;
}

// A set of states, listed in the order they were added, with a generation mark
// per state so that clearing costs nothing. A simulation takes its two sets
// from the thread and only grows them (Reset): allocating and clearing marks
// for every state on every run would make each test of a long glob cost the
// glob's length, however short the path and however few states live.
class StateSet {
 public:
  // Empties the set and makes room for states below `states`.
  void Reset(size_t states) {
    if (mark_.size() < states) mark_.resize(states, 0);
    Clear();
  }
  bool Has(uint32_t state) const { return mark_[state] == generation_; }
  // Returns false when the state was already in the set.
  bool Add(uint32_t state) {
    if (mark_[state] == generation_) return false;
    mark_[state] = generation_;
    list_.push_back(state);
    return true;
  }
  void Clear() {
    list_.clear();
    if (++generation_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      generation_ = 1;
    }
  }
  const std::vector<uint32_t>& List() const { return list_; }
  bool Empty() const { return list_.empty(); }

 private:
  std::vector<uint32_t> mark_;
  std::vector<uint32_t> list_;
  uint32_t generation_ = 1;
};

thread_local StateSet currentStates, nextStates;

// The prefix function of a chunk, computed only as far as a search needs it:
// a search that has matched k bytes asks for it below k, so computing it costs
// no more than the bytes the search reads, and a compiled glob keeps no table.
class LazyPrefix {
 public:
  explicit LazyPrefix(std::string_view text) : text_(text) {
    fail_.clear();
    fail_.push_back(0);
  }
  // Returns the length of the longest proper prefix of text[0, j] that is also
  // its suffix.
  size_t At(size_t j) {
    while (fail_.size() <= j) {
      const size_t i = fail_.size();
      size_t k = fail_[i - 1];
      while (k > 0 && text_[i] != text_[k]) k = fail_[k - 1];
      if (text_[i] == text_[k]) ++k;
      fail_.push_back(static_cast<uint32_t>(k));
    }
    return fail_[j];
  }

 private:
  std::string_view text_;
  static thread_local std::vector<uint32_t> fail_;  // scratch, reused by every search of the thread
};

thread_local std::vector<uint32_t> LazyPrefix::fail_;

}  // namespace

Simulation::Simulation(std::string_view glob, bool simplified) {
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

size_t Simulation::Run(std::string_view s, size_t from, Start start, bool wholeRest) const {
  const auto k = static_cast<uint32_t>(states_.size());
  // The two sets trade places at every byte.
  StateSet* cur = &currentStates;
  StateSet* next = &nextStates;
  cur->Reset(k + 1);
  next->Reset(k + 1);
  std::vector<uint32_t> pending;
  // Adds a state and every state reached from it without reading a byte.
  auto add = [&](StateSet& set, uint32_t state) {
    pending.push_back(state);
    while (!pending.empty()) {
      const uint32_t i = pending.back();
      pending.pop_back();
      if (!set.Add(i) || i == k) continue;
      const Kind kind = states_[i].kind;
      if (kind == kindStar || kind == kindAny) pending.push_back(i + 1);
      if (kind == kindSkip) {
        pending.push_back(i + 2);
        pending.push_back(i + 1);
      }
    }
  };
  for (size_t p = from;; ++p) {
    if (p == from || start == Start::any || (start == Start::boundary && s[p - 1] == '/')) add(*cur, 0);
    pendingWork += stateStepWork * (1 + cur->List().size());
    checkWork();
    if (cur->Has(k) && (!wholeRest || p == s.size())) return p;
    if (p == s.size()) return npos;
    const char c = s[p];
    next->Clear();
    for (uint32_t i : cur->List()) {
      if (i == k) continue;
      const State& st = states_[i];
      switch (st.kind) {
        case kindByte:
          if (c == st.byte) add(*next, i + 1);
          break;
        case kindStar:
          if (c != '/') add(*next, i);
          break;
        case kindAny:
          if (c != '\n') add(*next, i);
          break;
        case kindLoop:
          if (c != '\n') add(*next, i);
          if (c == '/') add(*next, i + 1);
          break;
        case kindSkip:
          break;
      }
    }
    if (next->Empty() && start == Start::exact) return npos;
    std::swap(cur, next);
  }
}

bool Program::at(const Chunk& c, std::string_view s, size_t pos, size_t to) const {
  pendingWork += c.size;
  return pos <= to && to - pos >= c.size && s.compare(pos, c.size, glob, c.begin, c.size) == 0;
}

// Returns the first start p in [from, to - size] of the chunk, or npos.
size_t Program::find(const Chunk& c, std::string_view s, size_t from, size_t to) const {
  if (c.size == 0) return from <= to ? from : npos;
  if (to < from || to - from < c.size) return npos;
  LazyPrefix prefix(textOf(c));
  for (size_t i = from, k = 0; i < to; ++i) {
    if (k == 0) {
      // Skip to the next byte that can begin the chunk.
      const void* hit = std::memchr(s.data() + i, byteOf(c, 0), to - i);
      if (hit == nullptr) {
        pendingWork += to - from;
        return npos;
      }
      i = static_cast<const char*>(hit) - s.data();
      k = 1;
    } else {
      while (k > 0 && s[i] != byteOf(c, k)) k = prefix.At(k - 1);
      if (s[i] == byteOf(c, k)) ++k;
    }
    if (k == c.size) {
      pendingWork += i + 1 - from;
      return i + 1 - k;
    }
  }
  pendingWork += to - from;
  return npos;
}

// Returns the first start p >= from of the chunk with no slash in
// s[from, p), or npos; the scan stops at that slash.
size_t Program::findBeforeSlash(const Chunk& c, std::string_view s, size_t from) const {
  if (c.size == 0) return from;
  LazyPrefix prefix(textOf(c));
  for (size_t i = from, k = 0; i < s.size(); ++i) {
    const char b = s[i];
    if (b == '/') {
      pendingWork += i - from;
      return npos;
    }
    while (k > 0 && b != byteOf(c, k)) k = prefix.At(k - 1);
    if (b == byteOf(c, k)) ++k;
    if (k == c.size) {
      pendingWork += i + 1 - from;
      return i + 1 - k;
    }
  }
  pendingWork += s.size() - from;
  return npos;
}

// Returns true when component glob g matches s[a, b) exactly.
bool Program::whole(const Component& g, std::string_view s, size_t a, size_t b) const {
  const Chunk& first = chunk(g, 0);
  if (g.chunks == 1) return b - a == first.size && at(first, s, a, b);
  const Chunk& last = chunk(g, g.chunks - 1);
  if (b - a < first.size + last.size || !at(first, s, a, b) || !at(last, s, b - last.size, b)) return false;
  return inOrder(g, 1, g.chunks - 1, s, a + first.size, b - last.size);
}

// Returns true when chunks [from, to) of g are found one after another,
// each leftmost, within s[pos, end).
bool Program::inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end) const {
  for (size_t j = from; j < to; ++j) {
    const size_t q = find(chunk(g, j), s, pos, end);
    if (q == npos) return false;
    pos = q + chunk(g, j).size;
  }
  return true;
}

// Returns the earliest end of a match of g that starts at a and stays in
// its component, or npos. Nothing after that end is read.
size_t Program::earliestFrom(const Component& g, std::string_view s, size_t a) const {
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
bool Program::suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b) const {
  const Chunk& last = chunk(g, g.chunks - 1);
  if (lo > b || b - lo < last.size || !at(last, s, b - last.size, b)) return false;
  return inOrder(g, 0, g.chunks - 1, s, lo, b - last.size);
}

// Returns the earliest end of a match of g that starts at or after `from`,
// or npos. A failure in a component rules out every later start in it, so
// each component is tried once, and nothing after the match is read.
size_t Program::search(const Component& g, std::string_view s, size_t from) const {
  const Chunk& first = chunk(g, 0);
  for (size_t p = from; p <= s.size();) {
    pendingWork += stepWork;
    checkWork();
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
size_t Program::aligned(const Unit& u, size_t first, std::string_view s, size_t pos, bool wholeRest) const {
  for (size_t j = first; j + 1 < u.components; ++j) {
    pendingWork += stepWork;
    checkWork();
    const size_t slash = nextSlash(s, pos);
    if (slash >= s.size() || !whole(components[u.firstComponent + j], s, pos, slash)) return npos;
    pos = slash + 1;
  }
  const Component& last = components[u.firstComponent + u.components - 1];
  if (!wholeRest) return earliestFrom(last, s, pos);
  const size_t limit = nextSlash(s, pos);
  return limit == s.size() && whole(last, s, pos, limit) ? limit : npos;
}

// Returns the start of the component of s that has `count` slashes after it,
// or npos when s has fewer.
size_t componentBeforeEnd(std::string_view s, size_t count) {
  size_t pos = s.size();
  for (size_t seen = 0; seen < count; ++seen) {
    const size_t slash = slashBefore(s, pos);
    if (slash == npos) return npos;
    pos = slash;
  }
  const size_t before = slashBefore(s, pos);
  return before == npos ? 0 : before + 1;
}

// Returns the earliest end of a unit of literal inner components placed after
// an absorber, not at the end of the path, or npos. The inner components (all
// but the last for a "**/" start; all but the first and the last after ".*")
// must equal whole components of the path, one after another: a
// prefix-function scan over the path's components finds each place where they
// do, comparing a component by length and keyed hash before its bytes, and
// the first place whose outer components also match gives the earliest end.
size_t Program::alignedAfterSlashes(const Unit& u, std::string_view s, size_t from, Start start) const {
  const size_t first = start == Start::boundary ? 0 : 1;
  const size_t count = u.components - 1 - first;  // the inner components, at least one
  const Component* inner = components.data() + u.firstComponent + first;
  const uint32_t* fail = middleFails.data() + u.firstMiddleFail;
  size_t pos = from;
  if (start == Start::any) {
    const size_t slash = nextSlash(s, from);
    if (slash >= s.size()) return npos;
    pos = slash + 1;
  }
  std::vector<size_t> starts;  // the start of each path component scanned, in order
  const Component& head = components[u.firstComponent];
  const Component& last = components[u.firstComponent + u.components - 1];
  size_t matched = 0;
  for (;;) {
    const size_t end = nextSlash(s, pos);
    if (end >= s.size()) return npos;  // an inner component is followed by a slash
    starts.push_back(pos);
    const std::string_view part = s.substr(pos, end - pos);
    const uint64_t hash = keyedhash::Hash(part);
    pendingWork += stepWork + part.size();
    checkWork();
    auto equals = [&](size_t j) {
      const Chunk& c = chunk(inner[j], 0);
      if (c.size != part.size() || innerHash(u, j) != hash) return false;
      pendingWork += c.size;
      return part == textOf(c);
    };
    while (matched > 0 && !equals(matched)) matched = fail[matched - 1];
    if (equals(matched)) ++matched;
    if (matched == count) {
      const size_t firstStart = starts[starts.size() - count];
      bool headMatches = true;
      if (start == Start::any) {
        const size_t headEnd = firstStart - 1;  // the slash before the inner components
        const size_t before = slashBefore(s, headEnd);
        const size_t headStart = before == npos ? 0 : before + 1;
        headMatches = suffixFrom(head, s, std::max(headStart, from), headEnd);
      }
      if (headMatches) {
        const size_t tail = earliestFrom(last, s, end + 1);
        if (tail != npos) return tail;
      }
      matched = fail[matched - 1];
    }
    pos = end + 1;
  }
}

size_t Program::matchUnit(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest) const {
  if (u.glued >= 0) return glued[u.glued].Run(s, from, start, wholeRest);
  const size_t slashes = u.components - 1;
  if (!wholeRest && u.literalMiddle && start != Start::exact) return alignedAfterSlashes(u, s, from, start);
  switch (start) {
    case Start::exact:
      return aligned(u, 0, s, from, wholeRest);
    case Start::boundary: {
      if (wholeRest) {
        const size_t at = componentBeforeEnd(s, slashes);
        return at == npos || at < from ? npos : aligned(u, 0, s, at, true);
      }
      for (size_t at = from;;) {
        pendingWork += stepWork;
        checkWork();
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
        pendingWork += stepWork;
        checkWork();
        const size_t before = slashBefore(s, slash);
        const size_t headStart = before == npos ? 0 : before + 1;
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
  pendingWork += stepWork;
  if (path.find('\n') != std::string_view::npos) {
    const bool hit = Simulation(glob, false).Run(path, 0, Start::exact, true) != npos;
    settleWork();
    return hit;
  }
  size_t at = 0;
  Start start = Start::exact;
  bool hit = true;
  for (size_t u = 0; u < units.size(); ++u) {
    const bool last = u + 1 == units.size();
    const size_t end = matchUnit(units[u], path, at, start, last);
    if (end == npos) {
      hit = false;
      break;
    }
    at = end;
    if (!last) start = units[u + 1].afterAnyDir ? Start::boundary : Start::any;
  }
  settleWork();
  return hit;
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
    startUnit(0, false);
  }

  void Add(const Token& t) {
    const bool startsComponent = !havePrevious_ || endsWithSlash(p_.glob, previous_);
    previous_ = t;
    havePrevious_ = true;
    if (t.kind == TokenKind::any || (t.kind == TokenKind::anyDir && startsComponent)) {
      finishUnit(t.begin);
      startUnit(t.begin + t.size, t.kind == TokenKind::anyDir);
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
  void startUnit(uint32_t begin, bool afterAnyDir) {
    unit_ = Program::Unit{uint32_t(p_.components.size()), 0};
    unit_.afterAnyDir = afterAnyDir;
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
    addInnerScan();
    p_.units.push_back(unit_);
  }

  // For a unit that can follow an absorber, with inner components that are
  // all plain literals: their keyed hashes and their prefix function over
  // components, for the scan of alignedAfterSlashes.
  void addInnerScan() {
    if (p_.units.empty() || unit_.components < 2) return;
    const size_t first = unit_.afterAnyDir ? 0 : 1;
    const size_t count = unit_.components - 1 - first;
    if (count == 0) return;
    const Program::Component* inner = p_.components.data() + unit_.firstComponent + first;
    for (size_t j = 0; j < count; ++j) {
      if (inner[j].chunks != 1) return;
    }
    auto text = [&](size_t j) {
      const Program::Chunk& c = p_.chunks[inner[j].firstChunk];
      return std::string_view(p_.glob).substr(c.begin, c.size);
    };
    unit_.literalMiddle = true;
    unit_.firstMiddleFail = static_cast<uint32_t>(p_.middleFails.size());
    p_.innerHashes.reserve(p_.innerHashes.size() + count);
    for (size_t j = 0; j < count; ++j) p_.innerHashes.push_back(keyedhash::Hash(text(j)));
    const size_t base = p_.middleFails.size();
    p_.middleFails.resize(base + count, 0);
    uint32_t* fail = p_.middleFails.data() + base;
    for (size_t i = 1, k = 0; i < count; ++i) {
      while (k > 0 && text(i) != text(k)) k = fail[k - 1];
      if (text(i) == text(k)) ++k;
      fail[i] = static_cast<uint32_t>(k);
    }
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
