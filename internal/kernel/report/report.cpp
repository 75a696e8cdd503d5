#include "internal/kernel/report/report.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::report {
namespace {

// Whether a diagnostic's value is emitted from elsewhere: never, for a record
// that holds all its values.
constexpr auto noneHeld = [](auto&, const Diagnostic&, const RuleResult*) { return false; };

template <stablejson::Emitter E, typename R>
void emitRecord(E& e, R&& r) {
  detail::emitRecordWith(e, std::forward<R>(r), noneHeld, [](E&) {});
}

// Emits one failed rule of no diagnostics for each text `failures` gives,
// numbered from 1 under `reportKind` as NumberedRuleResults numbers them.
template <stablejson::Emitter E>
void emitNumberedFailures(E& e, std::string_view reportKind, const FailureSource& failures) {
  std::string id;
  size_t position = 0;
  failures([&](std::string_view text) {
    id.assign(reportKind);
    id.push_back('.');
    id.append(FailureKey(++position));
    e.BeginObject();
    e.Key("diagnostics");
    e.BeginList();
    e.EndList();
    e.Key("message");
    e.Text(text);
    e.Key("ruleId");
    e.Text(id);
    e.Key("status");
    e.Text("failed");
    e.EndObject();
  });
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
  stablejson::ValueEmitter e;
  emitRecord(e, *this);
  return e.Done();
}

json::Value Record::JSONValue() && {
  stablejson::ValueEmitter e;
  emitRecord(e, std::move(*this));
  return e.Done();
}

void WriteRecord(Record&& record, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  // Every check of the writer runs first, in the order it writes, so a refused
  // record writes nothing.
  stablejson::CheckEmitter checks;
  emitRecord(checks, std::as_const(record));
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitRecord(e, std::move(record));
  e.Finish();
}

void WriteRecordWithFailures(Record&& record, std::string_view reportKind, const FailureSource& failures,
                             std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  detail::emitRecordWith(checks, std::as_const(record), noneHeld,
                         [&](stablejson::CheckEmitter& c) { emitNumberedFailures(c, reportKind, failures); });
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  detail::emitRecordWith(e, std::move(record), noneHeld,
                         [&](stablejson::TextEmitter& t) { emitNumberedFailures(t, reportKind, failures); });
  e.Finish();
}

void WriteRecordWithFailuresListed(Record&& record, std::string_view reportKind, std::string_view listedKey,
                                   const FailureSource& failures, std::string_view layout,
                                   const std::function<void(std::string_view)>& write) {
  const auto listed = [&](auto& e, const Diagnostic& d, const RuleResult* rule) {
    if (rule != nullptr || d.Key != listedKey || !d.Value.IsNull()) return false;
    e.BeginList();
    failures([&](std::string_view text) { e.Text(text); });
    e.EndList();
    return true;
  };
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  detail::emitRecordWith(checks, std::as_const(record), listed,
                         [&](stablejson::CheckEmitter& c) { emitNumberedFailures(c, reportKind, failures); });
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  detail::emitRecordWith(e, std::move(record), listed,
                         [&](stablejson::TextEmitter& t) { emitNumberedFailures(t, reportKind, failures); });
  e.Finish();
}

std::vector<RuleResult> NumberedFailureRules(std::string_view reportKind, const FailureSource& failures) {
  std::vector<RuleResult> results;
  failures([&](std::string_view text) {
    results.push_back(
        {std::string(reportKind) + "." + FailureKey(results.size() + 1), "failed", std::string(text), {}});
  });
  return results;
}

void WriteRecord(const Record& record, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  emitRecord(checks, record);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitRecord(e, record);
  e.Finish();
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

int CompareJoined(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  size_t i = 0, j = 0, atA = 0, atB = 0;
  for (;;) {
    while (i < a.size() && atA == a[i].size()) ++i, atA = 0;
    while (j < b.size() && atB == b[j].size()) ++j, atB = 0;
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    const size_t n = std::min(a[i].size() - atA, b[j].size() - atB);
    if (const int c = a[i].substr(atA, n).compare(b[j].substr(atB, n)); c != 0) return c;
    atA += n;
    atB += n;
  }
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

std::vector<RuleResult> NumberedRuleResults(std::string_view reportKind, const RuleResult& accepted,
                                            std::vector<std::string>&& failures) {
  if (failures.empty()) return {accepted};
  std::vector<RuleResult> results;
  results.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    results.push_back({std::string(reportKind) + "." + FailureKey(i + 1), "failed", std::move(failures[i]), {}});
  }
  std::vector<std::string>().swap(failures);
  return results;
}

RuleResult FailureListRule(std::string ruleID, std::string message, const std::vector<std::string>& failures) {
  RuleResult rule{std::move(ruleID), failures.empty() ? "passed" : "failed", std::move(message), {}};
  rule.Diagnostics.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i)
    rule.Diagnostics.push_back({FailureKey(i + 1), json::Value(failures[i])});
  return rule;
}

namespace {

// Merges the command's own non-claims into the caller's as views: the caller's
// texts, which may be millions of short ones, are copied once, into the list
// returned, and are sorted as views only when the caller did not sort them
// already. With `unique`, a text equal to the one before is left out.
json::List mergeNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller, bool unique) {
  std::vector<std::string_view> mine(own.begin(), own.end());
  std::sort(mine.begin(), mine.end());
  std::vector<std::string_view> sortedCaller;
  const bool callerSorted = std::is_sorted(caller.begin(), caller.end());
  if (!callerSorted) {
    sortedCaller.assign(caller.begin(), caller.end());
    std::sort(sortedCaller.begin(), sortedCaller.end());
  }
  const auto callerAt = [&](size_t i) { return callerSorted ? std::string_view(caller[i]) : sortedCaller[i]; };
  json::List out;
  out.reserve(mine.size() + caller.size());
  std::string_view last;
  size_t m = 0;
  size_t c = 0;
  while (m < mine.size() || c < caller.size()) {
    const std::string_view next =
        c == caller.size() || (m < mine.size() && mine[m] < callerAt(c)) ? mine[m++] : callerAt(c++);
    if (unique && !out.empty() && next == last) continue;
    out.emplace_back(next);
    last = next;
  }
  return out;
}

}  // namespace

json::List SortedNonClaimValues(std::span<const std::string_view> own, json::List&& caller, bool unique) {
  const auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
  json::List out = std::move(caller);
  if (!std::is_sorted(out.begin(), out.end(), less)) std::sort(out.begin(), out.end(), less);
  std::vector<std::string_view> mine(own.begin(), own.end());
  std::sort(mine.begin(), mine.end());
  // The command's texts are merged in from the back, into the room made at the
  // end: each caller text moves once, and none is copied. Equal texts are the
  // same bytes, so which goes first does not show.
  const size_t callerCount = out.size();
  out.resize(callerCount + mine.size());
  size_t c = callerCount;
  size_t m = mine.size();
  size_t w = out.size();
  while (m > 0) {
    if (c > 0 && mine[m - 1] < std::string_view(out[c - 1].AsString())) {
      out[--w] = std::move(out[--c]);
    } else {
      out[--w] = json::Value(mine[--m]);
    }
  }
  if (unique) {
    const auto equal = [](const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); };
    out.erase(std::unique(out.begin(), out.end(), equal), out.end());
  }
  return out;
}

json::List SortedNonClaimValues(std::span<const std::string_view> own, std::vector<std::string>&& caller, bool unique) {
  // Room for the command's texts is made here, so that the merge grows the
  // list in place.
  json::List values;
  values.reserve(caller.size() + own.size());
  for (std::string& text : caller) values.emplace_back(std::move(text));
  std::vector<std::string>().swap(caller);
  return SortedNonClaimValues(own, std::move(values), unique);
}

json::List SortedNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller) {
  return mergeNonClaims(own, caller, false);
}

json::List SortedUniqueNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller) {
  return mergeNonClaims(own, caller, true);
}

}  // namespace corvane::report
