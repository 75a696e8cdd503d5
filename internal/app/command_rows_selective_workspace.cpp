// Rows of the command families "selective-impact-planning",
// "selective-evidence-and-obligations" and "workspace-topology-and-package-policy".
#include "internal/app/command_descriptors.h"

namespace corvane::app {
namespace {

constexpr commandInputMode kRequired = commandInputMode::required;

commandDescriptor plainRow(std::string_view name) {
  return command(name, kRequired, {"--input", "--input-pointer"}, {"json"});
}

// A planning command that can answer with an agent guidance envelope.
commandDescriptor planningEnvelopeRow(std::string_view name) {
  return command(name, kRequired, {"--agent-envelope", "--input", "--input-pointer"}, {"json"},
                 withRunner(commandRunner::planning), withAgentEnvelope());
}

}  // namespace

void appendSelectiveWorkspaceRows(std::vector<commandDescriptor>& rows) {
  // selective-impact-planning
  rows.push_back(planningEnvelopeRow("changed-path-set"));
  rows.push_back(plainRow("impact"));
  rows.push_back(plainRow("requirement-impact-input-compose"));
  rows.push_back(planningEnvelopeRow("selective-gate-plan"));

  // selective-evidence-and-obligations
  rows.push_back(planningEnvelopeRow("obligation-decision"));
  rows.push_back(plainRow("proof-obligation-algebra"));
  rows.push_back(planningEnvelopeRow("selective-gate-evidence"));
  rows.push_back(command("selective-gate-obligation-decision-input", kRequired, {"--input", "--input-pointer"},
                         {"json"}, withRunner(commandRunner::planning)));

  // workspace-topology-and-package-policy
  rows.push_back(plainRow("package-runtime-dependency-admission"));
  rows.push_back(planningEnvelopeRow("workspace-changed-package-plan"));
  rows.push_back(plainRow("workspace-registry"));
  rows.push_back(planningEnvelopeRow("workspace-shard-partition"));
}

}  // namespace corvane::app
