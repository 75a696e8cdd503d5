// The runner of gradual-adoption-bootstrap: the bootstrap result, its agent
// guidance envelope or its materialization manifest, each from a bootstrap
// input or from a profile contract envelope.
#include <cstdint>
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/gradualadoption/gradualadoption.h"

namespace corvane::app {

int runGradualAdoptionBootstrap(const runnerInvocation& invocation) {
  using Entry = report::Output (*)(const json::Value&, const cliexec::Renderer&);
  agentEnvelopeBuilders settings;
  settings.supportsContractEnvelope = true;
  settings.supportsMaterializationFile = true;
  report::Output result;
  try {
    const envelopeCommandArgs parsed = parseEnvelopeCommandArgs(invocation.commandID, invocation.args, settings);
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
    if (!parsed.agentEnvelope && !parsed.materialization) {
      // The result repeats its input's lists in several payloads: it is
      // written as it is emitted from the document, never held as a value.
      json::Value document = parsed.contractEnvelope
                                 ? json::Value(gradualadoption::BootstrapInputTakingContractEnvelope(std::move(input)))
                                 : std::move(input);
      int exitCode = 1;
      writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
        exitCode = gradualadoption::WriteBootstrapWithRenderer(std::move(document), invocation.renderer,
                                                               jsonLayoutFromWriter(invocation.out), piece);
      });
      return exitCode;
    }
    if (parsed.agentEnvelope && !parsed.contractEnvelope) {
      // The document is moved in: the envelope builder releases it.
      result = gradualadoption::BuildBootstrapEnvelopeWithRenderer(std::move(input), invocation.renderer);
    } else {
      Entry entry = nullptr;
      if (parsed.agentEnvelope) {
        entry = gradualadoption::BuildBootstrapEnvelopeFromContractEnvelopeWithRenderer;
      } else {
        entry = parsed.contractEnvelope
                    ? gradualadoption::BuildBootstrapMaterializationManifestFromContractEnvelopeWithRenderer
                    : gradualadoption::BuildBootstrapMaterializationManifestWithRenderer;
      }
      result = entry(input, invocation.renderer);
    }
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
