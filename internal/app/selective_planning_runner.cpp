// The planning adapter of the selective commands: the selective gate plan, the
// evidence judged against it, and the obligation-decision input projected from
// that evidence. Each writes its record, or with --agent-envelope its agent
// envelope (the parser refuses the flag for the projection).
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {
namespace {

int refuse(const errors::Error& e, bool agentEnvelope, Writer& out, Writer& err) {
  if (agentEnvelope) return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, out, err);
  writeDiagnostic(err, e);
  return 1;
}

int runPlan(const json::Value& input, bool agentEnvelope, Writer& out, Writer& err) {
  std::pair<json::Value, int> built;
  try {
    built = selectivegateplan::Build(input);
  } catch (const errors::Error& e) {
    return refuse(e, agentEnvelope, out, err);
  }
  if (agentEnvelope) return writeJSON(selectivegateplan::AgentEnvelope(built.first), built.second, nullptr, out, err);
  return writeJSON(built.first, built.second, nullptr, out, err);
}

}  // namespace

int runSelectivePlanning(std::string_view commandID, const json::Value& input, Writer& out, Writer& err,
                         bool agentEnvelope, const std::string&, const std::string&, const std::string&) {
  if (commandID == "selective-gate-plan") return runPlan(input, agentEnvelope, out, err);
  if (commandID == "selective-gate-evidence" || commandID == "selective-gate-obligation-decision-input") {
    return refuseNotBuiltYet(commandID, err);
  }
  writeDiagnosticf(err, "unsupported selective planning command: %s", {commandID});
  return 1;
}

}  // namespace corvane::app
