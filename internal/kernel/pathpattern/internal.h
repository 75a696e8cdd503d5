// The parts of pathpattern shared by its matcher (glob.cpp), its work count
// (work.cpp), the keys a set files a glob under (keys.cpp) and the set's index
// (set.cpp). Nothing outside the package includes this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::pathpattern::internal {

constexpr size_t npos = std::string_view::npos;

// The work of the current thread not yet added to the process's count; the
// matcher adds to it as it reads, and settleWork moves it to the count.
extern thread_local uint64_t pendingWork;

// Adds the pending work to the process's count; throws the work-limit error
// once the count passes WorkLimit.
void settleWork();

// Settles the pending work once it is large: called in every loop of a match
// that can run long, so that one costly match stops at the limit too.
inline void checkWork() {
  if (pendingWork >= (uint64_t(1) << 20)) settleWork();
}

// The budget of a thread's matching: the matcher and the set charge it before
// the work each charge pays for, and it settles into the process's count (see
// work.cpp) as it grows, so that one long match stops at the limit too.
class Budget {
 public:
  // Charges `units` of work about to be done; throws the work-limit error once
  // the process's count passes WorkLimit.
  void Charge(uint64_t units) {
    pendingWork += units;
    if (pendingWork >= (uint64_t(1) << 20)) settleWork();
  }
  // Moves what is charged to the process's count; throws past WorkLimit.
  void Settle();
};

// Returns the budget of the current thread.
Budget& ThreadBudget();

enum class TokenKind : uint8_t { literal, star, any, anyDir };

// A token of the glob; a literal is the bytes glob[begin, begin + size).
struct Token {
  TokenKind kind;
  uint32_t begin = 0;
  uint32_t size = 0;
};

// The tokens of a glob, scanned one at a time as the translation table in
// glob.cpp does. With `simplified`, for paths without a newline: ".*" absorbs a
// following "[^/]*", ".*" or "(?:.*/)?", and "(?:.*/)?" is absorbed by a
// following ".*" and absorbs a following "(?:.*/)?"; a merged token spans the
// bytes of all.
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

inline bool endsWithSlash(std::string_view glob, const Token& t) {
  return t.kind == TokenKind::literal && glob[t.begin + t.size - 1] == '/';
}

// Where a unit may start: at the given place only, at any place from there
// (after ".*"), or there and after each later slash (after "**/" at a
// component start).
enum class Start { exact, any, boundary };

// The state-set simulation of the expression of a token list: exact, and
// O(n * live) for n path bytes, where live is the number of states alive at a
// byte (at most the states: one per literal byte, one per "*" and "**", two per
// "**/", the empty choice then the loop over ".*/").
class Simulation {
 public:
  Simulation(std::string_view glob, bool simplified);

  // Returns the earliest end (wholeRest false) of a match starting as `start`
  // says from `from`; with wholeRest, s.size() when a match ends there. npos
  // when none.
  size_t Run(std::string_view s, size_t from, Start start, bool wholeRest) const;

 private:
  enum Kind : char { kindByte, kindStar, kindAny, kindSkip, kindLoop };
  struct State {
    Kind kind;
    char byte;
  };
  std::vector<State> states_;
};

// The compiled glob, kept compact (a few bytes per glob byte): literal chunks
// point into the glob text.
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
    bool afterAnyDir = false;             // the absorber before it is "**/" (else ".*"); unit 0 has none
    // Whether components [1, components - 1) are single chunks: such a run is
    // placed along the path's components by one prefix-function scan.
    bool literalMiddle = false;
    uint32_t firstMiddleFail = 0;  // into middleFails: the run's prefix function
  };

  std::string glob;
  std::vector<Chunk> chunks;
  // Per inner component of the units with literalMiddle, from each unit's
  // firstMiddleFail: the prefix function over the components, and the keyed
  // hash of each component's text.
  std::vector<uint32_t> middleFails;
  std::vector<uint64_t> innerHashes;
  std::vector<Component> components;
  std::vector<Unit> units;  // one more than the absorbers
  std::vector<Simulation> glued;

  bool Match(std::string_view path) const;

 private:
  char byteOf(const Chunk& c, size_t j) const { return glob[c.begin + j]; }
  uint64_t innerHash(const Unit& u, size_t j) const { return innerHashes[u.firstMiddleFail + j]; }
  std::string_view textOf(const Chunk& c) const { return std::string_view(glob).substr(c.begin, c.size); }
  bool at(const Chunk& c, std::string_view s, size_t pos, size_t to) const;
  size_t find(const Chunk& c, std::string_view s, size_t from, size_t to) const;
  size_t findBeforeSlash(const Chunk& c, std::string_view s, size_t from) const;
  const Chunk& chunk(const Component& g, size_t j) const { return chunks[g.firstChunk + j]; }
  bool whole(const Component& g, std::string_view s, size_t a, size_t b) const;
  bool inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end) const;
  size_t earliestFrom(const Component& g, std::string_view s, size_t a) const;
  bool suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b) const;
  size_t search(const Component& g, std::string_view s, size_t from) const;
  size_t aligned(const Unit& u, size_t first, std::string_view s, size_t pos, bool wholeRest) const;
  size_t alignedAfterSlashes(const Unit& u, std::string_view s, size_t from, Start start) const;
  size_t matchUnit(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest) const;
};

}  // namespace corvane::pathpattern::internal
