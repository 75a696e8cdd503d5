// Grouped units: a unit holding a few "**/" glued to the end of a literal,
// matched as the plain runs of its pieces (Strategy::grouped).
#include <algorithm>

#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern::internal {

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
// exactly from their one end (RunKind::afterFirstRun), and a run from a component start whose pieces
// but the last are plain literals is laid piece by piece (RunKind::literalsThenLast). A run
// from a component start of two pieces, a first of one component with a "*"
// and a second whose first component is a literal and which has a slash,
// keeps only the records of the component they join in
// (RunKind::starredHeadJoined).
size_t Compiled::matchGrouped(const Unit& u, std::string_view s, size_t from, Budget& budget) const {
  const size_t pieces = u.grouped.pieces;
  const Unit* runs = units() + u.grouped.firstRun;  // run [i, j) at groupedRun(pieces, i, j)
  size_t best[maxGroupedPieces + 1];
  size_t fromStart[maxGroupedPieces + 1];  // the end of run [0, j), laid from the unit's start
  std::fill(best, best + pieces + 1, npos);
  for (size_t i = 0; i < pieces; ++i) {
    // A run laid after best[i] ends after it, so it cannot beat an end found.
    if (i > 0 && (best[i] == npos || (best[pieces] != npos && best[i] >= best[pieces]))) continue;
    const size_t slash = i == 0 ? 0 : nextSlash(s, best[i], budget);
    if (slash >= s.size() && i > 0) continue;
    const size_t runFrom = i == 0 ? from : slash + 1;
    for (size_t j = i + 1; j <= pieces; ++j) {
      budget.Charge(weight::step);
      const bool last = u.wholeRest && j == pieces;
      const Unit& run = runs[groupedRun(pieces, i, j)];
      auto piece = [&](size_t t) -> const Plain& { return runs[groupedRun(pieces, t, t + 1)].plain; };
      size_t end = npos;
      switch (run.run) {
        case RunKind::literalsThenLast:
          // Pieces [i, j - 1) are literals: laid one after another from each
          // component start after best[i] (for i = 0, from the unit's start
          // on), then piece j - 1 from their end. A start after an end found
          // cannot beat it.
          for (size_t at = runFrom; end == npos || at < end;) {
            budget.Charge(weight::step);
            size_t to = at;
            for (size_t t = i; t < j && to != npos; ++t) {
              to = aligned(piece(t), 0, s, to, npos, last && t + 1 == j, budget);
            }
            end = std::min(end, to);
            const size_t next = nextSlash(s, at, budget);
            if (next >= s.size()) break;
            at = next + 1;
          }
          break;
        case RunKind::starredHeadJoined: {
          // Piece i (one component with a "*") and the literal first
          // component of piece i + 1 (the run's record) fitted to a whole
          // component from each component start, then piece i + 1 from where
          // that literal begins: its first slash lies after the component.
          const Plain& next = piece(i + 1);
          const size_t literal = chunk(component(next, 0), 0).size;
          for (size_t at = runFrom; end == npos || at < end;) {
            budget.Charge(weight::step);
            const size_t to = nextSlash(s, at, budget);
            if (to >= s.size()) break;
            if (aligned(run.plain, 0, s.substr(0, to), at, npos, true, budget) == to) {
              end = std::min(end, aligned(next, 0, s, to - literal, npos, last, budget));
            }
            at = to + 1;
          }
          break;
        }
        case RunKind::afterFirstRun: {
          // Pieces [0, j - 1) of the glob's first unit end in a component
          // without "*": piece j - 1 is laid from their one end.
          const size_t at = fromStart[j - 1];
          end = at == npos ? npos : aligned(piece(j - 1), 0, s, at, npos, last, budget);
          break;
        }
        case RunKind::ownRecords:
          // A run of its own records, by the strategy of a plain unit that
          // starts where the run does and ends the glob where it does.
          end = matchUnit(run, s, runFrom, budget);
          break;
      }
      if (i == 0) fromStart[j] = end;
      best[j] = std::min(best[j], end);
    }
    // With wholeRest every end found is the path's end.
    if (u.wholeRest && best[pieces] != npos) break;
  }
  return best[pieces];
}

}  // namespace corvane::pathpattern::internal
