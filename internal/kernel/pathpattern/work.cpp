#include <atomic>
#include <type_traits>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/pathpattern.h"

// The work of matching, counted per process in units of about a nanosecond of
// CPU, each kind of step weighed by what it was measured to cost (the weights
// are in internal.h). The matcher charges:
//
//   step                     20      a unit, component or chunk placed; a call
//   bytes by memchr, memcmp  1 a 32  scans for a slash or a chunk's first byte, comparisons
//   a chunk's possible start 12      a stop of a chunk's search at its first byte, and the comparison there
//   compared chunk byte      1       a chunk's byte compared in a row from a place it may start
//   prefix-function byte     4       a byte stepped by the prefix function after a partial match
//   hashed bytes             1 a 4   a path component compared with inner components
//   simulated state          8       a state stepped over a byte, with the states it adds
//   live-start words         1       a word of a long unit's live starts or place masks, a pass
//   live start               3       a live start looked at for its class's test
//   last piece laid apart    2 steps a component and 12 a byte, to build its program
//   compiled glob            140     its admission and allocations, and 24 a token
//
// and the set charges its own steps in the same unit (setindex.h), filing its
// patterns included. Compiling raises no error (a caller may take an error of
// Compile for the pattern's own): its units are settled with the next charge.
// Filing charges as it goes, so a set whose filing passes the limit stops part
// way, as matching does. The weights
// come from whole-process runs of the shapes that reach the limit, each
// growing one kind of step: a unit with a "*" in each inner component tried
// at each component, after "**/" and after "**" (steps; with 256-byte
// components, memchr bytes), the same with a long chunk in each component
// (prefix-function bytes), and four glued "**/" before a run of "*b" that the
// path's component has room for (simulated states). With these weights each
// took 0.7 to 1.0 ns of CPU per unit, 1.1 to 1.5 s to its refusal, on a 16-core
// machine under a load of about 7 (weighed as one unit, a byte read by memchr
// took 0.1 ns and a prefix-function byte 3). They were measured again once a
// component glob was fitted to its place by its length and its end chunks,
// and searched for its inner chunks only after the next component fitted
// (glob.cpp), with the shapes refused at the limit: beside the matcher before,
// the CPU to the same count was 0.85 to 0.97 times with many chunk searches in
// long components (words out of order), about 1.05 times with a one-component
// glob laid at the end of short paths (shared keys and stars), and 1.4 times
// with a starred component before a literal one (the same, deep), which moved
// the last from 0.7 ns per unit into the others' range. Once the set tested
// each distinct text once, for a batch of paths at a time, and settled the
// count once per call, a byte compared in a row cost a quarter of a
// prefix-function step (words out of order fell to 0.43 ns a unit while
// charging both at 4); charged 1, the shapes refused at the limit took 0.46
// to 0.78 ns a unit, and the limit was raised from 1.5 to 2 billion units.
// Built at -O3 with the smallest steps inlined, and with a set's tests no
// longer scanning the path for a newline again, the same count took 0.64
// times the CPU with the deep shape above and about the same with words out
// of order; a test of a glob whose bucket the batch's previous path visited,
// with blocks that fit in the cache together, is charged 16 in place of 48
// (setmatch.cpp). The deep shape went from the most CPU per unit to the least
// (0.51 ns, under a load with some 5% of the CPU taken by other machines),
// words out of order to 0.66 to 0.88 ns, and the deep shape's 8,000 globs
// and paths, which an earlier build of this matcher answered in 2.6 to 4.5 s,
// are answered at 1.83 billion units.
// Once the simulation stepped only the last live "*" of each run of states
// without a slash and searched the chunk after a "*" by its prefix function,
// the shapes simulated in quadratic time became linear but one, a long last
// piece of many components started again after every slash; its states
// carry the first state of their run and cost more to step (0.86 ns a unit
// charged 6, against 0.47 to 0.74 for words out of order), so a state is
// charged 8. That piece is now laid apart once its states cost more than
// half of building its own program (glob.cpp), charged as the table says.
// A long unit of starred components after an absorber, once tried from each
// component, is laid by a set of live starts (glob.cpp). The two shapes of it
// still refused, its window ANDed with place masks at every other component
// ("a*/*/" x N against "a/b/" x 2N) and a test a component for each of 92
// distinct classes, took 0.58 and 0.49 ns a unit, 1.16 and 0.98 s to
// refusal, with a word of a pass charged a unit and a look at a live start 3.
// Building a laid-apart piece's program was charged 2 units a byte and took
// up to 4 ns a unit with a component of a byte or two ("*/" x N); at 12 units
// a byte it takes 0.6 to 1.1 ns whatever the components. Compiling and filing
// were not counted at all: a glob of 4 million "*/" took 0.8 s to compile and
// file before its matching started, and a set of 100,000 small globs 0.3 s.
// Charged by their tokens (24 a token compiled, 16 a pass over its keys, 16
// a key offered), the long glob takes 0.9 to 1.8 ns a unit. What a glob costs
// whatever its size (some 1 us compiled and 2 us filed, in sets of 10,000 to
// 100,000 small globs) is charged a fifth of that, 200 and 300 units: charged
// in full, half a million globs against as many paths, a plain input below
// the input cap that an earlier build answered in 5 s, passed the limit on
// its compiling and filing alone.
// Once compiling a small glob no longer cleared a table of its components
// twice, a set of 1.28 million globs "**k<i>**qq" against one path took
// 0.41 us a glob to compile (charged 296 units), 1.6 us to file (charged 687)
// and 0.9 ns a unit to match. Charged in full (300 and 1,200 units), that set
// was refused after some 2.2 to 2.5 s in place of answered after 3.4 s, but
// the package rules of the benchmark (tens of thousands of globs against
// hundreds of thousands of paths) counted up to 4 points more of the limit,
// so the fifth stays. Once the texts left to a substring key had their keys'
// counts looked up a window of many texts at a time, in the order of the
// keys' hashes (one cache miss a key before, a tenth of the command's CPU),
// the counts and the repeated texts were sorted a byte at a time, and the
// passes over a glob's keys called no function per key, filing that set
// took some 48% of the command's CPU in place of 58%, with the same charges.
// Once a compiled glob was one allocation that its pattern points to (some
// 130 bytes for "**k<i>**qq", in place of some 300 in three allocations), a
// command's admitted globs were compiled without being admitted again, the
// set's names, extensions and components sat in one open-addressed table,
// the third pass over a small glob's substring keys read them from the
// second, and the needle sets were built without reading each needle at
// every depth, the same set took some 260 ns a glob to compile (charged 296,
// about its cost) and 1.0 to 1.5 us to file (charged 687, about half), and
// was answered after 2.6 to 3.7 s (medians, at loads of 1 to 3) at about 12
// times its input in memory.
// Filing charged in full would still count the package rules some points
// more of the limit, so its charges stay.
// Once the keys many texts offer were counted in a small table of hot keys
// rather than kept as a hash a text, a glob's substring keys were hashed only
// once its other keys were all shared, a set of more keys than a core's
// cache chose its keys a window of texts at a time in the order of their
// hashes, the automata's keys were sorted 8 bytes at a time past their
// shared heads, and the tree of directory components sat in one
// open-addressed table, filing took some 0.9 to 1.0 us a glob for that set,
// 1.0 to 1.1 us for a million "**/k<i>/**/yy" (2.1 before) and 1.35 us for
// the 84,000 globs of the benchmark's package rules (1.55 before). Charged
// 687 and some 760 units, filing is still charged a half to two thirds of
// its cost: charged in full, the package rules would count some 2.5 points
// more of the limit.
// Once a glob's keys of one text were hashed once whatever their kinds, the
// keys that another of the glob's keys outranks (a component within its
// prefix) were left out of its choice, each literal was scanned once for its
// slashes and last dot, and a keyed hash read its last word in at most three
// loads, filing took 8 to 16% fewer instructions: some 0.88 to 0.95 us a glob
// for that set, 1.05 to 1.08 us for the million "**/k<i>/**/yy", 1.2 to 1.26
// us for the package rules and 1.12 us for the owners globs (0.92 to 1.01,
// 1.09 to 1.15, 1.37 and 1.28 us beside the build before, medians of 5 to 7
// interleaved runs, which moved by a tenth from one set of runs to the
// next). Once a set of at most 131,072 keyed texts kept, from the pass that
// counts, each small glob's keys that its choice reads and the places of its
// substring keys (setfiling.cpp), the package rules were filed in a tenth
// fewer instructions again, some 1.1 us a glob (5% less CPU, interleaved
// with the build before it). Once a glob of up to 128 bytes without glued
// "**/" was built in one walk into scratch on the stack (build.cpp),
// compiling took some 135 ns a glob for that set and 185 ns for the package
// rules (225 to 295 and 345 before), charged 296 and some 230 units.
// Charged 688, 658, some 830 and 620 units, filing is charged a little over
// a half to three quarters of its cost, and compiling and filing together
// some two thirds to nine tenths: both charged at their cost, the package
// rules would count some 1 point more of the limit.
// Once a set of at most 131,072 keyed texts kept all of a repository's
// rules from the pass that counts and counted its keys in a table that is
// its own index, a text's few key hashes were made unique without a sort,
// and each walk of the tree of directory components started where the dir
// before it left off, filing took some 0.8 to 0.93 us a glob for the
// package rules and 0.87 to 0.98 us for the owners globs (1.07 to 1.14 and
// 0.96 to 1.05 beside the build before, medians of interleaved runs pinned
// to one core, bench/pathpattern/run), and 0.71 to 0.9 us for the million
// "**k<i>**qq" and "**/k<i>/**/yy" (about as before). Compiling a glob is
// then charged 140 units and 24 a token, about its cost for a repository's
// rules and 1.5 to 1.8 times it for those small globs, and filing 260 units
// a text, 60 a distinct text filed by its keys and 140 a distinct key
// counted (but the substring keys) beside its tokens and keys: the owners
// globs, whose keys are mostly their own, were charged 0.55 to 0.65 of
// their filing, and the package rules count no more than before. Charged
// 707 to 871 units, filing a glob of those sets is charged some 0.8 to 1.0
// of its cost, and compiling and filing together 0.82 to 1.06; a set of
// more than 131,072 keyed texts of rules or owners globs (800,000 of them),
// which keeps nothing from the pass that counts and whose tables outgrow
// the cache, some 0.7 to 0.75 of its filing and 0.76 to 0.79 of both.
// A stop of a chunk's search at a byte that may begin the chunk was charged
// as any call of memchr, 4 units: with globs whose words every path holds in
// another order, the searches took 29% of the count and nearly half the CPU,
// 1.0 to 1.3 ns a unit in all against 0.7 for the deep shape above, which
// searches for no chunk. Charged 12, the same refusal took 0.77 to 0.86 times
// the CPU.
// The count depends on the input alone, never on the machine or the clock, so
// the same input is refused or answered the same way everywhere.

namespace corvane::pathpattern {
namespace internal {

namespace {
std::atomic<uint64_t> workDone{0};
}  // namespace

void Budget::Settle() {
  const uint64_t add = pending_;
  pending_ = 0;
  if (workDone.fetch_add(add, std::memory_order_relaxed) + add > WorkLimit) {
    throw errors::SentinelError(ErrWorkLimit);
  }
}

Budget& ThreadBudget() {
  static thread_local Budget budget;
  static_assert(std::is_trivially_destructible_v<decltype(budget)>);
  return budget;
}

}  // namespace internal

uint64_t WorkDone() { return internal::workDone.load(std::memory_order_relaxed) + internal::ThreadBudget().Pending(); }

void SetWorkDoneForTesting(uint64_t work) {
  internal::ThreadBudget().Drop();
  internal::workDone.store(work, std::memory_order_relaxed);
}

}  // namespace corvane::pathpattern
