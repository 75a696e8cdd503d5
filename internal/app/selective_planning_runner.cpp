// The planning adapter of the selective commands: the selective gate plan, the
// evidence judged against it, and the obligation-decision input projected from
// that evidence. Each writes its record, or with --agent-envelope its agent
// envelope (the parser refuses the flag for the projection).
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {
namespace {

int refuse(const errors::Error& e, bool agentEnvelope, Writer& out, Writer& err) {
  if (agentEnvelope && !e.Is(errors::ErrEnvironment))
    return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, out, err);
  writeDiagnostic(err, e);
  return 1;
}

int runPlan(json::Value&& input, bool agentEnvelope, Writer& out, Writer& err) {
  std::pair<json::Value, int> built;
  try {
    // Moved in: the planner releases the document once admitted.
    built = selectivegateplan::Build(std::move(input));
  } catch (const errors::Error& e) {
    return refuse(e, agentEnvelope, out, err);
  }
  if (agentEnvelope) return writeJSON(selectivegateplan::AgentEnvelope(built.first), built.second, nullptr, out, err);
  return writeJSON(built.first, built.second, nullptr, out, err);
}

int runEvidence(json::Value&& input, int64_t inputBytes, bool agentEnvelope, Writer& out, Writer& err) {
  if (agentEnvelope) {
    selectivegateevidence::Result result;
    try {
      result = selectivegateevidence::Build(std::move(input));
    } catch (const errors::Error& e) {
      return refuse(e, agentEnvelope, out, err);
    }
    return writeJSON(selectivegateevidence::AgentEnvelope(result), result.ExitCode, nullptr, out, err);
  }
  // Made as it streams: a report of many failures is several times its input.
  int exitCode = 1;
  try {
    writeWhole(out, inputBytes, [&](const PieceSink& piece) {
      exitCode = selectivegateevidence::Write(std::move(input), jsonLayoutFromWriter(out), piece);
    });
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return exitCode;
}

// The projection writes its document with exit code 0 whatever the candidate
// states in it say; deciding them is obligation-decision's work.
int runObligationDecisionInput(json::Value&& input, Writer& out, Writer& err) {
  json::Value document;
  try {
    // Moved in: the projection releases the document once it has read it.
    document = selectivegateevidence::ProjectObligationDecision(std::move(input));
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeJSON(document, 0, nullptr, out, err);
}

}  // namespace

int runSelectivePlanning(std::string_view commandID, json::Value&& input, int64_t inputBytes, Writer& out, Writer& err,
                         bool agentEnvelope, const std::string&, const std::string&, const std::string&) {
  if (commandID == "selective-gate-plan") return runPlan(std::move(input), agentEnvelope, out, err);
  if (commandID == "selective-gate-evidence") return runEvidence(std::move(input), inputBytes, agentEnvelope, out, err);
  if (commandID == "selective-gate-obligation-decision-input")
    return runObligationDecisionInput(std::move(input), out, err);
  writeDiagnosticf(err, "unsupported selective planning command: %s", {commandID});
  return 1;
}

}  // namespace corvane::app
