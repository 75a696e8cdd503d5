// The impact input composer: derives the input document of `impact` from base
// and current requirement sources and compact proof contracts.
//
// A compose request (schema version 3) carries the current requirement sources
// and contract, optionally the base ones (both absent for a new adoption), the
// changed-path sources of the change and the caller's policies. `Build` admits
// the request, runs the changed paths through the changed-path set, compares
// requirements and bindings by content fingerprint, lists the witness routes in
// changed files and the impacted obligations, and returns the composed impact
// input once the impact admission accepts it. Facts the impact report must
// surface (a removed requirement, an uncovered generated artifact) become its
// preexisting failures; the composer itself never judges the change.
//
//   auto [doc, exitCode] = requirementimpactinput::Build(request);  // throws
#pragma once

#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::requirementimpactinput {

// Returns the composed impact input with exit code 0. Throws the first
// admission or composition error, or the impact admission's error when the
// composed document is not a valid impact input.
std::pair<json::Value, int> Build(json::Value input);

}  // namespace corvane::requirementimpactinput
