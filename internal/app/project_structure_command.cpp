// The runner of scaffold-project-structure: the scaffold result, or with
// --agent-envelope its bounded agent guidance envelope.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/projectstructure/projectstructure.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {

int runProjectStructure(const runnerInvocation& invocation) {
  planningArgs parsed;
  json::Value input;
  try {
    parsed = parsePlanningArgs(invocation.commandID, invocation.args);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in);
  } catch (const errors::Error& e) {
    // Argument, read, decode and pointer errors are diagnostics in both modes.
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  report::Output result;
  try {
    result = parsed.agentEnvelope ? projectstructure::BuildEnvelopeWithRenderer(input, invocation.renderer)
                                  : projectstructure::BuildWithRenderer(input, invocation.renderer);
  } catch (const errors::Error& e) {
    releaseDocument(std::move(input));
    if (parsed.agentEnvelope && !e.Is(errors::ErrEnvironment)) {
      return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, invocation.out, invocation.err);
    }
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  releaseDocument(std::move(input));
  return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
