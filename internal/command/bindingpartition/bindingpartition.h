// Admission of a caller-declared partition of proof routes into owners and
// binding surfaces.
//
// Every proof route must have exactly one canonical owner that sits inside a
// declared binding surface, a reference to a route from another owner or
// surface must be covered by an exact delegation, and a surface may be held to
// caller-given size limits. `Build` admits the input and returns the
// "tessal.binding-partition-admission" report with one rule result per route,
// reference and surface. Nothing is read from the repository.
//
//   auto [record, exitCode] = bindingpartition::Build(input);  // throws
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("binding partition surface ids must be sorted and unique").
#pragma once

#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::bindingpartition {

inline constexpr const char* ReportKind = "tessal.binding-partition-admission";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error. The document is released once admitted.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::bindingpartition
