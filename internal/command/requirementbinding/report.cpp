// Reference and proof-state rules, the bindings report and its commands.
#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <tuple>
#include <utility>

#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbinding {
namespace {

using errors::Format;

constexpr std::string_view kReportKind = "tessal.requirement-proof-bindings";

using pieces = std::array<std::string_view, 4>;

}  // namespace

void heldFailureRuns::addScenario(std::string_view scenario) {
  if (scenarios_.empty() || scenarios_.back() != scenario) scenarios_.emplace_back(scenario);
}

void heldFailureRuns::addOmitted(std::string_view scenario, const WitnessCommand& command, size_t begin, size_t end) {
  addScenario(scenario);
  runs_.push_back({scenarios_.size() - 1, &command, begin, end});
}

heldFailureRuns::unknownRun heldFailureRuns::startUnknown(std::string_view scenario, size_t citedCount,
                                                          size_t citedBytes) {
  // Room for every cited id: grown geometrically for many bindings, to the
  // exact bound for one that cites millions (room past what is used is never
  // touched).
  if (ids_.size() + citedBytes > ids_.capacity()) ids_.reserve(std::max(ids_.size() + citedBytes, 2 * ids_.capacity()));
  if (idEnds_.size() + citedCount > idEnds_.capacity()) {
    idEnds_.reserve(std::max(idEnds_.size() + citedCount, 2 * idEnds_.capacity()));
  }
  return unknownRun(*this, scenario);
}

void heldFailureRuns::endUnknown(std::string_view scenario, size_t begin) {
  if (begin == idEnds_.size()) return;
  addScenario(scenario);
  runs_.push_back({scenarios_.size() - 1, nullptr, begin, idEnds_.size()});
}

std::string_view heldFailureRuns::unknownID(size_t i) const {
  const size_t from = i == 0 ? 0 : idEnds_[i - 1];
  return std::string_view(ids_).substr(from, idEnds_[i] - from);
}

// A merge of sorted sequences: each run's texts ascend with its command's
// classes or its ids, and `others` is one more sequence. The queue holds one
// cursor per sequence, so only one text is formed at a time.
void heldFailureRuns::merge(const std::vector<std::string>& others,
                            const std::function<void(std::string_view)>& emit) const {
  struct cursor {
    size_t sequence;  // a run's index, or runs_.size() for `others`
    size_t at;
  };
  const size_t othersIndex = runs_.size();
  auto textOf = [&](const cursor& c) -> pieces {
    if (c.sequence == othersIndex) return {others[c.at], {}, {}, {}};
    const run& r = runs_[c.sequence];
    if (r.command == nullptr) {
      return {"binding ", scenarios_[r.scenario], " references unknown commandId=", unknownID(c.at)};
    }
    return {"binding ", scenarios_[r.scenario],
            " omits command environmentClass=", r.command->EnvironmentClasses[c.at]};
  };
  auto later = [&](const cursor& a, const cursor& b) { return report::CompareJoined(textOf(a), textOf(b)) > 0; };
  std::vector<cursor> start;
  start.reserve(runs_.size() + 1);
  for (size_t k = 0; k < runs_.size(); ++k) start.push_back({k, runs_[k].begin});
  if (!others.empty()) start.push_back({othersIndex, 0});
  std::priority_queue<cursor, std::vector<cursor>, decltype(later)> queue(later, std::move(start));
  std::string last, text;
  bool any = false;
  while (!queue.empty()) {
    cursor c = queue.top();
    queue.pop();
    text.clear();
    for (std::string_view piece : textOf(c)) text.append(piece);
    if (!any || text != last) {
      emit(text);
      last.swap(text);
      any = true;
    }
    const size_t end = c.sequence == othersIndex ? others.size() : runs_[c.sequence].end;
    if (++c.at < end) queue.push(c);
  }
}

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

void bindingRules::add(const Binding& b) { addCiting(b, b.CommandIDs); }

void bindingRules::add(const Binding& b, const std::vector<std::string_view>& commandIDs) { addCiting(b, commandIDs); }

// The unknown ids of a binding ascend as its ids do, and are held as one run.
template <typename IDs>
void bindingRules::addCiting(const Binding& b, const IDs& commandIDs) {
  auto requirement = std::lower_bound(sortedIDs_.begin(), sortedIDs_.end(), std::string_view(b.RequirementID));
  if (requirement != sortedIDs_.end() && *requirement == b.RequirementID) {
    ++bindingsPerRequirement_[static_cast<size_t>(requirement - sortedIDs_.begin())];
  } else {
    failures_.push_back(Format("binding references unknown requirementId=%s", {b.RequirementID}));
  }
  if (commandIDs.empty()) failures_.push_back(Format("binding %s must cite at least one commandId", {b.ScenarioID}));
  size_t citedBytes = 0;
  for (const auto& id : commandIDs) citedBytes += id.size();
  heldFailureRuns::unknownRun unknown = held_.startUnknown(b.ScenarioID, commandIDs.size(), citedBytes);
  for (const auto& id : commandIDs) {
    auto command = commands_.find(std::string_view(id));
    if (command == commands_.end()) {
      unknown.add(id);
      continue;
    }
    cited_.insert(command->first);
    const std::vector<std::string>& classes = command->second->EnvironmentClasses;
    auto carried = [&](size_t i) {
      return std::binary_search(b.EnvironmentClasses.begin(), b.EnvironmentClasses.end(), classes[i]);
    };
    for (size_t i = 0; i < classes.size();) {
      if (carried(i)) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < classes.size() && !carried(end)) ++end;
      held_.addOmitted(b.ScenarioID, *command->second, i, end);
      i = end;
    }
  }
}

std::vector<std::string> bindingRules::finish() {
  std::vector<std::string> others = finishOthers();
  if (held_.empty()) return others;
  std::vector<std::string> all;
  held_.merge(others, [&](std::string_view text) { all.emplace_back(text); });
  return all;
}

std::vector<std::string> bindingRules::finishOthers() {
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

namespace {

// Returns whether semanticFailures(input) is empty, without a text of the
// failures held as runs, which are the ones per cited item.
bool rulesPass(const Input& input) {
  bindingRules rules(input);
  for (const Binding& b : input.Bindings) rules.add(b);
  return rules.finishOthers().empty() && rules.takeHeld().empty();
}

}  // namespace

Checked Check(const json::Value& raw) {
  std::vector<std::string> failures;
  Checked checked;
  checked.Input = admitInput(raw, failures);
  checked.Passed = failures.empty() && rulesPass(checked.Input);
  return checked;
}

Checked Check(json::Value&& raw) {
  std::vector<std::string> failures;
  Checked checked;
  checked.Input = admitInput(raw, failures);
  // Nothing admitted views the document.
  raw = json::Value();
  checked.Passed = failures.empty() && rulesPass(checked.Input);
  return checked;
}

// The bindings are admitted one at a time and checked against the rules as
// they come (as the report does), so that only one binding's classes are ever
// held as texts; each is kept without them, in the order admission sorts.
CheckedLeavingClasses CheckLeavingBindingClasses(const json::Value& raw) {
  CheckedLeavingClasses out;
  Input& input = out.Input;
  std::vector<std::string> failures;
  std::optional<bindingRules> rules;
  std::vector<std::pair<Binding, const json::Value*>> kept;
  const json::List* rawBindings = nullptr;
  admitInputVisitingBindings(raw, input, failures, [&](const Binding& b, const std::vector<std::string_view>& ids) {
    if (!rules) rules.emplace(input);
    rules->add(b, ids);
    // Bindings are visited in document order, after the shape check passed.
    if (rawBindings == nullptr) rawBindings = &admit::Member(raw, "bindings").AsList();
    Binding k;
    k.RequirementID = b.RequirementID;
    k.ScenarioID = b.ScenarioID;
    k.WitnessID = b.WitnessID;
    k.WitnessKind = b.WitnessKind;
    k.WitnessPath = b.WitnessPath;
    k.WitnessSelectors = b.WitnessSelectors;
    k.CommandIDs.assign(ids.begin(), ids.end());
    kept.emplace_back(std::move(k), &admit::Member((*rawBindings)[kept.size()], "environmentClasses"));
  });
  if (!rules) rules.emplace(input);
  bool passed = failures.empty() && rules->finishOthers().empty() && rules->takeHeld().empty();
  rules.reset();
  auto key = [](const std::pair<Binding, const json::Value*>& k) {
    return std::tie(k.first.RequirementID, k.first.ScenarioID, k.first.WitnessID);
  };
  auto less = [&](const auto& a, const auto& b) { return key(a) < key(b); };
  if (!std::is_sorted(kept.begin(), kept.end(), less)) std::stable_sort(kept.begin(), kept.end(), less);
  // A repeated binding key is a failure of the report.
  for (size_t i = 1; i < kept.size(); ++i) {
    if (key(kept[i]) == key(kept[i - 1])) passed = false;
  }
  input.Bindings.reserve(kept.size());
  out.BindingClasses.reserve(kept.size());
  for (auto& [binding, classes] : kept) {
    input.Bindings.push_back(std::move(binding));
    out.BindingClasses.push_back(classes);
  }
  out.Passed = passed;
  return out;
}

// The failures held as runs are the ones per cited item: whether there are any
// is known without a text of them.
CheckedGraph BuildCheckedGraph(json::Value raw) {
  std::vector<std::string> failures;
  Input input = admitInput(raw, failures);
  // Nothing admitted views the document: it goes before the graph is built,
  // and the graph takes the admitted texts over.
  raw = json::Value();
  CheckedGraph out;
  out.Passed = failures.empty() && rulesPass(input);
  out.Graph = buildGraph(std::move(input));
  return out;
}

namespace {

// What the report is made of once its document is admitted and released.
struct reportParts {
  Input input;
  std::vector<std::string> failures;  // sorted, unique; those held as runs apart
  heldFailureRuns held;               // views the classes of input.WitnessCommands
  size_t bindingCount = 0;
  witnessPathIndex paths;
};

// The report keeps no admitted binding: each is checked against the rules as
// it is admitted, and only its witness path is kept, and that only when the
// selection names changed paths. Canonical documents list their bindings in
// key order, so each key is compared with the one before; only an unsorted
// document has its keys collected, in a second pass. This takes the peak
// memory of bindings documents of several MB from 6.5 to 7 times their size
// to 5 to 5.5 times.
reportParts admitForReport(json::Value raw) {
  reportParts parts;
  std::vector<std::string>& failures = parts.failures;
  Input& input = parts.input;
  std::optional<bindingRules> rules;
  // Witness paths select a requirement only through changed paths; a document
  // that selects none (its admitted list is then empty) needs no index.
  const json::Value* selection = raw.Find("selection");
  const json::Value* changed = selection ? selection->Find("changedPaths") : nullptr;
  const bool pathsSelect = changed && changed->IsList() && !changed->AsList().empty();
  bool ascending = true;
  std::string previousKey;
  admitInputVisitingBindings(raw, input, failures, [&](const Binding& b, const std::vector<std::string_view>& ids) {
    if (!rules) rules.emplace(input);
    rules->add(b, ids);
    std::string key = bindingKey(b);
    if (parts.bindingCount > 0 && !(key > previousKey)) ascending = false;
    previousKey = std::move(key);
    if (pathsSelect) addWitnessPath(parts.paths, b);
    ++parts.bindingCount;
  });
  if (!rules) rules.emplace(input);
  if (!ascending) {
    const std::vector<std::string> duplicates = duplicateBindingFailures(raw);
    failures.insert(failures.end(), duplicates.begin(), duplicates.end());
  }
  // Nothing admitted views the document: it goes before the report is built.
  raw = json::Value();
  std::vector<std::string> semantic = rules->finishOthers();
  parts.held = rules->takeHeld();
  // The rules' indexes are read no more, nor the commands' classes unless a
  // failure is held that views them (the report counts the commands only):
  // they go before the report, which can hold a rule for each command, is
  // built.
  rules.reset();
  if (parts.held.empty()) {
    for (WitnessCommand& c : input.WitnessCommands) std::vector<std::string>().swap(c.EnvironmentClasses);
  }
  failures.insert(failures.end(), std::make_move_iterator(semantic.begin()), std::make_move_iterator(semantic.end()));
  std::vector<std::string>().swap(semantic);
  failures = sortedUnique(std::move(failures));
  return parts;
}

}  // namespace

std::pair<report::Record, int> BuildReport(json::Value raw) {
  reportParts parts = admitForReport(std::move(raw));
  std::vector<std::string> failures;
  if (parts.held.empty()) {
    failures = std::move(parts.failures);
  } else {
    parts.held.merge(parts.failures, [&](std::string_view text) { failures.emplace_back(text); });
  }
  report::Record record = buildReport(std::move(failures), parts.input, parts.bindingCount, parts.paths);
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

// A binding that omits a command's classes, or cites unknown commands, has a
// failure for each: those texts are formed as they are written, merged in
// order with the others, and never held.
int WriteReport(json::Value&& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  reportParts parts = admitForReport(std::move(raw));
  if (parts.held.empty()) {
    report::Record record = buildReport(std::move(parts.failures), parts.input, parts.bindingCount, parts.paths);
    const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
    report::WriteRecord(std::move(record), layout, write);
    return exitCode;
  }
  report::Record record = buildReport({}, parts.input, parts.bindingCount, parts.paths);
  // Every rule is a failure the source below gives.
  record.State = report::RecordState::failed;
  record.RuleResults.clear();
  report::WriteRecordWithFailures(
      std::move(record), kReportKind,
      [&](const std::function<void(std::string_view)>& failure) { parts.held.merge(parts.failures, failure); }, layout,
      write);
  return 1;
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
