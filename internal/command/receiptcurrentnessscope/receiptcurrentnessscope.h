// Admission of caller-declared currentness and scope checks of reused
// witness-run receipts.
//
// For each obligation receipt the caller lists currentness checks (a digest
// recorded with the receipt beside a digest of the same subject now) and scope
// checks (a scope admission state with optional recorded and current scope
// digests). `Build` compares only these values and returns the
// "tessal.receipt-currentness-scope-admission" report; each receipt ends with
// decision candidate states: none (current), "stale_receipt", "unknown_scope"
// or "not_applicable". Nothing is read, timed, authenticated or run.
//
//   auto [record, exitCode] = receiptcurrentnessscope::Build(input);  // throws
//   receiptcurrentnessscope::Projection p = receiptcurrentnessscope::ProjectionDiagnostics(input);
//   for (const auto& d : p.Diagnostics) bind(d.ObligationID, d.DecisionCandidateStates);
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("receipt currentness-scope currentScopeDigest must be a
// sha256 digest").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::receiptcurrentnessscope {

inline constexpr const char* ReportKind = "tessal.receipt-currentness-scope-admission";

// The verdict on one obligation receipt, as the obligation-decision projection
// reads it. Every list is the caller's own copy.
struct ProjectionDiagnostic {
  std::vector<std::vector<std::string>> CurrentnessCheckRefs;  // per check, ascending check id
  std::vector<std::string> DecisionCandidateStates;            // empty when current
  json::List EvidenceRefs;                                     // ascending
  std::string ObligationID;
  std::string ProofRouteRef;
  std::string ReceiptID;
  std::string RequirementID;
  std::vector<std::vector<std::string>> ScopeCheckRefs;  // per check, ascending check id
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

// Returns the input guide shown by the command's help, with "{{cli}}" replaced
// by the renderer's launcher command.
std::string InputGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::receiptcurrentnessscope
