// The coverage input composer: builds the input document of
// requirement-coverage-view from its parts and proves it by deriving the view.
//
// A compose request (schema version 3) carries a requirement source, the proof
// routes (a requirement proof binding input in direct mode, a compact proof
// contract in normalized mode), a test evidence inventory (direct, or a
// normalized projection), a coverage universe and three pass-through members.
// `Build` admits every part, checks that they agree, adds the test paths and
// command ids the inventory observed to the universe, and returns the view
// input document with exit code 0 once the view can be derived from it,
// whatever the view's coverage state.
//
//   report::Output out = requirementcoverageinput::Build(request);  // throws
//   requirementcoverageinput::Write(std::move(request), "pretty", write);  // throws
//   std::string guide = requirementcoverageinput::InputGuide(renderer);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::requirementcoverageinput {

// Returns the composed view input document with exit code 0.
// Throws the first admission, composition or view derivation error.
// The request is taken by value and released once admitted.
report::Output Build(json::Value input);

// Writes what Build returns, in `layout` ("pretty" or "compact") with its
// final line feed, to `write` (its exit code is 0). The document is
// written before it is proved and freed once the proof has admitted it, so it
// is never held beside the proof's own structures: a caller that drops the
// bytes on failure (the front door holds them until the end) writes nothing
// for a request Build refuses. Throws as Build does.
void Write(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the input guide of the command's help, with the launcher prefix of
// `renderer` in place of every "{{cli}}". Never fails.
std::string InputGuide(const cliexec::Renderer& renderer);

// Returns the id of a test surface observed at `sourcePath` for `ownerID`:
// "surface.observed_test.<owner fragment>.<16 letters a..p>". Never fails.
std::string ObservedTestSurfaceID(std::string_view ownerID, std::string_view sourcePath);

}  // namespace corvane::requirementcoverageinput
