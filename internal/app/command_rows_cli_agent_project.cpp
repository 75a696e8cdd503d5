// Rows of the command families "cli-metadata-and-conformance",
// "agent-workflow-planning", "agent-integrations" and "project-state-navigation".
#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/app/native_evidence_guidance_command.h"
#include "internal/command/changeworkflowplan/changeworkflowplan.h"

namespace corvane::app {
namespace {

using R = commandRunner;
using S = commandScopeClass;

// --color applies only to terminal text.

}  // namespace

// Appends to the caller's vector in family order, with the same row layout as the adoption rows.
// Rules between flags are declared as options on the row: in agent-route, for example,
// --agent-envelope-mode takes brief or full and needs --agent-envelope beside it, so
// "--agent-envelope-mode full" alone breaks the rule.
void appendCliAgentProjectRows(std::vector<commandDescriptor>& rows) {
  // cli-metadata-and-conformance
  rows.push_back(
      command("agent-route", kRequired, {"--agent-envelope", "--agent-envelope-mode", "--input", "--input-pointer"},
              {"json"}, withRunner(R::agent_route), withAgentEnvelope(),
              withSingleOccurrenceFlags("--agent-envelope", "--agent-envelope-mode", "--input", "--input-pointer"),
              withFlagChoices("--agent-envelope-mode", "brief", "full"),
              withFlagPresenceRequirement("--agent-envelope-mode", "--agent-envelope")));
  // Two rules act together. One of --list, --profile and --verify must be given, and no more than
  // one; markdown then also needs --profile. So "--list --format markdown" meets the first rule
  // and breaks the second, while "--profile" with markdown meets both.
  rows.push_back(command(
      "conformance-profile", kRequired, {"--format", "--input", "--input-pointer", "--list", "--profile", "--verify"},
      {"json", "markdown"}, withRunner(R::conformance_profile), withSingleOccurrenceFlags("--format"),
      withExactlyOneOfFlags("--list", "--profile", "--verify"),
      withFlagValueRequirement("--format", "markdown", "--profile")));
  // The usage line is literal text, so it has to be edited by hand when the flag list changes.
  rows.push_back(command("help", kNone, {"--help", "-h"}, {"text"}, withRunner(R::help),
                         withHelpUsageLine("corvane help [<command route>|-h|--help]"), withHelpRoutes()));
  rows.push_back(command("json-report-cli-adapter-source", kNone, {"--format", "--language"}, {"json"},
                         withRunner(R::json_report_cli_adapter_source), withRequiredFlags("--language"),
                         withSingleOccurrenceFlags("--format")));
  // The one row in this function with a builder, so buildOutput reaches self-check but refuses its
  // neighbours. selfCheckOutput is passed without an adapter and must therefore produce the whole
  // report::Output itself, exit code included.
  rows.push_back(command("self-check", kRequired, {"--input"}, {"json"}, withBuilder(&selfCheckOutput)));

  // agent-workflow-planning
  rows.push_back(command(
      "change-workflow-plan", kRequired, {"--agent-envelope", "--color", "--format", "--input", "--input-pointer"},
      {"json", "text"}, withRunner(R::agent_workflow), withAgentEnvelope(),
      withSingleOccurrenceFlags("--agent-envelope", "--color", "--format", "--input", "--input-pointer"),
      withInputGuide(&changeworkflowplan::InputGuide)));
  // Shares the agent_workflow runner with change-workflow-plan but takes no input document, so the
  // runner kind alone does not tell which of the two commands was asked for.
  rows.push_back(command("native-evidence-guidance", kNone, {"--color", "--format"}, {"json", "text"},
                         withRunner(R::agent_workflow), withSingleOccurrenceFlags("--color", "--format"),
                         withInputGuide(&nativeEvidenceGuidanceHelpText)));

  // agent-integrations
  rows.push_back(command(
      "integration-apply", kNone,
      {"--color", "--expect-desired-state", "--expect-transaction", "--format", "--operation", "--repo-root", "--tool"},
      {"json", "text"}, withRunner(R::agent_integration_lifecycle), withScopeClass(S::explicit_filesystem_mutation),
      withRequiredFlags("--expect-desired-state", "--expect-transaction", "--operation", "--repo-root", "--tool"),
      withSingleOccurrenceFlags("--color", "--expect-desired-state", "--expect-transaction", "--format", "--operation",
                                "--repo-root", "--tool"),
      colorNeedsTextFormat()));
  // Uses the agent_integration runner, not the lifecycle runner of plan, apply and recover. There
  // is no --color here, hence no colorNeedsTextFormat(); adding the flag would call for that
  // option too.
  rows.push_back(command("integration-check", kNone, {"--format", "--repo-root", "--tool"}, {"json", "text"},
                         withRunner(R::agent_integration), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root", "--tool"),
                         withSingleOccurrenceFlags("--format", "--repo-root", "--tool")));
  // Takes the flags of integration-apply except the two --expect- flags, and is scoped as a scan
  // where apply is scoped as mutation.
  rows.push_back(command("integration-plan", kNone, {"--color", "--format", "--operation", "--repo-root", "--tool"},
                         {"json", "text"}, withRunner(R::agent_integration_lifecycle),
                         withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--operation", "--repo-root", "--tool"),
                         withSingleOccurrenceFlags("--color", "--format", "--operation", "--repo-root", "--tool"),
                         colorNeedsTextFormat()));
  // Names neither --tool nor --operation; the transaction and the action are given instead. Flags,
  // formats and rules equal those of adopt-materialize-recover, and the runner is what differs.
  rows.push_back(command("integration-recover", kNone,
                         {"--action", "--color", "--format", "--repo-root", "--transaction"}, {"json", "text"},
                         withRunner(R::agent_integration_lifecycle), withScopeClass(S::explicit_filesystem_mutation),
                         withRequiredFlags("--action", "--repo-root", "--transaction"),
                         withSingleOccurrenceFlags("--action", "--color", "--format", "--repo-root", "--transaction"),
                         colorNeedsTextFormat()));
  // No --repo-root and no scope option, although integration-check uses the same runner with both.
  rows.push_back(command("integration-source", kNone, {"--format", "--tool"}, {"json", "text"},
                         withRunner(R::agent_integration), withRequiredFlags("--tool"),
                         withSingleOccurrenceFlags("--format", "--tool")));

  // project-state-navigation
  rows.push_back(command("next", kNone, {"--color", "--format", "--repo-root"}, {"json", "text"},
                         withRunner(R::project_status), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root"),
                         withSingleOccurrenceFlags("--color", "--format", "--repo-root"), colorNeedsTextFormat()));
  // Apart from the name, this row is identical to "next" above, runner included. A flag or rule
  // added to one is normally due in the other.
  rows.push_back(command("status", kNone, {"--color", "--format", "--repo-root"}, {"json", "text"},
                         withRunner(R::project_status), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root"),
                         withSingleOccurrenceFlags("--color", "--format", "--repo-root"), colorNeedsTextFormat()));
  // The session rules form a chain. --session-timeout-seconds needs --session-mode with the value
  // one-shot-question, and that value needs both --open and --serve. So a timeout with browse is
  // refused, and so is one-shot-question without --open, while browse by itself needs only
  // --serve. The two --host choices are the IPv4 and IPv6 loopback addresses; widening that list
  // would let the server be asked to listen beyond the local machine.
  rows.push_back(command(
      "view", kNone,
      {"--host", "--open", "--port", "--repo-root", "--serve", "--session-mode", "--session-timeout-seconds"},
      {"json", "server"}, withRunner(R::project_view), withScopeClass(S::explicit_filesystem_scan),
      withRequiredFlags("--repo-root"),
      withSingleOccurrenceFlags("--host", "--open", "--port", "--repo-root", "--serve", "--session-mode",
                                "--session-timeout-seconds"),
      withFlagChoices("--host", "127.0.0.1", "::1"), withFlagChoices("--session-mode", "browse", "one-shot-question"),
      withFlagPresenceRequirement("--open", "--serve"), withFlagPresenceRequirement("--session-mode", "--serve"),
      withFlagPresenceAndRequiredValue("--session-timeout-seconds", "--session-mode", "one-shot-question"),
      withFlagValueRequirement("--session-mode", "one-shot-question", "--open", "--serve")));
}

}  // namespace corvane::app
