// The runner table: the one place that maps a runner kind to its runner.
//
// Each runner is defined in its command family's own file and declared here
// only.
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "internal/app/runners.h"

namespace corvane::app {

// The runners, each with the file that defines it.
int runAdoptionContractEnvelope(const runnerInvocation& invocation);    // adoption_contract_command.cpp
int runAdoptionDoctor(const runnerInvocation& invocation);              // adoption_front_door_command.cpp
int runAdoptionFrontDoor(const runnerInvocation& invocation);           // adoption_front_door_command.cpp
int runAdoptionMaterialization(const runnerInvocation& invocation);     // adoption_materialization_runner.cpp
int runAdoptionWorkflow(const runnerInvocation& invocation);            // envelope_runners.cpp
int runAgentIntegration(const runnerInvocation& invocation);            // agent_integration_runner.cpp
int runAgentIntegrationLifecycle(const runnerInvocation& invocation);   // agent_integration_runner.cpp
int runAgentRoute(const runnerInvocation& invocation);                  // agent_route_runner.cpp
int runAgentWorkflow(const runnerInvocation& invocation);               // agent_workflow_runner.cpp
int runConformanceProfile(const runnerInvocation& invocation);          // conformance_profile_runner.cpp
int runContractEnvelope(const runnerInvocation& invocation);            // envelope_runners.cpp
int runGenericInput(const runnerInvocation& invocation);                // generic_input_runner.cpp
int runGradualAdoptionBootstrap(const runnerInvocation& invocation);    // bootstrap_command.cpp
int runGradualAdoptionGuidance(const runnerInvocation& invocation);     // envelope_commands.cpp
int runHelp(const runnerInvocation& invocation);                        // help_runner.cpp
int runJSONReportCLIAdapterSource(const runnerInvocation& invocation);  // json_report_cli_adapter_source_runner.cpp
int runPilotAdmission(const runnerInvocation& invocation);              // scaffolding_commands.cpp
int runPlanning(const runnerInvocation& invocation);                    // planning_runner.cpp
int runProjectStatus(const runnerInvocation& invocation);               // project_status_command.cpp
int runProjectStructure(const runnerInvocation& invocation);            // project_structure_command.cpp
int runProjectView(const runnerInvocation& invocation);                 // project_view_command.cpp
int runRequirementBrowserServer(const runnerInvocation& invocation);    // requirement_browser_command.cpp
int runRequirementContextCompose(const runnerInvocation& invocation);   // requirement_context_command.cpp
int runRequirementProofResolver(const runnerInvocation& invocation);    // proof_evidence_commands.cpp
int runRequirementView(const runnerInvocation& invocation);             // requirement_view_commands.cpp
int runStackPreset(const runnerInvocation& invocation);                 // stack_command.cpp
int runTestEvidenceInventory(const runnerInvocation& invocation);       // proof_evidence_commands.cpp
int runTypeScriptPublicAPI(const runnerInvocation& invocation);         // typescript_public_api.cpp

namespace {

struct runnerEntry {
  commandRunner kind;
  runnerFunc run;
};

// One entry per kind, in the kinds' order (ascending by name).
constexpr runnerEntry kRunnerTable[] = {
    {commandRunner::adoption_contract_envelope, runAdoptionContractEnvelope},
    {commandRunner::adoption_doctor, runAdoptionDoctor},
    {commandRunner::adoption_front_door, runAdoptionFrontDoor},
    {commandRunner::adoption_materialization, runAdoptionMaterialization},
    {commandRunner::adoption_workflow, runAdoptionWorkflow},
    {commandRunner::agent_integration, runAgentIntegration},
    {commandRunner::agent_integration_lifecycle, runAgentIntegrationLifecycle},
    {commandRunner::agent_route, runAgentRoute},
    {commandRunner::agent_workflow, runAgentWorkflow},
    {commandRunner::conformance_profile, runConformanceProfile},
    {commandRunner::contract_envelope, runContractEnvelope},
    {commandRunner::generic_input, runGenericInput},
    {commandRunner::gradual_adoption_bootstrap, runGradualAdoptionBootstrap},
    {commandRunner::gradual_adoption_guidance, runGradualAdoptionGuidance},
    {commandRunner::help, runHelp},
    {commandRunner::json_report_cli_adapter_source, runJSONReportCLIAdapterSource},
    {commandRunner::pilot_admission, runPilotAdmission},
    {commandRunner::planning, runPlanning},
    {commandRunner::project_status, runProjectStatus},
    {commandRunner::project_structure, runProjectStructure},
    {commandRunner::project_view, runProjectView},
    {commandRunner::requirement_browser_server, runRequirementBrowserServer},
    {commandRunner::requirement_context_compose, runRequirementContextCompose},
    {commandRunner::requirement_proof_resolver, runRequirementProofResolver},
    {commandRunner::requirement_view, runRequirementView},
    {commandRunner::stack_preset, runStackPreset},
    {commandRunner::test_evidence_inventory, runTestEvidenceInventory},
    {commandRunner::typescript_public_api_surfaces, runTypeScriptPublicAPI},
};

// The table is indexed by kind: every kind once, at its own position.
constexpr bool indexedByKind() {
  for (std::size_t i = 0; i < std::size(kRunnerTable); ++i) {
    if (static_cast<std::size_t>(kRunnerTable[i].kind) != i) return false;
  }
  return true;
}
static_assert(std::size(kRunnerTable) == std::tuple_size_v<std::remove_cvref_t<decltype(knownCommandRunners)>>,
              "one entry per runner kind");
static_assert(indexedByKind(), "runner table entries out of kind order");

}  // namespace

runnerFunc runnerFor(commandRunner kind) {
  const auto at = static_cast<std::size_t>(kind);
  return at < std::size(kRunnerTable) ? kRunnerTable[at].run : nullptr;
}

}  // namespace corvane::app
