// The scans of a path that every strategy of the matcher shares (a slash
// looked for forwards or backwards, a chunk compared in place, a component
// glob fitted by its ends), with the units they are charged. Private to
// pathpattern's matcher files; inlined where they are called: a set's test of
// a short path makes a few of each, and a call cost more than the step.
#pragma once

#include <cstring>
#include <string_view>

#include "internal/kernel/pathpattern/internal.h"

namespace corvane::pathpattern::internal {

// The units a read of `bytes` bytes by memchr or a comparison costs.
inline uint64_t readWork(size_t bytes) { return weight::readCall + bytes / weight::bytesPerUnit; }

// The units of the thread's tables that a simulation of `states` states
// reads and writes (two state sets of a byte a state, and a word a state for
// the last stars and the chunk searches): charged once for the glob that
// needs them, with its building, whatever room the thread already has.
inline uint64_t tableWork(size_t states) { return 2 * readWork(states) + 2 * readWork(4 * states); }

// The place of run [i, j) of a grouped unit of `pieces` pieces among its
// runs, listed by i, then by j.
inline size_t groupedRun(size_t pieces, size_t i, size_t j) { return i * pieces - i * (i - 1) / 2 + (j - i - 1); }

// Returns the first position in [from, to) that holds `byte`, or `to`. Not
// ByteAfter: find's skips cross words whose bytes recur every few places,
// and looking at the first bytes in place before memchr made them slower.
inline size_t byteFrom(const char* p, size_t from, size_t to, char byte) {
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
inline size_t slashBefore(std::string_view s, size_t before, Budget& budget) {
  if (before == 0) return npos;
  // memrchr, not rfind: rfind reads a byte at a time, some ten times slower.
  const void* hit = memrchr(s.data(), '/', before);
  const size_t at = hit == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(hit) - s.data());
  budget.Charge(readWork(before - (at == npos ? 0 : at)));
  return at;
}

[[gnu::always_inline]] inline bool Compiled::at(const Chunk& c, std::string_view s, size_t pos, size_t to,
                                                Budget& budget) const {
  if (pos > to || to - pos < c.size) return false;
  if (c.size == 0) return true;
  budget.Charge(readWork(c.size));
  return std::memcmp(s.data() + pos, textOf(c), c.size) == 0;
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

}  // namespace corvane::pathpattern::internal
