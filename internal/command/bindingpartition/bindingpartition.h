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
//   int code = bindingpartition::Write(std::move(doc), "pretty", sink);  // the same bytes, streamed
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("binding partition surface ids must be sorted and unique").
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::bindingpartition {

inline constexpr const char* ReportKind = "tessal.binding-partition-admission";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's report in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns Build's exit
// code. Each route, reference and surface is evaluated where it is written,
// and the declared routes are read where they lie in the document, so the
// report (about a hundred times its input for a long list of routes) is never
// held. Throws as Build
// does before the first piece, and as the writer does: for a sink that holds
// the pieces until the last.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::bindingpartition
