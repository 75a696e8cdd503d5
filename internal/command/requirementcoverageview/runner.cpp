// The flag parser of the requirement view commands and the coverage view's
// output selection.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

constexpr std::string_view proofView = "requirement-proof-view";
constexpr std::string_view coverageView = "requirement-coverage-view";
constexpr std::string_view specTreeView = "requirement-spec-tree-view";
constexpr std::string_view localClassScope =
    "--local-environment-class and --empty-local-environment-policy are valid only for requirement-proof-resolver, "
    "compact requirement-proof-view, or proof requirement-browser-server";

// Returns `write` passing each piece on while the pieces stay within `maxBytes`
// in all; past it, throws outputTooLargeMessage before that piece is written.
std::function<void(std::string_view)> boundedWriter(const std::function<void(std::string_view)>& write,
                                                    int64_t maxBytes) {
  return [&write, maxBytes, written = int64_t{0}](std::string_view piece) mutable {
    written += static_cast<int64_t>(piece.size());
    if (written > maxBytes) errors::Fail(outputTooLargeMessage);
    write(piece);
  };
}

// The bytes that the tests of the record's rows take at least where the record
// is written: each row writes every test it names whole, so a test that names
// N commands (or requirements, or invariants) is written N times, and this
// sum finds an output that grows as the square of one test's refs before any
// of it is made. Counted from each test's lists alone: in JSON each item of
// them quoted, after its comma and, pretty, its own line at the depth of a
// row's test (twelve spaces); in HTML each command and witness ref of a
// requirement row's test, the only rows and lists whose tests the page shows,
// as an item of a code list. Stops once past `stopAbove`.
enum class writtenAs { compactJSON, prettyJSON, html };

int64_t rowTestsLeastBytes(const json::Value& record, const projectedTests& tests, writtenAs as, int64_t stopAbove,
                           const madeRequirementRows* requirements) {
  const auto listBytes = [as](const std::vector<std::string>& items) {
    int64_t bytes = 0;
    for (const std::string& item : items) bytes += static_cast<int64_t>(item.size());
    const int64_t n = static_cast<int64_t>(items.size());
    switch (as) {
      case writtenAs::compactJSON:
        return bytes + 2 * n + (n > 0 ? n - 1 : 0);
      case writtenAs::prettyJSON:
        return bytes + (2 + 1 + 12) * n + (n > 0 ? n - 1 : 0);
      case writtenAs::html:
        return bytes + static_cast<int64_t>(std::string_view("<li><code></code></li>").size()) * n;
    }
    return bytes;
  };
  std::vector<int64_t> least;
  least.reserve(tests.Entries.size());
  for (const tei::Entry* entry : tests.Entries) {
    int64_t bytes = listBytes(entry->CommandRefs) + listBytes(entry->WitnessRefs);
    if (as != writtenAs::html) {
      bytes += listBytes(entry->NonClaims) + listBytes(entry->OwnerInvariantRefs) + listBytes(entry->RequirementRefs);
    }
    least.push_back(bytes);
  }
  int64_t total = 0;
  // Returns true once the total is past `stopAbove`.
  auto addRow = [&](const json::Value& row) {
    for (const json::Value& id : anyArray(row.Find("testIds"))) {
      const std::string_view testID = textView(&id);
      auto it = std::lower_bound(tests.Entries.begin(), tests.Entries.end(), testID,
                                 [](const tei::Entry* e, std::string_view key) { return e->TestID < key; });
      if (it == tests.Entries.end() || (*it)->TestID != testID) continue;
      total += least[static_cast<size_t>(it - tests.Entries.begin())];
      if (total > stopAbove) return true;
    }
    return false;
  };
  for (const json::Value& row : anyArray(record.Find("requirementCoverage")))
    if (addRow(row)) return total;
  if (requirements != nullptr) {
    // A test is named by at most the rows of its requirement refs: where
    // that bound keeps the made rows' share within `stopAbove`, the bound
    // stands for the share and no row is made for this sum.
    int64_t bound = 0;
    for (size_t k = 0; k < tests.Entries.size() && bound <= stopAbove; ++k)
      bound += least[k] * static_cast<int64_t>(tests.Entries[k]->RequirementRefs.size());
    if (total + bound <= stopAbove) {
      total += bound;
    } else {
      for (size_t i = 0; i < requirements->Count; ++i)
        if (addRow(requirements->Summary(i))) return total;
    }
  }
  for (std::string_view rows : {"ownerInvariantCoverage", "commandCoverage"}) {
    if (as == writtenAs::html) continue;
    for (const json::Value& row : anyArray(record.Find(rows)))
      if (addRow(row)) return total;
  }
  return total;
}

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
  return buildCoverageView(std::move(input), args, renderer, maxCoverageViewOutputBytes);
}

CoverageViewOutput buildCoverageView(json::Value input, const RequirementViewArgs& args,
                                     const cliexec::Renderer& renderer, int64_t maxOutputBytes) {
  CoverageViewOutput out;
  if (args.Format == "markdown" || args.AgentEnvelope) {
    sharedRecord shared = buildShared(std::move(input));
    out.ExitCode = stringValue(shared.Record.Find("state")) == "failed" ? 1 : 0;
    if (args.Format == "markdown") {
      out.IsText = true;
      out.Text = markdown(shared.Record, maxOutputBytes) + "\n";
    } else {
      // The envelope keeps a bounded number of the record's items.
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
  // An output that the rows' tests alone take past the bound is refused here,
  // before it is made; any other is counted as it is written.
  if (args.Format == "html" && rowTestsLeastBytes(record->Shared.Record, record->Tests, writtenAs::html, maxOutputBytes,
                                                  &record->Requirements) > maxOutputBytes)
    errors::Fail(outputTooLargeMessage);
  if (args.Format == "html") {
    out.IsText = true;
    // The page is several times its record: it goes out as it is made.
    out.WriteText = [record, maxOutputBytes](const std::function<void(std::string_view)>& write) {
      writeHTML(record->Shared.Record, boundedWriter(write, maxOutputBytes), &record->Plain, &record->Tests,
                &record->PlainInvariants, &record->Zones, &record->Requirements);
    };
  } else {
    out.WriteJSON = [record, maxOutputBytes](std::string_view layout,
                                             const std::function<void(std::string_view)>& write) {
      const writtenAs as = layout == stablejson::kLayoutPretty ? writtenAs::prettyJSON : writtenAs::compactJSON;
      if (rowTestsLeastBytes(record->Shared.Record, record->Tests, as, maxOutputBytes, &record->Requirements) >
          maxOutputBytes)
        errors::Fail(outputTooLargeMessage);
      writeStreamedJSON(record->Shared.Record, record->Plain, layout, boundedWriter(write, maxOutputBytes),
                        &record->Unknown, &record->Tests, &record->PlainInvariants, &record->Classes, &record->Zones,
                        &record->Requirements);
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
