/*
 * Turns a JSON value into a fixed self-check record that does not depend on its content. Only the
 * kind of the input reaches the record: BuildSelfCheckReport takes the name from jsonKind and puts
 * it in both the summary and the diagnostics. SelfCheckOutput wraps that record's JSON for the
 * caller.
 */
#include <string>

#include "internal/kernel/report/report.h"

namespace corvane::report {
namespace {

constexpr std::string_view kRuleSuffix = ".explicit-input";
constexpr std::string_view kRuleMessage =
    "Kernel bootstrap runtime parsed explicit JSON input and emitted a deterministic report.";
constexpr std::string_view kNonClaimGate = "The kernel self-check does not replace the full package gate.";
constexpr std::string_view kNonClaimScope =
    "The kernel self-check does not execute native witnesses, read repository state, approve merge, or publish "
    "artifacts.";

std::string_view jsonKind(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return "boolean";
    case json::Kind::Object:
      return "object";
    case json::Kind::List:
      return "array";
    case json::Kind::String:
      return "string";
    // Each kind without a case of its own is reported as a number, so a kind added to json::Kind
    // needs its own case here to get another name.
    default:
      return "number";
  }
}

}  // namespace

Record BuildSelfCheckReport(const json::Value& input) {
  std::string kind(jsonKind(input));
  Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kSelfCheckID);
  r.ReportID = std::string(kSelfCheckID);
  r.State = RecordState::passed;
  r.Summary.emplace("inputKind", kind);
  r.Diagnostics.push_back(Diagnostic{"inputKind", kind});
  r.RuleResults.push_back(
      RuleResult{std::string(kSelfCheckID) + std::string(kRuleSuffix), "passed", std::string(kRuleMessage), {}});
  r.NonClaims = {json::Value(kNonClaimGate), json::Value(kNonClaimScope)};
  return r;
}

Output SelfCheckOutput(const json::Value& input) { return Output{BuildSelfCheckReport(input).JSONValue(), 0}; }

}  // namespace corvane::report
