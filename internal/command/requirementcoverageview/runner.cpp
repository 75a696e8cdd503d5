// The flag parser of the requirement view commands and the coverage view's
// output selection.
#include <algorithm>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {
namespace {

constexpr std::string_view proofView = "requirement-proof-view";
constexpr std::string_view coverageView = "requirement-coverage-view";
constexpr std::string_view specTreeView = "requirement-spec-tree-view";
constexpr std::string_view localClassScope =
    "--local-environment-class and --empty-local-environment-policy are valid only for requirement-proof-resolver, "
    "compact requirement-proof-view, or proof requirement-browser-server";

}  // namespace

RequirementViewArgs ParseRequirementViewArgs(std::string_view command, const std::vector<std::string>& args,
                                             const std::vector<std::string>& agentEnvelopeCommands) {
  RequirementViewArgs out;
  bool inputSet = false, outputSet = false, pointerSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg == "--input") {
      if (inputSet || !hasNext || args[i + 1].empty()) errors::Fail("%s requires --input <path|->", {command});
      out.InputPath = args[++i];
      inputSet = true;
    } else if (arg == "--scope") {
      if (command != proofView)
        errors::Fail("--scope is valid only for requirement-proof-view or proof requirement-browser-server");
      if (!hasNext || (args[i + 1] != "graph" && args[i + 1] != "slice"))
        errors::Fail("--scope must be graph or slice");
      out.Scope = args[++i];
    } else if (arg == "--format") {
      if (!hasNext || (args[i + 1] != "json" && args[i + 1] != "markdown" && args[i + 1] != "html"))
        errors::Fail("--format must be json, markdown, or html");
      out.Format = args[++i];
    } else if (arg == "--output") {
      if (command != specTreeView) errors::Fail("--output is valid only for requirement-spec-tree-view");
      if (outputSet || !hasNext || args[i + 1].empty())
        errors::Fail("--output requires a repository-relative POSIX path");
      if (args[i + 1] == "-") errors::Fail("--output requires a repository-relative POSIX path other than -");
      out.OutputPath = admit::SafeRepoRelativePath(args[++i], "requirement-spec-tree-view output");
      outputSet = true;
    } else if (arg == "--input-pointer") {
      if (pointerSet || !hasNext) errors::Fail("--input-pointer requires a JSON pointer");
      out.InputPointer = args[++i];
      pointerSet = true;
    } else if (arg == "--agent-envelope") {
      if (command != coverageView) {
        std::vector<std::string> names = agentEnvelopeCommands;
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
        errors::Fail("--agent-envelope is valid only for %s", {joined});
      }
      out.AgentEnvelope = true;
    } else if (arg == "--local-environment-class") {
      if (command != proofView) errors::Fail(localClassScope);
      if (!hasNext || args[i + 1].empty()) errors::Fail("--local-environment-class requires an id");
      out.LocalEnvironmentClasses.push_back(compactproofcontract::AdmitLocalEnvironmentClass(args[++i]));
    } else if (arg == "--empty-local-environment-policy") {
      if (command != proofView) errors::Fail(localClassScope);
      out.EmptyLocalEnvironmentPolicy = true;
    } else {
      errors::Fail("unsupported argument for %s: %s", {command, arg});
    }
  }
  if (!inputSet) errors::Fail("%s requires --input <path|->", {command});
  if (!out.LocalEnvironmentClasses.empty() && out.EmptyLocalEnvironmentPolicy)
    errors::Fail("--local-environment-class and --empty-local-environment-policy are mutually exclusive");
  if (out.AgentEnvelope && out.Format != "json") errors::Fail("--agent-envelope requires --format json");
  return out;
}

// The record shares the admitted input's texts rather than copying them, the
// admitted input is held until the record is written, and the decoded document
// is freed once admitted: at 5,000 requirements in modules this takes the peak
// memory of the JSON view from 352 to 276 MiB, and fewer pages to fault in and
// fewer heap blocks take about a tenth off its CPU time.
CoverageViewOutput BuildCoverageView(json::Value input, const RequirementViewArgs& args,
                                     const cliexec::Renderer& renderer) {
  CoverageViewOutput out;
  if (args.Format == "markdown" || args.AgentEnvelope) {
    sharedRecord shared = buildShared(std::move(input));
    out.ExitCode = stringValue(shared.Record.Find("state")) == "failed" ? 1 : 0;
    if (args.Format == "markdown") {
      out.IsText = true;
      out.Text = markdown(shared.Record) + "\n";
    } else {
      out.Value = agentEnvelope(shared.Record, renderer);
    }
    shared.Record = json::Value();
    out.Holder = std::make_shared<const sharedRecord>(std::move(shared));
    return out;
  }
  // The record and the page are written as they are made, the rows of
  // commands that no test references never held as rows: such a row, its
  // failure and its classification took about 500 bytes a command.
  auto held = std::make_shared<const streamedRecord>(buildStreamed(std::move(input)));
  out.ExitCode = stringValue(held->Shared.Record.Find("state")) == "failed" ? 1 : 0;
  const streamedRecord* record = held.get();
  if (args.Format == "html") {
    out.IsText = true;
    // The page is several times its record: it goes out as it is made.
    out.WriteText = [record](const std::function<void(std::string_view)>& write) {
      writeHTML(record->Shared.Record, write, &record->Plain, &record->Tests);
    };
  } else {
    out.WriteJSON = [record](std::string_view layout, const std::function<void(std::string_view)>& write) {
      writeStreamedJSON(record->Shared.Record, record->Plain, layout, write, &record->Unknown, &record->Tests);
    };
  }
  out.Holder = std::move(held);
  return out;
}

std::string ProofViewInputRefusal(const json::Value& input, const RequirementViewArgs& args) {
  static constexpr std::string_view compactKeys[] = {"authority_state", "binding_columns",       "contract_id",
                                                     "contract_kind",   "normalization_profile", "schema_version",
                                                     "surface_columns", "witness_columns"};
  bool compact = false;
  if (input.IsObject())
    for (auto key : compactKeys) compact = compact || input.Find(key) != nullptr;
  bool classes = !args.LocalEnvironmentClasses.empty() || args.EmptyLocalEnvironmentPolicy;
  if (!compact)
    return classes ? "--local-environment-class and --empty-local-environment-policy are valid only for compact "
                     "requirement-proof-view input"
                   : "";
  if (!args.Scope.empty()) return "--scope is valid only for structured requirement-proof-view input";
  if (classes) return "";
  return "compact requirement-proof-view requires --local-environment-class or --empty-local-environment-policy";
}

}  // namespace corvane::requirementcoverageview
