// Admission of receipt trust classes against proof classes, per obligation
// receipt.
//
// The caller declares a ranked ladder of trust classes (accepted producer
// admission levels and receipt statuses, artifact and provenance demands), a
// set of proof classes (accepted receipt kinds and environment classes, the
// lowest trust class they need) and one receipt per obligation naming its
// trust class and proof class. `Build` judges every receipt and returns the
// "tessal.receipt-trust-class-admission" report; a receipt that breaks a rule
// gets findings and the candidate states "invalid_producer" / "invalid_receipt".
// Nothing is authenticated or run.
//
//   auto [record, exitCode] = receipttrustclass::Build(input);  // throws
//   receipttrustclass::Projection p = receipttrustclass::ProjectionDiagnostics(input);
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("receipt trust-class ranks must be unique").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::receipttrustclass {

inline constexpr const char* ReportKind = "tessal.receipt-trust-class-admission";

// The most trust classes one input may declare.
inline constexpr size_t maxTrustClasses = 4096;

// The verdict on one obligation receipt, as the obligation-decision projection
// reads it. Every list is the caller's own copy.
struct ProjectionDiagnostic {
  std::vector<std::string> ArtifactRefs;
  std::vector<std::string> DecisionCandidateStates;  // most severe first; empty when the receipt passes
  std::string EnvironmentClass;
  json::List EvidenceRefs;  // ascending
  std::string ObligationID;
  std::string ProducerAdmissionClass;
  std::string ProofRouteRef;
  std::optional<std::string> ProvenanceRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  std::string ReceiptStatus;
  std::string RequirementID;
  bool operator==(const ProjectionDiagnostic&) const = default;
};

struct Projection {
  report::Record Record;
  int ExitCode = 0;
  std::vector<ProjectionDiagnostic> Diagnostics;  // ascending by obligation id
};

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error. The document is taken by value and released
// once admitted, so a caller that moves it in does not hold it beside the report.
std::pair<report::Record, int> Build(json::Value input);

// Returns the report, the exit code and one projection diagnostic per
// obligation receipt; throws like Build.
Projection ProjectionDiagnostics(const json::Value& input);
// The same for a document the call takes over: it is released once admitted,
// so the diagnostics are never held beside it.
Projection ProjectionDiagnostics(json::Value&& input);

}  // namespace corvane::receipttrustclass
