// Rows of the command families "requirement-source-lifecycle",
// "requirement-navigation-and-rendering", "requirement-context-and-traceability"
// and "test-evidence-and-coverage-input".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"
#include "internal/command/requirementdiff/requirementdiff.h"
#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementsourcetransition/requirementsourcetransition.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/command/specoverviewclaims/specoverviewclaims.h"

namespace corvane::app {
namespace {

using R = commandRunner;
using S = commandScopeClass;

}  // namespace

void appendRequirementRows(std::vector<commandDescriptor>& rows) {
  // requirement-source-lifecycle
  rows.push_back(plainRow("requirement-authoring-plan",
                          withBuilder(&outputWithExitBuilder<&requirementauthoringplan::Build>),
                          withInputGuide(&requirementauthoringplan::InputGuide)));
  rows.push_back(plainRow("requirement-source-admission",
                          withBuilder(&reportBuilder<&requirementsourceadmission::Build>), withFirstInputExample(),
                          withContinuation("/requirementSources/0")));
  rows.push_back(
      plainRow("requirement-source-transition", withBuilder(&reportBuilder<&requirementsourcetransition::Build>)));
  rows.push_back(plainRow("spec-overview-claims", withBuilder(&reportBuilder<&specoverviewclaims::Build>),
                          // One failure per cited id, written twice: made as written.
                          withStreamingWriter(&specoverviewclaims::Write)));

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
  rows.push_back(plainRow("requirement-spec-tree", withBuilder(&reportBuilder<&requirementspectree::Build>),
                          // Its edges and failures, one per edge at most, are written
                          // from the admitted tree, not held as values.
                          withStreamingWriter(&requirementspectree::Write)));
  rows.push_back(command("requirement-spec-tree-view", kRequired,
                         {"--format", "--input", "--input-pointer", "--output"}, {"html", "json", "markdown"},
                         withRunner(R::requirement_view), withSingleOccurrenceFlags("--format")));

  // requirement-context-and-traceability
  rows.push_back(command("requirement-context-compose", kRequired, {"--input", "--input-pointer", "--repo-root"},
                         {"json"}, withRunner(R::requirement_context_compose),
                         withScopeClass(S::explicit_filesystem_scan), withRequiredFlags("--repo-root"),
                         withInputGuide(&requirementcontext::InputGuide)));
  rows.push_back(plainRow("requirement-context-slice", withBuilder(&zeroExitBuilder<&requirementcontext::Slice>),
                          // The slice is several times its input; its requirements are
                          // written to text as they are built, never held as values.
                          withStreamingWriter(&zeroExitStream<&requirementcontext::WriteSlice>)));
  rows.push_back(
      plainRow("requirement-semantic-diff",
               withBuilder(&zeroExitBuilder<static_cast<json::Value (*)(json::Value &&)>(&requirementdiff::Build)>)));
  rows.push_back(plainRow("requirement-traceability-graph",
                          withBuilder(&sizedZeroExitBuilder<&requirementgraph::Build>),
                          // The graph's record is several times its input; written from the
                          // graph's own records, it is never held whole as a tree of values.
                          withStreamingWriter(&zeroExitStream<&requirementgraph::Write>)));

  // test-evidence-and-coverage-input
  rows.push_back(plainRow("requirement-coverage-input-compose",
                          withBuilder(&outputWithExitBuilder<&requirementcoverageinput::Build>),
                          // The composed document is written before it is proved, and
                          // the proof frees it once admitted: it is never held beside them.
                          withStreamingWriter(&zeroExitStream<&requirementcoverageinput::Write>),
                          withInputGuide(&requirementcoverageinput::InputGuide)));
  rows.push_back(command("test-evidence-inventory", kRequired,
                         {"--input", "--input-pointer", "--normalized-inventory", "--projection"},
                         {"json", "normalized-inventory"}, withRunner(R::test_evidence_inventory),
                         withContinuation("/testEvidenceInventory/record")));
}

}  // namespace corvane::app
