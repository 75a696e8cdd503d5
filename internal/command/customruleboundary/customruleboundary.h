// The boundary that a repository's own custom rules must stay inside.
//
// A custom rule adds findings of its own beside the generic findings. The
// caller declares its rules in one document; `Build` admits it and checks that
// every rule lives in a namespace of its own (not the system's), only appends
// findings, never downgrades or satisfies the generic decision, uses neither
// network nor credentials, declares deterministic output, keeps its affected
// globs bounded and not repository-wide, has a remediation consistent with its
// kind and names a concrete condition for its removal. It returns the
// "tessal.custom-rule-boundary" report listing every failure of every rule.
//
//   auto [record, exitCode] = customruleboundary::Build(input);  // throws
//
// No rule is run and no repository file is read. An inadmissible document
// throws one `errors::Error` naming the field and the rule it breaks.
#pragma once

#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::customruleboundary {

inline constexpr std::string_view ReportKind = "tessal.custom-rule-boundary";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::customruleboundary
