// Rows of the command families "adoption-lifecycle", "adoption-materialization"
// and "scaffolding-and-capability-capture".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_help.h"
#include "internal/app/command_registry.h"
#include "internal/command/adoptionchecklist/adoptionchecklist.h"
#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"
#include "internal/command/capabilitymapadmission/capabilitymapadmission.h"
#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"

namespace corvane::app {
namespace {

using R = commandRunner;
using S = commandScopeClass;

}  // namespace

// Appends to the caller's vector without clearing it. A row made with command() gives the name,
// input mode, accepted flags and output formats, followed by options. Flags are matched by their
// text, so a flag named in an option must be spelled as in the row's flag list, which is kept in
// alphabetical order. Rows with withBuilder are served through the generic builder map; the others
// name a runner, and buildOutput refuses them.
void appendAdoptionRows(std::vector<commandDescriptor>& rows) {
  // adoption-lifecycle
  rows.push_back(command("adopt-plan", kNone, {"--color", "--format", "--mode", "--repo-root", "--stack"},
                         {"json", "text"}, withRunner(R::adoption_front_door),
                         withScopeClass(S::explicit_filesystem_scan), withRequiredFlags("--mode", "--repo-root"),
                         withSingleOccurrenceFlags("--color", "--format", "--mode", "--repo-root", "--stack"),
                         colorNeedsTextFormat(), withOwnerReviewNext()));
  // Two routes to one report: Build through reportBuilder, and Write for streaming. A change to
  // the report's shape has to reach both, or the output would depend on the route taken.
  rows.push_back(plainRow("adoption-checklist", withBuilder(&reportBuilder<&adoptionchecklist::Build>),
                          withStreamingWriter(&adoptionchecklist::Write)));
  // Each row here that lists --agent-envelope also carries withAgentEnvelope(), and
  // --contract-envelope is paired with withContractEnvelope() in the same way. Add or remove the
  // two together.
  rows.push_back(command("adoption-doctor", kRequired, {"--agent-envelope", "--input", "--input-pointer"}, {"json"},
                         withRunner(R::adoption_doctor), withAgentEnvelope()));
  rows.push_back(command("adoption-workflow-plan", kRequired,
                         {"--agent-envelope", "--contract-envelope", "--input", "--input-pointer"}, {"json"},
                         withRunner(R::adoption_workflow), withAgentEnvelope(), withContractEnvelope()));
  rows.push_back(command("gradual-adoption", kRequired, {"--contract-envelope", "--input", "--input-pointer"}, {"json"},
                         withRunner(R::contract_envelope), withContractEnvelope()));
  // Flags are shared across rows: adoption-contract-envelope below also takes
  // --materialization-manifest, the guidance flags of gradual-adoption-guidance and the --pilot
  // flag of pilot-admission. Renaming one means editing both rows.
  rows.push_back(
      command("gradual-adoption-bootstrap", kRequired,
              {"--agent-envelope", "--contract-envelope", "--input", "--input-pointer", "--materialization-manifest"},
              {"json"}, withRunner(R::gradual_adoption_bootstrap), withAgentEnvelope(), withContractEnvelope()));
  // Unlike adopt-plan, this row has no single-occurrence option, so it does not itself declare a
  // limit on repeating --checked-scope or --touched-rule-id.
  rows.push_back(command("gradual-adoption-guidance", kRequired,
                         {"--agent-envelope", "--checked-scope", "--contract-envelope", "--guidance-mode", "--input",
                          "--input-pointer", "--touched-rule-id"},
                         {"json"}, withRunner(R::gradual_adoption_guidance), withAgentEnvelope(),
                         withContractEnvelope()));
  // The value rule is triggered by its first two arguments: "--pilot all" calls for
  // --contract-envelope as well, while another --pilot value does not trigger it.
  rows.push_back(command("pilot-admission", kRequired,
                         {"--contract-envelope", "--input", "--input-pointer", "--pilot", "--stack-diverse"}, {"json"},
                         withRunner(R::pilot_admission), withContractEnvelope(),
                         withFlagValueRequirement("--pilot", "all", "--contract-envelope")));

  // adoption-materialization
  rows.push_back(command("adopt-materialize-apply", kRequired,
                         {"--color", "--expect-desired-state", "--expect-transaction", "--format", "--input",
                          "--input-pointer", "--repo-root"},
                         {"json", "text"}, withRunner(R::adoption_materialization),
                         withScopeClass(S::explicit_filesystem_mutation),
                         withRequiredFlags("--expect-desired-state", "--expect-transaction", "--repo-root"),
                         withSingleOccurrenceFlags("--color", "--expect-desired-state", "--expect-transaction",
                                                   "--format", "--input", "--input-pointer", "--repo-root"),
                         colorNeedsTextFormat()));
  // Planning is scoped as a scan, while apply above and recover below are scoped as mutation. It
  // also lacks the two --expect- flags that apply requires. In all three rows every accepted flag
  // is listed as single-occurrence, so a new flag belongs in both lists.
  rows.push_back(command("adopt-materialize-plan", kRequired,
                         {"--color", "--format", "--input", "--input-pointer", "--repo-root"}, {"json", "text"},
                         withRunner(R::adoption_materialization), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root"),
                         withSingleOccurrenceFlags("--color", "--format", "--input", "--input-pointer", "--repo-root"),
                         colorNeedsTextFormat(), withInputGuide(&adoptionmaterialization::InputGuide)));
  // Recovery takes no input document. What it works on comes from --transaction, --action and
  // --repo-root, which is why all three are required.
  rows.push_back(command("adopt-materialize-recover", kNone,
                         {"--action", "--color", "--format", "--repo-root", "--transaction"}, {"json", "text"},
                         withRunner(R::adoption_materialization), withScopeClass(S::explicit_filesystem_mutation),
                         withRequiredFlags("--action", "--repo-root", "--transaction"),
                         withSingleOccurrenceFlags("--action", "--color", "--format", "--repo-root", "--transaction"),
                         colorNeedsTextFormat()));

  // scaffolding-and-capability-capture
  rows.push_back(command("adoption-contract-envelope", kRequired,
                         {"--agent-envelope", "--checked-scope", "--guidance-mode", "--input",
                          "--materialization-manifest", "--mode", "--pilot", "--touched-rule-id"},
                         {"json"}, withRunner(R::adoption_contract_envelope), withAgentEnvelope(),
                         withRequiredFlags("--mode")));
  rows.push_back(plainRow("capability-map-admission", withBuilder(&reportBuilder<&capabilitymapadmission::Build>),
                          withInputGuide(&capabilityInputGuide), withOwnerReviewNext()));
  // zeroExitBuilder fits an entry point that returns a value without an exit code. A plan that is
  // returned exits with 0, so refused input has to surface as a thrown error, as the registry test
  // checks with a null document.
  rows.push_back(plainRow("scaffold-profile-plan", withBuilder(&zeroExitBuilder<&scaffoldprofileplan::Build>)));
  // Despite its name, the row takes no --repo-root and declares no filesystem scope.
  rows.push_back(command("scaffold-project-structure", kRequired, {"--agent-envelope", "--input", "--input-pointer"},
                         {"json"}, withRunner(R::project_structure), withAgentEnvelope()));
  // The flag text "--preset" appears three times in this row: as accepted, as required and as the
  // flag behind the copyable commands. Rename all three together.
  rows.push_back(command("stack-preset", kNone, {"--preset"}, {"json"}, withRunner(R::stack_preset),
                         withRequiredFlags("--preset"), withCopyableChoices("Copyable preset commands:", "--preset"),
                         withFirstInputExample(), withOwnerReviewNext()));
}

}  // namespace corvane::app
