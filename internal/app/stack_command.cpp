// Argument parsing, the report and the runner of `stack-preset`.
#include "internal/app/stack_command.h"

#include <algorithm>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

std::string parseStackPresetArguments(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--input") != args.end()) {
    throw errors::Error("--input is not valid for stack-preset");
  }
  if (args.empty()) errors::Fail("--preset requires one of: %s", {stackpreset::JoinedIDs()});
  if (args.size() != 2 || args[0] != "--preset" || args[1].empty()) {
    throw errors::Error("stack-preset supports only --preset <id>");
  }
  if (!stackpreset::IsPresetID(args[1])) errors::Fail("--preset requires one of: %s", {stackpreset::JoinedIDs()});
  return args[1];
}

json::Value buildStackPresetRecord(std::string_view presetID, const cliexec::Renderer& renderer) {
  return stackpreset::BuildWithRenderer(presetID, renderer).JSONValue();
}

int runStackPreset(const runnerInvocation& invocation) {
  json::Value record;
  try {
    record = buildStackPresetRecord(parseStackPresetArguments(invocation.args), invocation.renderer);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  return writeJSON(record, 0, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
