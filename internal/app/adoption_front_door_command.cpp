// The runner of `adopt plan` and `repository-inventory`.
#include "internal/app/adoption_front_door_command.h"

#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/command/adoptiondoctor/adoptiondoctor.h"
#include "internal/command/repositoryinventory/repositoryinventory.h"
#include "internal/command/stackpreset/stackpreset.h"

namespace corvane::app {
namespace {

// `--repo-root` is accepted for both commands, the other four flags only for the exact id
// "adopt-plan". `repository-inventory --mode fresh` is therefore refused as unsupported before its
// value is looked at.
bool adoptionFrontDoorFlagAllowed(std::string_view commandID, std::string_view flag) {
  if (flag == "--repo-root") return true;
  return commandID == "adopt-plan" &&
         (flag == "--mode" || flag == "--stack" || flag == "--format" || flag == "--color");
}

}  // namespace

// Serves as the refusal for a wrong choice too: the parser throws it when a `--mode`, `--color` or
// `--format` value is outside its set. The error is returned, not thrown, so the caller must throw
// it.
errors::Error missingAdoptionFrontDoorValue(std::string_view flag) {
  if (flag == "--mode") {
    return errors::Error(
        errors::Format("--mode requires one of: %s", {errors::JoinText(adoptionplan::IntentValues(), ", ")}));
  }
  if (flag == "--color") return errors::Error("--color requires one of: auto, never");
  if (flag == "--stack") return errors::Error("--stack requires a preset id");
  if (flag == "--format") return errors::Error("--format requires one of: json, text");
  if (flag == "--repo-root") return errors::Error("--repo-root requires a path");
  return errors::Error("unsupported adoption front-door argument");
}

// Reads strict flag and value pairs, so a stray operand fails as an unsupported flag. Faults
// within one pair are thrown inside the loop; rules that need the whole line, such as required
// flags, are tested after it.
adoptionFrontDoorArgs parseAdoptionFrontDoorArgs(std::string_view commandID, const std::vector<std::string>& args) {
  adoptionFrontDoorArgs parsed;
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (!adoptionFrontDoorFlagAllowed(commandID, flag)) {
      errors::Fail("unsupported argument for %s: %s", {commandRouteForDiagnostic(commandID), flag});
    }
    // Tested before the value, so `--repo-root r --repo-root` reports the repetition and not the
    // missing path.
    if (std::find(seen.begin(), seen.end(), flag) != seen.end()) errors::Fail("%s may be specified only once", {flag});
    seen.push_back(flag);
    // The bound is tested first, so `args[i + 1]` is not read past the end when the flag is the
    // last argument.
    if (i + 1 >= args.size() || args[i + 1].empty()) throw missingAdoptionFrontDoorValue(flag);
    // Steps over the value, so text that looks like a flag is still taken as a value: `--repo-root
    // --odd` sets the root to "--odd". The loop's own increment then reaches the next flag.
    const std::string& value = args[++i];
    if (flag == "--mode") {
      if (!adoptionplan::IsIntent(value)) throw missingAdoptionFrontDoorValue(flag);
      parsed.mode = value;
    } else if (flag == "--color") {
      if (value != "auto" && value != "never") throw missingAdoptionFrontDoorValue(flag);
      parsed.color = value;
      // The default colour is already "never", so the value alone can't show that the flag was
      // given. This mark lets even `--color never` be refused with JSON output.
      parsed.colorExplicit = true;
    } else if (flag == "--stack") {
      if (!stackpreset::IsPresetID(value)) {
        errors::Fail("--stack requires one of: %s", {errors::JoinText(stackpreset::IDs(), ", ")});
      }
      parsed.stack = value;
    } else if (flag == "--format") {
      if (value != "json" && value != "text") throw missingAdoptionFrontDoorValue(flag);
      parsed.format = value;
    } else {
      // Only `--repo-root` reaches this branch, because the allowed-flag test admits no other name
      // without a branch above. A flag added to that test alone would overwrite the repository
      // root.
      parsed.repositoryRoot = value;
    }
  }
  if (parsed.repositoryRoot.empty()) {
    errors::Fail("%s requires --repo-root <path>", {commandRouteForDiagnostic(commandID)});
  }
  if (commandID == "adopt-plan" && parsed.mode.empty()) {
    throw errors::Error("adopt plan requires --mode <fresh|code-baseline|audit-from-code>");
  }
  // Waits until the loop is done because `--format` may follow `--color`. `--color auto` without
  // `--format` is refused, since the format is still "json".
  if (parsed.colorExplicit && parsed.format != "text") throw errors::Error("--color is valid only with --format text");
  return parsed;
}

// The newline and the separator belong to the plain token, so styling covers the label alone: Mode
// with code-baseline gives "Mode", then ": code-baseline\n".
terminalText adoptionPlanTerminalText(const std::vector<adoptionplan::TextLine>& lines) {
  terminalText t;
  for (const adoptionplan::TextLine& l : lines) {
    t.tokens.push_back({std::string(terminalTokenLabel), l.Label});
    t.tokens.push_back({std::string(terminalTokenPlain), l.Value.empty() ? "\n" : ": " + l.Value + "\n"});
  }
  return t;
}

int runAdoptionFrontDoorCommand(std::string_view commandID, const std::vector<std::string>& args, Writer& out,
                                Writer& err, const PresentationCapabilities& capabilities) {
  adoptionFrontDoorArgs parsed;
  repositoryinventory::Snapshot inventory;
  adoptionplan::Plan plan;
  try {
    parsed = parseAdoptionFrontDoorArgs(commandID, args);
    // The front door's context is never cancelled.
    inventory = repositoryinventory::Scan(repositoryinventory::ScanContext{}, parsed.repositoryRoot);
    // Returns inside the try, so the plan and the text steps below are not reached for an
    // inventory.
    if (commandID == "repository-inventory") return writeJSON(inventory.JSONValue(), 0, nullptr, out, err);
    // The parser has made sure that the mode is set for "adopt-plan"; the stack is empty when
    // `--stack` was not given.
    plan = adoptionplan::Build(parsed.mode, inventory, parsed.stack);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  if (parsed.format == "json") return writeJSON(plan.JSONValue(), 0, nullptr, out, err);

  std::vector<adoptionplan::TextLine> lines;
  std::string plain;
  try {
    lines = adoptionplan::TextProjection(plan);
    // Rendered from the same lines as the tokens below, to serve as the reference for the
    // comparison.
    plain = adoptionplan::RenderText(lines);
  } catch (const errors::Error& e) {
    return writeText("", 1, &e, out, err);
  }
  std::string rendered;
  try {
    rendered = renderTerminalText(adoptionPlanTerminalText(lines), parsed.color, capabilities);
    // Without colour, the token path must give the same bytes as `RenderText`. A separator changed
    // on one side only ends in this error and exit code 1, not in altered output. With "auto" the
    // texts may differ by escapes, so they are not compared.
    if (parsed.color == "never" && rendered != plain) throw errors::Error("adoption plan text projection drifted");
  } catch (const errors::Error& e) {
    return writeText("", 1, &e, out, err);
  }
  return writeText(rendered, 0, nullptr, out, err);
}

agentEnvelopeBuilders adoptionDoctorCommandBuilders() {
  agentEnvelopeBuilders b;
  b.build = &adoptiondoctor::Build;
  b.buildEnvelope = &adoptiondoctor::BuildEnvelope;
  return b;
}

int runAdoptionFrontDoor(const runnerInvocation& invocation) {
  return runAdoptionFrontDoorCommand(invocation.commandID, invocation.args, invocation.out, invocation.err,
                                     invocation.capabilities);
}

// The first parse decides the path. An envelope request, or arguments that don't parse, go to the
// envelope runner with the raw arguments; otherwise the plain report is written here.
int runAdoptionDoctor(const runnerInvocation& invocation) {
  const agentEnvelopeBuilders builders = adoptionDoctorCommandBuilders();
  envelopeCommandArgs parsed;
  try {
    parsed = parseEnvelopeCommandArgs(invocation.commandID, invocation.args, builders);
  } catch (const errors::Error& e) {
    // After this call the caught error is dropped, and only the flag set below carries the refusal
    // on.
    errors::PassEnvironmentFailure(e);
    parsed.agentEnvelope = true;  // the envelope runner reports the refusal
  }
  if (parsed.agentEnvelope) {
    return runAgentEnvelopeCommand(invocation.commandID, invocation.args, invocation.in, invocation.out, invocation.err,
                                   builders);
  }
  // The plain report goes out as it is made, held until whole (writeWhole).
  try {
    // `readSelectedInput` receives this by address and `writeWhole` is given the result, so the
    // read has to come first.
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
    // Stays 1 unless the callback runs to the end and stores the report's own exit code.
    int code = 1;
    writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
      // The document is moved from here, so the callback is meant for a single run.
      code = adoptiondoctor::Write(std::move(input), jsonLayoutFromWriter(invocation.out), piece);
    });
    return code;
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace corvane::app
