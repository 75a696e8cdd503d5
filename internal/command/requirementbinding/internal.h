// Private steps of the bindings pipeline, shared by the package's files.
#pragma once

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
// holds its requirements and witness commands. Throws what admitInput throws,
// the first violation in the same document order; appends the repetition
// failures of requirements and commands only (the caller sees every binding).
void admitInputVisitingBindings(const json::Value& raw, Input& in, std::vector<std::string>& failures,
                                const std::function<void(const Binding&)>& visit);

// Returns the key that names a repeated binding: its requirement, scenario and
// witness ids joined by NUL.
std::string bindingKey(const Binding& b);
// Returns the repetition failures of the bindings of a document that
// admitInputVisitingBindings admitted, as admitInput names them.
std::vector<std::string> duplicateBindingFailures(const json::Value& raw);

// The failures "binding <scenario> omits command environmentClass=<class>",
// held as runs of a command's sorted classes rather than as a text each: a
// command of a million classes that a binding omits costs one run. Views the
// commands' classes, which must outlive it and keep them unchanged.
class omittedClasses {
 public:
  // Adds the failures of the classes [begin, end) of `command` for `scenario`.
  void add(std::string_view scenario, const WitnessCommand& command, size_t begin, size_t end);
  bool empty() const { return runs_.empty(); }
  // Calls `emit` with each text of `others` (sorted, unique) and of the
  // omissions held, in bytewise order, each equal text once.
  void merge(const std::vector<std::string>& others, const std::function<void(std::string_view)>& emit) const;

 private:
  struct run {
    size_t scenario;  // index in scenarios_
    const WitnessCommand* command;
    size_t begin, end;
  };
  std::vector<std::string> scenarios_;
  std::vector<run> runs_;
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
  // Returns every failure of the bindings added and of the input's own
  // requirements, commands and selection, sorted and unique.
  std::vector<std::string> finish();
  // Returns finish()'s failures but the omitted environment classes, which
  // are left to takeOmitted().
  std::vector<std::string> finishOthers();
  omittedClasses takeOmitted() { return std::move(omitted_); }

 private:
  const Input& input_;
  std::vector<std::string_view> sortedIDs_;
  std::map<std::string_view, const WitnessCommand*> commands_;
  std::vector<size_t> bindingsPerRequirement_;  // by index of the first equal id in sortedIDs_
  std::set<std::string_view> cited_;
  std::vector<std::string> failures_;
  omittedClasses omitted_;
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

// Returns the texts as a JSON list value, in their order.
inline json::Value textList(const std::vector<std::string>& items) {
  return json::Value(admit::StringSliceToAny(items));
}

}  // namespace corvane::requirementbinding
