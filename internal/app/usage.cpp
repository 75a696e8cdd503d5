// The top-level usage of the executable.
#include "internal/app/command_help.h"

namespace corvane::app {

// The commands appear in the order commandDescriptors() gives them. The renderer shapes only the
// `help families` line, so the executable's name in the first usage line stays as written,
// whatever the renderer does.
std::string usageWithRenderer(const cliexec::Renderer& renderer) {
  std::string out =
      "Usage:\n"
      "  corvane [--json-layout pretty|compact] <command> [arguments]\n"
      "\n"
      "Commands:\n";
  for (const commandDescriptor& d : commandDescriptors()) {
    out += "  ";
    out += commandUsageLine(d);
    out += '\n';
  }
  out += "\nDiscover command families:\n  ";
  out += renderer.DisplayCommand({"help", "families"});
  out += "\n\nThis runtime is the primary CLI implementation. CLI/JSON is the public cross-language contract.\n";
  return out;
}

}  // namespace corvane::app
