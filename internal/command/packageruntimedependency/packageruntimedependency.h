// package-runtime-dependency-admission: judges where one runtime dependency of a
// published package really resolves, from caller-declared facts alone.
//
// The caller states what it expects (dependency spec, lockfile integrity,
// package name and exact version), what the resolution produced (the same facts,
// the package root, the real package root and the entry point) and which
// locations are admissible. Nothing is resolved or read from disk: every
// comparison is on the admitted, normalized text.
//
//   auto [record, exitCode] = packageruntimedependency::Build(input);  // throws on admission
//   write(record.JSONValue(), exitCode);  // exit code 1 when the record failed
#pragma once

#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::packageruntimedependency {

// The report kind, also the prefix of the rule ids.
inline constexpr std::string_view reportKind = "tessal.package-runtime-dependency-admission";

// Returns the report record and its exit code (0 passed, 1 failed). Throws the
// first admission failure; a message that looks secret-like is replaced whole by
// "package runtime dependency admission input is invalid".
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::packageruntimedependency
