// The requirement view runner: parses the view flags, reads one selected input
// document and writes the view of the command as JSON or as rendered text.
#include <optional>
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/io.h"
#include "internal/app/requirement_commands.h"
#include "internal/app/runners.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"

namespace corvane::app {
namespace {

// The view's output and the admitted input it refers to are millions of small
// blocks at project scale (about 280 MiB at 5,000 requirements), and the
// process ends right after they are written: freeing them block by block took
// about 4% of the view's CPU time. So the last output stays, reachable from
// here, until the process ends; a later call in the same process (the tests)
// frees the one before. The place is made before the result is written, so
// that nothing allocates between its first byte and the exit.
std::optional<requirementcoverageview::CoverageViewOutput>& keptUntilExit() {
  static auto* kept = new std::optional<requirementcoverageview::CoverageViewOutput>();
  return *kept;
}

}  // namespace

int runRequirementView(const runnerInvocation& invocation) {
  const std::string_view commandID = invocation.commandID;
  Writer& out = invocation.out;
  Writer& err = invocation.err;
  try {
    auto parsed =
        requirementcoverageview::ParseRequirementViewArgs(commandID, invocation.args, agentEnvelopeCommands());
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.InputPath, parsed.InputPointer, invocation.in, &inputBytes);
    if (commandID == "requirement-spec-tree-view")
      return writeSpecTreeView(std::move(input), inputBytes, parsed, out, err);
    if (commandID == "requirement-proof-view") {
      std::string refusal = requirementcoverageview::ProofViewInputRefusal(input, parsed);
      if (!refusal.empty()) errors::Fail(refusal);
      return writeProofView(std::move(input), inputBytes, parsed, out, err);
    }
    if (commandID == "requirement-source-view") return writeSourceView(std::move(input), inputBytes, parsed, out, err);
    auto& kept = keptUntilExit();
    kept.reset();
    auto& result =
        kept.emplace(requirementcoverageview::BuildCoverageView(std::move(input), parsed, invocation.renderer));
    int code = 0;
    if (result.WriteText || result.WriteJSON) {
      // A failed write is reported as writeText does.
      try {
        if (result.WriteText) {
          writeWhole(out, inputBytes, result.WriteText);
        } else {
          writeWhole(out, inputBytes,
                     [&](const PieceSink& piece) { result.WriteJSON(jsonLayoutFromWriter(out), piece); });
        }
        code = result.ExitCode;
      } catch (const errors::Error& e) {
        writeDiagnostic(err, e);
        code = 1;
      }
    } else {
      code = result.IsText ? writeText(result.Text, result.ExitCode, nullptr, out, err)
                           : writeJSON(result.Value, result.ExitCode, nullptr, out, err);
    }
    return code;
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
}

}  // namespace corvane::app
