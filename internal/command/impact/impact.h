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
//   int code = impact::Write(std::move(doc), "pretty", sink);  // the same bytes, streamed
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::impact {

// Returns the impact report and its exit code (0 "ok", 1 "failed"). Throws the
// first admission error of the input; no report is made then.
std::pair<json::Value, int> Build(const json::Value& input);

// Throws as Build does (an admission error, or matching past its work limit),
// making no report: for a caller that only needs to know impact accepts `input`.
void Check(const json::Value& input);

// The witness path coverage of an input given route by route: Size records,
// the i-th of path Path(i) and routes Route(i, 0), ... Route(i, RouteCount(i) - 1),
// each made when it is read.
struct ComposedCoverage {
  size_t Size = 0;
  std::function<std::string(size_t)> Path;
  std::function<size_t(size_t)> RouteCount;
  std::function<json::Value(size_t, size_t)> Route;
};

// Throws as Check does for the input whose members other than
// "changedWitnessPathCoverage" and "obligationCatalog" are `members`, whose
// coverage is `coverage` and whose catalog holds the records catalogRecord(0),
// ..., catalogRecord(catalogSize - 1): each record and route is made once,
// when it is read, and dropped once admitted, so a composer checks large
// lists without holding them as values.
void CheckComposed(const json::Object& members, const ComposedCoverage& coverage, size_t catalogSize,
                   const std::function<json::Value(size_t)>& catalogRecord);

// Writes the canonical bytes of Build's report in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns the exit code.
// The document is released once admitted. Throws as Build does before the
// first piece, and as the writer does: for a sink that holds the pieces until
// the last.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::impact
