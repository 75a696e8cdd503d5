// The road of one invocation: from the raw argument list to the exit code.
#include <exception>
#include <optional>

#include "internal/app/command_help.h"
#include "internal/app/command_registry.h"
#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"
#include "internal/kernel/commandroute/commandroute.h"

namespace corvane::app {
namespace {

constexpr std::string_view kLayoutNotForText = "--json-layout is valid only for JSON command output";

int dispatch(const std::vector<std::string>& rawArgs, Reader& in, Writer& out, Writer& err,
             const cliexec::Renderer& renderer, const PresentationCapabilities& capabilities,
             const projectViewRunner& viewRunner) {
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
  if (d.runner == commandRunner::project_view && viewRunner) return viewRunner(classified, wrapped, err);
  const runnerFunc run = runnerFor(d.runner);
  if (run == nullptr) {
    writeDiagnosticf(err, "unsupported command runner: %s", {commandRunnerName(d.runner)});
    return 1;
  }
  return run(runnerInvocation{d.name, classified, rest, in, wrapped, err, renderer, capabilities});
}

}  // namespace

void mustFrontDoorTables() {
  builtInCommandTable();
  genericCommandBuilders();
  commandDescriptorByRoute();
}

int runWithProjectView(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                       const cliexec::Renderer& renderer, const PresentationCapabilities& capabilities,
                       const projectViewRunner& viewRunner) {
  // The last resort: a runner answers its own failures, so whatever still
  // arrives here is a fault of the program. It ends as one diagnostic line and
  // exit code 1, never as an abort.
  std::string line;
  try {
    return dispatch(args, in, out, err, renderer, capabilities, viewRunner);
  } catch (const errors::Error& e) {
    line = e.message();
  } catch (const std::exception& e) {
    line = errors::Format("internal error: %s", {e.what()});
  } catch (...) {
    line = "internal error: unknown exception";
  }
  try {
    writeDiagnosticText(err, line);
  } catch (...) {
    // Even redacting the line failed; the exit code still reports the fault.
  }
  return 1;
}

int RunWithRendererAndCapabilities(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                                   const cliexec::Renderer& renderer, const PresentationCapabilities& capabilities) {
  return runWithProjectView(args, in, out, err, renderer, capabilities, nullptr);
}

}  // namespace corvane::app
