// The road of one invocation: from the raw argument list to the exit code.
#include <optional>

#include "internal/app/adoption_front_door_command.h"
#include "internal/app/command_family_catalog.h"
#include "internal/app/command_help.h"
#include "internal/app/command_registry.h"
#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"
#include "internal/app/stack_command.h"
#include "internal/kernel/commandroute/commandroute.h"

namespace corvane::app {
namespace {

constexpr std::string_view kLayoutNotForText = "--json-layout is valid only for JSON command output";

bool isHelpFlag(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// The `help` command: the family texts, a command's help, or the top-level usage.
int runHelp(const std::vector<std::string>& operands, Writer& out, Writer& err, const cliexec::Renderer& renderer) {
  if (!operands.empty() && operands[0] == "families") {
    if (operands.size() > 1) {
      writeDiagnosticText(err, "help families accepts no additional operands");
      return 1;
    }
    return writeText(commandFamiliesUsageWithRenderer(renderer), 0, nullptr, out, err);
  }
  if (!operands.empty() && operands[0] == "family") {
    if (operands.size() == 1) {
      writeDiagnosticText(err, "help family requires a family id");
      return 1;
    }
    if (operands.size() > 2) {
      writeDiagnosticText(err, "help family accepts exactly one family id");
      return 1;
    }
    try {
      return writeText(commandFamilyUsageWithRenderer(operands[1], renderer), 0, nullptr, out, err);
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
  }
  if (!operands.empty() && !operands[0].empty() && operands[0][0] == '-' && !isHelpFlag(operands[0])) {
    writeDiagnosticText(err, "help supports only --help or -h");
    return 1;
  }
  if (!operands.empty() && !isHelpFlag(operands[0])) {
    if (std::optional<commandDescriptor> target = commandDescriptorForHelpTarget(operands)) {
      return writeText(commandUsageWithRenderer(*target, renderer), 0, nullptr, out, err);
    }
    std::string joined;
    for (size_t i = 0; i < operands.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += operands[i];
    }
    writeDiagnosticf(err, "unsupported help target: %s", {joined});
    return 1;
  }
  if (operands.size() <= 1) return writeText(usageWithRenderer(renderer), 0, nullptr, out, err);
  // A help flag followed by more operands is not a help form; the line is fixed.
  writeDiagnosticText(err, "help supports only --help or -h");
  return 1;
}

template <typename F>
int runParsedJSON(Writer& out, Writer& err, F build) {
  json::Value value;
  try {
    value = build();
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeJSON(value, 0, nullptr, out, err);
}

}  // namespace

bool isCommandHelpRequest(const std::vector<std::string>& commandArgs) {
  return commandArgs.size() == 2 && commandArgs[0] != "help" && isHelpFlag(commandArgs[1]);
}

void mustFrontDoorTables() {
  builtInCommandTable();
  genericCommandBuilders();
  commandDescriptorByRoute();
}

int runWithProjectView(const Context& ctx, const std::vector<std::string>& rawArgs, Reader& in, Writer& out,
                       Writer& err, const cliexec::Renderer& renderer,
                       const PresentationCapabilities& capabilities, const projectViewRunner& viewRunner) {
  processOptions options;
  try {
    options = parseProcessOptions(rawArgs);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  const std::vector<std::string>& args = options.remaining;

  if (args.empty() || isHelpFlag(args[0])) {
    if (options.explicitLayout) {
      writeDiagnosticText(err, kLayoutNotForText);
      return 1;
    }
    return writeText(usageWithRenderer(renderer), 0, nullptr, out, err);
  }

  std::optional<routeMatch> match = commandDescriptorForRoute(args);
  if (!match) {
    writeDiagnosticf(err, "unsupported command: %s", {args[0]});
    return 1;
  }
  const commandDescriptor& d = match->descriptor;
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(match->consumed), args.end());

  if (d.runner != commandRunner::help && rest.size() == 1 && isHelpFlag(rest[0])) {
    if (options.explicitLayout) {
      writeDiagnosticText(err, kLayoutNotForText);
      return 1;
    }
    return writeText(commandUsageWithRenderer(d, renderer), 0, nullptr, out, err);
  }

  const descriptorArguments classified = classifyDescriptorArguments(d, rest);
  if (d.runner != commandRunner::help && (classified.has("--help") || classified.has("-h"))) {
    writeDiagnosticf(err, "%s help accepts no additional arguments", {commandroute::Text(d.routeTokens)});
    return 1;
  }
  try {
    validateFlagConstraints(d, classified);
    validateJSONLayoutUse(d, classified, options.explicitLayout);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }

  LayoutWriter wrapped(out, options.layout);
  const std::string& id = d.name;
  switch (d.runner) {
    case commandRunner::help:
      return runHelp(rest, wrapped, err, renderer);
    case commandRunner::generic_input:
      return runGenericInputCommand(id, rest, in, wrapped, err);
    case commandRunner::adoption_contract_envelope:
      return runAdoptionContractEnvelope(rest, in, wrapped, err, renderer);
    case commandRunner::adoption_doctor:
      return runAgentEnvelopeCommand(id, rest, in, wrapped, err, adoptionDoctorCommandBuilders());
    case commandRunner::adoption_front_door:
      return runAdoptionFrontDoorCommand(ctx, id, rest, wrapped, err, capabilities);
    case commandRunner::adoption_materialization:
      return runAdoptionMaterialization(ctx, id, rest, in, wrapped, err, capabilities);
    case commandRunner::adoption_workflow:
      return runAgentEnvelopeCommand(id, rest, in, wrapped, err, adoptionWorkflowBuilders(renderer));
    case commandRunner::agent_integration:
      return runAgentIntegration(ctx, id, rest, wrapped, err);
    case commandRunner::agent_integration_lifecycle:
      return runAgentIntegrationLifecycle(ctx, id, rest, wrapped, err, capabilities);
    case commandRunner::agent_route:
      return runAgentRoute(rest, in, wrapped, err, renderer);
    case commandRunner::agent_workflow:
      return runAgentWorkflowCommand(id, rest, in, wrapped, err, capabilities);
    case commandRunner::conformance_profile:
      return runConformanceProfile(rest, in, wrapped, err);
    case commandRunner::contract_envelope:
      return runContractEnvelopeCommand(id, rest, in, wrapped, err, gradualAdoptionBuilder(),
                                        gradualAdoptionFromContractBuilder());
    case commandRunner::gradual_adoption_bootstrap:
      return runGradualAdoptionBootstrap(rest, in, wrapped, err, renderer);
    case commandRunner::gradual_adoption_guidance:
      return runGradualAdoptionGuidance(rest, in, wrapped, err);
    case commandRunner::json_report_cli_adapter_source:
      return runParsedJSON(wrapped, err, [&] {
        jsonReportCLIAdapterSourceArgs parsed = parseJSONReportCLIAdapterSourceArgs(rest);
        return buildJSONReportCLIAdapterSource(parsed.language, parsed.format);
      });
    case commandRunner::pilot_admission:
      return runPilotAdmission(rest, in, wrapped, err);
    case commandRunner::planning:
      return runPlanningCommand(id, rest, in, wrapped, err);
    case commandRunner::project_status:
      return runProjectStatus(ctx, id, rest, wrapped, err, capabilities);
    case commandRunner::project_structure:
      return runProjectStructure(rest, in, wrapped, err, renderer);
    case commandRunner::project_view:
      return viewRunner(ctx, classified, wrapped, err);
    case commandRunner::requirement_browser_server:
      return runRequirementBrowserServer(ctx, rest, in, wrapped, err);
    case commandRunner::requirement_context_compose:
      return runRequirementContextCompose(rest, in, wrapped, err);
    case commandRunner::requirement_proof_resolver:
      return runRequirementProofResolver(rest, in, wrapped, err);
    case commandRunner::requirement_view:
      return runRequirementView(id, rest, in, wrapped, err, renderer);
    case commandRunner::stack_preset:
      return runParsedJSON(wrapped, err, [&] {
        std::string preset = parseStackPresetArguments(rest);
        return buildStackPresetRecord(preset, renderer);
      });
    case commandRunner::test_evidence_inventory:
      return runTestEvidenceInventory(rest, in, wrapped, err);
    case commandRunner::typescript_public_api_surfaces:
      return runTypeScriptPublicAPI(rest, in, wrapped, err);
  }
  writeDiagnosticf(err, "unsupported command runner: %s", {commandRunnerName(d.runner)});
  return 1;
}

int RunWithRendererAndCapabilities(const Context& ctx, const std::vector<std::string>& args, Reader& in,
                                   Writer& out, Writer& err, const cliexec::Renderer& renderer,
                                   const PresentationCapabilities& capabilities) {
  return runWithProjectView(ctx, args, in, out, err, renderer, capabilities, runProjectView);
}

int runGenericInputCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                           Writer& out, Writer& err) {
  report::Output result;
  try {
    inputOnlyArgs parsed = parseInputOnlyArgs(commandID, args);
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, in);
    result = buildOutput(commandID, input);
    releaseInput(std::move(input));
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeJSON(result.value, result.exitCode, nullptr, out, err);
}

int refuseNotBuiltYet(std::string_view commandID, Writer& err) {
  writeDiagnosticf(err, "%s is not built yet", {commandRouteForDiagnostic(commandID)});
  return 1;
}

}  // namespace corvane::app
