// Compiled built-in patterns of the admit package (not part of its interface).
#pragma once

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::admit::internal {

// Returns `re` once it is known to have compiled. A built-in pattern that does not
// compile is a programming fault, so the process stops with exit status 2.
inline const RE2& Checked(const RE2& re) {
  if (!re.ok()) {
    std::fprintf(stderr, "invalid built-in pattern %s: %s\n", re.pattern().c_str(), re.error().c_str());
    std::exit(2);
  }
  return re;
}

// The four patterns of the secret-like tests.
enum class SecretPattern { Value, Path, Token, URL };

// Returns what the secret-like test of `pattern` answers for `text` when the
// pattern is run on every text, without the shortcuts for plain text: the
// reference the shortcuts are tested against.
bool MatchesSecretPatternUnfiltered(std::string_view text, SecretPattern pattern);

// Returns the text of the whole pattern of `pattern`, as it is compiled.
std::string WholeSecretPatternText(SecretPattern pattern);

// Returns SafeRepoRelativePath's error message for `path` (empty when admitted),
// found by the patterns and the full path cleaning it once ran: the reference
// its shortcuts are tested against.
std::string SafeRepoRelativePathBySimpleRoute(std::string_view path, std::string_view context);

}  // namespace corvane::admit::internal
