// The runner of `help`: the family texts, a command's help, or the top-level usage.
#include <optional>

#include "internal/app/command_family_catalog.h"
#include "internal/app/command_help.h"
#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"

namespace corvane::app {

// Tests the reserved words first, then flags, then command targets, and falls back to the
// top-level usage. The order matters: `families` and `family` are taken before any command lookup.
int runHelp(const runnerInvocation& invocation) {
  const std::vector<std::string>& operands = invocation.args;
  const cliexec::Renderer& renderer = invocation.renderer;
  Writer& out = invocation.out;
  Writer& err = invocation.err;
  if (!operands.empty() && operands[0] == "families") {
    if (operands.size() > 1) {
      writeDiagnosticText(err, "help families accepts no additional operands");
      return 1;
    }
    return writeText(commandFamiliesUsageWithRenderer(renderer), 0, nullptr, out, err);
  }
  if (!operands.empty() && operands[0] == "family") {
    if (operands.size() == 1) {
      writeDiagnosticText(err, "help family requires a family id");
      return 1;
    }
    if (operands.size() > 2) {
      writeDiagnosticText(err, "help family accepts exactly one family id");
      return 1;
    }
    // The family id is checked only by the text builder, which reports a bad one by throwing.
    try {
      return writeText(commandFamilyUsageWithRenderer(operands[1], renderer), 0, nullptr, out, err);
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
  }
  // The emptiness test protects operands[0][0]. An empty operand is not treated as a flag; it goes
  // on to the target lookup below.
  if (!operands.empty() && !operands[0].empty() && operands[0][0] == '-' && !isHelpFlag(operands[0])) {
    writeDiagnosticText(err, "help supports only --help or -h");
    return 1;
  }
  if (!operands.empty() && !isHelpFlag(operands[0])) {
    // All operands are passed, so a command whose route has several words can be looked up.
    if (std::optional<commandDescriptor> target = commandDescriptorForHelpTarget(operands)) {
      return writeText(commandUsageWithRenderer(*target, renderer), 0, nullptr, out, err);
    }
    std::string joined;
    for (size_t i = 0; i < operands.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += operands[i];
    }
    writeDiagnosticf(err, "unsupported help target: %s", {joined});
    return 1;
  }
  // Only an empty list or a leading help flag gets this far. `help` and `help --help` print the
  // usage, while `help --help status` has two operands and falls through to the refusal.
  if (operands.size() <= 1) return writeText(usageWithRenderer(renderer), 0, nullptr, out, err);
  // A help flag followed by more operands is not a help form; the line is fixed.
  writeDiagnosticText(err, "help supports only --help or -h");
  return 1;
}

}  // namespace corvane::app
