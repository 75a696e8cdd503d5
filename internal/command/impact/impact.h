// The proof impact report: which proof obligations a change touches and why.
//
// The input document (schema version 2) states the facts of one change: changed
// paths, changed requirement and binding record ids, proof-like paths, the
// catalogue of proof obligations with their declared witness routes, the
// witness routes found in changed witness files, generated mirror rules and the
// base and head revisions. `Build` admits it strictly, recomputing every
// binding record id and witness route id, and classifies the change into a
// report whose `impactState` is "failed" (exit code 1) when any failure was
// found. Nothing reads a repository or runs a tool.
//
//   auto [report, exitCode] = impact::Build(doc);  // throws on bad input
#pragma once

#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::impact {

// Returns the impact report and its exit code (0 "ok", 1 "failed"). Throws the
// first admission error of the input; no report is made then.
std::pair<json::Value, int> Build(const json::Value& input);

}  // namespace corvane::impact
