// The runner of adoption-contract-envelope: one view of an aggregate adoption
// contract envelope, chosen by --mode, written as the child command writes it.
#include <string>
#include <utility>
#include <vector>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/adoptioncontract/adoptioncontract.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::app {
namespace {

// Shared by several cases: a missing flag, a flag without a value and, for --input, a repeated
// flag all get the same text.
constexpr std::string_view kInputRefusal = "adoption-contract-envelope requires --input <path|->";
constexpr std::string_view kModeRefusal = "--mode requires adoption, bootstrap, guidance, pilot, or workflow";

struct adoptionContractArgs {
  bool agentEnvelope = false;
  std::string checkedScope;
  std::string guidanceMode;
  std::string inputPath;
  bool materializationManifest = false;
  std::string mode;
  std::string pilot = "first";
  bool pilotSet = false;
  std::vector<std::string> touchedRuleIDs;

  // Hands the pilot on only when --pilot was given, so that leaving the flag out stays distinct
  // from asking for "first".
  adoptioncontract::Options options() const {
    adoptioncontract::Options o;
    o.AgentEnvelope = agentEnvelope;
    o.MaterializationManifest = materializationManifest;
    o.Mode = mode;
    o.Pilot = pilotSet ? pilot : "";
    o.Guidance = {.CheckedScope = checkedScope, .GuidanceMode = guidanceMode, .TouchedRuleIDs = touchedRuleIDs};
    return o;
  }
};

// Returns the parsed arguments, left to right; a flag that takes a value takes
// the next argument whatever it looks like. Throws the first refusal.
adoptionContractArgs parseAdoptionContractArgs(const std::vector<std::string>& args) {
  adoptionContractArgs out;
  bool modeSet = false;
  bool inputSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    // Empty both when no argument follows and when the next one is an empty string, so the
    // value.empty() tests below refuse both. The branches that test hasNext instead let an empty
    // string through to their validator.
    const std::string value = hasNext ? args[i + 1] : "";
    if (arg == "--mode") {
      if (modeSet) errors::Fail("--mode may be specified only once");
      if (value.empty()) errors::Fail(kModeRefusal);
      modeSet = true;
      // The increment consumes the value, so the loop does not read it as a flag. For "--mode
      // --input x" the mode becomes "--input", and "x" is then refused as an unsupported argument.
      out.mode = args[++i];
    } else if (arg == "--input") {
      if (inputSet || value.empty()) errors::Fail(kInputRefusal);
      inputSet = true;
      out.inputPath = args[++i];
    } else if (arg == "--pilot") {
      if (out.pilotSet) errors::Fail("--pilot may be specified only once");
      if (value.empty()) errors::Fail("--pilot requires first, stack-diverse, or all");
      out.pilotSet = true;
      out.pilot = args[++i];
    } else if (arg == "--checked-scope") {
      if (!hasNext) errors::Fail("--checked-scope requires %s", {"none, touched, or all"});
      out.checkedScope = adoptionmode::ValidateScopeCLI(args[++i], "--checked-scope");
    } else if (arg == "--guidance-mode") {
      if (!hasNext) errors::Fail("--guidance-mode requires %s", {"observe, warn, enforce-touched, or enforce-all"});
      out.guidanceMode = adoptionmode::ValidateCLI(args[++i], "--guidance-mode");
    } else if (arg == "--touched-rule-id") {
      if (value.empty()) errors::Fail("--touched-rule-id requires a rule id");
      // May be given many times; the ids are kept in command-line order, duplicates included.
      out.touchedRuleIDs.push_back(args[++i]);
    } else if (arg == "--agent-envelope") {
      out.agentEnvelope = true;
    } else if (arg == "--materialization-manifest") {
      out.materializationManifest = true;
    } else {
      errors::Fail("unsupported argument for adoption-contract-envelope: %s", {arg});
    }
  }
  // Checked before the mode, so an empty command line gets the refusal about --input.
  if (!inputSet) errors::Fail(kInputRefusal);
  if (!modeSet) errors::Fail(kModeRefusal);
  // Rules that span several flags can only be checked once all of them are read, whatever their
  // order.
  adoptioncontract::ValidateOptions(out.options());
  return out;
}

}  // namespace

int runAdoptionContractEnvelope(const runnerInvocation& invocation) {
  adoptionContractArgs parsed;
  try {
    // If parsing throws, parsed keeps its defaults and the refusal goes to the error stream as
    // plain text, even when --agent-envelope was among the arguments.
    parsed = parseAdoptionContractArgs(invocation.args);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  report::Output result;
  try {
    json::Value input = readInput(parsed.inputPath, invocation.in);
    result = adoptioncontract::BuildWithRenderer(std::move(input), parsed.options(), invocation.renderer);
    releaseDocument(std::move(input));
  } catch (const errors::Error& e) {
    // In envelope mode a failed read or build is reported as JSON on the output stream, still with
    // exit code 1. Environment errors are the exception: they are not the input's fault and go to
    // the error stream as a diagnostic.
    if (parsed.agentEnvelope && !e.Is(errors::ErrEnvironment)) {
      return writeJSON(agentenvelope::InvalidInput(diagnosticMessage(&e)), 1, nullptr, invocation.out, invocation.err);
    }
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  // The exit code comes from the build result, so a view that was built and written can still end
  // the command with a nonzero code.
  return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
