// Package-internal: the admitted evidence input, the admitters shared by the
// evidence command and the obligation projection, and the judging step.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::selectivegateevidence {

// The admitted plan, as the plan re-admission projects it.
struct plan {
  std::string PlanState;                              // "ok" or "fail_closed"
  std::vector<const json::Object*> RequiredCommands;  // views of Raw's records
  std::vector<std::string> Failures;
  std::vector<std::string> ChangedPaths;
  json::List Generated;
  json::Value Raw;  // the normalised plan, an object: hashed as it stands, never copied

  // Moved, never copied: RequiredCommands views Raw.
  plan() = default;
  plan(plan&&) = default;
  plan& operator=(plan&&) = default;
  plan(const plan&) = delete;
  plan& operator=(const plan&) = delete;
};

struct evidenceInput {
  std::string EvidenceID;
  std::string EvidenceClass;
  selectivegateevidence::plan Plan;
  std::vector<ReceiptSummary> Receipts;  // receipt order
  std::optional<json::Value> ProducerAdmissionRaw;
  std::vector<std::string> PreexistingFailures;  // ascending
  std::vector<std::string> NonClaims;            // ascending
};

// Receipts grouped by key, each group in receipt order.
using receiptGroups = std::map<CommandKey, std::vector<ReceiptSummary>>;

// Returns the admitted evidence input; throws the first admission error.
evidenceInput admitEvidenceInput(const json::Value& raw);
// The same, the plan's texts and the producer admission document moved out of
// `raw` rather than copied.
evidenceInput admitEvidenceInput(json::Value&& raw);

// The start of every rule id of the report.
inline constexpr std::string_view kRulePrefix = "tessal.selective-gate-evidence.";

// The failures of a report written as it is made, held apart from its rules:
// the evidence's own texts, and a failed producer admission whose failures
// ("producer admission failed: " and its text) are made only as they are
// written. Both lists ascend; the report lists them merged.
struct pendingFailures {
  std::optional<receiptproduceradmission::Judgement> Producer;
  std::vector<std::string> Own;
  std::vector<size_t> OwnAt;  // the merged position of each of Own, ascending

  // Returns the number of producer failures, and the text of the one at `i`.
  size_t producerCount() const { return Producer ? Producer->FailureCount() : 0; }
  std::string producerText(size_t i) const;
  // Returns the number of failures, and the text of the one at merged position `k`.
  size_t size() const { return Own.size() + producerCount(); }
  std::string at(size_t k) const;
  // Fills OwnAt from Own and Producer.
  void placeOwn();
};

// Writes `record` with the failures of `pending`, as report::WriteRecord
// writes it once the failures are in it: one "failed" rule per failure, ids
// "<prefix>failure.NNN" in the rules' id order, and the producer's failures as
// the diagnostics of the producer-admission rule; the coverage diagnostic's
// lists are written from those of `coverage`. Throws as TextEmitter does.
void writePendingReport(report::Record&& record, const pendingFailures& pending, const Result& coverage,
                        std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the judged evidence; throws only the producer admission's error.
Result buildEvidence(const evidenceInput& in);

// Returns the obligation-decision input of a projection input whose top-level
// fields and evidence are admitted already: judges the evidence, then routes,
// binds and projects. Throws the first failure.
json::Value projectEvidence(const json::Object& input, const std::string& decisionID, const evidenceInput& evidence);

// Returns the receipts grouped by key. Never fails.
receiptGroups groupReceipts(const std::vector<ReceiptSummary>& receipts);

// Returns the key of a planned command record: id, command and the source
// path when it is text.
CommandKey plannedKey(const json::Object& command);

// Returns true when `a` comes before `b` in receipt order: by key, then by
// status, then by evidence reference.
bool receiptBefore(const ReceiptSummary& a, const ReceiptSummary& b);

// The admitters; every message begins with the context.

// A list whose items are all objects ("%s must be an array", "%s must contain objects").
const json::List& arrayOfRecords(const json::Value& raw, std::string_view context);
// A text that is a safe repository-relative path; anything else "%s must be a
// repository-relative POSIX path".
std::string safePathAny(const json::Value& raw, std::string_view context);
// Absent or null: no path; text: a safe path; else "%s must be a repo-relative path or null".
std::optional<std::string> nullableSourcePath(const json::Value& raw, std::string_view context);
// Texts trimmed, each a safe path, sorted; a repeat is refused.
std::vector<std::string> sortedPathsFromAny(const json::Value& raw, std::string_view context, bool allowEmpty);
// Each a safe path (the first failure throws), sorted, repeats dropped.
std::vector<std::string> uniqueSortedPaths(std::vector<std::string> items, std::string_view context);
// Sorted bytewise, repeats dropped. Never fails.
std::vector<std::string> sortedUniqueText(std::vector<std::string> items);
// Returns sortedUniqueText of the fixed texts and `caller` (sorted already) as
// a JSON list, merged without a second vector of them. Never fails.
json::List mergedNonClaims(std::span<const std::string_view> fixed, const std::vector<std::string>& caller);

// The JSON forms of the report's receipt and key objects.
json::Value receiptJSON(const ReceiptSummary& r);
json::Value keyJSON(const CommandKey& k);

}  // namespace corvane::selectivegateevidence
