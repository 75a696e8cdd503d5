// The builders of `gradual-adoption` and the runner of
// `gradual-adoption-guidance`: the front door's adapters over gradualadoption.
#include "internal/app/io.h"
#include "internal/app/runners.h"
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
  try {
    parsed = parseEnvelopeCommandArgs(invocation.commandID, invocation.args, capabilities);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  gradualadoption::GuidanceOptions options{parsed.checkedScope, parsed.guidanceMode, parsed.touchedRuleIDs};
  report::Output result;
  try {
    if (parsed.agentEnvelope && parsed.contractEnvelope) {
      result = gradualadoption::BuildGuidanceEnvelopeFromContractEnvelope(std::move(input), options);
    } else if (parsed.agentEnvelope) {
      result = gradualadoption::BuildGuidanceEnvelope(std::move(input), options);
    } else if (parsed.contractEnvelope) {
      result = gradualadoption::BuildGuidanceFromContractEnvelope(std::move(input), options);
    } else {
      result = gradualadoption::BuildGuidance(std::move(input), options);
    }
  } catch (const errors::Error& e) {
    return writeJSON(json::Value(), 1, &e, invocation.out, invocation.err);
  }
  return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
