// The guidance document, its terminal text and the help cookbook.
#include "internal/app/native_evidence_guidance_command.h"

#include "internal/app/io.h"

namespace corvane::app {

std::string nativeEvidenceGuidanceHelpText(const cliexec::Renderer& renderer) {
  return nativeevidenceguidance::TraceabilityGuide(renderer);
}

terminalText nativeEvidenceGuidanceTerminalText(const std::vector<nativeevidenceguidance::TextLine>& lines) {
  terminalText t;
  for (const nativeevidenceguidance::TextLine& l : lines) {
    t.tokens.push_back({std::string(terminalTokenLabel), l.Label});
    t.tokens.push_back({std::string(terminalTokenPlain), ": " + l.Value + "\n"});
  }
  return t;
}

int writeNativeEvidenceGuidance(std::string_view format, std::string_view colorMode, Writer& out, Writer& err,
                                const PresentationCapabilities& capabilities) {
  try {
    if (format == "json") return writeJSON(nativeevidenceguidance::Build().JSONValue(), 0, nullptr, out, err);
    std::string text = renderTerminalText(nativeEvidenceGuidanceTerminalText(nativeevidenceguidance::TextProjection()),
                                          colorMode, capabilities);
    return writeText(text, 0, nullptr, out, err);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
}

}  // namespace corvane::app
