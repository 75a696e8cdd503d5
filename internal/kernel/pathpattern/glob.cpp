#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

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
// compile, and O(m + n) to match, except for these units after an absorber. A
// unit whose inner components (those that must equal whole components of the
// path) are all plain literals is placed along the path's components by one
// prefix-function scan over components, each compared by its keyed hash. A
// unit with a "*" in an inner component is tried from each component in turn,
// O(n * (1 + s)) for s its slashes, when it has fewer than maskedPlaces; a
// longer one is laid by a set of live starts (alignedByLiveStarts), O(n * (g + a))
// for g the distinct component globs in a window of it and a the least of the
// starts alive and the runs of places that fail, or of the places / 64 where
// both are many. A unit holding one to six
// "**/" glued to the end of a literal ("a**/b", which also matches "ab") is
// matched as the plain runs of its m pieces (matchGrouped), so it costs at
// most m(m + 1) / 2 times a plain one, where its runs keep at most twice the
// records of its plain form (see maxGroupedPieces). A unit holding more, or
// whose runs would keep more, is matched by the state-set simulation over
// its own tokens, O(n * live) for live the states alive at a byte. Inside a
// run of states that reads no slash only the last live "*" and the states
// after it are stepped, and the chunk after a "*" is searched by its prefix
// function, so a run of "*" or a long chunk keeps a few states alive. A long
// last piece of many components, which would be started again after every
// slash and keep a state alive for each start, is laid apart by its own plain
// unit once its states cost more than building that unit
// (matchLaidApart).
//
// One budget (internal.h) is passed to every step and charged before the work
// each charge pays for, in the weights of internal.h (see work.cpp): each loop
// below charges once per turn, so that the super-linear cases stop at the work
// limit.

namespace corvane::pathpattern {
namespace internal {
namespace {

// The units a read of `bytes` bytes by memchr or a comparison costs.
uint64_t readWork(size_t bytes) { return weight::readCall + bytes / weight::bytesPerUnit; }

// The units of building the program of a simulated unit's last piece laid
// apart (Compiled::matchLaidApart): a few steps a component, and its bytes.
uint64_t laidApartWork(const Compiled::Unit& u) {
  return 2 * weight::step * (u.firstMiddleFail + 1) + 12 * u.components;
}

// The units of the thread's tables that a simulation of `states` states
// reads and writes (two state sets of a byte a state, and a word a state for
// the last stars and the chunk searches): charged once for the glob that
// needs them, with its building, whatever room the thread already has.
uint64_t tableWork(size_t states) { return 2 * readWork(states) + 2 * readWork(4 * states); }

// The place of run [i, j) of a grouped unit of `pieces` pieces among its
// runs, listed by i, then by j.
size_t groupedRun(size_t pieces, size_t i, size_t j) { return i * pieces - i * (i - 1) / 2 + (j - i - 1); }

// Returns the first position in [from, to) that holds `byte`, or `to`. Not
// ByteAfter: find's skips cross words whose bytes recur every few places,
// and looking at the first bytes in place before memchr made them slower.
size_t byteFrom(const char* p, size_t from, size_t to, char byte) {
  const void* hit = from < to ? std::memchr(p + from, byte, to - from) : nullptr;
  return hit == nullptr ? to : static_cast<size_t>(static_cast<const char*>(hit) - p);
}

// The scans for a slash and the skip of find run memchr over the rest of the
// path and charge what they read as they return: one scan reads the path at
// most once, so no more than the path goes uncharged. Every other read is
// charged before it is made.
[[gnu::always_inline]] inline size_t nextSlash(std::string_view s, size_t from, Budget& budget) {
  if (from >= s.size()) return s.size();
  const size_t at = byteFrom(s.data(), from, s.size(), '/');
  budget.Charge(readWork(at - from));
  return at;
}

// Returns the position of the last slash before `before`, or npos.
size_t slashBefore(std::string_view s, size_t before, Budget& budget) {
  if (before == 0) return npos;
  // memrchr, not rfind: rfind reads a byte at a time, some ten times slower.
  const void* hit = memrchr(s.data(), '/', before);
  const size_t at = hit == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(hit) - s.data());
  budget.Charge(readWork(before - (at == npos ? 0 : at)));
  return at;
}

// A table of a simulation, by state, zero where never written: it grows by
// mapping fresh pages, which stay out of memory until written, so that the
// tables for a long glob take only the pages of the states its runs reach (a
// long last piece laid apart is mostly never reached). Growing drops what
// was written: every table here is zero at rest or set before it is read.
template <class T>
class ZeroTable {
 public:
  ZeroTable() = default;
  ZeroTable(const ZeroTable&) = delete;
  ZeroTable& operator=(const ZeroTable&) = delete;
  ~ZeroTable() { release(); }

  size_t size() const { return size_; }
  // Makes the table hold at least `size` entries, all zero.
  void Grow(size_t size) {
    if (size <= size_) return;
    release();
    void* data = ::mmap(nullptr, size * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(data);
    size_ = size;
  }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void release() {
    if (data_ != nullptr) ::munmap(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
};

// A set of states, listed in the order they were added, each with the first
// state of its segment (see Run), and a byte per state marking membership,
// cleared through the list, so that clearing costs what was added. (A
// generation mark per state took four bytes; a bit of a byte shared by the two
// sets made each add wait on the other set's last write to that byte.) A
// simulation takes its sets from the thread and only grows them (Reset):
// allocating and clearing a table for every state on every run would make
// each test of a long glob cost the glob's length, however short the path and
// however few states live.
class StateSet {
 public:
  // A state's mark: not a character type, whose stores the compiler would
  // take as writing to any other value and reload them.
  enum class Marks : uint8_t {};
  struct Entry {
    uint32_t state, first;
  };
  // Empties the set and makes room for states below `states`. The room is
  // charged with the states' building (tableWork), not here: what a test is
  // charged must not depend on what the thread's tables hold.
  void Reset(size_t states) {
    marks_.Grow(states);
    Clear();
  }
  bool Has(uint32_t state) const { return marks_[state] != Marks(0); }
  // Returns false when the state was already in the set.
  bool Add(uint32_t state, uint32_t first) {
    if (marks_[state] != Marks(0)) return false;
    marks_[state] = Marks(1);
    list_.push_back({state, first});
    return true;
  }
  void Clear() {
    for (const Entry& e : list_) marks_[e.state] = Marks(0);
    list_.clear();
  }
  const std::vector<Entry>& List() const { return list_; }
  bool Empty() const { return list_.empty(); }

 private:
  ZeroTable<Marks> marks_;
  std::vector<Entry> list_;
};

// Scratch of the thread, memory only: every run empties both sets before it
// reads them (Reset), and their room is charged with the glob's building.
thread_local StateSet currentStates, nextStates;
// A live loop of a simulation over ".*/", with the piece after it: its
// literal bytes, those before its first slash (noSlash when it has none), and
// whether it or an earlier live loop's piece has a slash; its segment (see
// Run), which the piece's first state is in too; and where the piece is the
// unit's last (no loop after it), its slashes, else noSlash.
constexpr uint32_t noSlash = static_cast<uint32_t>(-1);
struct LiveLoop {
  uint32_t state, bytes, beforeSlash;
  bool slashUpTo;
  uint32_t segment;
  uint32_t lastSlashes;
};
// Scratch of the thread, memory only: emptied by each run before it adds one.
thread_local std::vector<LiveLoop> liveLoops;
// The starts of a last piece laid apart that a simulation left to it (see
// Simulation::RunBeforeLastPiece), in ascending order. Scratch of the thread,
// memory only: emptied by each run that lays a piece apart, and read by the
// same test's lay of the piece (Compiled::matchLaidApart).
thread_local std::vector<uint32_t> laterStarts;

// The last "*" alive at a step in each segment of a simulation's states (see
// Run), by the segment's first state: a word per state, kept by the thread,
// and cleared after each step through the list of segments it marked.
class SegmentStars {
 public:
  // Makes room for states below `states` (charged by tableWork).
  void Reset(size_t states) { last_.Grow(states); }
  void Note(uint32_t segment, uint32_t star) {
    if (last_[segment] == 0) marked_.push_back(segment);
    last_[segment] = std::max(last_[segment], star + 1);
  }
  // Returns whether a "*" after `state` in its segment is alive.
  bool Passed(uint32_t segment, uint32_t state) const { return last_[segment] > state + 1; }
  void Clear() {
    for (uint32_t segment : marked_) last_[segment] = 0;
    marked_.clear();
  }

 private:
  ZeroTable<uint32_t> last_;  // the last "*" alive, plus one; 0 for none
  std::vector<uint32_t> marked_;
};
// Scratch of the thread, memory only: zero at rest, and cleared by each run
// before its first step (a run stopped by the work limit leaves marks, which
// the list of marked segments clears).
thread_local SegmentStars segmentStars;
// The states alive at a byte past which a step looks for redundant ones: a
// few cost less to step than to mark.
constexpr size_t pruneAbove = 8;
// A look that finds fewer than one in this many states redundant doubles the
// steps to the next one, up to maxPruneWait: states that are almost all in
// segments of their own are not marked at every byte.
constexpr size_t pruneYield = 8;
constexpr size_t maxPruneWait = 64;

// The searches of a simulation for the chunks that follow a "*": a chunk is
// the run of literal bytes other than "/" after it, and its states are
// reached only through the "*", which stays alive while they are. Stepping
// them one by one makes a chunk of m bytes after a "*" cost up to m states a
// byte ("*" + "a" x m against "a" x n alive at every byte); a prefix-function
// search keeps only the longest part of the chunk matched, by the "*", and
// costs a few steps a byte. One table of the thread, a word per state, holds
// at a "*" the bytes its chunk has matched, at the chunk's first state how far
// the chunk's prefix function is worked out, and after it that function; a
// "*" that is newly alive has matched nothing and works the function out
// again as its search needs it. The same search stands for the first chunk of
// a unit that may start anywhere.
class ChunkSearches {
 public:
  // Makes room for states below `states` (charged by tableWork).
  void Reset(size_t states) { table_.Grow(states); }
  // A "*" newly alive before the chunk at `b`.
  void Start(uint32_t b) {
    table_[b - 1] = 0;
    table_[b] = 1;
  }
  // The bytes of its chunk the "*" has matched.
  uint32_t Matched(uint32_t star) const { return table_[star]; }
  void SetMatched(uint32_t star, uint32_t bytes) { table_[star] = bytes; }
  // Forgets the prefix function of the chunk at `b` (a unit's first chunk).
  void Forget(uint32_t b) { table_[b] = 1; }
  // Returns the bytes matched after `matched` bytes of the chunk that starts
  // at state `b` and then `c`; the chunk's size when `c` completes it.
  uint32_t Step(const Simulation::State* states, uint32_t b, uint32_t matched, char c, Budget& budget) {
    while (matched > 0 && states[b + matched].byte != c) {
      budget.Charge(weight::searchByte);
      matched = fail(states, b, matched - 1, budget);
    }
    return states[b + matched].byte == c ? matched + 1 : 0;
  }
  // Returns the bytes still matched after the chunk at `b`, `size` bytes, was
  // completed: its longest proper prefix that is also a suffix.
  uint32_t AfterWhole(const Simulation::State* states, uint32_t b, uint32_t size, Budget& budget) {
    return fail(states, b, size - 1, budget);
  }

 private:
  // The prefix function of the chunk at `b` at `j`, worked out up to `j`.
  uint32_t fail(const Simulation::State* states, uint32_t b, uint32_t j, Budget& budget) {
    if (j == 0) return 0;
    for (uint32_t i = table_[b]; i <= j; i = ++table_[b]) {
      budget.Charge(weight::searchByte);
      uint32_t q = i == 1 ? 0 : table_[b + i - 1];
      while (q > 0 && states[b + i].byte != states[b + q].byte) {
        budget.Charge(weight::searchByte);
        q = q == 1 ? 0 : table_[b + q - 1];
      }
      table_[b + i] = states[b + i].byte == states[b + q].byte ? q + 1 : 0;
    }
    return table_[b + j];
  }

  ZeroTable<uint32_t> table_;
};
// Scratch of the thread, memory only: a run reads a state's entry only after
// it has set it in the same run (Start at a "*" newly alive, Forget at a
// unit's first chunk, then the prefix function worked out from there).
thread_local ChunkSearches chunkSearches;

// The prefix function of a chunk, computed only as far as a search needs it:
// a search that has matched k bytes asks for it below k, so computing it costs
// no more than the bytes the search reads (and is charged with them), and a
// compiled glob keeps no table. Its value at 0 is always 0, so the thread's
// table is set up only when a search falls back from a longer partial match.
class LazyPrefix {
 public:
  explicit LazyPrefix(const char* text) : text_(text) {}
  // Returns the length of the longest proper prefix of text[0, j] that is also
  // its suffix.
  size_t At(size_t j) {
    if (j == 0) return 0;
    if (fail_ == nullptr) {
      fail_ = &scratch;
      fail_->assign(1, 0);
    }
    return j < fail_->size() ? (*fail_)[j] : grow(j);
  }

 private:
  size_t grow(size_t j) {
    std::vector<uint32_t>& fail = *fail_;
    while (fail.size() <= j) {
      const size_t i = fail.size();
      size_t k = fail[i - 1];
      while (k > 0 && text_[i] != text_[k]) k = fail[k - 1];
      if (text_[i] == text_[k]) ++k;
      fail.push_back(static_cast<uint32_t>(k));
    }
    return fail[j];
  }

  const char* text_;
  std::vector<uint32_t>* fail_ = nullptr;
  // Scratch of the thread, memory only: each search sets it up again (At).
  static thread_local std::vector<uint32_t> scratch;
};

thread_local std::vector<uint32_t> LazyPrefix::scratch;

}  // namespace

size_t Simulation::StatesOf(std::string_view glob, bool simplified, State* out) {
  size_t n = 0;
  auto put = [&](Kind kind, char byte) {
    if (out != nullptr) out[n] = {kind, byte};
    ++n;
  };
  TokenStream stream(glob, simplified);
  for (Token t; stream.Next(t);) {
    switch (t.kind) {
      case TokenKind::literal:
        // A "*" before a chunk is marked (see State).
        if (out != nullptr && n > 0 && out[n - 1].kind == kindStar && glob[t.begin] != '/') out[n - 1].byte = 1;
        for (char c : glob.substr(t.begin, t.size)) put(kindByte, c);
        break;
      case TokenKind::star:
        put(kindStar, 0);
        break;
      case TokenKind::any:
        put(kindAny, 0);
        break;
      case TokenKind::anyDir:
        put(kindSkip, 0);
        put(kindLoop, 0);
        break;
    }
  }
  return n;
}

size_t Simulation::Run(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget) const {
  return run(s, from, start, wholeRest, budget, nullptr, UINT64_MAX, nullptr);
}

size_t Simulation::RunWithin(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget, uint64_t cap,
                             bool& capped) const {
  capped = false;
  return run(s, from, start, wholeRest, budget, nullptr, cap, &capped);
}

size_t Simulation::RunBeforeLastPiece(std::string_view s, size_t from, Start start, Budget& budget,
                                      size_t& lastLoopLive) const {
  return run(s, from, start, false, budget, &lastLoopLive, UINT64_MAX, nullptr);
}

size_t Simulation::run(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget,
                       size_t* lastLoopLive, uint64_t cap, bool* capped) const {
  // With the last piece laid apart (lastLoopLive given), the simulation
  // starts the piece nowhere. Each start that the unit's last glued "**/"
  // taken as nothing gives the piece is kept in laterStarts: the piece laid
  // apart lays its first component from them on the component where that
  // "**/" went live, and on each later component that it takes whole (a
  // start after a slash) or from a start in it. Past that component the
  // starts are kept only where the piece's first glob does not begin with
  // "*" (keepLaterStarts): one that does takes the component whole if it
  // takes it from a start in it. Once they are dropped, a state of the
  // earlier pieces can lead only to a dropped start, so none is added
  // (pastLive) and the run ends once no state is left. Kept for that: where
  // the set being added to lies, the last glued "**/", and the first slash
  // from where it went live.
  const bool laidApart = lastLoopLive != nullptr;
  if (laidApart) {
    *lastLoopLive = npos;
    laterStarts.clear();
  }
  size_t addingAt = from;
  uint32_t lastLoop = 0;
  size_t slashAfterLive = npos;
  bool keepLaterStarts = false;
  const auto k = static_cast<uint32_t>(count_);
  // A local copy: the compiler need not reload the member after every store.
  const State* const states = states_;
  // Without a newline ahead a loop over ".*/" never dies once live, and the
  // live loops are always the first ones (a loop is reached only through the
  // skip of every earlier one, which makes that one live too): they are kept
  // as a list beside the sets instead of being stepped at every byte.
  budget.Charge(readWork(s.size() - from));
  const bool loopsStay = std::memchr(s.data() + from, '\n', s.size() - from) == nullptr;
  // The two sets trade places at every byte.
  StateSet* cur = &currentStates;
  StateSet* next = &nextStates;
  cur->Reset(k + 1);
  next->Reset(k + 1);
  ChunkSearches& chunks = chunkSearches;
  chunks.Reset(k + 1);
  // Whether state i is a byte of a chunk (see ChunkSearches), and whether a
  // "*" is followed by one.
  auto inChunk = [states, k](uint32_t i) { return i < k && states[i].kind == kindByte && states[i].byte != '/'; };
  auto chunkAfter = [states](uint32_t star) { return states[star].byte != 0; };
  // A unit that may start anywhere and begins with a chunk: the chunk is
  // searched for, not started at every byte.
  const bool anyChunk = start == Start::any && inChunk(0);
  uint32_t anyMatched = 0;
  if (anyChunk) chunks.Forget(0);
  // The segments of the states: a segment is a run of states with no "/"
  // byte and no ".*" in it, named by its first state; where a newline lies
  // ahead the skip and the loop of a "**/" end segments too. Inside one, a
  // "*" alive at a byte makes every earlier state of the segment alive at
  // that byte redundant. Such a state can read only bytes other than "/"
  // until it passes the "*", which the "*" reads too, landing where that
  // state would, or take the loop of a "**/" before the "*", which is already
  // alive: the "*" was reached through that skip, and without a newline ahead
  // a live loop stays alive. A step with many states alive marks the last
  // "*" of each segment and steps only it and the states after it: a piece
  // "*b" x N against "b" x N, or "**/*b" x N glued in a row, would otherwise
  // keep a state alive for every "*" passed and step N * N / 2 of them. A
  // state's segment is passed on as states are added; SegmentStars marks the
  // last "*" by the segment's first state.
  SegmentStars& stars = segmentStars;
  stars.Reset(k + 1);
  stars.Clear();
  size_t pruneWait = 0, pruneBackoff = 0;
  std::vector<LiveLoop>& loops = liveLoops;
  loops.clear();
  auto addLoop = [&, states, k](StateSet& set, uint32_t i, uint32_t first) {
    if (!loopsStay) {
      set.Add(i, i);
      return;
    }
    if (!loops.empty() && i <= loops.back().state) return;
    // The piece after the loop, read once: its literal bytes, and those
    // before its first slash.
    LiveLoop loop{i, 0, noSlash, !loops.empty() && loops.back().slashUpTo, first, noSlash};
    uint32_t q = i + 1, slashes = 0;
    bool anyInPiece = false;
    for (; q < k && states[q].kind != kindSkip; ++q) {
      anyInPiece = anyInPiece || states[q].kind == kindAny;
      if (states[q].kind != kindByte) continue;
      if (states[q].byte == '/' && loop.beforeSlash == noSlash) loop.beforeSlash = loop.bytes;
      slashes += states[q].byte == '/';
      loop.bytes += 1;
    }
    budget.Charge(q - i);
    if (q == k && !anyInPiece) loop.lastSlashes = slashes;
    if (laidApart && loop.lastSlashes != noSlash) {
      *lastLoopLive = addingAt;
      lastLoop = i;
      slashAfterLive = nextSlash(s, addingAt, budget);
      keepLaterStarts = i + 1 < k && states[i + 1].kind != kindStar;
    }
    loop.slashUpTo = loop.slashUpTo || loop.beforeSlash != noSlash;
    loops.push_back(loop);
  };
  // Adds a state, in the segment that starts at `first`, and every state
  // reached from it without reading a byte: a "*" goes on to the next state,
  // a skip to its loop (which goes nowhere without a byte) and past it. At
  // most a few, paid for by the step that adds them.
  auto pastLive = [&] { return lastLoop != 0 && !keepLaterStarts && addingAt > slashAfterLive; };
  auto add = [&, states, k](StateSet& set, uint32_t i, uint32_t first) {
    if (pastLive()) return;
    for (;;) {
      if (i < k && states[i].kind == kindLoop) return addLoop(set, i, first);
      if (!set.Add(i, first)) return;
      if (i == k) return;
      const Kind kind = states[i].kind;
      if (kind == kindStar) {
        if (chunkAfter(i)) {
          // Newly alive, unless alive at the byte before: then its step
          // carries its search on.
          if (&set == cur || !cur->Has(i)) chunks.Start(i + 1);
          return;
        }
        i += 1;
      } else if (kind == kindAny) {
        i += 1;
        first = i;
      } else if (kind == kindSkip) {
        addLoop(set, i + 1, first);
        if (i + 1 == lastLoop) {
          if (addingAt <= slashAfterLive || keepLaterStarts) laterStarts.push_back(static_cast<uint32_t>(addingAt));
          return;
        }
        i += 2;
        if (!loopsStay) first = i;
      } else {
        return;
      }
    }
  };
  // With wholeRest, the unit's last piece laid after the slash at p must end
  // at the path's end, so the path must hold as many slashes after p as the
  // piece does: a long piece of many components would otherwise be started
  // after every slash and step a state for each start (the path's slashes
  // are counted once, the first time a start asks).
  size_t slashesSeen = 0, slashesAhead = npos;
  auto endsTooFewOrMany = [&](const LiveLoop& loop) {
    if (!wholeRest || loop.lastSlashes == noSlash) return false;
    if (slashesAhead == npos) {
      slashesAhead = 0;
      for (size_t q = nextSlash(s, from, budget); q < s.size(); q = nextSlash(s, q + 1, budget)) ++slashesAhead;
    }
    return slashesAhead - slashesSeen != loop.lastSlashes;
  };
  for (size_t p = from;; ++p) {
    const bool starts = p == from || start == Start::any || (start == Start::boundary && s[p - 1] == '/');
    if (starts && !anyChunk) {
      budget.Charge(weight::stateStep);
      addingAt = p;
      add(*cur, 0, 0);
    }
    addingAt = p + 1;
    if (cur->Has(k) && (!wholeRest || p == s.size())) return p;
    if (p == s.size()) return npos;
    const char c = s[p];
    // Every state stepped over the byte, charged with what it adds before it
    // is stepped; with many alive, those a later "*" of their segment has
    // made redundant are marked first and not stepped.
    const std::vector<StateSet::Entry>& live = cur->List();
    budget.Charge(weight::stateStep * live.size());
    if (weight::stateStep * live.size() > cap) {
      *capped = true;
      return npos;
    }
    cap -= weight::stateStep * live.size();
    bool prune = false;
    if (live.size() > pruneAbove && pruneWait > 0) {
      --pruneWait;
    } else if (live.size() > pruneAbove) {
      prune = true;
      budget.Charge(live.size());
      for (const StateSet::Entry& e : live) {
        if (e.state < k && states[e.state].kind == kindStar) stars.Note(e.first, e.state);
      }
    }
    size_t redundantStates = 0;
    next->Clear();
    // Steps the search for the chunk at `b` of a "*" (or of the unit's start)
    // that had matched `matched` bytes; a completed chunk adds the state after
    // it, in the segment `first`.
    auto stepChunk = [&, states](uint32_t b, uint32_t matched, uint32_t first) {
      matched = chunks.Step(states, b, matched, c, budget);
      if (matched == 0 || inChunk(b + matched)) return matched;
      add(*next, b + matched, first);
      return chunks.AfterWhole(states, b, matched, budget);
    };
    if (anyChunk) {
      budget.Charge(weight::stateStep);
      anyMatched = stepChunk(0, anyMatched, 0);
    }
    for (const StateSet::Entry& e : live) {
      const uint32_t i = e.state;
      if (i == k) continue;
      const State& st = states[i];
      const bool redundant = prune && (st.kind == kindByte || st.kind == kindStar) && stars.Passed(e.first, i);
      redundantStates += redundant;
      switch (st.kind) {
        case kindByte:
          if (c == st.byte && !redundant) add(*next, i + 1, c == '/' ? i + 1 : e.first);
          break;
        case kindStar:
          if (c == '/' || redundant) {
            if (chunkAfter(i)) chunks.SetMatched(i, 0);
            break;
          }
          add(*next, i, e.first);
          if (chunkAfter(i)) chunks.SetMatched(i, stepChunk(i + 1, chunks.Matched(i), e.first));
          break;
        case kindAny:
          if (c != '\n') add(*next, i, i);
          break;
        case kindLoop:
          if (c != '\n') add(*next, i, i);
          if (c == '/') add(*next, i + 1, i + 1);
          break;
        case kindSkip:
          break;
      }
    }
    slashesSeen += c == '/';
    if (c == '/' && !loops.empty() && !pastLive()) {
      // Each live loop starts its piece after the slash. A start is worth
      // adding only if it can lead past the last live loop: a path through
      // an earlier live loop again is that loop's own, so it must lay its
      // piece and every later one up to that loop's piece with each glued
      // "**/" between taken as nothing, and the literal bytes of that run up
      // to its first slash must fit in the component after this slash. Those
      // bytes only grow towards earlier loops until a piece with a slash, so
      // the scan stops where no earlier piece has one: a chain of pieces
      // without slashes adds a few starts at each slash, not one per loop.
      const size_t room = nextSlash(s, p + 1, budget) - (p + 1);
      size_t bytes = 0;
      for (size_t j = loops.size(); j-- > 0;) {
        budget.Charge(weight::stateStep);
        const LiveLoop& loop = loops[j];
        bytes = loop.beforeSlash != noSlash ? loop.beforeSlash : loop.bytes + bytes;
        if (bytes <= room) {
          const bool apart = laidApart && loop.lastSlashes != noSlash;
          if (!apart && !endsTooFewOrMany(loop)) add(*next, loop.state + 1, loop.segment);
        } else if (j == 0 || !loops[j - 1].slashUpTo) {
          break;
        }
      }
    }
    if (prune) {
      stars.Clear();
      pruneBackoff = redundantStates * pruneYield < live.size() ? std::min(maxPruneWait, 2 * pruneBackoff + 1) : 0;
      pruneWait = pruneBackoff;
    }
    if (next->Empty() && ((loops.empty() && start == Start::exact) || pastLive())) return npos;
    std::swap(cur, next);
  }
}

// at, fits and nextSlash are inlined where they are called: a set's test of
// a short path makes a few of each, and a call cost more than the step.
[[gnu::always_inline]] inline bool Compiled::at(const Chunk& c, std::string_view s, size_t pos, size_t to,
                                                Budget& budget) const {
  if (pos > to || to - pos < c.size) return false;
  if (c.size == 0) return true;
  budget.Charge(readWork(c.size));
  return std::memcmp(s.data() + pos, textOf(c), c.size) == 0;
}

// Returns the first start p in [from, to - size] of the chunk, or npos. The
// search skips to a byte that can begin the chunk and compares on from there;
// a partial match that fails goes on by the prefix function, so that no byte
// is read more than a few times. Its reads are charged as it returns, as a
// scan's are.
size_t Compiled::find(const Chunk& c, std::string_view s, size_t from, size_t to, Budget& budget) const {
  if (c.size == 0) return from <= to ? from : npos;
  if (to < from || to - from < c.size) return npos;
  const char* text = textOf(c);
  const char* p = s.data();
  const size_t size = c.size, lastStart = to - size;
  LazyPrefix prefix(text);
  size_t skips = 0, skipped = 0, compared = 0, stepped = 0, found = npos;
  for (size_t i = from, k = 0; i < to;) {
    if (k == 0) {
      if (i > lastStart) break;
      const size_t start = byteFrom(p, i, lastStart + 1, text[0]);
      skips += 1;
      skipped += start - i;
      if (start > lastStart) break;
      i = start + 1;
      k = 1;
      while (k < size && p[i] == text[k]) {
        ++i;
        ++k;
      }
      compared += k;
      if (k == size) {
        found = start;
        break;
      }
      continue;  // p[i] differs from text[k]: the prefix function takes it from here
    }
    stepped += 1;
    while (k > 0 && p[i] != text[k]) k = prefix.At(k - 1);
    if (p[i] == text[k]) ++k;
    ++i;
    if (k == size) {
      found = i - size;
      break;
    }
  }
  budget.Charge(skips * weight::chunkStart + skipped / weight::bytesPerUnit + compared * weight::compareByte +
                stepped * weight::searchByte);
  return found;
}

// Returns true when component glob g can match s[a, b) as far as its ends
// tell: the length, and its first and last chunks at the ends. For a glob of
// one or two chunks that is a match; a longer one has its inner chunks left.
[[gnu::always_inline]] inline bool Compiled::fits(const Component& g, std::string_view s, size_t a, size_t b,
                                                  Budget& budget) const {
  const Chunk& first = chunk(g, 0);
  if (g.chunks == 1) return b - a == first.size && at(first, s, a, b, budget);
  const Chunk& last = chunk(g, g.chunks - 1);
  return b - a >= first.size + last.size && at(first, s, a, b, budget) && at(last, s, b - last.size, b, budget);
}

// Returns true when g's inner chunks are found in s[a, b), g fitting it.
bool Compiled::innerFits(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const {
  return g.chunks <= 2 ||
         inOrder(g, 1, g.chunks - 1, s, a + chunk(g, 0).size, b - chunk(g, g.chunks - 1).size, budget) != npos;
}

// Returns true when component glob g matches s[a, b) exactly.
bool Compiled::whole(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const {
  return fits(g, s, a, b, budget) && innerFits(g, s, a, b, budget);
}

// Returns the end of chunks [from, to) of g found one after another, each
// leftmost, within s[pos, end), or npos when they are not.
size_t Compiled::inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end,
                         Budget& budget) const {
  for (size_t j = from; j < to; ++j) {
    budget.Charge(weight::step);
    const size_t q = find(chunk(g, j), s, pos, end, budget);
    if (q == npos) return npos;
    pos = q + chunk(g, j).size;
  }
  return pos;
}

// Returns the earliest end of a match of g that starts at a and stays in
// its component, or npos.
size_t Compiled::earliestFrom(const Component& g, std::string_view s, size_t a, Budget& budget) const {
  if (!at(chunk(g, 0), s, a, s.size(), budget)) return npos;
  const size_t pos = a + chunk(g, 0).size;
  if (g.chunks == 1) return pos;
  return inOrder(g, 1, g.chunks, s, pos, nextSlash(s, pos, budget), budget);
}

// Returns true when g matches s[p, b) for some p >= lo.
bool Compiled::suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b, Budget& budget) const {
  const Chunk& last = chunk(g, g.chunks - 1);
  if (lo > b || b - lo < last.size || !at(last, s, b - last.size, b, budget)) return false;
  return inOrder(g, 0, g.chunks - 1, s, lo, b - last.size, budget) != npos;
}

// Returns the earliest end of a match of g that starts at or after `from`,
// or npos. A failure in a component rules out every later start in it, so
// each component is tried once, and nothing after the component of the match
// is read.
size_t Compiled::search(const Component& g, std::string_view s, size_t from, Budget& budget) const {
  const Chunk& first = chunk(g, 0);
  for (size_t p = from; p <= s.size();) {
    budget.Charge(weight::step);
    const size_t q = first.size == 0 ? p : find(first, s, p, s.size(), budget);
    if (q == npos) return npos;
    const size_t pos = q + first.size;
    if (g.chunks == 1) return pos;
    const size_t slash = nextSlash(s, pos, budget);
    const size_t end = inOrder(g, 1, g.chunks, s, pos, slash, budget);
    if (end != npos) return end;
    if (slash >= s.size()) return npos;
    p = slash + 1;
  }
  return npos;
}

// Returns the earliest end of the components [first, end of unit) laid on
// the components of s from the component start `pos`, whose end is `end`
// when known, else npos (with wholeRest: s.size() when they end there), or
// npos. A component whose inner chunks are left to search for is searched
// only once the next one fits its place: at most places that is where the
// unit fails, and the next place is read in any case when the search
// succeeds.
size_t Compiled::aligned(const Unit& u, size_t first, std::string_view s, size_t pos, size_t end, bool wholeRest,
                         Budget& budget) const {
  const size_t last = u.components - 1;
  if (first < last && end == npos) end = nextSlash(s, pos, budget);
  bool fitted = false;  // whether component j is known to fit
  for (size_t j = first; j < last; ++j) {
    budget.Charge(weight::step);
    const Component& g = component(u, j);
    if (end >= s.size() || (!fitted && !fits(g, s, pos, end, budget))) return npos;
    const size_t next = end + 1;
    size_t nextEnd = npos;
    fitted = false;
    if (j + 1 < last) {
      nextEnd = nextSlash(s, next, budget);
      if (g.chunks > 2) {
        if (nextEnd >= s.size() || !fits(component(u, j + 1), s, next, nextEnd, budget)) return npos;
        fitted = true;
      }
    }
    if (!innerFits(g, s, pos, end, budget)) return npos;
    pos = next;
    end = nextEnd;
  }
  const Component& tail = component(u, last);
  if (!wholeRest) return earliestFrom(tail, s, pos, budget);
  const size_t limit = nextSlash(s, pos, budget);
  return limit == s.size() && whole(tail, s, pos, limit, budget) ? limit : npos;
}

namespace {

// Returns the start of the component of s that has `count` slashes after it,
// or npos when s has fewer.
size_t componentBeforeEnd(std::string_view s, size_t count, Budget& budget) {
  size_t pos = s.size();
  for (size_t seen = 0; seen < count; ++seen) {
    budget.Charge(weight::step);
    const size_t slash = slashBefore(s, pos, budget);
    if (slash == npos) return npos;
    pos = slash;
  }
  const size_t before = slashBefore(s, pos, budget);
  return before == npos ? 0 : before + 1;
}

}  // namespace

// Whether the gate lets a unit start at the component start `pos`: the
// component before it is taken by the gate's head from one of its starts in
// it, or whole. A head of one chunk can only take it from the one start its
// length leaves; a longer one begins with a chunk and then a "*", so the
// first start where that chunk lies is the one to try (a later start leaves
// the "*" less to take).
bool Compiled::opens(Gate& gate, std::string_view s, size_t pos, Budget& budget) const {
  budget.Charge(weight::step);
  const Component& head = *gate.head;
  const size_t end = pos - 1;
  const size_t before = slashBefore(s, end, budget);
  const size_t begin = before == npos ? 0 : before + 1;
  if (begin >= gate.wholeFrom && whole(head, s, begin, end, budget)) return true;
  // The components asked about only move forward: the starts before this
  // one are passed once.
  const uint32_t* last = gate.starts + gate.count;
  const uint32_t*& e = gate.next;
  for (; e != last && *e < begin; ++e) budget.Charge(1);
  if (head.chunks == 1) {
    const size_t size = chunk(head, 0).size;
    if (size > end - begin) return false;
    for (; e != last && *e < end - size; ++e) budget.Charge(1);
    return e != last && *e == end - size && at(chunk(head, 0), s, *e, end, budget);
  }
  for (; e != last && *e <= end; ++e) {
    budget.Charge(1);
    if (at(chunk(head, 0), s, *e, end, budget)) return whole(head, s, *e, end, budget);
  }
  return false;
}

// Returns the earliest end of a unit of literal inner components placed after
// an absorber, not at the end of the path, or npos. The inner components (all
// but the last for a "**/" start; all but the first and the last after ".*")
// must equal whole components of the path, one after another: a
// prefix-function scan over the path's components finds each place where they
// do, comparing a component by length and keyed hash before its bytes, and
// the first place whose outer components also match gives the earliest end.
size_t Compiled::alignedAfterSlashes(const Unit& u, std::string_view s, size_t from, Start start, Budget& budget,
                                     Gate* gate) const {
  const size_t first = start == Start::boundary ? 0 : 1;
  const size_t count = u.components - 1 - first;  // the inner components, at least one
  const Component* inner = components() + u.firstComponent + first;
  const uint32_t* fail = middleFails() + u.firstMiddleFail;
  const uint64_t* hashes = innerHashes() + u.firstMiddleFail;
  size_t pos = from;
  if (start == Start::any) {
    const size_t slash = nextSlash(s, from, budget);
    if (slash >= s.size()) return npos;
    pos = slash + 1;
  }
  std::vector<size_t> starts;  // the start of each path component scanned, in order
  const Component& head = component(u, 0);
  const Component& last = component(u, u.components - 1);
  size_t matched = 0;
  for (;;) {
    budget.Charge(weight::step);
    const size_t end = nextSlash(s, pos, budget);
    if (end >= s.size()) return npos;  // an inner component is followed by a slash
    starts.push_back(pos);
    const std::string_view part = s.substr(pos, end - pos);
    budget.Charge(1 + part.size() / weight::hashedBytesPerUnit);
    const uint64_t hash = keyedhash::Hash(part);
    auto equals = [&](size_t j) {
      const Chunk& c = chunk(inner[j], 0);
      if (c.size != part.size() || hashes[j] != hash) return false;
      budget.Charge(readWork(c.size));
      return part == viewOf(c);
    };
    // Each fall back is paid for by a component scanned before it.
    while (matched > 0 && !equals(matched)) matched = fail[matched - 1];
    if (equals(matched)) ++matched;
    if (matched == count) {
      const size_t firstStart = starts[starts.size() - count];
      bool headMatches = gate == nullptr || opens(*gate, s, firstStart, budget);
      if (start == Start::any) {
        const size_t headEnd = firstStart - 1;  // the slash before the inner components
        const size_t before = slashBefore(s, headEnd, budget);
        const size_t headStart = before == npos ? 0 : before + 1;
        headMatches = suffixFrom(head, s, std::max(headStart, from), headEnd, budget);
      }
      if (headMatches) {
        const size_t tail = earliestFrom(last, s, end + 1, budget);
        if (tail != npos) return tail;
      }
      matched = fail[matched - 1];
    }
    pos = end + 1;
  }
}

namespace {

// The scratch of alignedByLiveStarts, kept by the thread and only grown.
constexpr size_t placeBits = 26;  // a glob within the input cap has fewer components
struct PlaceClass {
  uint32_t place;          // the first of its places, whose glob stands for the class
  uint32_t firstInterval;  // its runs of consecutive places, in `intervals`
  uint32_t intervals;
  uint32_t mask;      // the first word of its mask in `words`, or noMask
  uint32_t lastTest;  // the number of the component last tested, then its answer in the low bit
};
constexpr uint32_t noMask = static_cast<uint32_t>(-1);
struct PlaceMasks {
  std::vector<uint64_t> byText;  // hash of the text above placeBits, place below
  std::vector<PlaceClass> classes;
  std::vector<uint32_t> order;  // the classes' numbers by their first place
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
  std::vector<uint32_t> classOf;  // by place
  std::vector<uint64_t> words;    // the masks by place, then the live starts
  std::vector<uint32_t> failing;  // the classes that fail at a component
  std::vector<uint64_t> keep;     // the live words that a component keeps
  std::vector<uint64_t> summary;  // a bit per live word
};
// Scratch of the thread, memory only: each call clears or sizes every list
// before it writes it, and reads only what it wrote.
thread_local PlaceMasks placeMasks;

}  // namespace

// Returns the earliest end of a long unit with a "*" in an inner component,
// placed after an absorber and not at the end of the path, or npos. Its
// places 0 to p - 1 (the head and the inner components, each followed by a
// slash) are laid on the path's components by a set of live starts: a start
// at component t is live at component k when places [0, k - t] match
// components t to k. Starts are bits in reverse (bit c - t, for c the path's
// components), so that at component k place j of every start is at bit
// c - k + j: a start's bit never moves, and the live ones lie in a window of
// p bits that slides down a bit a component. Places whose globs have one
// text are a class, with its runs of consecutive places, and a class of at
// least as many places as a mask has words also has a mask of its places. At
// each component the live starts at the places of the classes that do not
// take it die, in whichever of three ways costs least: each live start looks
// at its place's class, tested once a component, where few are live (found
// through two levels of summary bits); or each class with a place in the
// window is tested, and the runs of places of those that fail are cleared;
// or, where those runs are many, the window is ANDed with the masks of the
// classes that take the component, a word per 64 places. Then the head adds
// a start at the component if it takes it, and the start at place p - 1
// whose next component takes the unit's last glob gives the earliest end, as
// the loop over starts does. A run of "*/" costs a few steps a component, and
// so do dozens of distinct classes that all take each component; a class
// that fails at many scattered places while many starts live costs a word
// per 64 places of the window.
size_t Compiled::alignedByLiveStarts(const Unit& u, std::string_view s, size_t from, Start start, Budget& budget,
                                     Gate* gate) const {
  const size_t places = u.components - 1;
  // A match has a slash after each place: a path with fewer after `from` has
  // none, and nothing is built for it. The components are counted on.
  size_t comps = 0;
  for (size_t at = from;; ++comps) {
    const size_t slash = nextSlash(s, at, budget);
    if (slash >= s.size()) break;
    at = slash + 1;
  }
  if (comps < places) return npos;
  if (places >= size_t(1) << placeBits) return npos;  // not reached: the input cap holds fewer components
  PlaceMasks& m = placeMasks;
  // The classes, from the inner places sorted by the hash of their text: a
  // keyed hash and a sort's share, some 120 ns a place at two million.
  budget.Charge(places * (2 * weight::step + 4 * std::bit_width(places)));
  m.byText.clear();
  for (size_t j = 1; j < places; ++j) {
    const Component& g = component(u, j);
    uint64_t hash = g.chunks;
    for (size_t c = 0; c < g.chunks; ++c) {
      budget.Charge(chunk(g, c).size / weight::hashedBytesPerUnit);
      hash = (hash ^ keyedhash::Hash(viewOf(chunk(g, c)))) * 0x9e3779b97f4a7c15u;
    }
    m.byText.push_back((hash << placeBits) | j);
  }
  std::sort(m.byText.begin(), m.byText.end());
  auto placeOf = [&](size_t i) { return static_cast<uint32_t>(m.byText[i] & ((uint64_t(1) << placeBits) - 1)); };
  auto sameText = [&](size_t a, size_t b) {
    const Component& g = component(u, a);
    const Component& h = component(u, b);
    if (g.chunks != h.chunks) return false;
    for (size_t c = 0; c < g.chunks; ++c) {
      budget.Charge(readWork(chunk(g, c).size));
      if (viewOf(chunk(g, c)) != viewOf(chunk(h, c))) return false;
    }
    return true;
  };
  const size_t words = (places + 63) / 64;
  m.classes.clear();
  m.intervals.clear();
  m.classOf.resize(places);
  // Each mask has a zero word on either side, so that a window's words are
  // read from it without bounds checks; the first is of the places of the
  // classes without a mask.
  const size_t maskWords = words + 2;
  m.words.assign(maskWords, 0);
  auto set = [](uint64_t* mask, size_t j) { mask[j / 64] |= uint64_t(1) << (j % 64); };
  // Entries [begin, begin + size) of byText, in ascending places, are one class.
  auto addClass = [&](size_t begin, size_t size) {
    const auto id = static_cast<uint32_t>(m.classes.size());
    PlaceClass c{placeOf(begin), static_cast<uint32_t>(m.intervals.size()), 0, noMask, 0};
    if (size >= std::max<size_t>(2, words)) {
      c.mask = static_cast<uint32_t>(m.words.size());
      m.words.resize(m.words.size() + maskWords);
    }
    for (size_t t = begin; t < begin + size; ++t) {
      const uint32_t j = placeOf(t);
      m.classOf[j] = id;
      set(m.words.data() + (c.mask == noMask ? 0 : c.mask) + 1, j);
      if (c.intervals > 0 && m.intervals.back().second + 1 == j) {
        m.intervals.back().second = j;
      } else {
        m.intervals.emplace_back(j, j);
        c.intervals += 1;
      }
    }
    m.classes.push_back(c);
  };
  for (size_t i = 0; i < m.byText.size();) {
    size_t e = i + 1;
    while (e < m.byText.size() && (m.byText[e] >> placeBits) == (m.byText[i] >> placeBits)) ++e;
    // Places of one hash and another text (a collision) are classes of their
    // own; the others keep their order of places.
    const uint32_t first = placeOf(i);
    size_t same = 1;
    for (size_t k = i + 1; k < e; ++k) {
      if (sameText(first, placeOf(k))) std::swap(m.byText[i + same++], m.byText[k]);
    }
    addClass(i, same);
    for (size_t k = i + same; k < e; ++k) addClass(k, 1);
    i = e;
  }
  // The classes numbered by their first place, so that those with a place
  // in a window of places lead the list, and a start that walks along the
  // places reads them in order.
  m.order.assign(m.classes.size(), 0);
  uint32_t next = 0;
  for (size_t j = 1; j < places; ++j) {
    if (m.classes[m.classOf[j]].place == j) m.order[m.classOf[j]] = next++;
  }
  for (size_t j = 1; j < places; ++j) m.classOf[j] = m.order[m.classOf[j]];
  for (uint32_t c = 0; c < m.classes.size(); ++c) {
    while (m.order[c] != c) {
      const uint32_t to = m.order[c];
      std::swap(m.classes[c], m.classes[to]);
      std::swap(m.order[c], m.order[to]);
    }
  }
  // The live starts: bit comps - t for a start at component t, with a word
  // to spare on each side.
  const size_t liveWords = (comps + places) / 64 + 3;
  m.keep.resize(words + 2);
  const size_t liveAt = m.words.size();
  m.words.resize(liveAt + liveWords, 0);
  uint64_t* live = m.words.data() + liveAt + 1;
  const uint64_t* rare = m.words.data() + 1;
  auto has = [&](size_t r) { return (live[r / 64] >> (r % 64) & 1) != 0; };
  // A bit per live word that holds a live bit, and one per word of those
  // bits that holds one, so that a few live starts far apart are found
  // without reading the words between them.
  m.summary.assign(liveWords / 64 + 2 + liveWords / 4096 + 2, 0);
  uint64_t* summary = m.summary.data();
  uint64_t* summary2 = summary + liveWords / 64 + 2;
  auto mark = [&](size_t w) {
    const size_t sw = w / 64;
    summary[sw] = live[w] != 0 ? summary[sw] | uint64_t(1) << (w % 64) : summary[sw] & ~(uint64_t(1) << (w % 64));
    summary2[sw / 64] = summary[sw] != 0 ? summary2[sw / 64] | uint64_t(1) << (sw % 64)
                                         : summary2[sw / 64] & ~(uint64_t(1) << (sw % 64));
  };
  // Calls visit(w) for each live word in [low, high] that holds a live bit.
  auto forLiveWords = [&](size_t low, size_t high, auto&& visit) {
    const size_t slow = low / 64, shigh = high / 64;
    budget.Charge((shigh / 64 - slow / 64 + 1) * weight::maskWord);
    for (size_t s2 = slow / 64; s2 <= shigh / 64; ++s2) {
      uint64_t sws = summary2[s2];
      if (s2 == slow / 64) sws &= ~uint64_t(0) << (slow % 64);
      if (s2 == shigh / 64) sws &= ~uint64_t(0) >> (63 - shigh % 64);
      for (; sws != 0; sws &= sws - 1) {
        const size_t sw = s2 * 64 + std::countr_zero(sws);
        uint64_t ws = summary[sw];
        if (sw == slow) ws &= ~uint64_t(0) << (low % 64);
        if (sw == shigh) ws &= ~uint64_t(0) >> (63 - high % 64);
        for (; ws != 0; ws &= ws - 1) visit(sw * 64 + std::countr_zero(ws));
      }
    }
  };
  size_t alive = 0;
  size_t top = 0;  // the highest live bit, when alive
  // Clears bits [lo, hi] of the live starts.
  auto clear = [&](size_t lo, size_t hi) {
    for (size_t w = lo / 64; w <= hi / 64; ++w) {
      uint64_t bits = ~uint64_t(0);
      if (w == lo / 64) bits &= ~uint64_t(0) << (lo % 64);
      if (w == hi / 64) bits &= ~uint64_t(0) >> (63 - hi % 64);
      alive -= std::popcount(live[w] & bits);
      live[w] &= ~bits;
      mark(w);
    }
  };
  const Component& head = component(u, 0);
  const Component& tail = component(u, places);
  std::vector<uint32_t>& failing = m.failing;
  // Moves `top` down to the highest live bit, not below `floor`, under which
  // none is live: bits only die or leave the window, so each word is passed
  // once. `alive` is at least the live bits (a step that ANDs many words
  // counts only those left with a bit), and 0 once none is found.
  auto lowerTop = [&](size_t floor) {
    while (alive > 0 && !has(top)) {
      budget.Charge(1);
      if (top <= floor) {
        alive = 0;
      } else if ((live[top / 64] & ((uint64_t(2) << (top % 64)) - 1)) != 0) {
        top -= 1;
      } else {
        top = top - top % 64 > floor ? top - top % 64 - 1 : floor;
      }
    }
  };
  size_t inWindow = 0;  // the classes with a place in the window
  uint32_t number = 0;  // the component's, from 1: fewer than 2^31 within the input cap
  for (size_t pos = from, k = 0;; ++k) {
    ++number;
    const size_t end = nextSlash(s, pos, budget);
    if (end >= s.size()) return npos;
    const size_t origin = comps - k;  // the bit of place 0 at this component
    budget.Charge(2 * weight::step);
    if (alive > 0) {
      // Starts alive at places [1, top - origin].
      const size_t window = top - origin;
      // The classes with a place in the window lead the list: the window
      // grows a place a component, so the count moves a step a component
      // on average.
      while (inWindow < m.classes.size() && m.classes[inWindow].place <= window) ++inWindow;
      while (inWindow > 0 && m.classes[inWindow - 1].place > window) --inWindow;
      auto takes = [&](uint32_t c) {
        PlaceClass& cls = m.classes[c];
        if ((cls.lastTest >> 1) != number) {
          budget.Charge(weight::step);
          cls.lastTest = number << 1 | (whole(component(u, cls.place), s, pos, end, budget) ? 1 : 0);
        }
        return (cls.lastTest & 1) != 0;
      };
      if (alive <= inWindow) {
        // Few live: each looks at its class, found through the summary.
        forLiveWords((origin + 1) / 64, top / 64, [&](size_t w) {
          budget.Charge(weight::maskWord);
          for (uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
            const size_t r = w * 64 + std::countr_zero(bits);
            if (r <= origin) continue;
            budget.Charge(weight::maskPlace);
            if (!takes(m.classOf[r - origin])) {
              live[w] &= ~(bits & -bits);
              alive -= 1;
            }
          }
          mark(w);
        });
      } else {
        // Test the classes in the window; clear the runs of those that fail,
        // or AND the window with the masks of those that take it.
        failing.clear();
        size_t runs = 0, taking = 0;
        for (size_t i = 0; i < inWindow; ++i) {
          const auto c = static_cast<uint32_t>(i);
          if (takes(c)) {
            taking += m.classes[c].mask != noMask;
          } else {
            failing.push_back(c);
            runs += m.classes[c].intervals;
          }
        }
        const size_t span = top / 64 - (origin + 1) / 64 + 1;
        size_t rareRuns = 0;
        for (const uint32_t c : failing) rareRuns += m.classes[c].mask == noMask ? m.classes[c].intervals : 0;
        const bool byMasks = span * (taking + 3) + rareRuns < runs;
        if (byMasks) {
          budget.Charge(span * (taking + 3) * weight::maskWord);
          // Live word low + w holds places from 64 * (low + w) - origin on:
          // mask word low + w - q where origin is a multiple of 64, else the
          // top rho bits of the mask word before that one and the low
          // 64 - rho bits of that one.
          const size_t low = (origin + 1) / 64, q = origin / 64;
          const unsigned rho = origin % 64;
          uint64_t* keep = m.keep.data();
          auto orMask = [&](const uint64_t* mask) __attribute__((always_inline)) {
            const uint64_t* at = mask + (low - q) - (rho != 0 ? 1 : 0);  // may be the zero word before
            if (rho == 0) {
              for (size_t w = 0; w < span; ++w) keep[w] |= at[w];
            } else {
              for (size_t w = 0; w < span; ++w) keep[w] |= (at[w] >> (64 - rho)) | (at[w + 1] << rho);
            }
          };
          std::fill(keep, keep + span, 0);
          orMask(rare);
          for (size_t i = 0; i < inWindow; ++i) {
            const PlaceClass& cls = m.classes[i];
            if (cls.mask != noMask && (cls.lastTest & 1) != 0) orMask(m.words.data() + cls.mask + 1);
          }
          size_t kept = 0;  // the live words left with a bit
          for (size_t w = 0; w < span; ++w) {
            live[low + w] &= keep[w];
            kept += live[low + w] != 0;
          }
          // The summary of the span, a word of it at a time.
          for (size_t w = low; w < low + span;) {
            const size_t sw = w / 64, stop = std::min(low + span, sw * 64 + 64);
            uint64_t bits = summary[sw];
            for (; w < stop; ++w) {
              const uint64_t bit = uint64_t(1) << (w % 64);
              bits = live[w] != 0 ? bits | bit : bits & ~bit;
            }
            summary[sw] = bits;
            const uint64_t bit2 = uint64_t(1) << (sw % 64);
            summary2[sw / 64] = bits != 0 ? summary2[sw / 64] | bit2 : summary2[sw / 64] & ~bit2;
          }
          // Counted exactly only where few words are left, as the choice of
          // the next step needs; many words hold more live bits than the
          // classes in the window, whatever their count.
          if (kept <= inWindow) {
            alive = 0;
            for (size_t w = 0; w < span; ++w) alive += std::popcount(live[low + w]);
          } else {
            alive = 64 * kept;
          }
        }
        for (const uint32_t c : failing) {
          const PlaceClass& cls = m.classes[c];
          if (byMasks && cls.mask != noMask) continue;
          for (uint32_t i = cls.firstInterval; i < cls.firstInterval + cls.intervals; ++i) {
            const auto [a, b] = m.intervals[i];
            budget.Charge(1);
            if (a > window) break;
            const size_t hi = origin + std::min<size_t>(b, window);
            budget.Charge((hi - origin - a) / 64 * 3 * weight::maskWord);  // clearing a word counts its bits
            clear(origin + a, hi);
          }
        }
      }
      lowerTop(origin);
    }
    budget.Charge(weight::step);
    if ((start == Start::boundary ? whole(head, s, pos, end, budget) : suffixFrom(head, s, pos, end, budget)) &&
        (gate == nullptr || opens(*gate, s, pos, budget))) {
      live[origin / 64] |= uint64_t(1) << (origin % 64);
      mark(origin / 64);
      if (alive++ == 0) top = origin;
    }
    // The start at the last place has its next component for the last glob,
    // and no later place.
    if (alive > 0 && top == origin + places - 1) {
      const size_t found = earliestFrom(tail, s, end + 1, budget);
      if (found != npos) return found;
      clear(top, top);
      lowerTop(origin);
    }
    pos = end + 1;
  }
}

size_t Compiled::matchPlain(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest,
                            Budget& budget) const {
  const size_t slashes = u.components - 1;
  if (!wholeRest && u.literalMiddle && start != Start::exact) return alignedAfterSlashes(u, s, from, start, budget);
  if (!wholeRest && start != Start::exact && slashes >= maskedPlaces)
    return alignedByLiveStarts(u, s, from, start, budget);
  switch (start) {
    case Start::exact:
      return aligned(u, 0, s, from, npos, wholeRest, budget);
    case Start::boundary: {
      if (wholeRest) {
        const size_t at = componentBeforeEnd(s, slashes, budget);
        return at == npos || at < from ? npos : aligned(u, 0, s, at, npos, true, budget);
      }
      // Each component start at or after `from` is tried; the component's
      // end, found once, bounds the first component glob and gives the next
      // start. With slashes, aligned charges the step of each start.
      const Component& head = component(u, 0);
      for (size_t at = from;;) {
        if (slashes == 0) {
          budget.Charge(weight::step);
          const size_t end = earliestFrom(head, s, at, budget);
          if (end != npos) return end;
        }
        const size_t slash = nextSlash(s, at, budget);
        if (slash >= s.size()) return npos;
        if (slashes > 0) {
          const size_t end = aligned(u, 0, s, at, slash, false, budget);
          if (end != npos) return end;
        }
        at = slash + 1;
      }
    }
    case Start::any: {
      const Component& head = component(u, 0);
      if (slashes == 0) {
        if (!wholeRest) return search(head, s, from, budget);
        return suffixFrom(head, s, std::max(componentBeforeEnd(s, 0, budget), from), s.size(), budget) ? s.size()
                                                                                                       : npos;
      }
      // The head ends at a slash: each slash at or after `from` is tried, the
      // one before it bounding the head's component.
      size_t slash = nextSlash(s, from, budget);
      if (wholeRest) {
        const size_t at = componentBeforeEnd(s, slashes - 1, budget);
        if (at == npos || at == 0 || at - 1 < from) return npos;
        slash = at - 1;
      }
      size_t before = slash < s.size() ? slashBefore(s, slash, budget) : npos;
      while (slash < s.size()) {
        budget.Charge(weight::step);
        const size_t headStart = before == npos ? 0 : before + 1;
        if (suffixFrom(head, s, std::max(headStart, from), slash, budget)) {
          const size_t end = aligned(u, 1, s, slash + 1, npos, wholeRest, budget);
          if (end != npos) return end;
        }
        if (wholeRest) return npos;
        before = slash;
        slash = nextSlash(s, slash + 1, budget);
      }
      return npos;
    }
  }
  return npos;
}

// A unit cut into pieces P0 G P1 ... G Pm-1 at each "**/" glued to the end
// of a literal (G, "(?:.*/)?"). A match takes each G as nothing or as ".*/",
// which cuts the pieces into runs of consecutive ones: a run is laid as one
// plain unit of its pieces joined ("a**/b" taken as nothing is "ab"), and
// after a G taken the next run starts at any component start after the end
// of the run before. An earlier end of a run offers every start that a later
// one does, so the earliest end of the pieces before each G is all the rest
// needs (no piece before a G ends with a slash, so no end is also a start):
// best[j], the earliest end of pieces [0, j) with G taken after them, is the
// least end of run [i, j) laid after best[i], over i < j, and the unit's end
// is best[m]. That is m(m+1)/2 plain matches, each near linear, in place of a
// simulation that keeps every state of a long piece alive. Two kinds of run
// keep no records of their own: a run [0, j) of the glob's first unit whose
// pieces [0, j - 1) end in a component without "*" is laid as piece j - 1
// exactly from their one end, and a run from a component start whose pieces
// but the last are plain literals is laid piece by piece (fromLiterals). A run
// from a component start of two pieces, a first of one component with a "*"
// and a second whose first component is a literal and which has a slash,
// keeps only the records of the component they join in (fromStarredHead).
size_t Compiled::matchGrouped(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest,
                              Budget& budget) const {
  const size_t pieces = u.components;
  const Unit* runs = units() + u.first;  // run [i, j) at groupedRun(pieces, i, j)
  size_t best[maxGroupedPieces + 1];
  size_t fromStart[maxGroupedPieces + 1];  // the end of run [0, j), laid from the unit's start
  std::fill(best, best + pieces + 1, npos);
  for (size_t i = 0; i < pieces; ++i) {
    // A run laid after best[i] ends after it, so it cannot beat an end found.
    if (i > 0 && (best[i] == npos || (best[pieces] != npos && best[i] >= best[pieces]))) continue;
    const size_t slash = i == 0 ? 0 : nextSlash(s, best[i], budget);
    if (slash >= s.size() && i > 0) continue;
    for (size_t j = i + 1; j <= pieces; ++j) {
      budget.Charge(weight::step);
      const bool last = wholeRest && j == pieces;
      const Unit& run = runs[groupedRun(pieces, i, j)];
      size_t end;
      if (((u.firstMiddleFail >> groupedRun(pieces, i, j)) & 1) != 0) {
        // Pieces [i, j - 1) are literals: laid one after another from each
        // component start after best[i] (for i = 0, from the unit's start on),
        // then piece j - 1 from their end. A start after an end found cannot
        // beat it.
        end = npos;
        for (size_t at = i == 0 ? from : slash + 1; end == npos || at < end;) {
          budget.Charge(weight::step);
          size_t to = at;
          for (size_t t = i; t < j && to != npos; ++t) {
            to = matchPlain(runs[groupedRun(pieces, t, t + 1)], s, to, Start::exact, last && t + 1 == j, budget);
          }
          end = std::min(end, to);
          const size_t next = nextSlash(s, at, budget);
          if (next >= s.size()) break;
          at = next + 1;
        }
      } else if (j == i + 2 && ((u.firstComponent >> (starredHeadBit + i)) & 1) != 0) {
        // Piece i (one component with a "*") and the literal first component
        // of piece i + 1 (the run's record) fitted to a whole component from
        // each component start, then piece i + 1 from where that literal
        // begins: its first slash lies after the component.
        const Unit& next = runs[groupedRun(pieces, i + 1, j)];
        const size_t literal = chunk(component(next, 0), 0).size;
        end = npos;
        for (size_t at = i == 0 ? from : slash + 1; end == npos || at < end;) {
          budget.Charge(weight::step);
          const size_t to = nextSlash(s, at, budget);
          if (to >= s.size()) break;
          if (matchPlain(run, s.substr(0, to), at, Start::exact, true, budget) == to) {
            end = std::min(end, matchPlain(next, s, to - literal, Start::exact, last, budget));
          }
          at = to + 1;
        }
      } else if (i > 0) {
        end = matchPlain(run, s, slash + 1, Start::boundary, last, budget);
      } else if (j > 1 && ((u.firstComponent >> j) & 1) != 0) {
        const size_t at = fromStart[j - 1];
        end = at == npos ? npos : matchPlain(runs[groupedRun(pieces, j - 1, j)], s, at, Start::exact, last, budget);
      } else {
        end = matchPlain(run, s, from, start, last, budget);
      }
      if (i == 0) fromStart[j] = end;
      best[j] = std::min(best[j], end);
    }
    // With wholeRest every end found is the path's end.
    if (wholeRest && best[pieces] != npos) break;
  }
  return best[pieces];
}

size_t Compiled::matchUnit(const Unit& u, std::string_view s, size_t from, Start start, bool wholeRest,
                           Budget& budget) const {
  switch (u.kind) {
    case UnitKind::plain:
      return matchPlain(u, s, from, start, wholeRest, budget);
    case UnitKind::grouped:
      return matchGrouped(u, s, from, start, wholeRest, budget);
    case UnitKind::simulated: {
      const Simulation simulation(states() + u.first, u.count);
      if (u.components == 0 || wholeRest) return simulation.Run(s, from, start, wholeRest, budget);
      // A long last piece after the unit's last glued "**/" is started by
      // the simulation after every slash once that "**/" is live, and keeps
      // a state alive for each start: where the states stepped cost more
      // than half of building the piece's own program, the piece is laid
      // apart (so a run given up costs less than the build it spares).
      bool capped = false;
      const size_t end = simulation.RunWithin(s, from, start, false, budget, laidApartWork(u) / 2, capped);
      return capped ? matchLaidApart(u, simulation, s, from, start, budget) : end;
    }
  }
  return npos;
}

// A simulated unit whose last piece P follows its last glued "**/" G: taken
// as nothing, G lets P start where the pieces before it end; taken as ".*/",
// after any slash from where G is first live, which it stays with no newline
// ahead. P's first component glob H is laid on the component where G goes
// live from the starts there, and on each later component that it takes
// whole (a start after a slash) or from a start in it; the rest of P, R, by
// its own plain unit from the component after each such one (a run of
// starred components by its live starts), in place of the simulation
// starting P again at each. The simulation finds the starts (the ends of the
// pieces before P) and lays nothing of P. R needs as many slashes after its
// start as it has, and the program of H and R is built only for a path that
// has them, once for the glob (Program::LaidApart).
size_t Compiled::matchLaidApart(const Unit& u, const Simulation& simulation, std::string_view s, size_t from,
                                Start start, Budget& budget) const {
  size_t live = npos;
  const size_t end = simulation.RunBeforeLastPiece(s, from, start, budget, live);
  if (live == npos) return end;
  size_t slash = nextSlash(s, live, budget);
  const size_t begin = slash + 1;  // where R may start first, after H on the component where G went live
  for (size_t seen = 1; seen <= u.firstMiddleFail; ++seen) {
    if (slash >= s.size()) return end;
    if (seen < u.firstMiddleFail) slash = nextSlash(s, slash + 1, budget);
  }
  const std::string_view piece = Glob().substr(u.firstComponent, u.components);
  // The program of "**/" H "/**/" R: H is the first component of its second
  // unit, and R its third unit.
  const Program& program =
      header().owner->LaidApart(static_cast<size_t>(&u - units()), piece, laidApartWork(u), budget);
  const Compiled laid(program.Block());
  const Unit& r = laid.units()[2];
  // A first glob "*" takes every component, and the component where G went
  // live from its first start: no start of R is shut.
  Gate gate{&laid.component(laid.units()[1], 0), begin, laterStarts.data(), laterStarts.size(), laterStarts.data()};
  Gate* const shut = piece.starts_with("*/") ? nullptr : &gate;
  const size_t restEnd = r.literalMiddle ? laid.alignedAfterSlashes(r, s, begin, Start::boundary, budget, shut)
                                         : laid.alignedByLiveStarts(r, s, begin, Start::boundary, budget, shut);
  return std::min(end, restEnd);
}

namespace {
// Scratch of the thread, memory only: each test of a path with a newline
// writes every state it reads.
thread_local std::vector<Simulation::State> scratchStates;
}  // namespace

bool Compiled::Match(std::string_view path, Budget& budget) const {
  budget.Charge(readWork(path.size()));
  if (path.find('\n') != std::string_view::npos) {
    // The table to the letter, states built for this test alone.
    const std::string_view text = Glob();
    const size_t states = Simulation::StatesOf(text, false, nullptr);
    budget.Charge(weight::step + readWork(text.size()) + tableWork(states + 1));
    scratchStates.resize(states);
    Simulation::StatesOf(text, false, scratchStates.data());
    const bool hit =
        Simulation(scratchStates.data(), scratchStates.size()).Run(path, 0, Start::exact, true, budget) != npos;
    return hit;
  }
  return MatchWithoutNewline(path, budget);
}

bool Compiled::MatchWithoutNewline(std::string_view path, Budget& budget) const {
  budget.Charge(weight::step);
  size_t at = 0;
  Start start = Start::exact;
  bool hit = true;
  const Unit* list = units();
  const size_t unitCount = header().unitCount;
  for (size_t u = 0; u < unitCount; ++u) {
    const bool last = u + 1 == unitCount;
    const size_t end = matchUnit(list[u], path, at, start, last, budget);
    if (end == npos) {
      hit = false;
      break;
    }
    at = end;
    if (!last) start = list[u + 1].afterAnyDir ? Start::boundary : Start::any;
  }
  return hit;
}

// Builds the records of a program in two passes of one walk over the
// simplified tokens, cut into units at every absorber: the first pass sizes
// each list, the second writes each into its place in the one allocation, so
// that building holds no more than the program keeps (and the joined texts of
// glued pieces).
class ProgramBuilder {
 public:
  ProgramBuilder(Program& p, std::string_view glob) : p_(p), glob_(glob) {}

  void Build() {
    walk();
    const Sizes sizes = at_;
    p_.buildWork_ = weight::buildText + weight::buildToken * sizes.tokens + glob_.size() / weight::bytesPerUnit +
                    (longestStates_ > 0 ? tableWork(longestStates_ + 1) : 0);
    unitCount_ = static_cast<uint32_t>(sizes.units);
    Compiled::Header header{};
    size_t bytes = 0;
    auto place = [&](size_t size) {
      const size_t offset = bytes;
      bytes += (size + 7) & ~size_t(7);
      return static_cast<uint32_t>(offset);
    };
    place(sizeof(Compiled::Header));
    header.hashes = place(sizes.inner * sizeof(uint64_t));
    header.chunks = place(sizes.chunks * sizeof(Compiled::Chunk));
    header.components = place(sizes.components * sizeof(Compiled::Component));
    header.units = place((sizes.units + sizes.runs) * sizeof(Compiled::Unit));
    header.middleFails = place(sizes.inner * sizeof(uint32_t));
    header.states = place(sizes.states * sizeof(Simulation::State));
    header.texts = place(glob_.size() + merged_.size());
    header.unitCount = unitCount_;
    header.globSize = static_cast<uint32_t>(glob_.size());
    header.blockBytes = static_cast<uint32_t>(bytes);
    header.owner = &p_;
    p_.records_ = std::make_unique<std::byte[]>(bytes);
    std::byte* block = p_.records_.get();
    std::memcpy(block, &header, sizeof header);
    hashes_ = reinterpret_cast<uint64_t*>(block + header.hashes);
    chunks_ = reinterpret_cast<Compiled::Chunk*>(block + header.chunks);
    components_ = reinterpret_cast<Compiled::Component*>(block + header.components);
    units_ = reinterpret_cast<Compiled::Unit*>(block + header.units);
    fails_ = reinterpret_cast<uint32_t*>(block + header.middleFails);
    states_ = reinterpret_cast<Simulation::State*>(block + header.states);
    std::memcpy(block + header.texts, glob_.data(), glob_.size());
    if (!merged_.empty()) std::memcpy(block + header.texts + glob_.size(), merged_.data(), merged_.size());
    writing_ = true;
    at_ = Sizes{};
    walk();
    if (laysApart_) p_.pieces_ = std::make_unique<Program::Piece[]>(unitCount_);
  }

 private:
  struct Sizes {
    size_t units = 0, runs = 0, chunks = 0, components = 0, inner = 0, states = 0, merged = 0, tokens = 0;
  };

  void walk() {
    TokenStream stream(glob_, true);
    uint32_t unitBegin = 0;
    bool afterAnyDir = false;
    glued_ = 0;
    Token previous{};
    bool havePrevious = false;
    for (Token t; stream.Next(t);) {
      at_.tokens += 1;
      const bool startsComponent = !havePrevious || endsWithSlash(glob_, previous);
      previous = t;
      havePrevious = true;
      if (t.kind == TokenKind::anyDir && !startsComponent) {
        if (glued_ < maxGroupedPieces - 1) gluedAt_[glued_] = t;
        lastGlued_ = t;
        glued_ += 1;
        continue;
      }
      if (t.kind != TokenKind::any && t.kind != TokenKind::anyDir) continue;
      addUnit(unitBegin, t.begin, afterAnyDir);
      unitBegin = t.begin + t.size;
      afterAnyDir = t.kind == TokenKind::anyDir;
      glued_ = 0;
    }
    addUnit(unitBegin, static_cast<uint32_t>(glob_.size()), afterAnyDir);
  }

  // Adds the unit glob[begin, end), holding glued_ glued "**/".
  void addUnit(uint32_t begin, uint32_t end, bool afterAnyDir) {
    const bool first = at_.units == 0;
    Compiled::Unit u;
    u.afterAnyDir = afterAnyDir;
    if (glued_ == 0) {
      u = plain(glob_.substr(begin, end - begin), begin, afterAnyDir, !first);
    } else {
      const bool fewPieces = glued_ + 1 <= maxGroupedPieces;
      gluedPieces pieces = fewPieces ? piecesOf(begin, end) : gluedPieces{};
      pieces.boundaryStart = afterAnyDir && !first;
      if (fewPieces && groupedFits(pieces, first)) {
        addGrouped(u, pieces, first);
      } else {
        u.kind = Compiled::UnitKind::simulated;
        u.first = static_cast<uint32_t>(at_.states);
        u.count = static_cast<uint32_t>(
            Simulation::StatesOf(glob_.substr(begin, end - begin), true, writing_ ? states_ + at_.states : nullptr));
        at_.states += u.count;
        longestStates_ = std::max<size_t>(longestStates_, u.count);
        // A last piece of many slashes may be laid apart, as a plain unit
        // of its own (Compiled::matchUnit).
        const uint32_t pieceBegin = lastGlued_.begin + lastGlued_.size;
        const std::string_view piece = glob_.substr(pieceBegin, end - pieceBegin);
        const auto slashes = static_cast<size_t>(std::count(piece.begin(), piece.end(), '/'));
        if (slashes >= maskedPlaces) {
          laysApart_ = true;
          u.firstComponent = pieceBegin;
          u.components = static_cast<uint32_t>(piece.size());
          u.firstMiddleFail = static_cast<uint32_t>(slashes);
        }
      }
    }
    if (writing_) units_[at_.units] = u;
    at_.units += 1;
  }

  // The pieces of a unit cut at its glued "**/" (at most maxGroupedPieces).
  struct gluedPieces {
    size_t count = 0;
    std::string_view text[maxGroupedPieces];
    uint32_t begin[maxGroupedPieces];
    bool boundaryStart = false;  // the unit follows an absorber "**/": it starts at a component start

    // Whether pieces [0, j) joined end in a component without "*".
    bool endWithoutStar(size_t j) const {
      for (size_t t = j; t-- > 0;) {
        const size_t slash = text[t].rfind('/');
        if (text[t].find('*', slash == npos ? 0 : slash) != npos) return false;
        if (slash != npos) return true;
      }
      return true;
    }
    // Whether run [i, j) of the glob's first unit (`first`) is laid from the
    // one end of run [0, j - 1) and keeps no records.
    bool fromOneEnd(size_t i, size_t j, bool first) const { return i == 0 && j > 1 && first && endWithoutStar(j - 1); }
    // Whether run [i, j) starts at a component start (after a glued "**/"
    // taken, i > 0, or as a unit after an absorber "**/") and begins with
    // pieces that are plain literals, without "*" or "/": it is laid as those
    // pieces' own runs and then its last piece's, one after another, from
    // each component start, and keeps no records of its own (so a long last
    // piece is not held again for every run that ends with it).
    bool fromLiterals(size_t i, size_t j) const {
      if ((i == 0 && !boundaryStart) || j < i + 2) return false;
      for (size_t t = i; t + 1 < j; ++t) {
        if (text[t].find_first_of("*/") != npos) return false;
      }
      return true;
    }
    bool keepsNoRecords(size_t i, size_t j, bool first) const { return fromOneEnd(i, j, first) || fromLiterals(i, j); }
    // Whether run [i, j) starts at a component start and is two pieces: a
    // first of one component with a "*", and a second with a slash whose first
    // component is a literal. It keeps only the records of the component the
    // two join in (the first piece and that literal), is fitted to a whole
    // component, and then lays the second piece's own run from where the
    // literal begins. (The whole run would hold a long second piece again.)
    bool fromStarredHead(size_t i, size_t j) const {
      if ((i == 0 && !boundaryStart) || j != i + 2) return false;
      const size_t slash = text[i + 1].find('/');
      return text[i].find('*') != npos && text[i].find('/') == npos && slash != npos &&
             text[i + 1].substr(0, slash).find('*') == npos;
    }
    // The text of the component the two pieces of a fromStarredHead run join in.
    size_t starredHeadSize(size_t i) const { return text[i].size() + text[i + 1].find('/'); }
  };

  gluedPieces piecesOf(uint32_t begin, uint32_t end) const {
    gluedPieces p;
    p.count = glued_ + 1;
    for (size_t t = 0; t < p.count; ++t) {
      p.begin[t] = t == 0 ? begin : gluedAt_[t - 1].begin + gluedAt_[t - 1].size;
      const uint32_t pieceEnd = t + 1 < p.count ? gluedAt_[t].begin : end;
      p.text[t] = glob_.substr(p.begin[t], pieceEnd - p.begin[t]);
    }
    return p;
  }

  // The bytes of records a plain unit of `text` keeps at most: a chunk for
  // each "*" and "/" and one more, a component for each "/" and one more, and
  // the scan's hash and prefix entry for each inner component.
  static size_t plainBytes(std::string_view text) {
    const auto stars = static_cast<size_t>(std::count(text.begin(), text.end(), '*'));
    const auto slashes = static_cast<size_t>(std::count(text.begin(), text.end(), '/'));
    return sizeof(Compiled::Unit) + (stars + slashes + 1) * sizeof(Compiled::Chunk) +
           (slashes + 1) * sizeof(Compiled::Component) + slashes * (sizeof(uint64_t) + sizeof(uint32_t));
  }

  // Whether the runs of a unit of three or more pieces keep at most twice the
  // records and text of its plain form, as two pieces always do: a run holds
  // each of its pieces' records again, and a piece of many components in
  // three or four runs (a long run of "a/" in the middle of three pieces)
  // would take some 66 bytes of memory per glob byte, against 5 simulated.
  // Such a unit is simulated, its work bounded by the limit.
  bool groupedFits(const gluedPieces& p, bool first) const {
    if (p.count < 3) return true;
    size_t whole = 0, runs = 0;
    for (size_t t = 0; t < p.count; ++t) whole += plainBytes(p.text[t]) + p.text[t].size();
    for (size_t i = 0; i < p.count; ++i) {
      for (size_t j = i + 1; j <= p.count; ++j) {
        if (p.keepsNoRecords(i, j, first)) continue;
        if (p.fromStarredHead(i, j)) {
          const std::string_view head = p.text[i];  // the literal joined to it adds no record
          runs += plainBytes(head) + p.starredHeadSize(i);
          continue;
        }
        for (size_t t = i; t < j; ++t) runs += plainBytes(p.text[t]) + (j > i + 1 ? p.text[t].size() : 0);
      }
    }
    return runs <= 2 * whole;
  }

  // The runs of a grouped unit, in the order of groupedRun: run [i, j) is the
  // plain unit of pieces [i, j) joined (in the merged texts, unless it is one
  // piece), starting as the unit does for i = 0 and at a component start
  // after an end otherwise. A run that keepsNoRecords is marked by its bit
  // (firstMiddleFail for fromLiterals, bit j of firstComponent for
  // fromOneEnd) and holds an empty unit; a fromStarredHead run is marked by
  // bit starredHeadBit + i of firstComponent and holds the plain unit of the
  // component its pieces join in.
  void addGrouped(Compiled::Unit& u, const gluedPieces& p, bool first) {
    const size_t pieces = p.count;
    static_assert(starredHeadBit > maxGroupedPieces && starredHeadBit + maxGroupedPieces <= 32,
                  "bits of firstComponent per run [0, j) and per run [i, i + 2)");
    static_assert(maxGroupedPieces * (maxGroupedPieces + 1) / 2 <= 32, "a bit of firstMiddleFail per run");
    u.kind = Compiled::UnitKind::grouped;
    u.first = static_cast<uint32_t>(unitCount_ + at_.runs);
    u.count = static_cast<uint32_t>(pieces * (pieces + 1) / 2);
    u.components = static_cast<uint32_t>(pieces);
    for (size_t i = 0; i < pieces; ++i) {
      for (size_t j = i + 1; j <= pieces; ++j) {
        Compiled::Unit run;
        const bool fromUnitStart = i == 0;
        if (p.fromLiterals(i, j)) {
          u.firstMiddleFail |= uint32_t(1) << groupedRun(pieces, i, j);
        } else if (p.fromOneEnd(i, j, first)) {
          u.firstComponent |= uint32_t(1) << j;
        } else if (p.fromStarredHead(i, j)) {
          u.firstComponent |= uint32_t(1) << (starredHeadBit + i);
          const auto joinedAt = static_cast<uint32_t>(at_.merged);
          const size_t size = p.starredHeadSize(i);
          if (!writing_) merged_.append(p.text[i]).append(p.text[i + 1].substr(0, size - p.text[i].size()));
          at_.merged += size;
          run = plain(std::string_view(merged_).substr(joinedAt, size), static_cast<uint32_t>(glob_.size()) + joinedAt,
                      true, true);
        } else if (j == i + 1) {
          run = plain(p.text[i], p.begin[i], fromUnitStart ? u.afterAnyDir : true, !first || !fromUnitStart);
        } else {
          const auto joinedAt = static_cast<uint32_t>(at_.merged);
          size_t size = 0;
          for (size_t t = i; t < j; ++t) {
            if (!writing_) merged_.append(p.text[t]);
            size += p.text[t].size();
          }
          at_.merged += size;
          run = plain(std::string_view(merged_).substr(joinedAt, size), static_cast<uint32_t>(glob_.size()) + joinedAt,
                      fromUnitStart ? u.afterAnyDir : true, !first || !fromUnitStart);
        }
        addRun(run);
      }
    }
  }

  void addRun(const Compiled::Unit& run) {
    if (writing_) units_[unitCount_ + at_.runs] = run;
    at_.runs += 1;
  }

  // The records of a plain unit of `text` (literals and "*" only), whose
  // chunks begin at `base` in the program's texts.
  Compiled::Unit plain(std::string_view text, uint32_t base, bool afterAnyDir, bool canFollowAbsorber) {
    Compiled::Unit u;
    u.firstComponent = static_cast<uint32_t>(at_.components);
    u.afterAnyDir = afterAnyDir;
    auto newComponent = [&] {
      if (writing_) components_[at_.components] = {static_cast<uint32_t>(at_.chunks), 0};
      at_.components += 1;
      u.components += 1;
    };
    auto newChunk = [&](uint32_t begin, uint32_t size) {
      if (writing_) {
        chunks_[at_.chunks] = {base + begin, size};
        components_[at_.components - 1].chunks += 1;
      }
      at_.chunks += 1;
    };
    // A component of the same text as one of the components before it that
    // a small table of the unit remembers (by a hash of the text) takes that
    // one's chunks: a run that repeats a few globs, such as "*/" or
    // "a*/*/", keeps a record per component, not three or more.
    struct Seen {
      uint32_t begin = 0, end = 0;
      Compiled::Component component{0, 0};
      bool used = false;
    };
    constexpr size_t seenSlots = 64;
    Seen seen[seenSlots];
    for (uint32_t own = 0;;) {
      const auto end = static_cast<uint32_t>(ByteAfter(text, own, '/'));
      const std::string_view glob = text.substr(own, end - own);
      uint64_t hash = 0xcbf29ce484222325u;
      for (const char c : glob) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
      Seen& slot = seen[(hash ^ (hash >> 29)) % seenSlots];
      newComponent();
      if (slot.used && glob == text.substr(slot.begin, slot.end - slot.begin)) {
        if (writing_) components_[at_.components - 1] = slot.component;
      } else {
        const auto first = static_cast<uint32_t>(at_.chunks);
        // A chunk for the text before each "*" and one after the last.
        for (uint32_t b = 0;;) {
          const auto e = static_cast<uint32_t>(ByteAfter(glob, b, '*'));
          newChunk(own + b, e - b);
          if (e == glob.size()) break;
          b = e + 1;
        }
        slot = {own, end, {first, static_cast<uint32_t>(at_.chunks - first)}, true};
      }
      if (end == text.size()) break;
      own = end + 1;
    }
    if (canFollowAbsorber) addInnerScan(u, text, base);
    return u;
  }

  // For a unit that can follow an absorber, with inner components that are
  // all plain literals: their keyed hashes and their prefix function over
  // components, for the scan of alignedAfterSlashes.
  void addInnerScan(Compiled::Unit& u, std::string_view text, uint32_t base) {
    if (u.components < 2) return;
    const size_t first = u.afterAnyDir ? 0 : 1;
    const size_t count = u.components - 1 - first;
    if (count == 0) return;
    // The inner components are those of the text after `first` slashes and
    // before the last one; none may hold a "*".
    size_t from = 0;
    for (size_t j = 0; j < first; ++j) from = text.find('/', from) + 1;
    const std::string_view innerText = text.substr(from, text.rfind('/') - from);
    if (innerText.find('*') != npos) return;
    u.literalMiddle = true;
    u.firstMiddleFail = static_cast<uint32_t>(at_.inner);
    at_.inner += count;
    if (!writing_) return;
    const Compiled::Component* inner = components_ + u.firstComponent + first;
    auto textOf = [&](size_t j) {
      const Compiled::Chunk& c = chunks_[inner[j].firstChunk];
      return text.substr(c.begin - base, c.size);
    };
    uint64_t* hashes = hashes_ + u.firstMiddleFail;
    uint32_t* fail = fails_ + u.firstMiddleFail;
    for (size_t j = 0; j < count; ++j) hashes[j] = keyedhash::Hash(textOf(j));
    fail[0] = 0;
    for (size_t i = 1, k = 0; i < count; ++i) {
      while (k > 0 && textOf(i) != textOf(k)) k = fail[k - 1];
      if (textOf(i) == textOf(k)) ++k;
      fail[i] = static_cast<uint32_t>(k);
    }
  }

  Program& p_;
  std::string_view glob_;
  bool writing_ = false;
  Sizes at_;  // sizing: the sizes so far; writing: where the next record goes
  uint64_t* hashes_ = nullptr;
  Compiled::Chunk* chunks_ = nullptr;
  Compiled::Component* components_ = nullptr;
  Compiled::Unit* units_ = nullptr;
  uint32_t* fails_ = nullptr;
  Simulation::State* states_ = nullptr;
  std::string merged_;  // the joined texts, copied into the block
  // The glued "**/" of the unit being walked: how many, and the first ones.
  size_t glued_ = 0;
  Token gluedAt_[maxGroupedPieces - 1];
  Token lastGlued_{};         // the unit's last glued "**/"
  uint32_t unitCount_ = 0;    // known once the first walk has sized the units
  bool laysApart_ = false;    // whether a unit's last piece may be laid apart
  size_t longestStates_ = 0;  // the states of its longest simulated unit
};

std::shared_ptr<const Program> Program::Of(std::string_view glob) {
  auto program = std::make_shared<Program>();
  ProgramBuilder(*program, glob).Build();
  return program;
}

const Program& Program::LaidApart(size_t unit, std::string_view piece, uint64_t work, Budget& budget) const {
  Piece& slot = pieces_[unit];
  slot.built.Call([&] {
    budget.Charge(work);
    const size_t cut = piece.find('/');
    std::string glob = "**/";
    glob.append(piece.substr(0, cut)).append("/**/").append(piece.substr(cut + 1));
    slot.program = Of(glob);
  });
  return *slot.program;
}

}  // namespace internal

Pattern Compile(std::string_view pattern, std::string_view context) {
  Pattern p;
  std::string text = admit::SafeRepoRelativePath(pattern, context);
  if (text.find('*') == std::string::npos) {
    p.source_ = std::move(text);
  } else {
    p.program_ = internal::Program::Of(text);
    p.compiled_ = p.program_->Block();
    internal::ThreadBudget().Defer(p.program_->BuildWork());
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

std::string_view Pattern::String() const {
  return compiled_ != nullptr ? internal::Compiled(compiled_).Glob() : source_;
}

bool Pattern::MatchAdmitted(std::string_view path) const {
  if (compiled_ != nullptr) {
    internal::Budget& budget = internal::ThreadBudget();
    const bool hit = internal::Compiled(compiled_).Match(path, budget);
    budget.Settle();
    return hit;
  }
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
