// The runner of agent-route: the route report, or with --agent-envelope its
// brief packet or full agent envelope. Under --agent-envelope every input,
// admission and envelope error becomes the fixed invalid-input envelope;
// argument errors stay diagnostic lines.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/agentroute/agentroute.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {

int runAgentRoute(const runnerInvocation& invocation) {
  Writer& out = invocation.out;
  Writer& err = invocation.err;
  planningArgs parsed;
  try {
    parsed = parsePlanningArgs("agent-route", invocation.args);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  auto refuse = [&](const errors::Error& e) {
    if (parsed.agentEnvelope && !e.Is(errors::ErrEnvironment))
      return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, out, err);
    writeDiagnostic(err, e);
    return 1;
  };
  try {
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in);
    if (parsed.agentEnvelope) {
      std::string mode = parsed.agentEnvelopeMode.empty() ? "brief" : parsed.agentEnvelopeMode;
      agentroute::Result envelope =
          agentroute::BuildEnvelopeModeWithRenderer(std::move(input), invocation.renderer, mode);
      return writeJSON(envelope.Value, envelope.ExitCode, nullptr, out, err);
    }
    agentroute::Result report = agentroute::BuildWithRenderer(std::move(input), invocation.renderer);
    return writeJSON(report.Value, report.ExitCode, nullptr, out, err);
  } catch (const errors::Error& e) {
    return refuse(e);
  }
}

}  // namespace corvane::app
