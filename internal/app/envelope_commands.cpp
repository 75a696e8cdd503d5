// The builders of `gradual-adoption` and the runner of
// `gradual-adoption-guidance`: the front door's adapters over gradualadoption.
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/streams.h"
#include "internal/command/gradualadoption/gradualadoption.h"

namespace corvane::app {

buildJSONFunc gradualAdoptionBuilder() {
  return [](json::Value&& input) { return gradualadoption::Build(std::move(input)); };
}

buildJSONFunc gradualAdoptionFromContractBuilder() {
  return [](json::Value&& input) { return gradualadoption::BuildFromContractEnvelope(std::move(input)); };
}

// Parses the arguments once more, reads and selects the input, and writes the
// report or the agent envelope of the guidance, from a guidance input or from
// a profile contract envelope, with the overrides of the flags.
int runGradualAdoptionGuidance(const runnerInvocation& invocation) {
  agentEnvelopeBuilders capabilities;
  capabilities.supportsContractEnvelope = true;
  envelopeCommandArgs parsed;
  json::Value input;
  int64_t inputBytes = 0;
  try {
    parsed = parseEnvelopeCommandArgs(invocation.commandID, invocation.args, capabilities);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  gradualadoption::GuidanceOptions options{parsed.checkedScope, parsed.guidanceMode, parsed.touchedRuleIDs};
  if (!parsed.agentEnvelope) {
    // The report is written as it is emitted: built as a value, it would hold
    // the owner route's paths, the commands and the non-claims twice.
    int exitCode = 1;
    try {
      writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
        const std::string layout = jsonLayoutFromWriter(invocation.out);
        exitCode = parsed.contractEnvelope
                       ? gradualadoption::WriteGuidanceFromContractEnvelope(std::move(input), options, layout, piece)
                       : gradualadoption::WriteGuidance(std::move(input), options, layout, piece);
      });
    } catch (const errors::Error& e) {
      writeDiagnostic(invocation.err, e);
      return 1;
    }
    return exitCode;
  }
  report::Output result;
  try {
    if (parsed.contractEnvelope) {
      result = gradualadoption::BuildGuidanceEnvelopeFromContractEnvelope(std::move(input), options);
    } else {
      result = gradualadoption::BuildGuidanceEnvelope(std::move(input), options);
    }
  } catch (const errors::Error& e) {
    return writeJSON(json::Value(), 1, &e, invocation.out, invocation.err);
  }
  return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
