// Reference and proof-state rules, the bindings report and its commands.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbinding {
namespace {

using errors::Format;

constexpr std::string_view kReportKind = "tessal.requirement-proof-bindings";

}  // namespace

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::vector<std::string> semanticFailures(const Input& input) {
  // The indexes view the input's own texts, which outlive them. The
  // requirements come sorted by id, so their ids are searched in place.
  std::vector<std::string_view> sortedIDs;
  sortedIDs.reserve(input.Requirements.size());
  for (const Requirement& r : input.Requirements) sortedIDs.push_back(r.RequirementID);
  if (!std::is_sorted(sortedIDs.begin(), sortedIDs.end())) std::sort(sortedIDs.begin(), sortedIDs.end());
  const auto declared = [&](std::string_view id) { return std::binary_search(sortedIDs.begin(), sortedIDs.end(), id); };
  // A command id declared twice is already a failure; its first declaration
  // in admitted order supplies the environment classes.
  std::map<std::string_view, const WitnessCommand*> commands;
  for (const WitnessCommand& c : input.WitnessCommands) commands.emplace(c.CommandID, &c);
  std::map<std::string_view, size_t> bindingsPerRequirement;
  std::set<std::string_view> cited;

  std::vector<std::string> failures;
  for (const Binding& b : input.Bindings) {
    ++bindingsPerRequirement[b.RequirementID];
    if (!declared(b.RequirementID)) {
      failures.push_back(Format("binding references unknown requirementId=%s", {b.RequirementID}));
    }
    if (b.CommandIDs.empty()) failures.push_back(Format("binding %s must cite at least one commandId", {b.ScenarioID}));
    for (const std::string& id : b.CommandIDs) {
      cited.insert(id);
      auto command = commands.find(id);
      if (command == commands.end()) {
        failures.push_back(Format("binding %s references unknown commandId=%s", {b.ScenarioID, id}));
        continue;
      }
      for (const std::string& cls : command->second->EnvironmentClasses) {
        if (!std::binary_search(b.EnvironmentClasses.begin(), b.EnvironmentClasses.end(), cls)) {
          failures.push_back(Format("binding %s omits command environmentClass=%s", {b.ScenarioID, cls}));
        }
      }
    }
  }
  for (const auto& [id, command] : commands) {
    if (cited.count(id) == 0)
      failures.push_back(Format("witness command is not referenced by any binding commandId: %s", {id}));
  }
  for (const Requirement& r : input.Requirements) {
    auto found = bindingsPerRequirement.find(r.RequirementID);
    const size_t n = found == bindingsPerRequirement.end() ? 0 : found->second;
    if (r.ProofState == "witness_backed" && n == 0) {
      failures.push_back(Format("witness_backed requirement has no binding: %s", {r.RequirementID}));
    }
    if (r.ProofState != "witness_backed" && n > 0) {
      failures.push_back(Format("%s requirement must not have bindings: %s", {r.ProofState, r.RequirementID}));
    }
    if (r.ClaimLevel == "blocking" && r.ProofState == "not_bound") {
      failures.push_back(Format("blocking requirement is not bound: %s", {r.RequirementID}));
    }
  }
  for (const std::string& id : input.Selection.RequirementIDs) {
    if (!declared(id)) failures.push_back(Format("selection references unknown requirementId=%s", {id}));
  }
  return sortedUnique(std::move(failures));
}

std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  return report::NumberedRuleResults(kReportKind,
                                     {std::string(kReportKind) + ".accepted",
                                      "passed",
                                      "requirement proof bindings are deterministic and reference-complete",
                                      {}},
                                     failures);
}

// The report's counts and selection are those the evidence graph and the
// proof slice show, computed from the admitted input: the report alone never
// builds the graph or the slice, which at several MB of bindings were most of
// the command's peak memory.
report::Record buildReport(const std::vector<std::string>& failures, const Input& input) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kReportKind);
  r.ReportID = input.BindingID;
  r.State = failures.empty() ? "passed" : "failed";
  const std::vector<bool> selected = SelectedRequirements(input);
  const auto selectedCount = static_cast<int64_t>(std::count(selected.begin(), selected.end(), true));
  const auto requirementCount = static_cast<int64_t>(input.Requirements.size());
  r.Summary.emplace("bindingCount", numberValue(static_cast<int64_t>(input.Bindings.size())));
  r.Summary.emplace("commandCount", numberValue(static_cast<int64_t>(input.WitnessCommands.size())));
  r.Summary.emplace("requirementCount", numberValue(requirementCount));
  r.Summary.emplace("selectedRequirementCount", numberValue(selectedCount));
  r.Summary.emplace("omittedRequirementCount", numberValue(requirementCount - selectedCount));
  r.Diagnostics.push_back(report::Diagnostic{"selection", selectionValue(input.Selection)});
  r.RuleResults = ruleResults(failures);
  r.NonClaims = admit::StringSliceToAny(input.NonClaims);
  return r;
}

std::string failureMessages(const report::Record& record) {
  std::vector<std::string> messages;
  for (const report::RuleResult& rr : record.RuleResults) {
    if (rr.Status == "failed") messages.push_back(rr.Message);
  }
  return errors::JoinText(messages, "; ");
}

namespace {

// Returns the admitted input and sets `failures` to its sorted admission and
// reference failures.
Input admitted(const json::Value& raw, std::vector<std::string>& failures) {
  Input input = admitInput(raw, failures);
  std::vector<std::string> semantic = semanticFailures(input);
  failures.insert(failures.end(), semantic.begin(), semantic.end());
  failures = sortedUnique(std::move(failures));
  return input;
}

}  // namespace

Result Build(const json::Value& raw) {
  std::vector<std::string> failures;
  Input input = admitted(raw, failures);

  Result result;
  result.Graph = buildGraph(input);
  result.Slice = buildSlice(result.Graph, input);
  result.Record = buildReport(failures, input);
  result.Input = std::move(input);
  return result;
}

Checked Check(const json::Value& raw) {
  std::vector<std::string> failures;
  Checked checked;
  checked.Input = admitInput(raw, failures);
  checked.Passed = failures.empty() && semanticFailures(checked.Input).empty();
  return checked;
}

std::pair<report::Record, int> BuildReport(const json::Value& raw) {
  std::vector<std::string> failures;
  const Input input = admitted(raw, failures);
  report::Record record = buildReport(failures, input);
  const int exitCode = record.State == "passed" ? 0 : 1;
  return {std::move(record), exitCode};
}

std::pair<json::Value, int> BuildEvidenceGraph(const json::Value& raw) {
  Result r = Build(raw);
  if (r.Record.State != "passed") {
    errors::Fail("cannot build evidence graph from failed requirement proof bindings: %s", {failureMessages(r.Record)});
  }
  return {std::move(r.Graph), 0};
}

std::pair<json::Value, int> BuildProofSlice(const json::Value& raw) {
  Result r = Build(raw);
  if (r.Record.State != "passed") {
    errors::Fail("cannot build proof slice from failed requirement proof bindings: %s", {failureMessages(r.Record)});
  }
  return {std::move(r.Slice), 0};
}

}  // namespace corvane::requirementbinding
