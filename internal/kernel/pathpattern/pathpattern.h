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
// they have already admitted; the text forms recompile on every call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvane::pathpattern {

// A compiled pattern. Immutable; copies share the compiled expression.
class Pattern {
 public:
  // Returns the admitted pattern text.
  const std::string& String() const { return source_; }

  // Returns true when the already admitted `path` matches.
  bool MatchAdmitted(std::string_view path) const;

  // Returns true when `path` passes repository-path admission and matches;
  // a path that fails admission does not match.
  bool Match(std::string_view path) const;

 private:
  friend Pattern Compile(std::string_view, std::string_view);
  std::string exactPrefix_;
  std::shared_ptr<const re2::RE2> regexp_;
  std::string source_;
};

// Returns the compiled pattern. Throws the repository-path admission error
// (naming `context`) when the pattern text is not a safe relative path.
Pattern Compile(std::string_view pattern, std::string_view context);

// Returns the patterns compiled in order, each under the context "%s[%d]";
// throws the first error unchanged.
std::vector<Pattern> CompileAll(const std::vector<std::string>& patterns, std::string_view context);

// Returns normally when Compile would succeed; throws its error otherwise.
void Validate(std::string_view pattern, std::string_view context);

// Returns true when `pattern` compiles and matches `path`; never throws.
bool Match(std::string_view pattern, std::string_view path);

// Returns true when some pattern text matches `path`, trying them in order;
// false for an empty list. Never throws.
bool MatchAny(const std::vector<std::string>& patterns, std::string_view path);

}  // namespace corvane::pathpattern
