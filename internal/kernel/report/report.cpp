#include "internal/kernel/report/report.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace corvane::report {
namespace {

json::List diagnosticList(const std::vector<Diagnostic>& diagnostics) {
  json::List out;
  out.reserve(diagnostics.size());
  for (const Diagnostic& d : diagnostics) {
    json::Object o;
    o.emplace("key", d.Key);
    o.emplace("value", d.Value);
    out.emplace_back(std::move(o));
  }
  return out;
}

json::List diagnosticList(std::vector<Diagnostic>&& diagnostics) {
  json::List out;
  out.reserve(diagnostics.size());
  for (Diagnostic& d : diagnostics) {
    json::Object o;
    o.emplace("key", std::move(d.Key));
    o.emplace("value", std::move(d.Value));
    out.emplace_back(std::move(o));
  }
  diagnostics = {};  // its storage too, as each rule of a large record is converted
  return out;
}

// Writes the record's members into one object, each list through `list`. A
// record given as an rvalue gives up its texts and then its rule results, so
// they are not held beside the value that replaces them.
template <typename R, typename Lists>
json::Value recordValue(R&& r, Lists&& list) {
  constexpr bool take = !std::is_lvalue_reference_v<R>;
  auto text = [](auto& t) -> std::conditional_t<take, std::string&&, const std::string&> {
    if constexpr (take) {
      return std::move(t);
    } else {
      return t;
    }
  };
  json::List rules;
  rules.reserve(r.RuleResults.size());
  for (auto& rule : r.RuleResults) {
    json::Object o;
    o.emplace("diagnostics", list(rule.Diagnostics));
    o.emplace("message", text(rule.Message));
    o.emplace("ruleId", text(rule.RuleID));
    o.emplace("status", text(rule.Status));
    rules.emplace_back(std::move(o));
  }
  if constexpr (take) r.RuleResults = {};
  json::Object out;
  out.emplace("diagnostics", list(r.Diagnostics));
  out.emplace("nonClaims", std::forward<R>(r).NonClaims);
  out.emplace("reportId", r.ReportID);
  out.emplace("reportKind", r.ReportKind);
  out.emplace("ruleResults", std::move(rules));
  out.emplace("schemaVersion", r.SchemaVersion);
  out.emplace("state", StateText(r.State));
  out.emplace("summary", std::forward<R>(r).Summary);
  return json::Value(std::move(out));
}

}  // namespace

std::string_view StateText(RecordState state) {
  switch (state) {
    case RecordState::passed:
      return "passed";
    case RecordState::failed:
      return "failed";
    case RecordState::blocked:
      return "blocked";
  }
  return "failed";  // not reached: every state is listed above
}

json::Value Record::JSONValue() const& {
  return recordValue(*this, [](const std::vector<Diagnostic>& d) { return diagnosticList(d); });
}

json::Value Record::JSONValue() && {
  return recordValue(std::move(*this), [](std::vector<Diagnostic>& d) { return diagnosticList(std::move(d)); });
}

jsonshape::Shape Structure(int64_t version, std::string_view kind, jsonshape::Shape state, jsonshape::Shape summary,
                           jsonshape::Shape diagnostics, jsonshape::Shape rules) {
  using namespace jsonshape;
  return Object({
      RequiredProperty("diagnostics", std::move(diagnostics)),
      RequiredProperty("nonClaims", Array(String(), 0)),
      RequiredProperty("reportId", String()),
      RequiredProperty("reportKind", Enum({std::string(kind)})),
      RequiredProperty("ruleResults", std::move(rules)),
      RequiredProperty("schemaVersion", IntegerLiteral(version)),
      RequiredProperty("state", std::move(state)),
      RequiredProperty("summary", std::move(summary)),
  });
}

std::string FailureKey(size_t position) {
  std::string digits = std::to_string(position);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "failure." + digits;
}

int64_t FailureKeysSize(int64_t count) {
  // "failure." and the position with at least three digits, in quotes: positions
  // 1 to 999 take three digits, each further power of ten one more.
  int64_t total = 0;
  int64_t width = 3;
  for (int64_t low = 1, high = 999; low <= count; low = high + 1, high = high * 10 + 9, ++width) {
    total += (std::min(count, high) - low + 1) * (10 + width);
  }
  return total;
}

int64_t PrettyDiagnosticsSize(int depth, int64_t count, int64_t keyBytes, int64_t valueBytes) {
  // Each entry: its indent, "{", a line each for "key" and "value" one level
  // deeper, and "}" at its own indent.
  return count * (8 * depth + 26) + keyBytes + valueBytes;
}

std::vector<RuleResult> NumberedRuleResults(std::string_view reportKind, const RuleResult& accepted,
                                            const std::vector<std::string>& failures) {
  if (failures.empty()) return {accepted};
  std::vector<RuleResult> results;
  results.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    results.push_back({std::string(reportKind) + "." + FailureKey(i + 1), "failed", failures[i], {}});
  }
  return results;
}

RuleResult FailureListRule(std::string ruleID, std::string message, const std::vector<std::string>& failures) {
  RuleResult rule{std::move(ruleID), failures.empty() ? "passed" : "failed", std::move(message), {}};
  rule.Diagnostics.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i)
    rule.Diagnostics.push_back({FailureKey(i + 1), json::Value(failures[i])});
  return rule;
}

json::List SortedNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller) {
  std::vector<std::string> texts(own.begin(), own.end());
  texts.insert(texts.end(), caller.begin(), caller.end());
  std::sort(texts.begin(), texts.end());
  json::List out;
  out.reserve(texts.size());
  for (std::string& text : texts) out.emplace_back(std::move(text));
  return out;
}

}  // namespace corvane::report
