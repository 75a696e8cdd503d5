// The content of `native-evidence-guidance`: the guidance document in JSON or
// labelled terminal text, and the traceability cookbook its help shows.
//
//   std::string cookbook = nativeEvidenceGuidanceHelpText(renderer);
//   int code = writeNativeEvidenceGuidance("text", "never", out, err, caps);
//
// The arguments are checked by the agent workflow runner before these are called.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/app/app.h"
#include "internal/app/streams.h"
#include "internal/app/terminal_style.h"
#include "internal/command/nativeevidenceguidance/nativeevidenceguidance.h"
#include "internal/kernel/cliexec/cliexec.h"

namespace corvane::app {

// Returns the traceability cookbook for the help of native-evidence-guidance,
// every command line spelled with the launcher prefix; ends with a newline.
std::string nativeEvidenceGuidanceHelpText(const cliexec::Renderer& renderer);

// Returns each text line as a label token and a plain ": value\n" token.
// Never fails.
terminalText nativeEvidenceGuidanceTerminalText(const std::vector<nativeevidenceguidance::TextLine>& lines);

// Returns the exit code after writing the guidance in `format` ("json" or
// "text", coloured per `colorMode`), or one diagnostic line and 1.
int writeNativeEvidenceGuidance(std::string_view format, std::string_view colorMode, Writer& out, Writer& err,
                                const PresentationCapabilities& capabilities);

}  // namespace corvane::app
