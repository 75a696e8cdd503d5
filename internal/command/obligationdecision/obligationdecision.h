// The obligation decision: every proof obligation of a change gets one
// fail-closed decision state.
//
// The input document (schema version 1) names a decision id, the obligations
// (each with its class, owner, evidence and the candidate states the caller
// derived from receipts, currentness and trust checks) and non-claims. `Build`
// admits it strictly, selects for each obligation the most severe candidate in
// the fixed precedence of the twelve decision states, and fails the report
// exactly when a "blocking" obligation selected anything but "satisfied" or
// "not_applicable". Nothing is run, read or authenticated.
//
//   obligationdecision::Result r = obligationdecision::Build(doc);  // throws on bad input
//   json::Value out = r.Report.JSONValue();                         // exit with r.ExitCode
//   json::Value env = obligationdecision::AgentEnvelope(r);         // --agent-envelope
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::obligationdecision {

// One admitted obligation and the decision made for it.
struct Decision {
  bool BlocksProofSatisfaction = false;
  std::vector<std::string> CandidateStates;  // deduplicated, most severe first
  int64_t DecisionRank = 0;                  // position of DecisionState, 0 to 11
  std::string DecisionState;
  std::vector<std::string> EvidenceRefs;  // ascending by bytes
  std::vector<std::string> NonClaims;     // ascending by bytes
  std::string ObligationClass;
  std::string ObligationID;
  std::string Owner;
  std::string ProofRouteRef;
  std::string Reason;
  std::string RequirementID;
};

struct Result {
  std::vector<std::string> BlockingUnsatisfiedObligationIDs;  // ascending
  std::vector<Decision> Decisions;                            // ascending by obligation id
  int ExitCode = 0;  // 1 exactly when some obligation blocks proof satisfaction
  report::Record Report;
};

// Returns the decisions and report of `input`. Throws the first admission error;
// no partial result is made then.
Result Build(const json::Value& input);

// Returns the report of Build(input) and its exit code, without the decisions;
// throws as Build. The input is released once admitted, before the report is
// made, so a caller that moves its document in does not hold both.
std::pair<report::Record, int> BuildReport(json::Value input);

// Writes the canonical bytes of BuildReport(input)'s record in `layout`
// ("pretty" or "compact") to `write` and returns its exit code; the decisions
// and their rules are written from the admitted obligations, never held as
// values. Throws as Build, or as the writer's checks, before any byte.
int WriteReport(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the bounded agent guidance envelope of a built result: one action item
// per unsettled decision (at most 20) with its context, receipt, question and
// precondition records. Never fails.
json::Value AgentEnvelope(const Result& result);

}  // namespace corvane::obligationdecision
