// The runner of `view`: the server plan of an adopted repository's workspace
// without --serve, and the browser session on it with --serve.
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

int64_t parseBrowserInteger(std::string_view flag, std::string_view value);  // requirement_browser_command.cpp

namespace {

struct projectViewArgs {
  std::string repositoryRoot;
  bool serve = false;
  requirementbrowser::Options browser;
};

// Reads the classified arguments; the descriptor's rules (required root,
// choices, flag pairings, single occurrences) have been enforced already.
projectViewArgs parseProjectViewArgs(const descriptorArguments& arguments) {
  if (arguments.unexpected) throw errors::Error("unsupported argument for view");
  projectViewArgs a;
  a.serve = arguments.has("--serve");
  a.browser.host = "127.0.0.1";
  a.browser.view = "workspace";
  a.browser.sessionMode = "browse";
  a.browser.open = arguments.has("--open");
  for (std::string_view flag : {"--repo-root", "--host", "--port", "--session-mode", "--session-timeout-seconds"}) {
    if (!arguments.has(flag)) continue;
    const std::vector<std::string>& values = arguments.valuesOf(flag);
    if (values.size() != 1 || values[0].empty()) errors::Fail("%s requires a value", {flag});
    const std::string& value = values[0];
    if (flag == "--repo-root") {
      a.repositoryRoot = value;
    } else if (flag == "--host") {
      a.browser.host = value;
    } else if (flag == "--session-mode") {
      a.browser.sessionMode = value;
    } else if (flag == "--port") {
      a.browser.port = parseBrowserInteger(flag, value);
      a.browser.portSet = true;
    } else {
      a.browser.sessionTimeout = std::chrono::seconds(parseBrowserInteger(flag, value));
    }
  }
  return a;
}

// Returns the first error along `error`'s chain that is a failure of the
// machine, or nullptr.
const errors::Error* machineFailure(const errors::Error& error) {
  for (const errors::Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->kind() == &errors::ErrEnvironment) return e;
  }
  return nullptr;
}

std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

constexpr std::string_view kSessionFailed =
    "view could not complete the browser session; use next with the same --repo-root";

}  // namespace

int runProjectView(const runnerInvocation& invocation) {
  projectViewArgs a;
  try {
    a = parseProjectViewArgs(invocation.arguments);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  if (!a.serve) {
    try {
      return writeJSON(requirementbrowser::BuildProjectPlan(a.repositoryRoot, a.browser), 0, nullptr, invocation.out,
                       invocation.err);
    } catch (const errors::Error& e) {
      return writeJSON(json::Value(), 1, &e, invocation.out, invocation.err);
    }
  }
  requirementbrowser::StopSource stop;
  std::optional<errors::Error> result;
  {
    requirementbrowser::SignalScope signals(stop);
    auto out = [&](std::string_view bytes) { writeAll(invocation.out, bytes); };
    result = requirementbrowser::ServeProject(stop, a.repositoryRoot, a.browser, out);
  }
  requirementbrowser::SessionExit exit = requirementbrowser::SessionOutcome(result);
  if (exit.diagnostic) {
    // The causes stay private: the repository's state is what `next` reports.
    // A close failure after the terminal packet is a fault of the server
    // alone, so its own line is kept; so is a failure of the machine (no
    // thread, no descriptor), which no state of the repository explains.
    if (const errors::Error* machine = machineFailure(*result)) {
      writeDiagnosticText(invocation.err, firstLine(machine->message()));
    } else {
      writeDiagnosticText(invocation.err, result->Is(requirementbrowser::kClosedAfterPacket)
                                              ? *exit.diagnostic
                                              : std::string(kSessionFailed));
    }
  }
  return exit.code;
}

}  // namespace corvane::app
