// Compiled built-in patterns of the admit package (not part of its interface).
#pragma once

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace corvane::admit::internal
