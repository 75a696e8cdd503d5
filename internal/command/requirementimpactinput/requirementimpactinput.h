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
//   requirementimpactinput::Write(std::move(request), "pretty", write);  // the same bytes
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::requirementimpactinput {

// Returns the composed impact input with exit code 0. Throws the first
// admission or composition error, or the impact admission's error when the
// composed document is not a valid impact input.
std::pair<json::Value, int> Build(json::Value input);

// Writes the canonical bytes of Build's document in `layout` ("pretty" or
// "compact"), final line feed included, to `write` in pieces (its exit code is
// 0). The document is checked before its first piece and never held whole: the
// obligation catalog is made record by record from the admitted contract. Throws
// as Build does, the same first error.
void Write(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::requirementimpactinput
