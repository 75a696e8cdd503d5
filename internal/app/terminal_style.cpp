#include "internal/app/terminal_style.h"

#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

constexpr std::string_view kLabelStyle = "\x1b[1;36m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

terminalText labeledTerminalText(std::string_view text) {
  terminalText out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view piece = text.substr(start, end - start);
    start = end;
    std::string_view content = piece;
    std::string_view ending;
    if (!content.empty() && content.back() == '\n') {
      content.remove_suffix(1);
      ending = "\n";
    }
    if (content.size() >= 2 && content.substr(0, 2) == "- ") {
      out.tokens.push_back({std::string(terminalTokenPlain), std::string(piece)});
      continue;
    }
    size_t colon = content.find(':');
    if (colon == std::string_view::npos) {
      out.tokens.push_back({std::string(terminalTokenLabel), std::string(content)});
      out.tokens.push_back({std::string(terminalTokenPlain), std::string(ending)});
    } else {
      out.tokens.push_back({std::string(terminalTokenLabel), std::string(content.substr(0, colon))});
      std::string rest(content.substr(colon));
      rest.append(ending);
      out.tokens.push_back({std::string(terminalTokenPlain), std::move(rest)});
    }
  }
  return out;
}

std::string terminalTokenStyle(std::string_view kind) {
  if (kind == terminalTokenLabel) return std::string(kLabelStyle);
  if (kind == terminalTokenPlain) return "";
  throw errors::Error("unsupported terminal token kind");
}

std::string renderTerminalText(const terminalText& value, std::string_view colorMode,
                               const PresentationCapabilities& capabilities) {
  if (colorMode != "auto" && colorMode != "never") throw errors::Error("unsupported color mode");
  const bool styled = colorMode == "auto" && capabilities.StdoutIsTTY && !capabilities.NoColorPresent;
  std::string out;
  for (const auto& token : value.tokens) {
    std::string style = terminalTokenStyle(token.kind);
    if (styled && !style.empty() && !token.text.empty()) {
      out += style;
      out += token.text;
      out += kReset;
    } else {
      out += token.text;
    }
  }
  return out;
}

}  // namespace corvane::app
