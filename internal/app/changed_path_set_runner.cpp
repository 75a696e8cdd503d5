// The planning adapter of changed-path-set: builds the set and writes it, or
// its agent envelope with --agent-envelope.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/streams.h"
#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {

int runChangedPathSetPlanning(json::Value&& input, int64_t inputBytes, bool agentEnvelope, const std::string&,
                              const std::string&, const std::string&, Writer& out, Writer& err) {
  changedpathset::Result result;
  try {
    result = changedpathset::Build(std::move(input));
  } catch (const errors::Error& e) {
    if (agentEnvelope && !e.Is(errors::ErrEnvironment))
      return writeJSON(agentenvelope::InvalidInput(e.message()), 1, nullptr, out, err);
    writeDiagnostic(err, e);
    return 1;
  }
  if (agentEnvelope) return writeJSON(changedpathset::AgentEnvelope(result), result.ExitCode, nullptr, out, err);
  // The result is written as it is emitted, never built as a value: its lists
  // repeat in the record's diagnostics, and each diagnostic would be an object.
  try {
    writeWhole(out, inputBytes, [&](const PieceSink& piece) { result.Write(jsonLayoutFromWriter(out), piece); });
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return result.ExitCode;
}

}  // namespace corvane::app
