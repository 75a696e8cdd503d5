// Runners and builders of the command families whose packages have not landed.
//
// Each keeps its command reachable (row, help and flag checks work) and
// answers with one diagnostic line "<route> is not built yet" and exit code 1.
// A family's adapter file replaces its entries here when its package lands.
#include "internal/app/command_registry.h"
#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"

namespace corvane::app {
namespace {

errors::Error notBuiltYet(std::string_view commandID) {
  return errors::Error(errors::Format("%s is not built yet", {commandRouteForDiagnostic(commandID)}));
}

buildJSONFunc pendingBuilder(std::string_view commandID) {
  return [id = std::string(commandID)](const json::Value&) -> report::Output { throw notBuiltYet(id); };
}

}  // namespace

agentEnvelopeBuilders adoptionWorkflowBuilders(const cliexec::Renderer&) {
  agentEnvelopeBuilders b;
  b.build = pendingBuilder("adoption-workflow-plan");
  b.buildEnvelope = pendingBuilder("adoption-workflow-plan");
  b.buildFromContract = pendingBuilder("adoption-workflow-plan");
  b.buildEnvelopeFromContract = pendingBuilder("adoption-workflow-plan");
  b.supportsContractEnvelope = true;
  return b;
}

buildJSONFunc gradualAdoptionBuilder() { return pendingBuilder("gradual-adoption"); }
buildJSONFunc gradualAdoptionFromContractBuilder() { return pendingBuilder("gradual-adoption"); }

int runObligationDecisionPlanning(const json::Value&, bool, const std::string&, const std::string&,
                                  const std::string&, Writer&, Writer& err) {
  return refuseNotBuiltYet("obligation-decision", err);
}
int runSelectivePlanning(std::string_view commandID, const json::Value&, Writer&, Writer& err, bool,
                         const std::string&, const std::string&, const std::string&) {
  return refuseNotBuiltYet(commandID, err);
}
int runWorkspacePlanning(std::string_view commandID, const json::Value&, Writer&, Writer& err, bool,
                         const std::string&, const std::string&, const std::string&) {
  if (commandID != "workspace-changed-package-plan" && commandID != "workspace-shard-partition") {
    writeDiagnosticf(err, "unsupported workspace planning command: %s", {commandID});
    return 1;
  }
  return refuseNotBuiltYet(commandID, err);
}

int runAdoptionContractEnvelope(const std::vector<std::string>&, Reader&, Writer&, Writer& err,
                                const cliexec::Renderer&) {
  return refuseNotBuiltYet("adoption-contract-envelope", err);
}
int runAdoptionMaterialization(const Context&, std::string_view commandID, const std::vector<std::string>&,
                               Reader&, Writer&, Writer& err, const PresentationCapabilities&) {
  return refuseNotBuiltYet(commandID, err);
}
int runAgentIntegration(const Context&, std::string_view commandID, const std::vector<std::string>&, Writer&,
                        Writer& err) {
  return refuseNotBuiltYet(commandID, err);
}
int runAgentIntegrationLifecycle(const Context&, std::string_view commandID, const std::vector<std::string>&,
                                 Writer&, Writer& err, const PresentationCapabilities&) {
  return refuseNotBuiltYet(commandID, err);
}
int runAgentRoute(const std::vector<std::string>&, Reader&, Writer&, Writer& err, const cliexec::Renderer&) {
  return refuseNotBuiltYet("agent-route", err);
}
int runAgentWorkflowCommand(std::string_view commandID, const std::vector<std::string>&, Reader&, Writer&,
                            Writer& err, const PresentationCapabilities&) {
  return refuseNotBuiltYet(commandID, err);
}
int runConformanceProfile(const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("conformance-profile", err);
}
int runGradualAdoptionBootstrap(const std::vector<std::string>&, Reader&, Writer&, Writer& err,
                                const cliexec::Renderer&) {
  return refuseNotBuiltYet("gradual-adoption-bootstrap", err);
}
int runGradualAdoptionGuidance(const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("gradual-adoption-guidance", err);
}
int runPilotAdmission(const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("pilot-admission", err);
}
int runProjectStatus(const Context&, std::string_view commandID, const std::vector<std::string>&, Writer&,
                     Writer& err, const PresentationCapabilities&) {
  return refuseNotBuiltYet(commandID, err);
}
int runProjectStructure(const std::vector<std::string>&, Reader&, Writer&, Writer& err, const cliexec::Renderer&) {
  return refuseNotBuiltYet("scaffold-project-structure", err);
}
int runProjectView(const Context&, const descriptorArguments&, Writer&, Writer& err) {
  return refuseNotBuiltYet("view", err);
}
int runRequirementBrowserServer(const Context&, const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("requirement-browser-server", err);
}
int runRequirementContextCompose(const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("requirement-context-compose", err);
}
int runTypeScriptPublicAPI(const std::vector<std::string>&, Reader&, Writer&, Writer& err) {
  return refuseNotBuiltYet("typescript-public-api-surfaces", err);
}

jsonReportCLIAdapterSourceArgs parseJSONReportCLIAdapterSourceArgs(const std::vector<std::string>&) {
  throw notBuiltYet("json-report-cli-adapter-source");
}
json::Value buildJSONReportCLIAdapterSource(std::string_view, std::string_view) {
  throw notBuiltYet("json-report-cli-adapter-source");
}

}  // namespace corvane::app
