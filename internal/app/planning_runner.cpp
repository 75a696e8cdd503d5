// The common runner of the selective and workspace planning commands, and the
// argument parser they share with agent-route and scaffold-project-structure.
#include <algorithm>
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/io.h"
#include "internal/app/runners.h"

namespace corvane::app {
namespace {

bool isAgentEnvelopeCommand(std::string_view commandID) {
  const auto& ids = agentEnvelopeCommands();
  return std::find(ids.begin(), ids.end(), commandID) != ids.end();
}

}  // namespace

planningArgs parsePlanningArgs(std::string_view commandID, const std::vector<std::string>& args) {
  planningArgs out;
  bool pointerSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (consumeInputFlag(commandID, args, i, out.inputPath, out.inputPointer, pointerSeen)) {
      continue;
    } else if (arg == "--agent-envelope" && isAgentEnvelopeCommand(commandID)) {
      out.agentEnvelope = true;
    } else if (arg == "--agent-envelope-mode" && commandID == "agent-route") {
      if (!out.agentEnvelopeMode.empty() || !hasNext || (args[i + 1] != "brief" && args[i + 1] != "full")) {
        errors::Fail("--agent-envelope-mode requires brief or full");
      }
      out.agentEnvelopeMode = args[++i];
    } else {
      errors::Fail("unsupported argument for %s: %s", {commandID, arg});
    }
  }
  if (out.inputPath.empty()) errors::Fail("%s requires --input <path|->", {commandID});
  if (!out.agentEnvelopeMode.empty() && !out.agentEnvelope) {
    errors::Fail("--agent-envelope-mode requires --agent-envelope");
  }
  return out;
}

int runPlanning(const runnerInvocation& invocation) {
  const std::string_view commandID = invocation.commandID;
  Writer& out = invocation.out;
  Writer& err = invocation.err;
  planningArgs parsed;
  json::Value input;
  int64_t inputBytes = 0;
  try {
    parsed = parsePlanningArgs(commandID, invocation.args);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  const auto& p = parsed;
  if (commandID == "changed-path-set") {
    return runChangedPathSetPlanning(std::move(input), inputBytes, p.agentEnvelope, p.agentEnvelopeMode, p.inputPath,
                                     p.inputPointer, out, err);
  }
  if (commandID == "obligation-decision") {
    return runObligationDecisionPlanning(std::move(input), inputBytes, p.agentEnvelope, p.agentEnvelopeMode,
                                         p.inputPath, p.inputPointer, out, err);
  }
  if (commandID == "selective-gate-evidence" || commandID == "selective-gate-obligation-decision-input" ||
      commandID == "selective-gate-plan") {
    return runSelectivePlanning(commandID, std::move(input), inputBytes, out, err, p.agentEnvelope, p.agentEnvelopeMode,
                                p.inputPath, p.inputPointer);
  }
  if (commandID == "workspace-changed-package-plan" || commandID == "workspace-shard-partition") {
    return runWorkspacePlanning(commandID, std::move(input), out, err, p.agentEnvelope, p.agentEnvelopeMode,
                                p.inputPath, p.inputPointer);
  }
  writeDiagnosticf(err, "unsupported planning command: %s", {commandID});
  return 1;
}

}  // namespace corvane::app
