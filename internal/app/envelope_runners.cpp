// The runners of the commands that build a plain result or an agent guidance
// envelope, from their own input or from a contract envelope.
#include "internal/app/command_descriptors.h"
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"

namespace corvane::app {
namespace {

// Refuses the three guidance flags for any other command id. The parser calls it before it looks
// at the flag's value, so `--checked-scope` given last to another command reports the wrong
// command, not the missing value.
void requireGuidanceCommand(std::string_view commandID) {
  if (commandID != "gradual-adoption-guidance") {
    errors::Fail(
        "--guidance-mode, --checked-scope, and --touched-rule-id are valid only for "
        "gradual-adoption-guidance");
  }
}

json::Value readSelected(const envelopeCommandArgs& parsed, Reader& in) {
  return readSelectedInput(parsed.inputPath, parsed.inputPointer, in);
}

// Runs one builder and writes its result. A builder that throws errors::Error ends in a diagnostic
// on `err` and exit code 1, before writeJSON is reached. Otherwise the exit code comes from the
// result itself, so a builder can have its document written and still ask for a nonzero exit.
int writeBuilt(const buildJSONFunc& builder, json::Value&& input, Writer& out, Writer& err) {
  report::Output result;
  try {
    result = builder(std::move(input));
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeJSON(result.value, result.exitCode, nullptr, out, err);
}

}  // namespace

// Works in two stages: one pass from left to right fills `out`, then the checks after the loop
// compare flags with each other. Because those checks wait for the whole list, the order of flags
// on the command line does not matter to them. The first problem is thrown as errors::Error, and
// nothing is read from the input here.
envelopeCommandArgs parseEnvelopeCommandArgs(std::string_view commandID, const std::vector<std::string>& args,
                                             const agentEnvelopeBuilders& builders) {
  envelopeCommandArgs out;
  // Declared outside the loop because consumeInputFlag needs the same flag on each argument; a
  // fresh one per iteration would forget earlier arguments.
  bool pointerSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (consumeInputFlag(commandID, args, i, out.inputPath, out.inputPointer, pointerSeen)) {
      continue;
    } else if (arg == "--agent-envelope") {
      out.agentEnvelope = true;
    } else if (arg == "--contract-envelope") {
      // Whether the flag is accepted depends on the caller's `builders`, not on the command id, so
      // each runner states its support before it parses.
      if (!builders.supportsContractEnvelope) {
        errors::Fail("--contract-envelope is valid only for %s", {errors::JoinText(contractEnvelopeCommands(), ", ")});
      }
      out.contractEnvelope = true;
    } else if (arg == "--materialization-manifest") {
      if (!builders.supportsMaterializationFile) {
        errors::Fail("--materialization-manifest is valid only for gradual-adoption-bootstrap");
      }
      out.materialization = true;
    } else if (arg == "--checked-scope") {
      requireGuidanceCommand(commandID);
      // Only the existence of a next argument is tested. In `--checked-scope --input`, the text
      // "--input" is taken as the scope and goes to the validator. When the flag is repeated, the
      // last value wins.
      if (!hasNext) errors::Fail("--checked-scope requires %s", {"none, touched, or all"});
      out.checkedScope = adoptionmode::ValidateScopeCLI(args[++i], "--checked-scope");
    } else if (arg == "--guidance-mode") {
      requireGuidanceCommand(commandID);
      if (!hasNext) errors::Fail("--guidance-mode requires %s", {"observe, warn, enforce-touched, or enforce-all"});
      out.guidanceMode = adoptionmode::ValidateCLI(args[++i], "--guidance-mode");
    } else if (arg == "--touched-rule-id") {
      requireGuidanceCommand(commandID);
      // The `||` keeps args[i + 1] from being read past the end. An empty id is refused like a
      // missing one. Unlike the two flags above, repeats add up: ids are kept in command-line
      // order, duplicates included.
      if (!hasNext || args[i + 1].empty()) errors::Fail("--touched-rule-id requires a rule id");
      out.touchedRuleIDs.push_back(args[++i]);
    } else {
      errors::Fail("unsupported argument for %s: %s", {commandID, arg});
    }
  }
  // An empty path stands for a missing --input, so no separate "seen" flag is needed for it.
  if (out.inputPath.empty()) errors::Fail("%s requires --input <path|->", {commandID});
  if (out.contractEnvelope && !out.inputPointer.empty()) {
    errors::Fail("--contract-envelope and --input-pointer are mutually exclusive");
  }
  if (out.agentEnvelope && out.materialization) {
    errors::Fail("--agent-envelope and --materialization-manifest are mutually exclusive");
  }
  // Non-empty fields show that an override was given. For example, `--guidance-mode warn` without
  // --contract-envelope passes the loop for gradual-adoption-guidance and is refused here.
  if ((!out.guidanceMode.empty() || !out.checkedScope.empty() || !out.touchedRuleIDs.empty()) &&
      !out.contractEnvelope) {
    errors::Fail("guidance override flags require --contract-envelope");
  }
  return out;
}

// Parses, reads the input, then picks one of four builders from two flags: agent envelope or plain
// result, each from the command's own input or from a contract envelope. Parsing, reading and
// selection share one try block, so each errors::Error they throw becomes a diagnostic and exit
// code 1.
int runAgentEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in, Writer& out,
                            Writer& err, const agentEnvelopeBuilders& builders) {
  json::Value input;
  // Points into the caller's `builders`, which therefore has to live until writeBuilt returns. It
  // is null only until the selection below; a path that fails earlier returns before it is
  // dereferenced.
  const buildJSONFunc* builder = nullptr;
  try {
    envelopeCommandArgs parsed = parseEnvelopeCommandArgs(commandID, args, builders);
    input = readSelected(parsed, in);
    if (parsed.agentEnvelope && parsed.contractEnvelope) {
      builder = &builders.buildEnvelopeFromContract;
    } else if (parsed.agentEnvelope) {
      builder = &builders.buildEnvelope;
    } else if (parsed.contractEnvelope) {
      builder = &builders.buildFromContract;
    } else {
      builder = &builders.build;
    }
    // A command may leave some of the four slots unset. Testing the chosen one here gives a
    // diagnostic naming the command instead of a call to an empty builder.
    if (!*builder) errors::Fail("unsupported envelope builder for %s", {commandID});
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeBuilt(*builder, std::move(input), out, err);
}

// The variant for commands with no agent envelope: only the choice between `plain` and
// `fromContract` remains. It parses, refuses --agent-envelope, and only then reads the input.
int runContractEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                               Writer& out, Writer& err, const buildJSONFunc& plain,
                               const buildJSONFunc& fromContract) {
  agentEnvelopeBuilders settings;
  settings.supportsContractEnvelope = true;
  envelopeCommandArgs parsed;
  try {
    parsed = parseEnvelopeCommandArgs(commandID, args, settings);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  // The shared parser accepts --agent-envelope for any command, so the refusal has to happen here.
  // It comes before the read, so standard input is left untouched.
  if (parsed.agentEnvelope) {
    // A fixed line naming only built-in command ids; it bypasses redaction.
    std::string line = "--agent-envelope is valid only for " + errors::JoinText(agentEnvelopeCommands(), ", ") + "\n";
    // A failed write is swallowed because `err` is the channel that would report it; the exit code
    // is 1 either way.
    try {
      err.Write(line);
    } catch (const errors::Error&) {
    }
    return 1;
  }
  json::Value input;
  try {
    input = readSelected(parsed, in);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return writeBuilt(parsed.contractEnvelope ? fromContract : plain, std::move(input), out, err);
}

int runAdoptionWorkflow(const runnerInvocation& invocation) {
  return runAgentEnvelopeCommand(invocation.commandID, invocation.args, invocation.in, invocation.out, invocation.err,
                                 adoptionWorkflowBuilders(invocation.renderer));
}

// The two builders are fixed here whatever the command id is; the id only steers parsing and
// messages. A command routed to this runner gets the gradual adoption result.
int runContractEnvelope(const runnerInvocation& invocation) {
  return runContractEnvelopeCommand(invocation.commandID, invocation.args, invocation.in, invocation.out,
                                    invocation.err, gradualAdoptionBuilder(), gradualAdoptionFromContractBuilder());
}

}  // namespace corvane::app
