// Admission of a caller-declared receipt producer policy and the producer
// claims of individual receipts.
//
// `Evaluate` admits one decoded input (policy vocabularies, producers,
// receipts, non-claims), judges every receipt claim against the policy and
// returns the "tessal.receipt-producer-admission" report together with a
// `Projection` of the admitted receipts that other commands read in memory.
// Nothing is authenticated or run: only caller-supplied identifiers and paths
// are compared. The report is a pure function of the input, so re-evaluating
// the same input gives byte-identical canonical JSON.
//
//   receiptproduceradmission::Result r = receiptproduceradmission::Evaluate(input);  // throws
//   for (const auto& receipt : r.Projection.Receipts) {
//     if (receipt.ProducerAdmissionClass == "merge_satisfying") ...
//   }
//   if (r.ExitCode != 0) ...  // r.Record.State is report::RecordState::failed
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("receipt producer admission receipt.status must be one
// of: blocked, failed, not_run, passed"). Policy and claim violations are not
// errors: they are the report's failures, state "failed" and exit code 1.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::receiptproduceradmission {

inline constexpr const char* ReportKind = "tessal.receipt-producer-admission";

// One admitted receipt as other commands see it.
struct ReceiptProjection {
  std::vector<std::string> ArtifactRefs;
  std::string EnvironmentClass;
  std::string EvidenceRef;
  // The admission level of the receipt's producer; empty when no declared
  // producer has the receipt's producer id.
  std::string ProducerAdmissionClass;
  std::string ProducerID;
  std::optional<std::string> ProvenanceRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  bool SatisfiesMergeObligation = false;
  std::string Status;
  std::string SubjectRef;

  bool operator==(const ReceiptProjection&) const = default;
};

// Every admitted receipt, failures or not, ascending by receipt id.
struct Projection {
  std::string PolicyID;
  std::vector<ReceiptProjection> Receipts;
};

struct Result {
  receiptproduceradmission::Projection Projection;
  report::Record Record;
  int ExitCode = 0;  // 0 when the state is "passed", else 1
};

// Returns the projection, the report and its exit code for one decoded input;
// throws the first admission error.
Result Evaluate(const json::Value& input);
// The same for a document the caller hands over, released once admitted.
Result Evaluate(json::Value&& input);

// Returns the report and exit code of Evaluate, the `receipt-producer-admission`
// command; throws the admission error. The document is taken by value and
// released once admitted, so a caller that moves it in does not hold it beside
// the report.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::receiptproduceradmission
