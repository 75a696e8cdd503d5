// The planning adapter of obligation-decision: decides every obligation and
// writes the report, or its agent envelope with --agent-envelope.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/obligationdecision/obligationdecision.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {

int runObligationDecisionPlanning(json::Value&& input, int64_t inputBytes, bool agentEnvelope, const std::string&,
                                  const std::string&, const std::string&, Writer& out, Writer& err) {
  obligationdecision::Result result;
  try {
    if (!agentEnvelope) {
      // The report alone, streamed: its decisions and rules are written from
      // the admitted obligations, and the document is released once admitted.
      int exitCode = 1;
      writeWhole(out, inputBytes, [&](const PieceSink& piece) {
        exitCode = obligationdecision::WriteReport(std::move(input), jsonLayoutFromWriter(out), piece);
      });
      return exitCode;
    }
    result = obligationdecision::Build(input);
  } catch (const errors::Error& e) {
    if (agentEnvelope && !e.Is(errors::ErrEnvironment))
      return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, out, err);
    writeDiagnostic(err, e);
    return 1;
  }
  return writeJSON(obligationdecision::AgentEnvelope(result), result.ExitCode, nullptr, out, err);
}

}  // namespace corvane::app
