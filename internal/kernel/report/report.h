// The common result record of the program's commands and its JSON form.
//
// A command fills a `Record` with its own kind, id, state, summary, rule results
// and non-claims, turns it into a JSON object with `JSONValue`, and the front
// door writes that object with the canonical writer. `Structure` declares the
// shape an output record must have, for commands that check their own output.
//
//   report::Record r;
//   r.SchemaVersion = 1;
//   r.ReportKind = "tessal.example.report";
//   r.ReportID = "tessal.example.report";
//   r.State = report::RecordState::passed;
//   r.RuleResults.push_back({"tessal.example.rule", "passed", "All good.", {}});
//   json::Value out = r.JSONValue();
//
// Nothing here validates, sorts or deduplicates a record's lists: their order
// is the order in which the command built them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::report {

struct Diagnostic {
  std::string Key;
  json::Value Value;
};

struct RuleResult {
  std::string RuleID;
  std::string Status;
  std::string Message;
  std::vector<Diagnostic> Diagnostics;
};

// The states a record is written with: "passed", "failed" and "blocked".
// The zero value is failed: a record that nobody set claims no success.
enum class RecordState : uint8_t { failed, passed, blocked };

// Returns the state's text as a record writes it ("passed", "failed", "blocked").
std::string_view StateText(RecordState state);

// Returns "passed" when `passed`, else "failed": the state of a record that
// either holds or fails.
inline RecordState PassedOrFailed(bool passed) { return passed ? RecordState::passed : RecordState::failed; }

struct Record {
  int64_t SchemaVersion = 0;
  std::string ReportKind;
  std::string ReportID;
  RecordState State = RecordState::failed;  // a record claims success only when told
  json::Object Summary;
  std::vector<Diagnostic> Diagnostics;
  std::vector<RuleResult> RuleResults;
  json::List NonClaims;

  // Returns the record as an object of exactly eight members: schemaVersion
  // (native integer), reportKind, reportId, state, summary, diagnostics
  // ({key, value} objects), ruleResults ({ruleId, status, message,
  // diagnostics} objects) and nonClaims; empty lists are written as lists.
  json::Value JSONValue() const&;
  // Returns the same object, moving the record's members into it instead of
  // copying them: for a record written once, whose diagnostics may be large.
  json::Value JSONValue() &&;
};

// Writes the canonical bytes of record.JSONValue() in `layout` ("pretty" or
// "compact"), final line feed included, to `write` in pieces as they are made,
// giving up each rule result once it is written: a record of many rules is
// never held whole as a value. Throws "unsupported JSON layout: %s" or as
// stablejson::MarshalLayout does, before the first piece.
void WriteRecord(Record&& record, std::string_view layout, const std::function<void(std::string_view)>& write);

// Writes the same bytes as WriteRecord, reading the record in place: for a
// record that is kept, whose text (a digest's input) is never held whole.
void WriteRecord(const Record& record, std::string_view layout, const std::function<void(std::string_view)>& write);

namespace detail {

// Returns `t` as an rvalue when `take`, so that a record written once gives
// up its texts and values to the value that replaces them.
template <bool take, typename T>
decltype(auto) given(T& t) {
  if constexpr (take) {
    return std::move(t);
  } else {
    return static_cast<const T&>(t);
  }
}

// Emits a list or an object of the record. The value emitter takes it whole
// (moved when `take`); an emitter that checks or writes reads it in place, so
// that no copy of a long list is made only to be read.
template <bool take, stablejson::Emitter E, typename C>
void emitContainer(E& e, C& container) {
  if constexpr (std::is_same_v<E, stablejson::ValueEmitter>) {
    e.Value(json::Value(given<take>(container)));
  } else if constexpr (std::is_same_v<std::remove_const_t<C>, json::List>) {
    e.BeginList();
    for (const json::Value& v : container) e.Value(v);
    e.EndList();
  } else {
    e.BeginObject();
    for (const auto& [key, v] : container) {
      e.Key(key);
      e.Value(v);
    }
    e.EndObject();
  }
}

// The record's eight members in key order, with the rule results that
// `moreRules(e)` emits after the record's own. For each diagnostic,
// `held(e, diagnostic, rule)` (rule is null for the record's own diagnostics)
// may emit its value from elsewhere and return true; otherwise the
// diagnostic's own value is emitted. A record given as an rvalue gives up its
// texts and each rule result once it is emitted, so they are not held beside
// what replaces them.
template <stablejson::Emitter E, typename R, typename Held, typename MoreRules>
void emitRecordWith(E& e, R&& r, Held&& held, const MoreRules& moreRules) {
  constexpr bool take = !std::is_lvalue_reference_v<R>;
  const auto diagnostics = [&](auto& list, const RuleResult* rule) {
    e.BeginList();
    for (auto& d : list) {
      e.BeginObject();
      e.Key("key");
      e.Text(given<take>(d.Key));
      e.Key("value");
      if (!held(e, std::as_const(d), rule)) e.Value(given<take>(d.Value));
      e.EndObject();
    }
    e.EndList();
    if constexpr (take) list = {};  // its storage too, as each rule of a large record is written
  };
  e.BeginObject();
  e.Key("diagnostics");
  diagnostics(r.Diagnostics, nullptr);
  e.Key("nonClaims");
  emitContainer<take>(e, r.NonClaims);
  e.Key("reportId");
  e.Text(r.ReportID);
  e.Key("reportKind");
  e.Text(r.ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  for (auto& rule : r.RuleResults) {
    e.BeginObject();
    e.Key("diagnostics");
    diagnostics(rule.Diagnostics, &std::as_const(rule));
    e.Key("message");
    e.Text(given<take>(rule.Message));
    e.Key("ruleId");
    e.Text(given<take>(rule.RuleID));
    e.Key("status");
    e.Text(given<take>(rule.Status));
    e.EndObject();
    if constexpr (take) rule = {};
  }
  moreRules(e);
  e.EndList();
  if constexpr (take) r.RuleResults = {};
  e.Key("schemaVersion");
  e.Integer(r.SchemaVersion);
  e.Key("state");
  e.Text(StateText(r.State));
  e.Key("summary");
  emitContainer<take>(e, r.Summary);
  e.EndObject();
}

}  // namespace detail

// Emits the record's eight members to `e` as WriteRecord writes them, reading
// each in place, for a record some of whose diagnostic values are held outside
// it (a list repeated in every rule, a record listed twice): for each
// diagnostic, `held(e, diagnostic, rule)` (rule is null for the record's own
// diagnostics) emits the value and returns true, or returns false and the
// diagnostic's own value is emitted. Emit to a CheckEmitter before a
// TextEmitter where a refused record must write nothing.
//
//   report::EmitRecordHolding(e, record, [&](auto& e, const report::Diagnostic& d, const report::RuleResult*) {
//     if (d.Key != "paths" || !d.Value.IsNull()) return false;
//     stablejson::EmitTexts(e, paths);
//     return true;
//   });
template <stablejson::Emitter E, typename Held>
void EmitRecordHolding(E& e, const Record& record, Held&& held) {
  detail::emitRecordWith(e, record, held, [](E&) {});
}

// Writes `record` as EmitRecordHolding emits it with `held`, every check of the
// writer made first, so that a refused record writes nothing.
template <typename Held>
void WriteRecordHolding(const Record& record, std::string_view layout,
                        const std::function<void(std::string_view)>& write, Held&& held) {
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  EmitRecordHolding(checks, record, held);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  EmitRecordHolding(e, record, held);
  e.Finish();
}

// The failure texts of a record whose failures are its rules: a source calls
// `failure` with each text in order, and gives the same texts each time it is
// run. A text need live only for its call, so a long list of failures can be
// formed one at a time rather than held.
using FailureSource = std::function<void(const std::function<void(std::string_view)>& failure)>;

// Writes `record` as WriteRecord does, its rule results followed by one
// "failed" rule of no diagnostics per text of `failures`, numbered from 1 under
// `reportKind` as NumberedRuleResults numbers them. The source runs twice: for
// the writer's checks, then for the bytes.
void WriteRecordWithFailures(Record&& record, std::string_view reportKind, const FailureSource& failures,
                             std::string_view layout, const std::function<void(std::string_view)>& write);

// Writes `record` as WriteRecordWithFailures does, with the value of the
// record's own diagnostic `listedKey`, which must be null, written as the list
// of the texts of `failures`: a report that lists its failures beside their
// rules. The source runs four times.
void WriteRecordWithFailuresListed(Record&& record, std::string_view reportKind, std::string_view listedKey,
                                   const FailureSource& failures, std::string_view layout,
                                   const std::function<void(std::string_view)>& write);

// Returns the rules WriteRecordWithFailures writes for `failures`, as values.
std::vector<RuleResult> NumberedFailureRules(std::string_view reportKind, const FailureSource& failures);

// Returns the closed object shape of a record with all eight members required:
// schemaVersion exactly `version`, reportKind exactly `kind`, reportId any
// text, the four given shapes, and nonClaims a list of texts of any length.
jsonshape::Shape Structure(int64_t version, std::string_view kind, jsonshape::Shape state, jsonshape::Shape summary,
                           jsonshape::Shape diagnostics, jsonshape::Shape rules);

// Compares the texts that the pieces of `a` and of `b` join to, bytewise,
// without joining them: negative, zero or positive as a's text sorts before,
// equal to or after b's. For failure texts held as their parts and sorted.
int CompareJoined(std::span<const std::string_view> a, std::span<const std::string_view> b);

// Returns the diagnostic key of the failure at 1-based `position`: "failure."
// and the position with at least three digits ("failure.007", "failure.1000").
std::string FailureKey(size_t position);

// Returns the bytes of the quoted keys FailureKey(1) to FailureKey(count).
int64_t FailureKeysSize(int64_t count);

// Returns the pretty bytes, leading indents included, of `count` diagnostics
// ({key, value} objects) that are list elements at nesting `depth` (2 for a
// record's diagnostics, 4 for a rule's), with quoted keys and values of the
// given total bytes.
int64_t PrettyDiagnosticsSize(int depth, int64_t count, int64_t keyBytes, int64_t valueBytes);

// Returns the rule results of a record whose failures are its rules: `accepted`
// alone when there is none, else one "failed" rule per failure in order, its id
// `reportKind`, "." and FailureKey of its 1-based position ("<kind>.failure.001"),
// its message the failure text and no diagnostics.
std::vector<RuleResult> NumberedRuleResults(std::string_view reportKind, const RuleResult& accepted,
                                            const std::vector<std::string>& failures);
// The same, each failure text moved into its rule rather than copied.
std::vector<RuleResult> NumberedRuleResults(std::string_view reportKind, const RuleResult& accepted,
                                            std::vector<std::string>&& failures);

// Returns rule `ruleID` with `message` for a check that collects its failures:
// "passed" when there is none, else "failed" with one diagnostic per failure in
// order, keyed FailureKey of its 1-based position and valued the failure text.
RuleResult FailureListRule(std::string ruleID, std::string message, const std::vector<std::string>& failures);

// Returns the command's own non-claims and the caller's together, sorted
// bytewise with repeats kept, as a list of texts.
json::List SortedNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller);

// The same, with each text kept once.
json::List SortedUniqueNonClaims(std::span<const std::string_view> own, const std::vector<std::string>& caller);

// SortedNonClaims (with `unique`, SortedUniqueNonClaims) over the caller's
// texts as values: they are moved into the list returned, which is the
// caller's own list grown by the command's texts, so no text is copied.
json::List SortedNonClaimValues(std::span<const std::string_view> own, json::List&& caller, bool unique);

// The same over admitted texts: each is moved into the list returned, and
// `caller` is left empty with its storage freed.
json::List SortedNonClaimValues(std::span<const std::string_view> own, std::vector<std::string>&& caller, bool unique);

// The report kind and id of the self-check report.
inline constexpr std::string_view kSelfCheckID = "tessal.kernel.self-check";

// Returns the self-check report of `input`: state "passed", with the input's
// kind ("null", "boolean", "number", "string", "array" or "object") in its
// summary and diagnostics. Never fails.
Record BuildSelfCheckReport(const json::Value& input);

// The result of a builder-shaped entry: the value to write and the exit code.
struct Output {
  json::Value value;
  int exitCode = 0;
  // Whether the value has passed the canonical writer's checks already (it was
  // sized with stablejson::MarshalledSize as it stands), so writing it need not
  // check it again.
  bool checked = false;
};

// Returns the JSON object of BuildSelfCheckReport(input) with exit code 0, the
// entry the `self-check` command is registered with. Never fails.
Output SelfCheckOutput(const json::Value& input);

}  // namespace corvane::report
