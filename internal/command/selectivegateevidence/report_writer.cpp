// The report written as it is made: one rule result at a time, so a report of
// many failures is never held whole as a tree of values beside its rules.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateevidence {
namespace {

// The JSON value of one rule result, as the record's JSON form writes it
// (the unit tests hold the two forms to the same bytes).
json::Value ruleValue(report::RuleResult&& rule) {
  json::List diagnostics;
  diagnostics.reserve(rule.Diagnostics.size());
  for (report::Diagnostic& d : rule.Diagnostics) {
    json::Object o;
    o.emplace("key", std::move(d.Key));
    o.emplace("value", std::move(d.Value));
    diagnostics.emplace_back(std::move(o));
  }
  json::Object o;
  o.emplace("diagnostics", std::move(diagnostics));
  o.emplace("message", std::move(rule.Message));
  o.emplace("ruleId", std::move(rule.RuleID));
  o.emplace("status", std::move(rule.Status));
  return json::Value(std::move(o));
}

}  // namespace

void WriteReport(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write) {
  if (layout != stablejson::kLayoutPretty && layout != stablejson::kLayoutCompact) {
    errors::Fail("unsupported JSON layout: %s", {layout});
  }
  const bool pretty = layout == stablejson::kLayoutPretty;
  std::vector<report::RuleResult> rules = std::move(result.Report.RuleResults);
  result.Report.RuleResults = {};
  // Every member but the rule results, which the object holds as an empty list.
  json::Value head = std::move(result.Report).JSONValue();
  const json::Object& members = head.AsObject();
  // The writer's checks run in the order it writes, all before the first
  // piece, so a refused report writes nothing.
  for (const auto& [key, value] : members) {
    if (key != "ruleResults") {
      stablejson::MarshalledSize(value, stablejson::kLayoutCompact);
      continue;
    }
    for (const report::RuleResult& rule : rules) {
      stablejson::QuotedSize(rule.RuleID);
      stablejson::QuotedSize(rule.Status);
      stablejson::QuotedSize(rule.Message);
      for (const report::Diagnostic& d : rule.Diagnostics) {
        stablejson::QuotedSize(d.Key);
        stablejson::MarshalledSize(d.Value, stablejson::kLayoutCompact);
      }
    }
  }
  stablejson::PieceBuffer out(write);
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.push_back(',');
    first = false;
    if (pretty) out.append("\n  ");
    stablejson::AppendQuoted(out, key);
    out.append(pretty ? ": " : ":");
    if (key != "ruleResults" || rules.empty()) {
      stablejson::WriteAt(value, 1, pretty, out);
      continue;
    }
    out.push_back('[');
    for (size_t i = 0; i < rules.size(); ++i) {
      if (i > 0) out.push_back(',');
      if (pretty) out.append("\n    ");
      // Each rule is given up as it is written.
      stablejson::WriteAt(ruleValue(std::move(rules[i])), 2, pretty, out);
      rules[i] = {};
    }
    out.append(pretty ? "\n  ]" : "]");
  }
  out.append(pretty ? "\n}\n" : "}\n");
  out.Flush();
}

}  // namespace corvane::selectivegateevidence
