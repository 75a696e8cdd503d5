// Selective gate evidence: the receipts a caller recorded for the commands of
// a selective gate plan, judged against that plan, and the projection of the
// same evidence into the input of the obligation decision.
//
// `Build` admits one evidence input (the plan exactly as `selective-gate-plan`
// wrote it, one receipt per planned command, optionally a receipt-producer
// admission that vouches for the passed receipts) and returns the
// "tessal.selective-gate-evidence" report with the lists it was built from.
// `ProjectObligationDecision` judges the same evidence again, binds the
// caller's route of every planned command to its proof obligation together
// with the optional currentness-scope and trust-class verdicts, and writes the
// obligation-decision input. The projection fails closed: an obligation
// without a bound currentness verdict carries "unknown_scope", one without a
// bound trust verdict "invalid_producer". Nothing is run, read or
// authenticated.
//
//   selectivegateevidence::Result r = selectivegateevidence::Build(doc);  // throws on bad input
//   json::Value report = r.Report.JSONValue();                           // exit with r.ExitCode
//   selectivegateevidence::WriteReport(std::move(r), "compact", sink);   // the same bytes, streamed
//   int code = selectivegateevidence::Write(std::move(doc), "compact", sink);  // the same, built as written
//   json::Value env = selectivegateevidence::AgentEnvelope(r);           // --agent-envelope
//   json::Value decisionInput = selectivegateevidence::ProjectObligationDecision(projectionDoc);
//
// Receipts are matched to planned commands by the whole key (id, command text
// and optional source path), compared field by field.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::selectivegateevidence {

// Identifies a planned command and the receipts that answer it. Keys order by
// id, then command, then source path, an absent path first.
struct CommandKey {
  std::string ID;
  std::string Command;
  std::optional<std::string> SourcePath;
  auto operator<=>(const CommandKey&) const = default;
};

// Returns the key as messages show it: "id :: command", then " :: path" when
// the key has a source path.
std::string ReadableKey(const CommandKey& key);

// One admitted receipt.
struct ReceiptSummary {
  CommandKey Key;
  std::string Status;               // "blocked", "failed", "not_run" or "passed"
  std::optional<int64_t> ExitCode;  // none for blocked and not_run
  std::string EvidenceRef;
  std::vector<std::string> ArtifactRefs;  // ascending, unique
  std::optional<std::string> ProducerReceiptID;
};

struct Result {
  report::Record Report;
  std::string PlanHash;
  std::vector<CommandKey> MissingReceipts;         // ascending
  std::vector<ReceiptSummary> FailedReceipts;      // receipt order
  std::vector<ReceiptSummary> BlockedReceipts;     // receipt order
  std::vector<ReceiptSummary> NotRunReceipts;      // receipt order
  std::vector<ReceiptSummary> UnexpectedReceipts;  // receipt order
  std::vector<CommandKey> DuplicateReceipts;       // ascending
  std::vector<std::string> ProducerAdmissionFailures;
  int ExitCode = 0;  // 0 exactly when the report's state is "passed"
  // The producer receipts of the embedded producer admission, ascending by
  // receipt id; empty without one.
  std::vector<receiptproduceradmission::ReceiptProjection> ProducerReceipts;
};

// Returns the judged evidence of one input. Throws the first admission error,
// the embedded producer admission's included; no partial result is made then.
// The document is released once admitted, so a caller that moves it in does
// not hold it beside the result.
Result Build(json::Value input);

// Writes result.Report as the canonical writer writes its JSONValue() in
// `layout` ("pretty" or "compact", final line feed included) to `write`, one
// rule result at a time, giving up the report as it goes. Throws the writer's
// error, or "unsupported JSON layout: %s", before the first piece; what
// `write` throws passes through.
void WriteReport(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write);

// Writes the canonical bytes of Build(input).Report in `layout`, final line
// feed included, to `write` in pieces as they are made, and returns the exit
// code: the failures' texts are made only as they are written. Throws as Build
// does before the first piece, and as the writer does: for a sink that holds
// the pieces until the last.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the bounded agent guidance envelope of a built result: the command
// and receipt gaps (24 of each at most), blockers, questions and two steps.
// Never fails.
json::Value AgentEnvelope(const Result& result);

// Returns the obligation-decision input projected from one projection input
// (decision id, evidence input, command routes, optional currentness-scope and
// trust-class inputs, non-claims). Throws the first admission or binding error.
// The document is taken by value and released before the non-claims are merged.
json::Value ProjectObligationDecision(json::Value input);

// Returns "sha256:" and the hexadecimal SHA-256 of the value's pretty canonical
// JSON, final line feed included. Throws the writer's error.
std::string StableHash(const json::Value& value);

}  // namespace corvane::selectivegateevidence
