// Reference and proof-state rules, the bindings report and its commands.
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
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

bindingRules::bindingRules(const Input& input) : input_(input) {
  // The indexes view the input's own texts, which outlive them. The
  // requirements come sorted by id, so their ids are searched in place.
  sortedIDs_.reserve(input.Requirements.size());
  for (const Requirement& r : input.Requirements) sortedIDs_.push_back(r.RequirementID);
  if (!std::is_sorted(sortedIDs_.begin(), sortedIDs_.end())) std::sort(sortedIDs_.begin(), sortedIDs_.end());
  bindingsPerRequirement_.assign(sortedIDs_.size(), 0);
  // A command id declared twice is already a failure; its first declaration
  // in admitted order supplies the environment classes.
  for (const WitnessCommand& c : input.WitnessCommands) commands_.emplace(c.CommandID, &c);
}

void bindingRules::add(const Binding& b) {
  auto requirement = std::lower_bound(sortedIDs_.begin(), sortedIDs_.end(), std::string_view(b.RequirementID));
  if (requirement != sortedIDs_.end() && *requirement == b.RequirementID) {
    ++bindingsPerRequirement_[static_cast<size_t>(requirement - sortedIDs_.begin())];
  } else {
    failures_.push_back(Format("binding references unknown requirementId=%s", {b.RequirementID}));
  }
  if (b.CommandIDs.empty()) failures_.push_back(Format("binding %s must cite at least one commandId", {b.ScenarioID}));
  for (const std::string& id : b.CommandIDs) {
    auto command = commands_.find(id);
    if (command == commands_.end()) {
      failures_.push_back(Format("binding %s references unknown commandId=%s", {b.ScenarioID, id}));
      continue;
    }
    cited_.insert(command->first);
    for (const std::string& cls : command->second->EnvironmentClasses) {
      if (!std::binary_search(b.EnvironmentClasses.begin(), b.EnvironmentClasses.end(), cls)) {
        failures_.push_back(Format("binding %s omits command environmentClass=%s", {b.ScenarioID, cls}));
      }
    }
  }
}

std::vector<std::string> bindingRules::finish() {
  std::vector<std::string> failures = std::move(failures_);
  for (const auto& [id, command] : commands_) {
    if (cited_.count(id) == 0)
      failures.push_back(Format("witness command is not referenced by any binding commandId: %s", {id}));
  }
  for (const Requirement& r : input_.Requirements) {
    const auto first = std::lower_bound(sortedIDs_.begin(), sortedIDs_.end(), std::string_view(r.RequirementID));
    const size_t n = bindingsPerRequirement_[static_cast<size_t>(first - sortedIDs_.begin())];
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
  for (const std::string& id : input_.Selection.RequirementIDs) {
    if (!std::binary_search(sortedIDs_.begin(), sortedIDs_.end(), std::string_view(id)))
      failures.push_back(Format("selection references unknown requirementId=%s", {id}));
  }
  return sortedUnique(std::move(failures));
}

std::vector<std::string> semanticFailures(const Input& input) {
  bindingRules rules(input);
  for (const Binding& b : input.Bindings) rules.add(b);
  return rules.finish();
}

std::vector<report::RuleResult> ruleResults(std::vector<std::string>&& failures) {
  return report::NumberedRuleResults(kReportKind,
                                     {std::string(kReportKind) + ".accepted",
                                      "passed",
                                      "requirement proof bindings are deterministic and reference-complete",
                                      {}},
                                     std::move(failures));
}

// The report's counts and selection are those the evidence graph and the
// proof slice show, computed from the admitted input: the report alone never
// builds the graph or the slice, which at several MB of bindings were most of
// the command's peak memory.
report::Record buildReport(std::vector<std::string>&& failures, const Input& input, size_t bindingCount,
                           const witnessPathIndex& paths) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kReportKind);
  r.ReportID = input.BindingID;
  r.State = report::PassedOrFailed(failures.empty());
  const std::vector<bool> selected = selectedRequirements(input, paths);
  const auto selectedCount = static_cast<int64_t>(std::count(selected.begin(), selected.end(), true));
  const auto requirementCount = static_cast<int64_t>(input.Requirements.size());
  r.Summary.emplace("bindingCount", numberValue(static_cast<int64_t>(bindingCount)));
  r.Summary.emplace("commandCount", numberValue(static_cast<int64_t>(input.WitnessCommands.size())));
  r.Summary.emplace("requirementCount", numberValue(requirementCount));
  r.Summary.emplace("selectedRequirementCount", numberValue(selectedCount));
  r.Summary.emplace("omittedRequirementCount", numberValue(requirementCount - selectedCount));
  r.Diagnostics.push_back(report::Diagnostic{"selection", selectionValue(input.Selection)});
  r.RuleResults = ruleResults(std::move(failures));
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

namespace {

Result build(const json::Value& raw, bool withSlice) {
  std::vector<std::string> failures;
  Input input = admitted(raw, failures);

  Result result;
  result.Graph = buildGraph(input);
  if (withSlice) result.Slice = buildSlice(input);
  result.Record = buildReport(std::move(failures), input, input.Bindings.size(), indexWitnessPaths(input.Bindings));
  result.Input = std::move(input);
  return result;
}

}  // namespace

Result Build(const json::Value& raw) { return build(raw, true); }

Result BuildWithoutSlice(const json::Value& raw) { return build(raw, false); }

Checked Check(const json::Value& raw) {
  std::vector<std::string> failures;
  Checked checked;
  checked.Input = admitInput(raw, failures);
  checked.Passed = failures.empty() && semanticFailures(checked.Input).empty();
  return checked;
}

// The report keeps no admitted binding: each is checked against the rules as
// it is admitted, and only its witness path is kept, and that only when the
// selection names changed paths. Canonical documents list their bindings in
// key order, so each key is compared with the one before; only an unsorted
// document has its keys collected, in a second pass. This takes the peak
// memory of bindings documents of several MB from 6.5 to 7 times their size
// to 5 to 5.5 times.
std::pair<report::Record, int> BuildReport(json::Value raw) {
  std::vector<std::string> failures;
  std::optional<bindingRules> rules;
  witnessPathIndex paths;
  // Witness paths select a requirement only through changed paths; a document
  // that selects none (its admitted list is then empty) needs no index.
  const json::Value* selection = raw.Find("selection");
  const json::Value* changed = selection ? selection->Find("changedPaths") : nullptr;
  const bool pathsSelect = changed && changed->IsList() && !changed->AsList().empty();
  size_t bindingCount = 0;
  bool ascending = true;
  std::string previousKey;
  Input input;
  admitInputVisitingBindings(raw, input, failures, [&](const Binding& b) {
    if (!rules) rules.emplace(input);
    rules->add(b);
    std::string key = bindingKey(b);
    if (bindingCount > 0 && !(key > previousKey)) ascending = false;
    previousKey = std::move(key);
    if (pathsSelect) addWitnessPath(paths, b);
    ++bindingCount;
  });
  if (!rules) rules.emplace(input);
  if (!ascending) {
    const std::vector<std::string> duplicates = duplicateBindingFailures(raw);
    failures.insert(failures.end(), duplicates.begin(), duplicates.end());
  }
  // Nothing admitted views the document: it goes before the report is built.
  raw = json::Value();
  std::vector<std::string> semantic = rules->finish();
  // The rules' indexes and the commands' classes are read no more (the report
  // counts the commands only): they go before the report, which can hold a
  // rule for each command, is built.
  rules.reset();
  for (WitnessCommand& c : input.WitnessCommands) std::vector<std::string>().swap(c.EnvironmentClasses);
  failures.insert(failures.end(), std::make_move_iterator(semantic.begin()), std::make_move_iterator(semantic.end()));
  std::vector<std::string>().swap(semantic);
  failures = sortedUnique(std::move(failures));
  report::Record record = buildReport(std::move(failures), input, bindingCount, paths);
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

int WriteReport(json::Value&& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  auto [record, exitCode] = BuildReport(std::move(raw));
  report::WriteRecord(std::move(record), layout, write);
  return exitCode;
}

// The graph alone: neither the slice nor the report is built for a passing
// document (the report passes exactly when there is no failure).
std::pair<json::Value, int> BuildEvidenceGraph(json::Value raw) {
  std::vector<std::string> failures;
  const Input input = admitted(raw, failures);
  // Nothing admitted views the document: it goes before the result is built.
  raw = json::Value();
  if (!failures.empty()) {
    const report::Record record =
        buildReport(std::move(failures), input, input.Bindings.size(), indexWitnessPaths(input.Bindings));
    errors::Fail("cannot build evidence graph from failed requirement proof bindings: %s", {failureMessages(record)});
  }
  return {buildGraph(input), 0};
}

// The slice alone: neither the evidence graph nor the report is built for a
// passing document.
std::pair<json::Value, int> BuildProofSlice(json::Value raw) {
  std::vector<std::string> failures;
  const Input input = admitted(raw, failures);
  // Nothing admitted views the document: it goes before the result is built.
  raw = json::Value();
  if (!failures.empty()) {
    const report::Record record =
        buildReport(std::move(failures), input, input.Bindings.size(), indexWitnessPaths(input.Bindings));
    errors::Fail("cannot build proof slice from failed requirement proof bindings: %s", {failureMessages(record)});
  }
  return {buildSlice(input), 0};
}

}  // namespace corvane::requirementbinding
