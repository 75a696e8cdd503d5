// The state-set simulation of a unit's tokens (Simulation), exact for any
// unit and any path, and the last piece of a long simulated unit that it
// lays apart as a plain unit of its own (Compiled::matchLaidApart).
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/outofmemory/outofmemory.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern::internal {
namespace {

// The units of building the program of a unit's last piece laid apart
// (Compiled::matchLaidApart): a few steps a component, and its bytes.
uint64_t laidApartWork(const Compiled::LaidApart& piece) {
  return 2 * weight::step * (piece.pieceSlashes + 1) + 12 * piece.pieceSize;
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
    if (data == MAP_FAILED) outofmemory::End();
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
// The starts of a last piece laid apart that a simulation left to it (see
// Simulation::RunBeforeLastPiece), in ascending order. Scratch, memory only:
// emptied by each run that lays a piece apart, and read by the same test's lay
// of the piece (Compiled::matchLaidApart), which holds it across both.
constinit concurrent::Spares<std::vector<uint32_t>> laterStartsSpares;

// The live loops of a run (see Simulation::run), and what a last piece laid
// apart needs of them: the state of the unit's last glued "**/", the first
// slash from where it went live, and whether the starts it gives the piece
// are kept past that slash (keepLaterStarts).
struct LiveLoops {
  std::vector<LiveLoop>& list;
  const Simulation::State* states;
  uint32_t k;
  size_t* lastLoopLive;  // given where the last piece is laid apart
  uint32_t lastLoop = 0;
  size_t slashAfterLive = npos;
  bool keepLaterStarts = false;
  size_t slashesAhead = npos;  // the path's slashes from the run's start, once counted

  // Whether the starts of a last piece laid apart are dropped by now, so
  // that no state can lead anywhere but to one of them.
  bool PastLive(size_t addingAt) const { return lastLoop != 0 && !keepLaterStarts && addingAt > slashAfterLive; }

  // Adds the loop of state i, in segment `first`, live from addingAt (a loop
  // after the last one live; one before it is live already). The piece after
  // it is read once: its literal bytes, and those before its first slash.
  void Add(uint32_t i, uint32_t first, std::string_view s, size_t addingAt, Budget& budget) {
    using Simulation::kindAny, Simulation::kindByte, Simulation::kindSkip, Simulation::kindStar;
    if (!list.empty() && i <= list.back().state) return;
    LiveLoop loop{i, 0, noSlash, !list.empty() && list.back().slashUpTo, first, noSlash};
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
    if (lastLoopLive != nullptr && loop.lastSlashes != noSlash) {
      *lastLoopLive = addingAt;
      lastLoop = i;
      slashAfterLive = nextSlash(s, addingAt, budget);
      keepLaterStarts = i + 1 < k && states[i + 1].kind != kindStar;
    }
    loop.slashUpTo = loop.slashUpTo || loop.beforeSlash != noSlash;
    list.push_back(loop);
  }

  // With wholeRest, the unit's last piece laid after the slash that ends the
  // path's first `seen` slashes from `from` must end at the path's end, so
  // the path must hold as many slashes after it as the piece does: a long
  // piece of many components would otherwise be started after every slash
  // and step a state for each start (the path's slashes are counted once,
  // the first time a start asks).
  bool EndsTooFewOrMany(const LiveLoop& loop, std::string_view s, size_t from, size_t seen, Budget& budget) {
    if (loop.lastSlashes == noSlash) return false;
    if (slashesAhead == npos) {
      slashesAhead = 0;
      for (size_t q = nextSlash(s, from, budget); q < s.size(); q = nextSlash(s, q + 1, budget)) ++slashesAhead;
    }
    return slashesAhead - seen != loop.lastSlashes;
  }

  // Calls start(loop) for each live loop whose piece starts after the slash
  // at p. A start is worth adding only if it can lead past the last live
  // loop: a path through an earlier live loop again is that loop's own, so
  // it must lay its piece and every later one up to that loop's piece with
  // each glued "**/" between taken as nothing, and the literal bytes of that
  // run up to its first slash must fit in the component after this slash.
  // Those bytes only grow towards earlier loops until a piece with a slash,
  // so the scan stops where no earlier piece has one: a chain of pieces
  // without slashes adds a few starts at each slash, not one per loop. The
  // last piece laid apart is started by its own program.
  template <class Start>
  void StartAfterSlash(std::string_view s, size_t p, Budget& budget, Start&& start) {
    const size_t room = nextSlash(s, p + 1, budget) - (p + 1);
    size_t bytes = 0;
    for (size_t j = list.size(); j-- > 0;) {
      budget.Charge(weight::stateStep);
      const LiveLoop& loop = list[j];
      bytes = loop.beforeSlash != noSlash ? loop.beforeSlash : loop.bytes + bytes;
      if (bytes <= room) {
        const bool apart = lastLoopLive != nullptr && loop.lastSlashes != noSlash;
        if (!apart) start(loop);
      } else if (j == 0 || !list[j - 1].slashUpTo) {
        break;
      }
    }
  }
};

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
  // Notes every live "*" of `live`, of a simulation of k states.
  void NoteAll(const std::vector<StateSet::Entry>& live, const Simulation::State* states, uint32_t k) {
    for (const StateSet::Entry& e : live) {
      if (e.state < k && states[e.state].kind == Simulation::kindStar) Note(e.first, e.state);
    }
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
// The states alive at a byte past which a step looks for redundant ones: a
// few cost less to step than to mark.
constexpr size_t pruneAbove = 8;
// A look that finds fewer than one in this many states redundant doubles the
// steps to the next one, up to maxPruneWait: states that are almost all in
// segments of their own are not marked at every byte.
constexpr size_t pruneYield = 8;
constexpr size_t maxPruneWait = 64;

// When a step of a simulation looks for redundant states: with more than
// pruneAbove alive, unless it waits after looks that found few.
class PruneSchedule {
 public:
  // Returns whether the step over `live` states looks.
  bool Looks(size_t live) {
    if (live <= pruneAbove) return false;
    if (wait_ > 0) {
      --wait_;
      return false;
    }
    return true;
  }
  // Notes that a look found `redundant` of `live` states redundant.
  void Looked(size_t redundant, size_t live) {
    backoff_ = redundant * pruneYield < live ? std::min(maxPruneWait, 2 * backoff_ + 1) : 0;
    wait_ = backoff_;
  }

 private:
  size_t wait_ = 0, backoff_ = 0;
};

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

// The scratch of a run, memory only, lent to one run at a time from static
// storage (a thread-local object would register a destructor at its first use,
// which aborts the process when that registration cannot allocate).
struct RunScratch {
  // Every run empties both sets before it reads them (Reset), and their room
  // is charged with the glob's building.
  StateSet current, next;
  // Emptied by each run before it adds one.
  std::vector<LiveLoop> liveLoops;
  // Zero at rest, and cleared by each run before its first step (a run
  // stopped by the work limit leaves marks, which the list of marked segments
  // clears).
  SegmentStars segmentStars;
  // A run reads a state's entry only after it has set it in the same run
  // (Start at a "*" newly alive, Forget at a unit's first chunk, then the
  // prefix function worked out from there).
  ChunkSearches chunkSearches;
};
constinit concurrent::Spares<RunScratch> runScratch;

// Steps the states `live` of a simulation of k states over the byte c, adding
// what they reach to the next set through add(i, first), and returns how many
// were skipped as redundant (with prune, see Simulation::run). A "*" before a
// chunk carries its search on through stepChunk (see ChunkSearches).
template <class Add, class StepChunk>
size_t stepLive(const std::vector<StateSet::Entry>& live, const Simulation::State* states, uint32_t k, char c,
                bool prune, const SegmentStars& stars, ChunkSearches& chunks, Add&& add, StepChunk&& stepChunk) {
  using Simulation::kindAny, Simulation::kindByte, Simulation::kindLoop, Simulation::kindSkip, Simulation::kindStar;
  size_t redundantStates = 0;
  for (const StateSet::Entry& e : live) {
    const uint32_t i = e.state;
    if (i == k) continue;
    const Simulation::State& st = states[i];
    const bool redundant = prune && (st.kind == kindByte || st.kind == kindStar) && stars.Passed(e.first, i);
    redundantStates += redundant;
    switch (st.kind) {
      case kindByte:
        if (c == st.byte && !redundant) add(i + 1, c == '/' ? i + 1 : e.first);
        break;
      case kindStar: {
        const bool chunkAfter = st.byte != 0;
        if (c == '/' || redundant) {
          if (chunkAfter) chunks.SetMatched(i, 0);
          break;
        }
        add(i, e.first);
        if (chunkAfter) chunks.SetMatched(i, stepChunk(i + 1, chunks.Matched(i), e.first));
        break;
      }
      case kindAny:
        if (c != '\n') add(i, i);
        break;
      case kindLoop:
        if (c != '\n') add(i, i);
        if (c == '/') add(i + 1, i + 1);
        break;
      case kindSkip:
        break;
    }
  }
  return redundantStates;
}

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
  return run(s, from, start, wholeRest, budget, nullptr, nullptr, UINT64_MAX, nullptr);
}

size_t Simulation::RunWithin(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget, uint64_t cap,
                             bool& capped) const {
  capped = false;
  return run(s, from, start, wholeRest, budget, nullptr, nullptr, cap, &capped);
}

size_t Simulation::RunBeforeLastPiece(std::string_view s, size_t from, Start start, Budget& budget,
                                      size_t& lastLoopLive, std::vector<uint32_t>& laterStarts) const {
  return run(s, from, start, false, budget, &lastLoopLive, &laterStarts, UINT64_MAX, nullptr);
}

// One run of the simulation; see Run and RunBeforeLastPiece.
//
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
//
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
//
// Without a newline ahead a loop over ".*/" never dies once live, and the
// live loops are always the first ones (a loop is reached only through the
// skip of every earlier one, which makes that one live too): they are kept
// as a list beside the sets instead of being stepped at every byte.
size_t Simulation::run(std::string_view s, size_t from, Start start, bool wholeRest, Budget& budget,
                       size_t* lastLoopLive, std::vector<uint32_t>* laterStarts, uint64_t cap, bool* capped) const {
  if (lastLoopLive != nullptr) {
    *lastLoopLive = npos;
    laterStarts->clear();
  }
  const auto scratch = runScratch.Take();
  size_t addingAt = from;
  const auto k = static_cast<uint32_t>(count_);
  // A local copy: the compiler need not reload the member after every store.
  const State* const states = states_;
  // Without a newline ahead the live loops are a list (see above).
  budget.Charge(readWork(s.size() - from));
  const bool loopsStay = std::memchr(s.data() + from, '\n', s.size() - from) == nullptr;
  // The two sets trade places at every byte.
  StateSet* cur = &scratch->current;
  StateSet* next = &scratch->next;
  cur->Reset(k + 1);
  next->Reset(k + 1);
  ChunkSearches& chunks = scratch->chunkSearches;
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
  SegmentStars& stars = scratch->segmentStars;
  stars.Reset(k + 1);
  stars.Clear();
  PruneSchedule pruning;
  LiveLoops loops{scratch->liveLoops, states, k, lastLoopLive};
  loops.list.clear();
  auto addLoop = [&](StateSet& set, uint32_t i, uint32_t first) {
    if (!loopsStay) {
      set.Add(i, i);
      return;
    }
    loops.Add(i, first, s, addingAt, budget);
  };
  // Adds a state, in the segment that starts at `first`, and every state
  // reached from it without reading a byte: a "*" goes on to the next state,
  // a skip to its loop (which goes nowhere without a byte) and past it. At
  // most a few, paid for by the step that adds them.
  auto pastLive = [&] { return loops.PastLive(addingAt); };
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
        if (i + 1 == loops.lastLoop) {
          if (addingAt <= loops.slashAfterLive || loops.keepLaterStarts) {
            laterStarts->push_back(static_cast<uint32_t>(addingAt));
          }
          return;
        }
        i += 2;
        if (!loopsStay) first = i;
      } else {
        return;
      }
    }
  };
  size_t slashesSeen = 0;
  auto endsTooFewOrMany = [&](const LiveLoop& loop) {
    return wholeRest && loops.EndsTooFewOrMany(loop, s, from, slashesSeen, budget);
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
    const bool prune = pruning.Looks(live.size());
    if (prune) {
      budget.Charge(live.size());
      stars.NoteAll(live, states, k);
    }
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
    const size_t redundantStates = stepLive(
        live, states, k, c, prune, stars, chunks, [&](uint32_t i, uint32_t first) { add(*next, i, first); }, stepChunk);
    slashesSeen += c == '/';
    if (c == '/' && !loops.list.empty() && !pastLive()) {
      loops.StartAfterSlash(s, p, budget, [&](const LiveLoop& loop) {
        if (!endsTooFewOrMany(loop)) add(*next, loop.state + 1, loop.segment);
      });
    }
    if (prune) {
      stars.Clear();
      pruning.Looked(redundantStates, live.size());
    }
    if (next->Empty() && ((loops.list.empty() && start == Start::exact) || pastLive())) return npos;
    std::swap(cur, next);
  }
}

// A unit whose last piece P follows its last glued "**/" G is simulated;
// the simulation starts P again after every slash once G is live, and keeps
// a state alive for each start: where the states stepped cost more than half
// of building P's own program, P is laid apart (so a run given up costs less
// than the build it spares). Taken as nothing, G lets P start where the
// pieces before it end; taken as ".*/", after any slash from where G is first
// live, which it stays with no newline ahead. P's first component glob H is
// laid on the component where G goes live from the starts there, and on each
// later component that it takes whole (a start after a slash) or from a start
// in it; the rest of P, R, by its own plain unit from the component after
// each such one, in place of the simulation starting P again at each. The
// simulation finds the starts (the ends of the pieces before P) and lays
// nothing of P. R needs as many slashes after its start as it has, and the
// program of H and R is built only for a path that has them, once for the
// glob (Program::LaidApart).
size_t Compiled::matchLaidApart(const Unit& u, std::string_view s, size_t from, Budget& budget) const {
  const LaidApart& piece = u.laidApart;
  const Simulation simulation(states() + piece.firstState, piece.states);
  bool capped = false;
  const size_t found = simulation.RunWithin(s, from, u.start, false, budget, laidApartWork(piece) / 2, capped);
  if (!capped) return found;
  size_t live = npos;
  const auto laterStarts = laterStartsSpares.Take();
  const size_t end = simulation.RunBeforeLastPiece(s, from, u.start, budget, live, *laterStarts);
  if (live == npos) return end;
  size_t slash = nextSlash(s, live, budget);
  const size_t begin = slash + 1;  // where R may start first, after H on the component where G went live
  for (size_t seen = 1; seen <= piece.pieceSlashes; ++seen) {
    if (slash >= s.size()) return end;
    if (seen < piece.pieceSlashes) slash = nextSlash(s, slash + 1, budget);
  }
  // The program of "**/" H "/**/" R: H is the first component of its first
  // unit, and R its second unit (a glob that begins with "**/" has no unit
  // before it).
  const Program& program =
      owner().LaidApart(static_cast<size_t>(&u - units()), Glob().substr(piece.pieceBegin, piece.pieceSize),
                        laidApartWork(piece), budget);
  const Compiled laid(program.Block());
  const Plain& rest = laid.units()[1].plain;
  // A first glob "*" takes every component, and the component where G went
  // live from its first start: no start of R is shut.
  Gate gate{&laid.component(laid.units()[0].plain, 0), begin, laterStarts->data(), laterStarts->size(),
            laterStarts->data()};
  Gate* const shut = piece.gated ? &gate : nullptr;
  size_t restEnd = npos;
  switch (piece.Rest()) {
    case RestLay::innerScan:
      restEnd = laid.innerScan(rest, s, begin, Start::boundary, budget, shut);
      break;
    case RestLay::liveStarts:
      restEnd = laid.liveStarts(rest, s, begin, Start::boundary, budget, shut);
      break;
  }
  return std::min(end, restEnd);
}

}  // namespace corvane::pathpattern::internal
