// Freshness and authority of rendered views and generated lookup files, judged
// from caller-recorded digests.
//
// For each artifact the caller states the source, renderer, generation scope
// and artifact digests (and the renderer version) recorded when it was
// produced next to the ones that hold now, and the authority it claims.
// `Build` admits the set and reports every drift between recorded and current
// values and every authority other than the one the artifact's kind allows
// ("lookup_only" for a generated lookup, "presentation_only" for a rendered
// view), in the "tessal.rendered-artifact-freshness" report.
//
//   auto [record, exitCode] = renderedartifactfreshness::Build(input);  // throws
//
// No artifact or source file is read and no renderer is run: only the given
// texts are compared. An inadmissible input throws one `errors::Error`.
#pragma once

#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::renderedartifactfreshness {

inline constexpr std::string_view ReportKind = "tessal.rendered-artifact-freshness";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::renderedartifactfreshness
