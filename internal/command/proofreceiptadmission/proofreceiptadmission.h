// Admission of a caller-supplied set of witness-run proof receipts.
//
// `Evaluate` admits one decoded input (a receipt set id, receipts, non-claims),
// checks every receipt for completeness and internal consistency (timestamps in
// order, status against exit code, artifacts, scope non-claims, provenance of a
// merge-satisfying producer class) and returns the "tessal.proof-receipt-admission"
// report with a `Projection` of the admitted receipts. It never runs a command,
// opens a named file, recomputes a digest, authenticates a producer or judges
// freshness. The report is a pure function of the input.
//
//   proofreceiptadmission::Result r = proofreceiptadmission::Evaluate(input);  // throws
//   for (const auto& receipt : r.Projection.Receipts) use(receipt.ReceiptID, receipt.Status);
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("proof receipt admission receipt.startedAt must be an
// RFC3339 UTC timestamp"); inconsistent receipts are report failures instead.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::proofreceiptadmission {

inline constexpr const char* ReportKind = "tessal.proof-receipt-admission";

struct ReceiptProjection {
  std::string EnvironmentClass;
  std::string ProducerAdmissionClass;  // "advisory" or "merge_satisfying"
  std::string ProducerID;
  std::string ProofPlanID;
  std::string ReceiptID;
  std::string ReceiptKind;
  std::string Status;                         // "blocked", "failed", "not_run" or "passed"
  std::vector<std::string> WitnessSelectors;  // ascending, each once
  bool operator==(const ReceiptProjection&) const = default;
};

// Every admitted receipt, ascending by receipt id.
struct Projection {
  std::string ReceiptSetID;
  std::vector<ReceiptProjection> Receipts;
};

struct Result {
  proofreceiptadmission::Projection Projection;
  report::Record Record;
  int ExitCode = 0;  // 0 when the state is "passed", else 1
};

// Returns the projection, the report and its exit code; throws the first
// admission error.
Result Evaluate(const json::Value& input);

// Returns what Evaluate(const json::Value&) returns, releasing the document
// once admitted: a caller that moves it in holds neither it nor a second copy
// of the receipts' lists beside the result. The document is null once admitted.
Result Evaluate(json::Value&& input);

// Returns the report and exit code of Evaluate, the `proof-receipt-admission`
// command; throws the admission error. The document is taken by value and
// released once admitted, so a caller that moves it in does not hold it beside
// the report.
std::pair<report::Record, int> Build(json::Value input);

// Returns the input guide shown by the command's help, with "{{cli}}" replaced
// by the renderer's launcher command.
std::string InputGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::proofreceiptadmission
