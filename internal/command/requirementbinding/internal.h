// Private steps of the bindings pipeline, shared by the package's files.
#pragma once

#include <string>
#include <vector>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementbinding {

// The structural shape of a bindings document.
const jsonshape::Shape& bindingInputShape();

// Returns the admitted input; appends repetition failures to `failures`.
// Throws the first structural or field violation.
Input admitInput(const json::Value& raw, std::vector<std::string>& failures);

// Returns the reference and proof-state failures, sorted and unique.
std::vector<std::string> semanticFailures(const Input& input);

// Returns the texts sorted bytewise with equal neighbours dropped.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

json::Value buildGraph(const Input& input);
json::Value buildSlice(const json::Value& graph, const Input& input);

// Returns the selection as the slice shows it.
json::Value selectionValue(const Selection& s);

report::Record buildReport(const std::vector<std::string>& failures, const Input& input);
std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures);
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
