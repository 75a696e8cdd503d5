// Repository path patterns: globs over repository-relative paths.
//
// A pattern is itself a safe repository-relative path. Its only wildcard is
// "*": "*" matches within one path component, "**" across components, and
// "**/" also matches no component at all. A pattern without "*" names a file
// or a whole directory: it matches the path itself and everything below it.
// Every other character, non-ASCII ones included, matches itself.
//
//   std::vector<pathpattern::Pattern> ps = pathpattern::CompileAll(texts, "policies");
//   for (const auto& p : ps) if (p.MatchAdmitted(admittedPath)) ...;
//   pathpattern::Match("docs/*.md", "docs/a.md");   // true, one-off test
//
// Callers testing many paths compile once and call MatchAdmitted on paths
// they have already admitted; the text forms recompile on every call. Callers
// testing many patterns against many paths put them in one PatternSet:
//
//   pathpattern::PatternSet set(pathpattern::CompileAll(texts, "rules"));
//   size_t first = set.FirstMatch(admittedPath);   // PatternSet::npos: none
//   std::vector<bool> hit = set.MatchedByAny(admittedPaths);
//
// Matching is near linear in the pattern plus the path for nearly every
// pattern, but a few shapes (many patterns whose literals a path holds in
// another order, chains of "**/" glued to literals, "*" in the middle of a long
// run of components after "**") cost more, up to the pattern times the path.
// So the work of all matching in a process is counted (see work.cpp), and past
// WorkLimit two kinds of call throw ErrWorkLimit: building a PatternSet (its
// filing is charged as it goes and stops part way, once what it has charged
// carries the count past the limit) and every match call (each settles its
// charges before it returns). A command stops with that one line before it
// writes anything. Compiling is counted too but never throws it (an error of
// Compile is the pattern's own): its units are settled, and refused past the
// limit, with the charges of the next set built or match made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/errors/errors.h"

namespace corvane::pathpattern {

// The error of a process whose matching passed WorkLimit.
inline constexpr errors::Sentinel ErrWorkLimit{"path pattern matching exceeds its work limit"};

// The units of work (bytes read, states stepped, candidates considered, each
// weighed to half a nanosecond to a nanosecond of CPU) that the matching of
// one process may take: under two seconds of any kind.
inline constexpr uint64_t WorkLimit = 2'000'000'000;

// Returns the work counted in this process so far.
uint64_t WorkDone();

// Sets the count of this process to `work`; for tests.
void SetWorkDoneForTesting(uint64_t work);

namespace internal {
struct Program;
struct SetIndex;
}  // namespace internal

// A compiled pattern. Immutable; copies share the compiled form. Matching
// takes time near linear in the pattern plus the path (the bound is stated
// in glob.cpp).
class Pattern {
 public:
  Pattern() = default;
  Pattern(const Pattern& other);
  Pattern(Pattern&& other) noexcept : program_(other.program_) { other.program_ = nullptr; }
  Pattern& operator=(const Pattern& other);
  Pattern& operator=(Pattern&& other) noexcept;
  ~Pattern();

  // Returns the admitted pattern text, valid as long as the pattern.
  std::string_view String() const;

  // Returns true when the already admitted `path` matches.
  bool MatchAdmitted(std::string_view path) const;

  // Returns true when `path` passes repository-path admission and matches;
  // a path that fails admission does not match.
  bool Match(std::string_view path) const;

 private:
  friend Pattern CompileAdmitted(std::string_view);
  friend struct internal::SetIndex;
  // The compiled form, shared by copies: one allocation that holds the text
  // and, for a glob, its records (a pattern without "*" names a path and
  // everything below it, and holds its text alone). Null for a default
  // pattern, whose text is empty. A set of a million small globs holds a
  // million patterns, so a pattern is this one pointer.
  const internal::Program* program_ = nullptr;
};

// Patterns matched together against paths. Every answer equals trying each
// pattern's MatchAdmitted in turn, but each path is tested in full only
// against the patterns whose literal parts (whole path, directory prefix,
// final name, extension, a whole or leading part of a component, a run of
// bytes) it has, and once per distinct pattern text. Patterns of only "*" and
// "/" are answered from the path's slash count without a test. A set may be
// read by one thread at a time (its substring automaton marks what a path
// holds in place).
class PatternSet {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  PatternSet() = default;
  // Files `patterns` for matching. May throw ErrWorkLimit: filing is charged
  // as it goes and stops part way once the process's count passes WorkLimit.
  explicit PatternSet(std::vector<Pattern> patterns);

  // Returns the number of patterns and the pattern at `index`.
  size_t size() const { return patterns_.size(); }
  const Pattern& at(size_t index) const { return patterns_[index]; }

  // Returns the lowest index of a pattern that matches the admitted `path`, or
  // npos when none does.
  size_t FirstMatch(std::string_view path) const;

  // Returns true when some pattern matches the admitted `path`.
  bool MatchesAny(std::string_view path) const { return FirstMatch(path) != npos; }

  // Appends to `out`, ascending, the index of every pattern that matches the
  // admitted `path`.
  void AllMatches(std::string_view path, std::vector<size_t>& out) const;

  // Returns, for each pattern in order, whether at least one of the admitted
  // `paths` matches it.
  std::vector<bool> MatchedByAny(const std::vector<std::string>& paths) const;

 private:
  std::vector<Pattern> patterns_;
  std::shared_ptr<const internal::SetIndex> index_;
};

// Returns the compiled pattern. Throws the repository-path admission error
// (naming `context`) when the pattern text is not a safe relative path; never
// ErrWorkLimit.
Pattern Compile(std::string_view pattern, std::string_view context);

// Returns the patterns compiled in order, each under the context "%s[%d]";
// throws the first error unchanged.
std::vector<Pattern> CompileAll(const std::vector<std::string>& patterns, std::string_view context);

// Returns the compiled pattern of a text that has passed repository-path
// admission (admit::SafeRepoRelativePath), and the patterns of such texts in
// order, without admitting them again: for callers that admitted the list
// themselves (the second admission was some 40% of compiling a small glob).
Pattern CompileAdmitted(std::string_view admitted);
std::vector<Pattern> CompileAllAdmitted(const std::vector<std::string>& admitted);

// Returns normally when Compile would succeed; throws its error otherwise.
void Validate(std::string_view pattern, std::string_view context);

// Returns true when `pattern` compiles and matches `path`; throws only
// ErrWorkLimit.
bool Match(std::string_view pattern, std::string_view path);

// Returns true when some pattern text matches `path`, trying them in order;
// false for an empty list. Throws only ErrWorkLimit.
bool MatchAny(const std::vector<std::string>& patterns, std::string_view path);

}  // namespace corvane::pathpattern
