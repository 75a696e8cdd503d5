// The `stack-preset` command: prints one built-in stack preset as a report.
//
//   std::string id = parseStackPresetArguments({"--preset", "python_service"});
//   json::Value record = buildStackPresetRecord(id, renderer);
//
// The runner of the stack_preset kind (runStackPreset) writes the record in the
// process JSON layout; a refusal is one diagnostic line and exit code 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"

namespace corvane::app {

// Returns the preset id of the arguments after the route (exactly "--preset
// <id>"). Throws "--input is not valid for stack-preset", "stack-preset
// supports only --preset <id>" or "--preset requires one of: ...".
std::string parseStackPresetArguments(const std::vector<std::string>& args);

// Returns the preset's report record as JSON, suggested commands spelled for
// `renderer`. Throws "--preset requires one of: ..." for an unknown id.
json::Value buildStackPresetRecord(std::string_view presetID, const cliexec::Renderer& renderer);

}  // namespace corvane::app
