// Rows of the command families "selective-impact-planning",
// "selective-evidence-and-obligations" and "workspace-topology-and-package-policy".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/command/impact/impact.h"
#include "internal/command/packageruntimedependency/packageruntimedependency.h"
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"
#include "internal/command/requirementimpactinput/requirementimpactinput.h"
#include "internal/command/workspaceregistry/workspaceregistry.h"

namespace corvane::app {
namespace {

// A planning command that can answer with an agent guidance envelope.
commandDescriptor planningEnvelopeRow(std::string_view name) {
  return command(name, kRequired, {"--agent-envelope", "--input", "--input-pointer"}, {"json"},
                 withRunner(commandRunner::planning), withAgentEnvelope());
}

}  // namespace

void appendSelectiveWorkspaceRows(std::vector<commandDescriptor>& rows) {
  // selective-impact-planning
  rows.push_back(planningEnvelopeRow("changed-path-set"));
  rows.push_back(plainRow("impact", withBuilder(&outputWithExitBuilder<&impact::Build>),
                          // A report of many lists: written as it is made from the
                          // admitted input, with the document released first.
                          withStreamingWriter(&impact::Write)));
  rows.push_back(plainRow("requirement-impact-input-compose",
                          withBuilder(&outputWithExitBuilder<&requirementimpactinput::Build>),
                          // Its catalog can be ten times the request: written record
                          // by record from the admitted contract, never held whole.
                          withStreamingWriter(&zeroExitStream<&requirementimpactinput::Write>)));
  rows.push_back(planningEnvelopeRow("selective-gate-plan"));

  // selective-evidence-and-obligations
  rows.push_back(planningEnvelopeRow("obligation-decision"));
  rows.push_back(plainRow("proof-obligation-algebra", withBuilder(&reportBuilder<&proofobligationalgebra::Build>),
                          // Each obligation's record is listed twice: written from the
                          // evaluated obligation, not held as two values.
                          withStreamingWriter(&proofobligationalgebra::Write)));
  rows.push_back(planningEnvelopeRow("selective-gate-evidence"));
  rows.push_back(command("selective-gate-obligation-decision-input", kRequired, {"--input", "--input-pointer"},
                         {"json"}, withRunner(commandRunner::planning)));

  // workspace-topology-and-package-policy
  rows.push_back(
      plainRow("package-runtime-dependency-admission", withBuilder(&reportBuilder<&packageruntimedependency::Build>)));
  rows.push_back(planningEnvelopeRow("workspace-changed-package-plan"));
  rows.push_back(plainRow("workspace-registry", withBuilder(&reportBuilder<&workspaceregistry::Build>),
                          // Up to its output limit, many times its input: written as it is made.
                          withStreamingWriter(&workspaceregistry::Write)));
  rows.push_back(planningEnvelopeRow("workspace-shard-partition"));
}

}  // namespace corvane::app
