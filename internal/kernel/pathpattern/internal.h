// The parts of pathpattern shared by its matcher (glob.cpp), its work count
// (work.cpp), the keys a set files a glob under (keys.cpp) and the set's index
// (setindex.h and the files beside it). Nothing outside the package includes
// this header.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/concurrent/concurrent.h"

namespace corvane::pathpattern::internal {

constexpr size_t npos = std::string_view::npos;

struct Program;
struct PlaceMasks;  // the scratch of liveStarts (livestarts.cpp)

// The budget of a thread's matching: the matcher and the set charge it before
// the work each charge pays for, and it settles into the process's count (see
// work.cpp) once it holds 2^20 units, so that one long match stops at the
// limit too, not only a long run of short ones.
class Budget {
 public:
  // Charges `units` of work about to be done; throws the work-limit error once
  // the process's count passes WorkLimit.
  void Charge(uint64_t units) {
    pending_ += units;
    if (pending_ >= settleAt) Settle();
  }
  // Charges `units` of work done where no error but the pattern's own may be
  // raised (compiling a pattern, whose caller may take an error for the
  // pattern's): they are settled, and may refuse, with the next charge.
  void Defer(uint64_t units) { pending_ += units; }
  // Moves what is charged to the process's count; throws past WorkLimit.
  void Settle();
  // Returns the units charged and not yet settled.
  uint64_t Pending() const { return pending_; }
  // Forgets the units not yet settled; for tests.
  void Drop() { pending_ = 0; }

 private:
  static constexpr uint64_t settleAt = uint64_t(1) << 20;
  uint64_t pending_ = 0;
};

// Returns the budget of the current thread.
Budget& ThreadBudget();

// The weights of the matcher's work, in units (see work.cpp for how they were
// measured): each is about what its step costs beside the others.
namespace weight {
// A call of a step of the matcher: placing a unit, a component or a chunk.
inline constexpr uint64_t step = 20;
// A call of memchr, memrchr or memcmp, whatever it reads: a search that stops
// at every other byte pays this for each stop.
inline constexpr uint64_t readCall = 4;
// Bytes read by memchr or memcmp: 1 unit per this many, beside readCall.
inline constexpr uint64_t bytesPerUnit = 32;
// A place where find's skip stops at a byte that may begin its chunk: the
// call of memchr that reaches it and the comparison from there, whose end is
// a branch taken the other way (in a component of words, each word's first
// byte recurs in several others).
inline constexpr uint64_t chunkStart = 12;
// A byte of a chunk compared in a row from a place where the chunk may start
// (one tight loop), and a byte stepped by the prefix function after a partial
// match fails (a loop over the prefix table).
inline constexpr uint64_t compareByte = 1;
inline constexpr uint64_t searchByte = 4;
// Bytes of a path component hashed to compare it with the inner components:
// 1 unit per this many.
inline constexpr uint64_t hashedBytesPerUnit = 4;
// A state of a simulation stepped over a byte, with the few states it adds.
inline constexpr uint64_t stateStep = 8;
// A word of a long unit's live starts or place masks read and written by a
// pass over them (Compiled::liveStarts), and a live start looked at for
// its class's test.
inline constexpr uint64_t maskWord = 1;
inline constexpr uint64_t maskPlace = 3;
// Compiling a glob: its program's allocation and header (with its tokens,
// about what a small glob costs, see work.cpp), and a token of it, read by
// the passes that size and write its records and its simulation's states.
inline constexpr uint64_t buildText = 140;
inline constexpr uint64_t buildToken = 24;
}  // namespace weight

// The places (the head and the inner components) from which a unit with a "*"
// in an inner component, after an absorber, is laid by a set of live starts
// (Compiled::liveStarts) in place of being tried from each component.
inline constexpr size_t maskedPlaces = 32;

enum class TokenKind : uint8_t { literal, star, any, anyDir };

// A token of the glob; a literal is the bytes glob[begin, begin + size).
struct Token {
  TokenKind kind;
  uint32_t begin = 0;
  uint32_t size = 0;
};

// Returns the position of the first `byte` in text at or after `from`, or
// text.size(). The first 16 bytes are looked at a word of 8 at a time and only
// a longer rest is searched by memchr: most literals and components of a glob
// are a few bytes ("*/*/", "src/"), and a call of memchr for each cost more
// than what it read. Words in place of single bytes (whose loop leaves at a
// place that differs from call to call) took building a package rule from
// some 248 ns to 229, and a glob "**/k<i>/**/yy" from 152 to 142.
inline size_t ByteAfter(std::string_view text, size_t from, char byte) {
  const size_t size = text.size();
  const size_t looked = std::min(size, from + 16);
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
      const uint64_t pattern = 0x0101010101010101u * static_cast<uint8_t>(byte);
      for (; from < looked; from += 8) {
        // The 8 bytes from `from`, or the text's last 8 with those before
        // `from` dropped. A byte's high bit is set where it is `byte`,
        // exactly (no carry crosses bytes).
        const size_t at = std::min(from, size - 8);
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        const uint64_t x = word ^ pattern;
        const uint64_t hits = ~(((x & low7) + low7) | x | low7) & (~uint64_t(0) << (8 * (from - at)));
        if (hits != 0) return at + static_cast<size_t>(std::countr_zero(hits)) / 8;
      }
      from = looked;
    }
  }
  for (; from < looked; ++from) {
    if (text[from] == byte) return from;
  }
  return from == size ? from : std::min(text.find(byte, from), size);
}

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
    // Byte tests, not compare: a set scans every glob's tokens more than once.
    auto byteAt = [&](size_t i) { return i < glob_.size() ? glob_[i] : '\0'; };
    if (glob_[at_] == '*' && byteAt(at_ + 1) == '*') {
      const bool dir = byteAt(at_ + 2) == '/';
      t.kind = dir ? TokenKind::anyDir : TokenKind::any;
      at_ += dir ? 3 : 2;
    } else if (glob_[at_] == '*') {
      t.kind = TokenKind::star;
      at_ += 1;
    } else {
      t.kind = TokenKind::literal;
      at_ = ByteAfter(glob_, at_ + 1, '*');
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
enum class Start : uint8_t { exact, any, boundary };

// The state-set simulation of the expression of a token list: exact, and
// O(n * live) for n path bytes, where live is the number of states alive at a
// byte (at most the states: one per literal byte, one per "*" and "**", two per
// "**/", the empty choice then the loop over ".*/"). It reads its states from
// where they are kept (a compiled glob's records, or a scratch list).
class Simulation {
 public:
  enum Kind : char { kindByte, kindStar, kindAny, kindSkip, kindLoop };
  struct State {
    Kind kind;
    char byte;  // a literal's byte; for a "*", 1 where literal bytes other than "/" follow it
  };

  // Returns the number of states of the expression of `glob`, writing them to
  // `out` unless it is null.
  static size_t StatesOf(std::string_view glob, bool simplified, State* out);

  Simulation(const State* states, size_t count) : states_(states), count_(count) {}

  // Returns the earliest end (wholeRest false) of a match starting as `start`
  // says from `from`; with wholeRest, s.size() when a match ends there. npos
  // when none. Every state is charged to `budget` before it is added or
  // stepped.
  size_t Run(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget) const;
  // The same, stopping once the states it steps are charged more than
  // `cap` units: it then sets `capped` and returns npos.
  size_t RunWithin(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget, uint64_t cap,
                   bool& capped) const;
  // The same for a unit whose last piece is laid apart (see
  // Compiled::matchLaidApart), on a path without a newline and without
  // wholeRest: lastLoopLive is set to where the unit's last glued "**/" is
  // first live, or npos where it never is. The piece is started nowhere: the
  // starts that "**/" taken as nothing gives it are written, ascending, to
  // laterStarts (emptied first) for the piece laid apart, and those it takes
  // from the slashes after are its own.
  size_t RunBeforeLastPiece(std::string_view s, size_t from, Start start, Budget& budget, size_t& lastLoopLive,
                            std::vector<uint32_t>& laterStarts) const;

 private:
  size_t run(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget, size_t* lastLoopLive,
             std::vector<uint32_t>* laterStarts, uint64_t cap, bool* capped) const;

  const State* states_;
  size_t count_;
};

// The most pieces a unit cut at glued "**/" is matched in as plain runs of its
// pieces (Strategy::grouped); a unit of more is simulated. A run holds
// records of its own unless it is laid as other runs one after another (its
// leading pieces plain literals, or following the one end of the glob's first
// pieces): piece t of m could be in the (t + 1)(m - t) runs that span it, so
// a unit of three or more pieces is grouped only where its runs keep at most
// twice the records of its plain form, as two pieces always do (a long run of
// slashes in the middle of three pieces took 66 bytes of peak memory per glob
// byte grouped, against 33 in two pieces and 5 simulated). With literal pieces
// before a long starred one, four pieces keep its records once: 6.9 times the
// input at 24 MB. Seven pieces make 28 runs; a simulated chain of five glued
// "**/" before a run of "*b" was refused at 96 KB, where an earlier build of
// this matcher took 4 to 5 s.
inline constexpr size_t maxGroupedPieces = 7;

// How a unit of a glob is matched: picked once, when the glob is compiled, by
// ProgramBuilder::decided (build.cpp) from the unit's shape (where it may
// start, whether it ends the glob, its slashes, its inner components, its
// glued "**/"), and dispatched on by Compiled::matchUnit's one switch. Every
// switch over strategies lists each one without a default, and the package
// builds with -Werror=switch: a strategy added here does not compile until
// each of them handles it. For a path of n bytes and a unit of m bytes and s
// slashes:
//
//   strategy               picked for                                cost
//   Plain units (literal chunks and "*"), laid on the path's components:
//   fromStart              the glob's first unit                     O(m + n)
//   atEnd                  a last unit after "**/"                   O(m + n), from the path's end
//   atEndAfterAny          a last unit of slashes after ".*"         O(m + n), from the path's end
//   suffixAtEnd            a last unit of one component after ".*"   O(m + n)
//   searched               a unit of one component after ".*"        O(m + n), a search per component
//   headAtEachStart        a unit of one component after "**/"       O(m + n)
//   atEachStart            a unit after "**/" of 1 to 31 slashes     O(n (1 + s)), tried from each component
//   atEachSlash            a unit after ".*" of 1 to 31 slashes      O(n (1 + s)), tried after each slash
//   innerScan              a unit after an absorber whose inner      O(m + n), one prefix-function scan
//                          components are plain literals             over the path's components
//   liveStarts             a unit after an absorber of 32 or more    O(n (g + a)), g the distinct globs
//                          slashes, a "*" in an inner component      of a window, a the live starts
//   Units holding "**/" glued to the end of a literal ("a**/b"):
//   grouped                2 to 7 pieces whose runs keep at most     m(m + 1) / 2 plain matches
//                          twice the plain form's records
//   simulated              more pieces, or runs that would keep      O(n live), live the states alive
//                          more                                      at a byte
//   laidApart              simulated, not the glob's last unit,      the simulation's, and a plain
//                          and a last piece of 32 or more slashes    lay of that piece once its
//                                                                    states cost more than building it
//                          (the piece's rest after its first component is laid by innerScan when its
//                          inner components are plain literals, else by liveStarts)
//
// A path with a newline is answered by the simulation of the glob's tokens to
// the letter, whatever the units' strategies (Compiled::Match).
enum class Strategy : uint8_t {
  fromStart,
  atEnd,
  atEndAfterAny,
  suffixAtEnd,
  searched,
  headAtEachStart,
  atEachStart,
  atEachSlash,
  innerScan,
  liveStarts,
  grouped,
  simulated,
  laidApart,
};

// How a run of a grouped unit (pieces [i, j) of it) is laid: picked by
// ProgramBuilder::runKindOf (build.cpp) from the pieces, and dispatched on by
// Compiled::matchGrouped's one switch.
//
//   run kind               picked for                                cost
//   ownRecords             any other run: the plain unit of its      its plain strategy's (above)
//                          pieces joined, with a strategy of its own
//   The runs that keep no records of their own:
//   literalsThenLast       pieces but the last are plain literals,   a plain lay of each piece, from
//                          from a component start                    each component start
//   afterFirstRun          the glob's first pieces end in a          one plain lay of the last piece
//                          component without "*"                     from their one end
//   starredHeadJoined      a one-component "*" piece, then a piece   a fit of the joined component at
//                          whose first component is a literal        each start, then the second piece
//                          (it keeps the joined component's records)
enum class RunKind : uint8_t {
  ownRecords,
  literalsThenLast,
  afterFirstRun,
  starredHeadJoined,
};

// A compiled glob's records, read in place from the one block that holds
// them all: a header, the keyed hashes, chunks, components, units, the scans'
// tables, the states of simulated units, and the texts (the glob, then the
// merged chunks). A test of a glob in a set of thousands reads this block and
// nothing else of the glob, so it costs one or two cache misses, not one for
// each allocation the glob would otherwise be spread over.
class Compiled {
 public:
  struct Chunk {
    uint32_t begin, size;  // bytes without "/" or "*" in the texts: the glob's, or past its end the merged ones
  };
  struct Component {
    uint32_t firstChunk, chunks;  // literal chunks joined by "*"
  };
  // The records of a plain unit: its component globs, one more than its
  // slashes, and where its inner components' keyed hashes and prefix
  // function begin (for innerScan, and the rest of a piece laid apart).
  // Component 0 is the record at `head`, the others follow firstComponent:
  // head is firstComponent but in a run of a grouped unit whose pieces but
  // the last hold no slash, which keeps the record of the component they
  // join in alone and shares the last piece's own records after it (a run
  // "a" + "a/a/.../b" held the long piece again, 8 bytes a component).
  struct Plain {
    uint32_t firstComponent, components;
    uint32_t firstInner;
    uint32_t head;
  };
  // A grouped unit of `pieces` pieces: its runs, one unit for each run of
  // consecutive pieces [i, j), listed by i, then by j (groupedRun).
  struct Grouped {
    uint32_t firstRun, pieces;
  };
  // A simulated unit: its states.
  struct Simulated {
    uint32_t firstState, states;
  };
  // How the rest of a last piece laid apart (after its first component) is
  // laid: by the scan of its literal inner components, or by live starts.
  enum class RestLay : uint8_t { innerScan, liveStarts };
  // A simulated unit whose last piece may be laid apart: its states, the
  // piece's first byte in the glob, its bytes and its slashes, how its rest
  // is laid, and whether its first component glob can shut a start of the
  // rest (any but "*").
  struct LaidApart {
    uint32_t firstState, states;
    // A glob within the input cap is shorter than 2^30 bytes: the two
    // choices share the piece's place, so that a unit keeps the size of a
    // plain one (the grouped form's records are weighed by it).
    uint32_t pieceBegin : 30;
    uint32_t restByScan : 1;  // RestLay::innerScan, else liveStarts
    uint32_t gated : 1;
    uint32_t pieceSize, pieceSlashes;
    RestLay Rest() const { return restByScan != 0 ? RestLay::innerScan : RestLay::liveStarts; }
  };
  struct Unit {
    Strategy strategy = Strategy::fromStart;
    Start start = Start::exact;  // where it may start: after an absorber, or the glob's start
    bool wholeRest = false;      // whether it ends the glob, so its match must end at the path's end
    // For a run of a grouped unit, how it is laid; ownRecords for a unit of
    // the glob.
    RunKind run = RunKind::ownRecords;
    // The record of its strategy: plain for the plain ones and the run
    // starredHeadJoined (the component the two pieces join in); grouped,
    // simulated and laidApart for their own; none for literalsThenLast and
    // afterFirstRun.
    union {
      Plain plain;
      Grouped grouped;
      Simulated simulated;
      LaidApart laidApart;
    };
    Unit() : plain{0, 0, 0, 0} {}
  };
  static_assert(sizeof(Unit) == 24, "a unit's record is weighed by its size in ProgramBuilder::plainBytes");
  // The block's first bytes: the byte offset of each kind of record (the
  // keyed hashes come first, right after the header), the units of the glob
  // (the runs of grouped ones follow them) and the glob's size. 32 bytes, so
  // that a small glob's block is some 130.
  struct Header {
    uint32_t chunks, components, units, inner, states, texts;
    // A pattern without "*" has no units: its block is its text alone.
    uint32_t unitCount, globSize;
  };
  static_assert(sizeof(Header) % 8 == 0, "the keyed hashes follow the header");

  explicit Compiled(const std::byte* block) : block_(block) {}

  // Returns whether the path matches, charging its work to `budget`; the
  // caller settles the budget once its own call is done (a set tests many
  // globs in one call, and a settle is an atomic add).
  bool Match(std::string_view path, Budget& budget) const;
  // The same for a path known to hold no newline: a set has looked once for
  // all the globs it tests on the path.
  bool MatchWithoutNewline(std::string_view path, Budget& budget) const;

  // Returns the glob's text.
  std::string_view Glob() const { return {records<char>(header().texts), header().globSize}; }
  // Returns the size of the block in bytes.
  size_t BlockBytes() const;
  // Returns whether the block is a pattern without "*", its text alone.
  bool Literal() const { return header().unitCount == 0; }

 private:
  // The program that holds the block: what a test builds of the glob (a
  // last piece laid apart) lives there, built once.
  const Program& owner() const;
  const Header& header() const { return *reinterpret_cast<const Header*>(block_); }
  template <class Record>
  const Record* records(uint32_t offset) const {
    return reinterpret_cast<const Record*>(block_ + offset);
  }
  const Chunk* chunks() const { return records<Chunk>(header().chunks); }
  const Component* components() const { return records<Component>(header().components); }
  const Unit* units() const { return records<Unit>(header().units); }
  // Per inner component of the plain units that can follow an absorber, from
  // each unit's firstInner: the prefix function over the components, and
  // the keyed hash of each component's text.
  const uint32_t* middleFails() const { return records<uint32_t>(header().inner); }
  const uint64_t* innerHashes() const { return records<uint64_t>(sizeof(Header)); }
  const Simulation::State* states() const { return records<Simulation::State>(header().states); }
  const char* textOf(const Chunk& c) const { return records<char>(header().texts) + c.begin; }
  std::string_view viewOf(const Chunk& c) const { return {textOf(c), c.size}; }
  const Chunk& chunk(const Component& g, size_t j) const { return chunks()[g.firstChunk + j]; }
  const Component& component(const Plain& u, size_t j) const {
    return components()[j == 0 ? size_t{u.head} : u.firstComponent + j];
  }

  // The component starts from which a unit is laid (the rest of a last
  // piece laid apart, see matchLaidApart): those after a component that
  // `head` takes from one of `starts` (ascending) in it, or whole where the
  // component starts at or after wholeFrom.
  struct Gate {
    const Component* head;
    size_t wholeFrom;
    const uint32_t* starts;
    size_t count;
    const uint32_t* next;  // the first of `starts` not passed: those asked about only move forward
  };
  bool opens(Gate& gate, std::string_view s, size_t pos, Budget& budget) const;

  // The placement of literal components (place.cpp).
  bool at(const Chunk& c, std::string_view s, size_t pos, size_t to, Budget& budget) const;
  size_t find(const Chunk& c, std::string_view s, size_t from, size_t to, Budget& budget) const;
  bool fits(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const;
  bool innerFits(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const;
  bool whole(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const;
  size_t inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end,
                 Budget& budget) const;
  size_t earliestFrom(const Component& g, std::string_view s, size_t a, Budget& budget) const;
  bool suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b, Budget& budget) const;
  size_t search(const Component& g, std::string_view s, size_t from, Budget& budget) const;
  size_t aligned(const Plain& u, size_t first, std::string_view s, size_t pos, size_t end, bool wholeRest,
                 Budget& budget) const;
  size_t atEnd(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t atEndAfterAny(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t suffixAtEnd(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t headAtEachStart(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t atEachStart(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t atEachSlash(const Plain& u, std::string_view s, size_t from, Budget& budget) const;
  size_t innerScan(const Plain& u, std::string_view s, size_t from, Start start, Budget& budget,
                   Gate* gate = nullptr) const;
  // Live starts (livestarts.cpp).
  void placeClasses(const Plain& u, size_t places, PlaceMasks& m, Budget& budget) const;
  size_t liveStarts(const Plain& u, std::string_view s, size_t from, Start start, Budget& budget,
                    Gate* gate = nullptr) const;
  // Grouped units and their runs (grouped.cpp).
  size_t matchGrouped(const Unit& u, std::string_view s, size_t from, Budget& budget) const;
  // The simulation's last piece laid apart (simulation.cpp).
  size_t matchLaidApart(const Unit& u, std::string_view s, size_t from, Budget& budget) const;
  // Returns the earliest end of the unit from `from` (with wholeRest: the
  // path's end when it ends there), or npos, by its strategy.
  size_t matchUnit(const Unit& u, std::string_view s, size_t from, Budget& budget) const;

  const std::byte* block_;
};

// The compiled glob: one allocation that holds the count of its owners and
// where what its tests build of it once is kept, and after them its block of
// records and text (Compiled), a few bytes per glob byte. A set of a million
// small globs holds a million of them: a program, its block and the pattern
// that owns it were three allocations and some 110 bytes beside the records;
// now they are one allocation and 16 bytes (the pattern is a pointer to it). A
// pattern without "*" is a program too, of its text alone.
class Program {
 public:
  // A pointer that shares a program: each copy counts as an owner, and the
  // last owner to go frees it. Null for a default pattern.
  class Ref {
   public:
    Ref() = default;
    explicit Ref(const Program* p) : p_(p) {}
    Ref(const Ref& o) : p_(o.p_) { Acquire(p_); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~Ref() { Release(p_); }
    const Program* get() const { return p_; }
    const Program* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives up the pointer without releasing it, for an owner that keeps the
    // count itself (Pattern).
    const Program* release() {
      const Program* p = p_;
      p_ = nullptr;
      return p;
    }

   private:
    const Program* p_ = nullptr;
  };

  // Returns the program of `glob` (a glob with a "*"); with scanLast, its
  // last unit keeps the tables of an inner scan (see LaidApart). Sets `work`,
  // unless it is null, to the units of building it (weight::buildText and
  // buildToken).
  static Ref Of(std::string_view glob, bool scanLast = false, uint64_t* work = nullptr);
  // Returns the program of a pattern without "*": its text, no units.
  static Ref OfLiteral(std::string_view text);

  // Adds an owner of `p` (none for null), and takes one away, freeing the
  // program when it was the last.
  static void Acquire(const Program* p) {
    if (p != nullptr) p->owners_.fetch_add(1, std::memory_order_relaxed);
  }
  static void Release(const Program* p) {
    if (p != nullptr && p->owners_.fetch_sub(1, std::memory_order_acq_rel) == 1) p->destroy();
  }

  // Returns the block of records, valid as long as the program: it follows
  // the program in its allocation, so reaching it reads no pointer.
  const std::byte* Block() const { return reinterpret_cast<const std::byte*>(this) + sizeof(Program); }
  // Returns the size of the block in bytes.
  size_t BlockBytes() const { return blockBytes_; }
  // Returns the program whose block `block` is.
  static const Program& OfBlock(const std::byte* block) {
    return *reinterpret_cast<const Program*>(block - sizeof(Program));
  }

  // Returns the program of the last piece laid apart of unit `unit`, built
  // from `glob` by the first test that asks, which is charged `work` for it
  // (later tests, on any thread, share it). Throws what building throws; the
  // next test then builds it.
  const Program& LaidApart(size_t unit, std::string_view glob, uint64_t work, Budget& budget) const;

 private:
  friend class ProgramBuilder;
  // The program of a unit's last piece laid apart, built once, on first use:
  // most paths never reach it, and it holds the piece's records again.
  struct Piece {
    concurrent::Once built;
    Ref program;
  };
  // Returns a program of `blockBytes` bytes of block and, with pieces, a
  // Piece for each of `units` units after it (at the next place aligned for
  // them); the block is zeroed.
  static Program* allocate(size_t blockBytes, size_t units, bool pieces);
  void destroy() const;
  static size_t piecesAt(size_t blockBytes) {
    return (blockBytes + alignof(Piece) - 1) / alignof(Piece) * alignof(Piece);
  }
  Piece* pieces() const { return reinterpret_cast<Piece*>(const_cast<std::byte*>(Block()) + piecesAt(blockBytes_)); }

  mutable std::atomic<uint32_t> owners_{1};
  // The size of the block (a glob within the input cap is shorter than 2^31
  // bytes), and whether a piece for each unit follows it: for a glob with a
  // unit whose last piece may be laid apart.
  uint32_t blockBytes_ : 31 = 0;
  uint32_t hasPieces_ : 1 = 0;
};
static_assert(sizeof(Program) == 8 && alignof(Program) <= 8, "a block of records begins 8 bytes into its program");

inline const Program& Compiled::owner() const { return Program::OfBlock(block_); }
inline size_t Compiled::BlockBytes() const { return owner().BlockBytes(); }

}  // namespace corvane::pathpattern::internal
