// Drift of the branch references a repository's automation uses against the
// branches the caller expects.
//
// The caller declares branch references (repository default, review base, CI
// push, release source, ...) with the observed and the expected branch, whether
// the reference is required, and an evidence reference. `Build` compares each
// pair byte for byte: required drift and caller-supplied preexisting failures
// fail the "tessal.branch-authority" report, advisory drift only shows as a
// warning rule. Nothing is read from the repository.
//
//   auto [record, exitCode] = branchauthority::Build(input);  // throws
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("branch authority ref ci.push observedBranch must be a safe branch ref").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::branchauthority {

inline constexpr std::string_view ReportKind = "tessal.branch-authority";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error. The document is taken by value and
// released once admitted, before the report is built.
std::pair<report::Record, int> Build(json::Value input);

// Returns `raw` unchanged when it is non-empty text usable as a git branch name
// (no "..", "@{", control characters, ...). Throws "%s must be a safe branch ref",
// or NonEmptyText's messages under `context`.
std::string BranchName(const json::Value& raw, std::string_view context);

}  // namespace corvane::branchauthority
