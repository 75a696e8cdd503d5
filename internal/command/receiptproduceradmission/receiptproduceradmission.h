// Admission of a caller-declared receipt producer policy and the producer
// claims of individual receipts.
//
// `Judgement` admits one decoded input (policy vocabularies, producers,
// receipts, non-claims), judges every receipt claim against the policy and
// gives the "tessal.receipt-producer-admission" report together with a
// `Projection` of the admitted receipts that other commands read in memory.
// Nothing is authenticated or run: only caller-supplied identifiers and paths
// are compared. The report is a pure function of the input, so re-evaluating
// the same input gives byte-identical canonical JSON.
//
//   receiptproduceradmission::Judgement j(input);  // throws; views input
//   for (const auto& receipt : j.Projection().Receipts) {
//     if (receipt.ProducerAdmissionClass == "merge_satisfying") ...
//   }
//   if (j.ExitCode() != 0) ...  // j.State() is report::RecordState::failed
//   j.WriteReport("pretty", sink);  // the report's bytes as they are made
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("receipt producer admission receipt.status must be one
// of: blocked, failed, not_run, passed"). Policy and claim violations are not
// errors: they are the report's failures, state "failed" and exit code 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct judged;

// An admitted input judged against its policy: the report's state, its
// failures and the receipts other commands read, with the report made only
// when it is asked for. The document is viewed, not copied.
class Judgement {
 public:
  // Admits and judges `input`, which must outlive the judgement; throws the
  // first admission error.
  explicit Judgement(const json::Value& input);
  // The same for a document the judgement takes over.
  explicit Judgement(json::Value&& input);
  Judgement(Judgement&&) noexcept;
  Judgement& operator=(Judgement&&) noexcept;
  ~Judgement();

  // Returns "passed" when there is no failure, else "failed".
  report::RecordState State() const;
  // Returns 0 when the state is "passed", else 1.
  int ExitCode() const;
  // Returns the number of admitted receipts.
  int64_t ReceiptCount() const;
  // Returns the number of failures and the text of the one at `i`; the texts
  // ascend bytewise, as the report lists them.
  size_t FailureCount() const;
  std::string FailureText(size_t i) const;
  // Returns every admitted receipt, failures or not, as other commands see it.
  receiptproduceradmission::Projection Projection() const;
  // Returns Projection() with each receipt's artifact refs moved out of the
  // judgement rather than copied: nothing else it answers (the report, the
  // failures, the counts) reads them. A second call finds them empty.
  receiptproduceradmission::Projection TakeProjection();

  // Returns the "tessal.receipt-producer-admission" report.
  json::Value Report() const;
  // Writes the canonical bytes of Report() in `layout` ("pretty" or
  // "compact"), final line feed included, to `write` in pieces as they are
  // made. Throws "unsupported JSON layout: %s" before the first piece, and as
  // the writer does: for a sink that holds the pieces until the last.
  void WriteReport(std::string_view layout, const std::function<void(std::string_view)>& write) const;

 private:
  std::unique_ptr<judged> judged_;
};

struct Result {
  receiptproduceradmission::Projection Projection;
  json::Value Report;
  int ExitCode = 0;  // 0 when the state is "passed", else 1
};

// Returns the projection, the report and its exit code for one decoded input;
// throws the first admission error.
Result Evaluate(const json::Value& input);

// Returns the report and exit code of Evaluate, the `receipt-producer-admission`
// command; throws the admission error. The document is taken by value, and the
// report views it rather than copying its lists.
std::pair<json::Value, int> Build(json::Value input);

// Writes the canonical bytes of Build's report in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns the exit code.
// Throws as Build does before the first piece, and as the writer does: for a
// sink that holds the pieces until the last.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::receiptproduceradmission
