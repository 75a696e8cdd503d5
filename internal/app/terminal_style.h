// Styling of the human-readable text output of the text runners.
//
// The only style is a bold cyan label: a text is cut into lines, the part of a
// line before its first colon becomes a `label` token and the rest a `plain`
// token; list lines ("- ...") stay plain. Colour is written only for the
// colour mode "auto" on a terminal without NO_COLOR.
//
//   terminalText t = labeledTerminalText("Plan: ready\n");
//   std::string out = renderTerminalText(t, "auto", caps);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/app/app.h"

namespace corvane::app {

// The two token kinds.
inline constexpr std::string_view terminalTokenLabel = "label";
inline constexpr std::string_view terminalTokenPlain = "plain";

struct terminalTextToken {
  std::string kind;
  std::string text;
  bool operator==(const terminalTextToken&) const = default;
};

struct terminalText {
  std::vector<terminalTextToken> tokens;
};

// Returns the tokens of a plain text; the token texts concatenate back to it.
terminalText labeledTerminalText(std::string_view text);

// Returns the escape sequence that starts a kind's style, empty for "plain".
// Throws "unsupported terminal token kind" for another kind.
std::string terminalTokenStyle(std::string_view kind);

// Returns the text of the tokens, labels styled when `colorMode` is "auto",
// standard output is a terminal and NO_COLOR is absent. Throws "unsupported color
// mode" for a mode other than "auto" and "never", or the token kind error.
std::string renderTerminalText(const terminalText& value, std::string_view colorMode,
                               const PresentationCapabilities& capabilities);

}  // namespace corvane::app
