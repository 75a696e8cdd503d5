// The report written as it is made: one rule result at a time, so a report of
// many failures is never held whole as a tree of values beside its rules; and
// with its failures pending, each failure's text made only as it is written.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/command/selectivegateevidence/internal.h"
#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateevidence {
namespace {

// Calls `visit` with each position from 1 to `count` in the order of their
// failure keys as text: "001" to "099" first, then from 100 on the plain
// digits, a walk of the decimal prefix tree ("100", "1000", "1001", ..., "101").
void forEachPositionInKeyOrder(size_t count, const std::function<void(size_t)>& visit) {
  for (size_t p = 1; p <= std::min<size_t>(count, 99); ++p) visit(p);
  const std::function<void(size_t)> walk = [&](size_t n) {
    if (n >= 100) visit(n);
    for (size_t d = 0; d < 10; ++d) {
      const size_t next = n * 10 + d;
      if (next > count) return;
      walk(next);
    }
  };
  for (size_t d = 1; d <= 9 && d <= count; ++d) walk(d);
}

// Writes the coverage diagnostic's value, one record made at a time.
void emitCoverage(stablejson::TextEmitter& e, const Result& r) {
  auto receipts = [&](std::string_view key, const std::vector<ReceiptSummary>& list) {
    e.Key(key);
    e.BeginList();
    for (const ReceiptSummary& x : list) e.Value(receiptJSON(x));
    e.EndList();
  };
  auto keys = [&](std::string_view key, const std::vector<CommandKey>& list) {
    e.Key(key);
    e.BeginList();
    for (const CommandKey& k : list) e.Value(keyJSON(k));
    e.EndList();
  };
  e.BeginObject();
  receipts("blockedReceipts", r.BlockedReceipts);
  keys("duplicateReceipts", r.DuplicateReceipts);
  receipts("failedReceipts", r.FailedReceipts);
  keys("missingReceipts", r.MissingReceipts);
  receipts("notRunReceipts", r.NotRunReceipts);
  receipts("unexpectedReceipts", r.UnexpectedReceipts);
  e.EndObject();
}

// With `coverage`, the coverage diagnostic's value is written from its lists.
void emitDiagnostics(stablejson::TextEmitter& e, const std::vector<report::Diagnostic>& diagnostics,
                     const Result* coverage = nullptr) {
  e.BeginList();
  for (const report::Diagnostic& d : diagnostics) {
    e.BeginObject();
    e.Key("key");
    e.Text(d.Key);
    e.Key("value");
    if (coverage != nullptr && d.Key == "coverage") {
      emitCoverage(e, *coverage);
    } else {
      e.Value(d.Value);
    }
    e.EndObject();
  }
  e.EndList();
}

void emitRule(stablejson::TextEmitter& e, const report::RuleResult& rule, const pendingFailures& pending) {
  e.BeginObject();
  e.Key("diagnostics");
  if (pending.Producer && rule.RuleID == std::string(kRulePrefix) + "producer-admission") {
    e.BeginList();
    for (size_t i = 0; i < pending.producerCount(); ++i) {
      e.BeginObject();
      e.Key("key");
      e.Text(report::FailureKey(i + 1));
      e.Key("value");
      e.Text(pending.producerText(i));
      e.EndObject();
    }
    e.EndList();
  } else {
    emitDiagnostics(e, rule.Diagnostics);
  }
  e.Key("message");
  e.Text(rule.Message);
  e.Key("ruleId");
  e.Text(rule.RuleID);
  e.Key("status");
  e.Text(rule.Status);
  e.EndObject();
}

}  // namespace

std::string pendingFailures::producerText(size_t i) const {
  return "producer admission failed: " + Producer->FailureText(i);
}

std::string pendingFailures::at(size_t k) const {
  const auto own = std::lower_bound(OwnAt.begin(), OwnAt.end(), k);
  const size_t before = static_cast<size_t>(own - OwnAt.begin());
  if (own != OwnAt.end() && *own == k) return Own[before];
  return producerText(k - before);
}

void pendingFailures::placeOwn() {
  OwnAt.clear();
  OwnAt.reserve(Own.size());
  const size_t count = producerCount();
  size_t p = 0;
  std::string next = count > 0 ? producerText(0) : std::string();
  for (size_t i = 0; i < Own.size(); ++i) {
    while (p < count && next < Own[i]) {
      if (++p < count) next = producerText(p);
    }
    OwnAt.push_back(i + p);
  }
}

void WriteReport(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write) {
  report::WriteRecord(std::move(result.Report), layout, write);
}

void writePendingReport(report::Record&& record, const pendingFailures& pending, const Result& coverage,
                        std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  e.BeginObject();
  e.Key("diagnostics");
  emitDiagnostics(e, record.Diagnostics, &coverage);
  e.Key("nonClaims");
  e.BeginList();
  for (const json::Value& text : record.NonClaims) e.Value(text);
  e.EndList();
  e.Key("reportId");
  e.Text(record.ReportID);
  e.Key("reportKind");
  e.Text(record.ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  // The numbered rules stand where their ids sort among the named ones.
  const std::string numbered = std::string(kRulePrefix) + "failure.";
  size_t rule = 0;
  for (; rule < record.RuleResults.size() && record.RuleResults[rule].RuleID < numbered; ++rule) {
    emitRule(e, record.RuleResults[rule], pending);
  }
  forEachPositionInKeyOrder(pending.size(), [&](size_t position) {
    e.BeginObject();
    e.Key("diagnostics");
    e.BeginList();
    e.EndList();
    e.Key("message");
    e.Text(pending.at(position - 1));
    e.Key("ruleId");
    e.Text(std::string(kRulePrefix) + report::FailureKey(position));
    e.Key("status");
    e.Text("failed");
    e.EndObject();
  });
  for (; rule < record.RuleResults.size(); ++rule) emitRule(e, record.RuleResults[rule], pending);
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(record.SchemaVersion);
  e.Key("state");
  e.Text(report::StateText(record.State));
  e.Key("summary");
  e.BeginObject();
  for (const auto& [key, value] : record.Summary) {
    e.Key(key);
    e.Value(value);
  }
  e.EndObject();
  e.EndObject();
  e.Finish();
}

}  // namespace corvane::selectivegateevidence
