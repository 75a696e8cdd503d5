// The runner of scaffold-project-structure: the scaffold result, or with
// --agent-envelope its bounded agent guidance envelope.
#include <cstdint>
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/projectstructure/projectstructure.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {
namespace {

// Writes the scaffold result as it is emitted: the result repeats its input's
// lists in several members and file contents, so neither its text nor its
// value is ever held whole beside them.
int writeScaffold(json::Value&& input, int64_t inputBytes, const runnerInvocation& invocation) {
  int exitCode = 1;
  try {
    writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
      exitCode = projectstructure::WriteScaffold(std::move(input), invocation.renderer,
                                                 jsonLayoutFromWriter(invocation.out), piece);
    });
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  return exitCode;
}

}  // namespace

int runProjectStructure(const runnerInvocation& invocation) {
  planningArgs parsed;
  json::Value input;
  int64_t inputBytes = 0;
  try {
    parsed = parsePlanningArgs(invocation.commandID, invocation.args);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
  } catch (const errors::Error& e) {
    // Argument, read, decode and pointer errors are diagnostics in both modes.
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  if (!parsed.agentEnvelope) return writeScaffold(std::move(input), inputBytes, invocation);
  report::Output result;
  try {
    // The document is moved in: the envelope reads its payloads' digests only.
    result = parsed.agentEnvelope ? projectstructure::BuildEnvelopeWithRenderer(std::move(input), invocation.renderer)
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
