// Rows of the command families "requirement-source-lifecycle",
// "requirement-navigation-and-rendering", "requirement-context-and-traceability"
// and "test-evidence-and-coverage-input".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"

namespace corvane::app {
namespace {

using R = commandRunner;
using S = commandScopeClass;
constexpr commandInputMode kRequired = commandInputMode::required;

template <typename... O>
commandDescriptor plainRow(std::string_view name, O&&... options) {
  return command(name, kRequired, {"--input", "--input-pointer"}, {"json"}, std::forward<O>(options)...);
}

}  // namespace

void appendRequirementRows(std::vector<commandDescriptor>& rows) {
  // requirement-source-lifecycle
  rows.push_back(plainRow("requirement-authoring-plan", withInputGuide(&requirementauthoringplan::InputGuide)));
  rows.push_back(
      plainRow("requirement-source-admission", withFirstInputExample(), withContinuation("/requirementSources/0")));
  rows.push_back(plainRow("requirement-source-transition"));
  rows.push_back(plainRow("spec-overview-claims"));

  // requirement-navigation-and-rendering
  rows.push_back(command(
      "requirement-browser-server", kRequired,
      {"--empty-local-environment-policy", "--host", "--input", "--input-pointer", "--local-environment-class",
       "--open", "--port", "--scope", "--serve", "--session-mode", "--session-timeout-seconds", "--view"},
      {"json", "server"}, withRunner(R::requirement_browser_server), withRequiredFlags("--view"),
      // The same two flags as requirementBrowserSingleOccurrenceFlags, in its order.
      withSingleOccurrenceFlags("--session-mode", "--session-timeout-seconds"),
      // The browser's own value lists, and the proof view's scopes.
      withFlagChoices("--host", "127.0.0.1", "::1"), withFlagChoices("--scope", "graph", "slice"),
      withFlagChoices("--session-mode", "browse", "one-shot-question"),
      withFlagChoices("--view", "coverage", "proof", "source", "spec-tree", "workspace"),
      withAtMostOneOfFlags("--empty-local-environment-policy", "--local-environment-class"),
      withFlagPresenceAndRequiredValue("--empty-local-environment-policy", "--view", "proof"),
      withFlagPresenceAndRequiredValue("--local-environment-class", "--view", "proof"),
      withFlagPresenceRequirement("--open", "--serve"), withFlagPresenceAndRequiredValue("--scope", "--view", "proof"),
      withFlagPresenceAndRequiredValue("--session-timeout-seconds", "--session-mode", "one-shot-question"),
      withFlagValueAndRequiredValue("--session-mode", "browse", "--view", "workspace", "--serve"),
      withFlagValueAndRequiredValue("--session-mode", "one-shot-question", "--view", "workspace", "--open",
                                    "--serve")));
  rows.push_back(command("requirement-coverage-view", kRequired,
                         {"--agent-envelope", "--format", "--input", "--input-pointer"}, {"html", "json", "markdown"},
                         withRunner(R::requirement_view), withAgentEnvelope(), withSingleOccurrenceFlags("--format")));
  rows.push_back(command("requirement-proof-view", kRequired,
                         {"--empty-local-environment-policy", "--format", "--input", "--input-pointer",
                          "--local-environment-class", "--scope"},
                         {"html", "json", "markdown"}, withRunner(R::requirement_view),
                         withSingleOccurrenceFlags("--format")));
  rows.push_back(command("requirement-source-view", kRequired, {"--format", "--input", "--input-pointer"},
                         {"html", "json", "markdown"}, withRunner(R::requirement_view),
                         withSingleOccurrenceFlags("--format"),
                         withContinuation("/requirementSources/0",
                                          "Use only the source record for rendering; no materialization plan or "
                                          "apply is required.")));
  rows.push_back(plainRow("requirement-spec-tree"));
  rows.push_back(command("requirement-spec-tree-view", kRequired,
                         {"--format", "--input", "--input-pointer", "--output"}, {"html", "json", "markdown"},
                         withRunner(R::requirement_view), withSingleOccurrenceFlags("--format")));

  // requirement-context-and-traceability
  rows.push_back(command("requirement-context-compose", kRequired, {"--input", "--input-pointer", "--repo-root"},
                         {"json"}, withRunner(R::requirement_context_compose),
                         withScopeClass(S::explicit_filesystem_scan), withRequiredFlags("--repo-root"),
                         withInputGuide(&requirementcontext::InputGuide)));
  rows.push_back(plainRow("requirement-context-slice"));
  rows.push_back(plainRow("requirement-semantic-diff"));
  rows.push_back(plainRow("requirement-traceability-graph"));

  // test-evidence-and-coverage-input
  rows.push_back(plainRow("requirement-coverage-input-compose", withInputGuide(&requirementcoverageinput::InputGuide)));
  rows.push_back(command("test-evidence-inventory", kRequired,
                         {"--input", "--input-pointer", "--normalized-inventory", "--projection"},
                         {"json", "normalized-inventory"}, withRunner(R::test_evidence_inventory),
                         withContinuation("/testEvidenceInventory/record")));
}

}  // namespace corvane::app
