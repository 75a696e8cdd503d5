// The requirement authoring plan: an advisory plan for the repository owner
// that checks a caller's candidate requirement source against the current one.
//
// The input (schema version 2) carries the current source, a complete
// candidate source, the observations the proposal rests on (`authoringRefs`)
// and one update row per added or changed requirement. `Build` admits it
// (the current source must pass requirement source admission; the candidate's
// outcome is kept and judged), compares the two sources requirement by
// requirement and plane by plane, runs the requirement source transition from
// the current to the candidate source in process, and returns the plan object
// ("tessal.requirement-authoring-plan", schema version 3): the change set, the
// changed source planes, the owner review plan, promotion preconditions, four
// rule results, a summary and, only when everything passed, a preview of the
// candidate source that is explicitly not authoritative. The plan is checked
// against its declared shape before it is returned.
//
//   auto [plan, exitCode] = requirementauthoringplan::Build(input);  // throws
//   if (exitCode == 0) use(plan.at("nonAuthoritativeAdmissionPreview"));
//   std::string help = requirementauthoringplan::InputGuide(renderer);
//
// An inadmissible input throws one errors::Error naming the field path and the
// rule ("requirement authoring plan input.authoringRefs must be non-empty");
// every failure of the candidate itself is reported in the plan instead.
// Nothing is read, run or written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementauthoringplan {

// The plan kind, and the schema versions of the input and the plan.
inline constexpr const char* PlanKind = "tessal.requirement-authoring-plan";
inline constexpr int64_t inputSchemaVersion = 2;
inline constexpr int64_t outputSchemaVersion = 3;

// Returns the plan and its exit code (0 when its state is "passed", 1 when
// "failed"); throws the first admission or output-check error. The document is
// taken by value and released once admitted, so a caller that moves it in does
// not hold it while the plan is built.
std::pair<json::Object, int> Build(json::Value input);

// Returns the authoring input guide that the command's help prints, with the
// launcher prefix of `renderer` in place of every "{{cli}}". Never fails.
std::string InputGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::requirementauthoringplan
