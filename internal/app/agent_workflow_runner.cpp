// The shared runner of the agent workflow commands: `change plan` and
// `native-evidence-guidance`. It parses their common flags itself; the
// guidance is written by its own writer, and `change plan` reads its snapshot
// and writes the plan, its text or its agent envelope.
#include <algorithm>

#include "internal/app/io.h"
#include "internal/app/native_evidence_guidance_command.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"
#include "internal/app/terminal_style.h"
#include "internal/command/changeworkflowplan/changeworkflowplan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"

namespace corvane::app {
namespace {

// Command ids, not the words a user types: the route of the first one is `change plan`.
// Diagnostics therefore name the route looked up by commandRouteForDiagnostic and not these texts.
constexpr std::string_view kChangePlan = "change-workflow-plan";
constexpr std::string_view kGuidance = "native-evidence-guidance";

// An empty inputPath means that no --input was given, which holds because the parser refuses an
// empty value for it. The pointer needs its own flag, since an empty pointer is accepted as a
// value. colorExplicit tells a typed `--color never` from the default.
struct agentWorkflowArgs {
  std::string inputPath;
  jsonpointer::Pointer inputPointer;
  bool pointerPresent = false;
  std::string format = "json";
  std::string color = "never";
  bool colorExplicit = false;
  bool agentEnvelope = false;
};

// The last line serves --input-pointer, the one value flag not tested above it. A new flag that
// takes a value needs its own test here, or it gets the pointer message.
[[noreturn]] void missingAgentWorkflowValue(const std::string& route, std::string_view flag) {
  if (flag == "--color") errors::Fail("--color requires one of: auto, never");
  if (flag == "--input") errors::Fail("%s requires --input <path|->", {route});
  if (flag == "--format") errors::Fail("--format requires one of: json, text");
  errors::Fail("--input-pointer requires a JSON pointer");
}

// Flags are checked one by one in the loop, and rules that join two flags wait until it ends, so
// `--color auto --format text` and the reverse order are both accepted.
agentWorkflowArgs parseAgentWorkflowArgs(std::string_view commandID, const std::vector<std::string>& args) {
  const std::string route = commandRouteForDiagnostic(commandID);
  const bool guidance = commandID == kGuidance;
  agentWorkflowArgs out;
  std::vector<std::string_view> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    bool known = flag == "--input" || flag == "--input-pointer" || flag == "--format" || flag == "--color" ||
                 flag == "--agent-envelope";
    // A flag that the other command knows is refused with the same message as an unknown one.
    bool refused = (flag == "--agent-envelope" && commandID != kChangePlan) ||
                   (guidance && (flag == "--input" || flag == "--input-pointer"));
    if (!known || refused) errors::Fail("unsupported argument for %s: %s", {route, flag});
    if (std::find(seen.begin(), seen.end(), flag) != seen.end()) errors::Fail("%s may be specified only once", {flag});
    seen.push_back(flag);
    if (flag == "--agent-envelope") {
      out.agentEnvelope = true;
      continue;
    }
    // `--input ""` counts as a missing value, but `--input-pointer ""` passes, because the empty
    // JSON pointer selects the whole document.
    if (i + 1 >= args.size() || (args[i + 1].empty() && flag != "--input-pointer")) {
      missingAgentWorkflowValue(route, flag);
    }
    const std::string& value = args[++i];
    if (flag == "--color") {
      if (value != "auto" && value != "never") errors::Fail("--color requires one of: auto, never");
      out.color = value;
      out.colorExplicit = true;
    } else if (flag == "--format") {
      if (value != "json" && value != "text") errors::Fail("--format requires one of: json, text");
      out.format = value;
    } else if (flag == "--input") {
      out.inputPath = value;
    } else {
      out.inputPointer = jsonpointer::Parse(value);
      out.pointerPresent = true;
    }
  }
  if (commandID == kChangePlan && out.inputPath.empty()) errors::Fail("%s requires --input <path|->", {route});
  // Even `--color never` is refused with JSON output, although it equals the default.
  if (out.colorExplicit && out.format != "text") errors::Fail("--color is valid only with --format text");
  if (out.agentEnvelope && out.format != "json") errors::Fail("--agent-envelope is valid only with JSON output");
  return out;
}

// Label "a" with value "b" becomes the tokens "a" and ": b\n"; with an empty value the second
// token is just the line end, so no colon is left hanging.
terminalText changePlanTerminalText(const std::vector<changeworkflowplan::TextLine>& lines) {
  terminalText t;
  for (const changeworkflowplan::TextLine& l : lines) {
    t.tokens.push_back({std::string(terminalTokenLabel), l.Label});
    t.tokens.push_back({std::string(terminalTokenPlain), l.Value.empty() ? "\n" : ": " + l.Value + "\n"});
  }
  return t;
}

// Writes the plan, its text or its envelope; exit code 0 whenever one is written.
int runChangePlan(const agentWorkflowArgs& parsed, const runnerInvocation& invocation) {
  try {
    // The document stays a named local because input below can refer to it.
    json::Value document = readInput(parsed.inputPath, invocation.in);
    const json::Value& input =
        parsed.pointerPresent ? jsonpointer::SelectParsed(document, parsed.inputPointer) : document;
    if (parsed.agentEnvelope) {
      return writeJSON(changeworkflowplan::BuildAgentEnvelope(input), 0, nullptr, invocation.out, invocation.err);
    }
    if (parsed.format == "text") {
      std::string text = renderTerminalText(changePlanTerminalText(changeworkflowplan::BuildTextProjection(input)),
                                            parsed.color, invocation.capabilities);
      return writeText(text, 0, nullptr, invocation.out, invocation.err);
    }
    return writeJSON(changeworkflowplan::Build(input), 0, nullptr, invocation.out, invocation.err);
  } catch (const errors::Error& e) {
    // Errors stay diagnostic lines under --agent-envelope too; unlike runAgentRoute, no
    // invalid-input envelope replaces them.
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace

int runAgentWorkflow(const runnerInvocation& invocation) {
  const std::string_view commandID = invocation.commandID;
  // Other ids must stop here: the parser would treat them like a command that takes --input
  // without requiring it.
  if (commandID != kChangePlan && commandID != kGuidance) {
    writeDiagnosticText(invocation.err, "unsupported agent workflow command");
    return 1;
  }
  agentWorkflowArgs parsed;
  try {
    parsed = parseAgentWorkflowArgs(commandID, invocation.args);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  if (commandID == kGuidance) {
    return writeNativeEvidenceGuidance(parsed.format, parsed.color, invocation.out, invocation.err,
                                       invocation.capabilities);
  }
  return runChangePlan(parsed, invocation);
}

}  // namespace corvane::app
