// Private steps of the bindings pipeline, shared by the package's files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementbinding {

// The structural shape of a bindings document.
const jsonshape::Shape& bindingInputShape();

// Returns the admitted input; appends repetition failures to `failures`.
// Throws the first structural or field violation.
Input admitInput(const json::Value& raw, std::vector<std::string>& failures);

// Admits the document into `in` as admitInput does, but keeps no binding:
// each admitted binding is handed to `visit`, in document order, once `in`
// holds its requirements and witness commands. The binding's CommandIDs stay
// empty: its command ids are handed beside it, sorted and unique, as views of
// the texts of `raw` (a binding may cite millions). Throws what admitInput
// throws, the first violation in the same document order; appends the
// repetition failures of requirements and commands only (the caller sees
// every binding).
using bindingVisitor = std::function<void(const Binding&, const std::vector<std::string_view>& commandIDs)>;
void admitInputVisitingBindings(const json::Value& raw, Input& in, std::vector<std::string>& failures,
                                const bindingVisitor& visit);

// Returns the key that names a repeated binding: its requirement, scenario and
// witness ids joined by NUL.
std::string bindingKey(const Binding& b);
// Returns the repetition failures of the bindings of a document that
// admitInputVisitingBindings admitted, as admitInput names them. Reads only
// the three ids of each binding, which admission returned unchanged.
std::vector<std::string> duplicateBindingFailures(const json::Value& raw);

// The failures of bindings that are one per cited item, held as runs rather
// than as a text each: "binding <scenario> omits command
// environmentClass=<class>" as runs of a command's sorted classes (a command
// of a million classes that a binding omits costs one run, and views them),
// and "binding <scenario> references unknown commandId=<id>" as runs of a
// binding's sorted unknown ids, copied into one block of text (the binding is
// gone when the report is written). The commands' classes must outlive it and
// keep them unchanged.
class heldFailureRuns {
 public:
  // Adds the failures of the classes [begin, end) of `command` for `scenario`.
  void addOmitted(std::string_view scenario, const WitnessCommand& command, size_t begin, size_t end);
  // Adds the failures of a binding of `scenario` that cites at most
  // `citedCount` ids of `citedBytes` bytes in all: each unknown id is given to
  // the function that startUnknown returns, in ascending order, and copied.
  class unknownRun;
  unknownRun startUnknown(std::string_view scenario, size_t citedCount, size_t citedBytes);
  bool empty() const { return runs_.empty(); }
  // Calls `emit` with each text of `others` (sorted, unique) and of the
  // failures held, in bytewise order, each equal text once.
  void merge(const std::vector<std::string>& others, const std::function<void(std::string_view)>& emit) const;

 private:
  struct run {
    size_t scenario;                // index in scenarios_
    const WitnessCommand* command;  // null for a run of unknown ids
    size_t begin, end;              // classes of command, else indexes in idEnds_
  };
  void endUnknown(std::string_view scenario, size_t begin);
  std::string_view unknownID(size_t i) const;
  void addScenario(std::string_view scenario);
  std::vector<std::string> scenarios_;
  std::vector<run> runs_;
  std::string ids_;               // the unknown ids, one after another
  std::vector<uint32_t> idEnds_;  // where each id of ids_ ends (the input cap is far below 4 GiB)
};

// The unknown ids of one binding as they are found; they become one run when
// it goes.
class heldFailureRuns::unknownRun {
 public:
  unknownRun(heldFailureRuns& held, std::string_view scenario)
      : held_(held), scenario_(scenario), begin_(held.idEnds_.size()) {}
  unknownRun(const unknownRun&) = delete;
  unknownRun& operator=(const unknownRun&) = delete;
  ~unknownRun() { held_.endUnknown(scenario_, begin_); }
  void add(std::string_view id) {
    held_.ids_.append(id);
    held_.idEnds_.push_back(static_cast<uint32_t>(held_.ids_.size()));
  }

 private:
  heldFailureRuns& held_;
  std::string_view scenario_;
  size_t begin_;
};

// The reference and proof-state rules, fed one binding at a time: the
// failures of each binding and the tallies the rules over all bindings need.
// Views the requirements and witness commands of `input`, which must outlive
// it and keep them unchanged.
class bindingRules {
 public:
  explicit bindingRules(const Input& input);
  // Appends the failures of one binding and counts it.
  void add(const Binding& b);
  // The same for a binding whose sorted command ids are `commandIDs` (its
  // own CommandIDs are not read).
  void add(const Binding& b, const std::vector<std::string_view>& commandIDs);
  // Returns every failure of the bindings added and of the input's own
  // requirements, commands and selection, sorted and unique.
  std::vector<std::string> finish();
  // Returns finish()'s failures but those held as runs (omitted environment
  // classes, unknown command ids), which are left to takeHeld().
  std::vector<std::string> finishOthers();
  heldFailureRuns takeHeld() { return std::move(held_); }

 private:
  const Input& input_;
  std::vector<std::string_view> sortedIDs_;
  std::map<std::string_view, const WitnessCommand*> commands_;
  std::vector<size_t> bindingsPerRequirement_;  // by index of the first equal id in sortedIDs_
  std::set<std::string_view> cited_;
  std::vector<std::string> failures_;
  heldFailureRuns held_;

  template <typename IDs>
  void addCiting(const Binding& b, const IDs& commandIDs);
};

// Returns the reference and proof-state failures, sorted and unique.
std::vector<std::string> semanticFailures(const Input& input);

// Witness paths by requirement id, so a changed path is matched without a
// scan over all bindings per requirement.
using witnessPathIndex = std::map<std::string, std::set<std::string>, std::less<>>;
void addWitnessPath(witnessPathIndex& index, const Binding& b);
// Returns the witness paths of `bindings` by requirement id.
witnessPathIndex indexWitnessPaths(const std::vector<Binding>& bindings);
// Returns, for each of input.Requirements in order, whether the selection
// selects it, given the witness paths of all its bindings.
std::vector<bool> selectedRequirements(const Input& input, const witnessPathIndex& paths);

// Returns the texts sorted bytewise with equal neighbours dropped.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

json::Value buildGraph(const Input& input);
// Returns buildGraph(input), taking the bindings' and requirements' texts out
// of `input` rather than copying them: for a caller that reads the graph alone.
json::Value buildGraph(Input&& input);
json::Value buildSlice(const Input& input);

// Returns the selection as the slice shows it.
json::Value selectionValue(const Selection& s);

// Returns the report of an admitted input whose `bindingCount` bindings
// (input.Bindings or all those visited) have the witness paths `paths`.
// The failure texts are moved into the report's rules.
report::Record buildReport(std::vector<std::string>&& failures, const Input& input, size_t bindingCount,
                           const witnessPathIndex& paths);
std::vector<report::RuleResult> ruleResults(std::vector<std::string>&& failures);
// Returns the messages of the failed rule results joined by "; ".
std::string failureMessages(const report::Record& record);

// Joins texts with a separator.

inline json::Value numberValue(int64_t n) { return json::Value::Number(std::to_string(n)); }

// Returns the witness members a binding shows in both the canonical bindings
// document and the evidence graph (every member but requirementId).
json::Object BindingWitnessFields(const Binding& b);
// The same members, their texts taken out of `b`.
json::Object BindingWitnessFields(Binding&& b);

// Returns the texts as a JSON list value, in their order.
inline json::Value textList(const std::vector<std::string>& items) {
  return json::Value(admit::StringSliceToAny(items));
}
// The same, the texts taken over from `items`.
inline json::Value textList(std::vector<std::string>&& items) {
  return json::Value(admit::StringSliceToAny(std::move(items)));
}

}  // namespace corvane::requirementbinding
