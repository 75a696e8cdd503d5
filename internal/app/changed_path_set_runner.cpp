// The planning adapter of changed-path-set: builds the set and writes it, or
// its agent envelope with --agent-envelope.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {

int runChangedPathSetPlanning(json::Value&& input, bool agentEnvelope, const std::string&, const std::string&,
                              const std::string&, Writer& out, Writer& err) {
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
  const int exitCode = result.ExitCode;
  return writeJSON(std::move(result).JSONValue(), exitCode, nullptr, out, err);
}

}  // namespace corvane::app
