// The selective gate plan: which caller-owned commands a change must run, which
// gates it skips, how each unknown planner edge is covered by a declared
// fallback, and whether the plan fails closed.
//
// The planner input (schema version 1) holds every change and policy fact; the
// planner reads nothing else. `Build` admits it strictly and returns the plan
// (16 keys) with exit code 1 when the plan is "fail_closed". `AgentEnvelope`
// turns a built plan into its bounded agent envelope, and `AdmitEvidencePlan`
// re-admits a plan embedded in selective gate evidence, checking every record
// and the relations between them.
//
//   auto [plan, exitCode] = selectivegateplan::Build(doc);       // throws on bad input
//   json::Value env = selectivegateplan::AgentEnvelope(plan);     // never fails
//   auto projection = selectivegateplan::AdmitEvidencePlan(plan);  // throws on a bad plan
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::selectivegateplan {

// Returns the plan of an admitted planner input and its exit code (0 "ok", 1
// "fail_closed"). Throws the first admission error, or "selective gate plan
// exceeds output byte limit" when the plan's pretty canonical text would pass
// 25,165,824 bytes; no plan is made then. The document is released once
// admitted, so a caller that moves it in does not hold it beside the plan.
std::pair<json::Value, int> Build(json::Value input);

// Returns the agent guidance envelope of a plan as Build returned it. Reads
// only the items it can; never fails and never checks the plan.
json::Value AgentEnvelope(const json::Value& plan);

// Returns the key a plan matches commands by: the id, a zero byte, the command
// text, a zero byte and the source path (empty when absent).
std::string CommandKey(std::string_view id, std::string_view command, std::string_view sourcePath);

// What the evidence judge reads of a re-admitted plan.
struct EvidencePlanProjection {
  std::string PlanState;  // "ok" or "fail_closed"
  // The records of Raw's requiredCommands, ascending by command key: views,
  // valid while Raw lives unchanged (moving Raw keeps its lists in place).
  std::vector<const json::Object*> RequiredCommands;
  std::vector<std::string> Failures;      // sorted, unique
  std::vector<std::string> ChangedPaths;  // sorted, unique
  json::List Generated;                   // generated artifact records, by path
  json::Object Raw;                       // the normalised plan, all 16 keys
};

// Returns the projection of a plan value. Throws the first failing record or
// relation check ("selective gate plan output ...").
EvidencePlanProjection AdmitEvidencePlan(const json::Value& plan);
// The same, the texts of the plan's plain text lists moved out of `plan`.
EvidencePlanProjection AdmitEvidencePlan(json::Value&& plan);

}  // namespace corvane::selectivegateplan
