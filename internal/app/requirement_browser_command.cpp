// The runner of requirement-browser-server: its own argument walk, the plan
// without --serve and the browser session with it.
#include <charconv>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

// Returns the value of a browser numeric flag; throws "%s requires an integer
// from %d to %d" when it is not a decimal integer in the flag's bounds.
int64_t parseBrowserInteger(std::string_view flag, std::string_view value) {
  int64_t low, high;
  if (flag == "--port") {
    low = 0, high = 65535;
  } else if (flag == "--session-timeout-seconds") {
    low = 1, high = 7200;
  } else {
    throw errors::Error("unsupported browser numeric option");
  }
  auto fail = [&] { return errors::Error(errors::Format("%s requires an integer from %d to %d", {flag, low, high})); };
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) throw fail();
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  if (digits.size() > 6) throw fail();
  int64_t n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (negative) n = -n;
  if (n < low || n > high) throw fail();
  return n;
}

namespace {

struct requirementBrowserArgs {
  bool emptyLocalEnvironmentPolicy = false;
  std::string host = "127.0.0.1";
  std::string inputPath;
  bool inputSet = false;
  std::string inputPointer;
  bool pointerSet = false;
  std::vector<std::string> localEnvironmentClasses;
  bool open = false;
  int64_t port = 0;
  bool portSet = false;
  std::string scope;
  std::string sessionMode = "browse";
  bool sessionModeSet = false;
  int64_t sessionTimeoutSeconds = 0;
  bool serve = false;
  std::string view;
};

std::string chooseValue(std::string_view flag, const std::string* value,
                        std::initializer_list<std::string_view> choices) {
  std::string joined;
  for (std::string_view c : choices) {
    if (!joined.empty()) joined += ", ";
    joined += c;
    if (value != nullptr && *value == c) return *value;
  }
  throw errors::Error(errors::Format("%s requires one of: %s", {flag, joined}));
}

requirementBrowserArgs parseRequirementBrowserArgs(const std::vector<std::string>& args) {
  requirementBrowserArgs a;
  bool timeoutSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--session-mode" && a.sessionModeSet) || (arg == "--session-timeout-seconds" && timeoutSet)) {
      throw errors::Error(errors::Format("%s may be specified only once", {arg}));
    }
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    auto takeValue = [&] {
      if (value != nullptr) ++i;
    };
    if (arg == "--view") {
      a.view = chooseValue(arg, value, {"coverage", "proof", "source", "spec-tree", "workspace"});
      takeValue();
    } else if (arg == "--host") {
      a.host = chooseValue(arg, value, {"127.0.0.1", "::1"});
      takeValue();
    } else if (arg == "--scope") {
      a.scope = chooseValue(arg, value, {"graph", "slice"});
      takeValue();
    } else if (arg == "--session-mode") {
      a.sessionMode = chooseValue(arg, value, {"browse", "one-shot-question"});
      a.sessionModeSet = true;
      takeValue();
    } else if (arg == "--port") {
      if (value == nullptr) throw errors::Error("--port requires an integer from 0 to 65535");
      a.port = parseBrowserInteger(arg, *value);
      a.portSet = true;
      takeValue();
    } else if (arg == "--session-timeout-seconds") {
      if (value == nullptr) throw errors::Error("--session-timeout-seconds requires an integer from 1 to 7200");
      a.sessionTimeoutSeconds = parseBrowserInteger(arg, *value);
      timeoutSet = true;
      takeValue();
    } else if (arg == "--input") {
      if (value == nullptr || value->empty() || a.inputSet) throw errors::Error("--input requires a path");
      a.inputPath = *value;
      a.inputSet = true;
      takeValue();
    } else if (arg == "--input-pointer") {
      if (value == nullptr || a.pointerSet) throw errors::Error("--input-pointer requires a JSON pointer");
      a.inputPointer = *value;
      a.pointerSet = true;
      takeValue();
    } else if (arg == "--local-environment-class") {
      if (value == nullptr || value->empty()) throw errors::Error("--local-environment-class requires an id");
      a.localEnvironmentClasses.push_back(compactproofcontract::AdmitLocalEnvironmentClass(*value));
      takeValue();
    } else if (arg == "--open") {
      a.open = true;
    } else if (arg == "--serve") {
      a.serve = true;
    } else if (arg == "--empty-local-environment-policy") {
      a.emptyLocalEnvironmentPolicy = true;
    } else {
      throw errors::Error(errors::Format("unsupported argument: %s", {arg}));
    }
  }
  if (a.view.empty()) {
    throw errors::Error("requirement-browser-server requires --view source, proof, coverage, spec-tree, or workspace");
  }
  if (!a.inputSet) throw errors::Error("--input is required");
  if (a.open && !a.serve) throw errors::Error("--open requires --serve for requirement-browser-server");
  if (a.sessionMode == "one-shot-question" && !(a.serve && a.open && a.view == "workspace")) {
    throw errors::Error("one-shot-question requires --view workspace --serve --open");
  }
  if (a.sessionModeSet && !(a.view == "workspace" && a.serve)) {
    throw errors::Error("--session-mode is valid only with --view workspace --serve");
  }
  if (timeoutSet && a.sessionMode != "one-shot-question") {
    throw errors::Error("--session-timeout-seconds is valid only for one-shot-question");
  }
  if (!a.scope.empty() && a.view != "proof") {
    throw errors::Error("--scope is valid only for requirement-proof-view or proof requirement-browser-server");
  }
  if ((!a.localEnvironmentClasses.empty() || a.emptyLocalEnvironmentPolicy) && a.view != "proof") {
    throw errors::Error(
        "--local-environment-class and --empty-local-environment-policy are valid only for "
        "requirement-proof-resolver, compact requirement-proof-view, or proof requirement-browser-server");
  }
  if (!a.localEnvironmentClasses.empty() && a.emptyLocalEnvironmentPolicy) {
    throw errors::Error("--local-environment-class and --empty-local-environment-policy are mutually exclusive");
  }
  return a;
}

}  // namespace

int runRequirementBrowserServer(const runnerInvocation& invocation) {
  requirementBrowserArgs a;
  json::Value input;
  try {
    a = parseRequirementBrowserArgs(invocation.args);
    input = readSelectedInput(a.inputPath, a.inputPointer, invocation.in);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  requirementbrowser::Options options;
  options.emptyLocalEnvironmentPolicy = a.emptyLocalEnvironmentPolicy;
  options.host = a.host;
  options.localEnvironmentClasses = a.localEnvironmentClasses;
  options.open = a.open;
  options.port = a.port;
  options.portSet = a.portSet;
  options.proofViewScope = a.scope;
  options.sessionMode = a.sessionMode;
  options.sessionTimeout = std::chrono::seconds(a.sessionTimeoutSeconds);
  options.view = a.view;
  if (!a.serve) {
    try {
      json::Value plan = requirementbrowser::BuildPlan(input, options);
      return writeJSON(plan, 0, nullptr, invocation.out, invocation.err);
    } catch (const errors::Error& e) {
      return writeJSON(json::Value(), 1, &e, invocation.out, invocation.err);
    }
  }
  requirementbrowser::StopSource stop;
  std::optional<errors::Error> result;
  {
    requirementbrowser::SignalScope signals(stop);
    auto out = [&](std::string_view bytes) { writeAll(invocation.out, bytes); };
    result = requirementbrowser::Serve(stop, input, options, out);
  }
  requirementbrowser::SessionExit exit = requirementbrowser::SessionOutcome(result);
  if (exit.diagnostic) writeDiagnosticText(invocation.err, *exit.diagnostic);
  return exit.code;
}

}  // namespace corvane::app
