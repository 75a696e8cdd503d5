// How a glob matches: the public calls of a pattern, and each unit's match
// by its strategy.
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
// Each unit is matched by the strategy that its shape picked when the glob
// was compiled (build.cpp); the list of strategies, with what picks each and
// what it costs, is in internal.h (Strategy). Compiling takes O(m) time and
// space for a glob of m bytes, and matching a path of n bytes O(m + n) but
// for the few strategies listed there. The topics have files of their own:
// the simulation (simulation.cpp), the placement of literal components
// (place.cpp), live starts (livestarts.cpp), grouped units (grouped.cpp) and
// the builder (build.cpp); this file holds the public calls and the dispatch.
//
// One budget (internal.h) is passed to every step and charged before the work
// each charge pays for, in the weights of internal.h (see work.cpp): each loop
// below charges once per turn, so that the super-linear cases stop at the work
// limit.

#include <memory>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern {
namespace internal {

// Every strategy a unit's shape picked (ProgramBuilder::decided), and
// nothing decided again here.
size_t Compiled::matchUnit(const Unit& u, std::string_view s, size_t from, Budget& budget) const {
  switch (u.strategy) {
    case Strategy::fromStart:
      return aligned(u.plain, 0, s, from, npos, u.wholeRest, budget);
    case Strategy::atEnd:
      return atEnd(u.plain, s, from, budget);
    case Strategy::atEndAfterAny:
      return atEndAfterAny(u.plain, s, from, budget);
    case Strategy::suffixAtEnd:
      return suffixAtEnd(u.plain, s, from, budget);
    case Strategy::searched:
      return search(component(u.plain, 0), s, from, budget);
    case Strategy::headAtEachStart:
      return headAtEachStart(u.plain, s, from, budget);
    case Strategy::atEachStart:
      return atEachStart(u.plain, s, from, budget);
    case Strategy::atEachSlash:
      return atEachSlash(u.plain, s, from, budget);
    case Strategy::innerScan:
      return innerScan(u.plain, s, from, u.start, budget);
    case Strategy::liveStarts:
      return liveStarts(u.plain, s, from, u.start, budget);
    case Strategy::grouped:
      return matchGrouped(u, s, from, budget);
    case Strategy::simulated:
      return Simulation(states() + u.simulated.firstState, u.simulated.states)
          .Run(s, from, u.start, u.wholeRest, budget);
    case Strategy::laidApart:
      return matchLaidApart(u, s, from, budget);
  }
  return npos;  // a value outside the enum: no record of this build holds one
}

namespace {
// Scratch, memory only, lent to one test at a time from static storage (a
// thread-local vector would register a destructor at its first use, which
// aborts the process when that registration cannot allocate): each test of a
// path with a newline writes every state it reads.
constinit concurrent::Spares<std::vector<Simulation::State>> scratchStates;
}  // namespace

bool Compiled::Match(std::string_view path, Budget& budget) const {
  budget.Charge(readWork(path.size()));
  if (path.find('\n') != std::string_view::npos) {
    // The table to the letter, states built for this test alone.
    const std::string_view text = Glob();
    const size_t states = Simulation::StatesOf(text, false, nullptr);
    budget.Charge(weight::step + readWork(text.size()) + tableWork(states + 1));
    const auto scratch = scratchStates.Take();
    scratch->resize(states);
    Simulation::StatesOf(text, false, scratch->data());
    const bool hit = Simulation(scratch->data(), scratch->size()).Run(path, 0, Start::exact, true, budget) != npos;
    return hit;
  }
  return MatchWithoutNewline(path, budget);
}

bool Compiled::MatchWithoutNewline(std::string_view path, Budget& budget) const {
  budget.Charge(weight::step);
  size_t at = 0;
  const Unit* list = units();
  const size_t unitCount = header().unitCount;
  for (size_t u = 0; u < unitCount; ++u) {
    at = matchUnit(list[u], path, at, budget);
    if (at == npos) return false;
  }
  return true;
}

}  // namespace internal

Pattern Compile(std::string_view pattern, std::string_view context) {
  return CompileAdmitted(admit::SafeRepoRelativePath(pattern, context));
}

Pattern CompileAdmitted(std::string_view admitted) {
  Pattern p;
  if (admitted.find('*') == std::string_view::npos) {
    p.program_ = internal::Program::OfLiteral(admitted).release();
  } else {
    uint64_t work = 0;
    p.program_ = internal::Program::Of(admitted, false, &work).release();
    internal::ThreadBudget().Defer(work);
  }
  return p;
}

std::vector<Pattern> CompileAllAdmitted(const std::vector<std::string>& admitted) {
  std::vector<Pattern> out;
  out.reserve(admitted.size());
  for (const std::string& text : admitted) out.push_back(CompileAdmitted(text));
  return out;
}

std::vector<Pattern> CompileAll(const std::vector<std::string>& patterns, std::string_view context) {
  std::vector<Pattern> out;
  out.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    // The context is formatted only for a pattern that fails: compiled again
    // under it, the pattern throws the same error naming its index. (Formatted
    // for every pattern, it took a twentieth of the CPU of a command that
    // compiles a million small globs.)
    out.push_back(lazycontext::WithContext([&](std::string_view c) { return Compile(patterns[i], c); },
                                           [&] {
                                             return errors::Format("%s[%d]", {context, i});
                                           }));
  }
  return out;
}

void Validate(std::string_view pattern, std::string_view context) { (void)Compile(pattern, context); }

Pattern::Pattern(const Pattern& other) : program_(other.program_) { internal::Program::Acquire(program_); }

Pattern& Pattern::operator=(const Pattern& other) {
  internal::Program::Acquire(other.program_);
  internal::Program::Release(program_);
  program_ = other.program_;
  return *this;
}

Pattern& Pattern::operator=(Pattern&& other) noexcept {
  if (this != &other) {
    internal::Program::Release(program_);
    program_ = other.program_;
    other.program_ = nullptr;
  }
  return *this;
}

Pattern::~Pattern() { internal::Program::Release(program_); }

std::string_view Pattern::String() const {
  return program_ != nullptr ? internal::Compiled(program_->Block()).Glob() : std::string_view();
}

bool Pattern::MatchAdmitted(std::string_view path) const {
  if (program_ != nullptr && !internal::Compiled(program_->Block()).Literal()) {
    internal::Budget& budget = internal::ThreadBudget();
    const bool hit = internal::Compiled(program_->Block()).Match(path, budget);
    budget.Settle();
    return hit;
  }
  const std::string_view source = String();
  if (path == source) return true;
  return path.size() > source.size() && path.substr(0, source.size()) == source && path[source.size()] == '/';
}

bool Pattern::Match(std::string_view path) const {
  std::string admitted;
  try {
    admitted = admit::SafeRepoRelativePath(path, "path");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
  return MatchAdmitted(admitted);
}

bool Match(std::string_view pattern, std::string_view path) {
  Pattern compiled;
  try {
    compiled = Compile(pattern, "path pattern");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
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
