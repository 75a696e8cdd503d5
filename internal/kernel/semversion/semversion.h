// Exact semantic versions: the test that a text names one release and nothing
// else (no range, no prefix, no short form).
//
// A text is exact when it is a Semantic Versioning 2.0.0 version string:
// MAJOR.MINOR.PATCH of ASCII digits without leading zeros, an optional "-" and
// dot-separated pre-release identifiers, an optional "+" and dot-separated
// build identifiers, and nothing before or after.
//
//   semversion::IsExact("1.2.3-rc.1+exp.7");  // true
//   semversion::IsExact("^1.2.3");            // false
//   semversion::IsExact("v1.2.3");            // false
//
// Pure and safe to call from any thread.
#pragma once

#include <string_view>

namespace corvane::semversion {

// Returns true when `text` is exactly one semantic version. Never trims and
// never fails: callers pass already admitted text.
bool IsExact(std::string_view text);

}  // namespace corvane::semversion
