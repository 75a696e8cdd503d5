// The agent guidance envelopes of the changed-package plan and the shard
// partition. They carry counts, fixed texts and JSON pointers into the source
// map, never its paths or package names.
#include <array>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/command/workspaceplanning/workspaceplanning.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::workspaceplanning {
namespace {

// Written as the owner of each context ref, action, clarification question and blocker built
// below.
constexpr std::string_view consumerOwner = "consumer_repository";

// Context ref ids, one per part of the source map an envelope points at.
constexpr std::string_view planChangedPathsID = "tessal.workspace.changed.context.changed-paths";
constexpr std::string_view planEscalationReasonsID = "tessal.workspace.changed.context.escalation-reasons";
constexpr std::string_view planRootNamesID = "tessal.workspace.changed.context.root-package-names";
constexpr std::string_view shardFailuresID = "tessal.workspace.shards.context.failures";
constexpr std::string_view shardMatrixRowsID = "tessal.workspace.shards.context.matrix-rows";
constexpr std::string_view shardRootNamesID = "tessal.workspace.shards.context.root-package-names";
constexpr std::string_view shardShardsID = "tessal.workspace.shards.context.shards";

// refID is the name that evidenceRefs elsewhere in the envelope use, while ref is the JSON pointer
// into the source report. An id used as evidence therefore needs a row in the table of the same
// envelope.
struct contextRef {
  std::string_view refID, ref, role, purpose, nonClaim;
};

// In the order the envelopes hand them over.
constexpr std::array<contextRef, 3> planContextRefs = {{
    {planChangedPathsID, "/changedPaths", "supporting",
     "Caller-provided changed paths that produced the selected package plan.",
     "Changed path refs do not prove git diff freshness or path ownership."},
    {planEscalationReasonsID, "/escalationReasons", "rule_reference",
     "Caller-owned escalation reasons that force a full workspace plan.",
     "Escalation reasons do not prove command execution or merge approval."},
    {planRootNamesID, "/rootPackageNames", "supporting", "Selected package roots for caller-owned package gates.",
     "Selected package roots do not prove dependency graph freshness or gate success."},
}};
// The row count is repeated as the maxContextRefs argument where the bounds are built, 4 here and
// 3 for the plan. Adding a row means changing both the array size and that argument.
constexpr std::array<contextRef, 4> shardContextRefs = {{
    {shardFailuresID, "/failures", "rule_reference",
     "Fail-closed shard diagnostics when partition coverage is invalid.",
     "Failure refs do not repair the caller-owned graph or CI policy."},
    {shardMatrixRowsID, "/packageShards/include", "supporting", "Caller-consumable CI matrix rows for shard execution.",
     "Matrix rows do not schedule runners or execute commands."},
    {shardRootNamesID, "/rootPackageNames", "supporting",
     "Caller-provided root package universe covered by the shard partition.",
     "Root package refs do not prove dependency freshness or gate pass evidence."},
    {shardShardsID, "/shards", "supporting", "Shard ownership and dependency-closure diagnostics.",
     "Shard diagnostics do not prove native execution, cache validity, or runner capacity."},
}};

// One part of the source whose values are left out of the envelope. EvidenceRef is the id of the
// context ref that leads to those values.
struct omissionSeed {
  std::string_view ID;
  int64_t Count;
  std::string_view Reason;
  std::string_view EvidenceRef;
};

// Filled by position, and all six members have the same type, so two swapped texts would still
// compile. Keep the member order in step with the initialisers in both builders.
struct actionItem {
  std::string_view stepID, phase, instruction, rationale, evidenceRef, nonClaim;
};

// How wide the source is: the fanout and escalation texts of the bounds.
struct fanout {
  // A data member may share its class's name only while the class has no user-declared
  // constructor, so this must stay a plain aggregate. It is filled by position, the fanout word
  // first.
  std::string_view fanout, escalation;
};

// Used for both the bounded and the wide plan; only a full-workspace plan replaces it with a text
// of its own.
constexpr std::string_view planSelectedEscalation =
    "Inspect the source report when selected package names are insufficient for the caller-owned proof decision.";
constexpr std::string_view shardMatrixEscalation =
    "Use the matrix rows only with the caller-owned CI scheduler and command registry.";
// The widest source that still counts as bounded.
constexpr size_t maxBoundedRootNames = 20;
// Compared with the declared shard total, not with the number of shards listed. The limit is
// inclusive: 8 is bounded and 9 is wide.
constexpr int64_t maxBoundedShardTotal = 8;

// Wraps a single text for members that are lists in the output, such as evidenceRefs, where the
// tables here carry just one entry.
json::List oneText(std::string_view text) { return json::List{json::Value(text)}; }

// The kind is fixed because each ref in the tables is a JSON pointer such as "/changedPaths".
json::Object contextRefRecord(const contextRef& r) {
  return json::Object{{"kind", "json-pointer"}, {"nonClaim", r.nonClaim}, {"owner", consumerOwner},
                      {"purpose", r.purpose},   {"ref", r.ref},           {"refId", r.refID},
                      {"role", r.role}};
}

// commandIds is always empty, which agrees with the maxCommandRefs of 0 set in bounds. The
// instructions describe the work, and the consumer picks the commands.
json::Object actionRecord(const actionItem& a) {
  return json::Object{{"commandIds", json::List{}},   {"evidenceRefs", oneText(a.evidenceRef)},
                      {"instruction", a.instruction}, {"nonClaims", oneText(a.nonClaim)},
                      {"owner", consumerOwner},       {"phase", a.phase},
                      {"rationale", a.rationale},     {"stepId", a.stepID}};
}

// Returns up to two records in seed order. With 3 changed paths and no root names, only the
// changed-paths record is made, and bounds then reports one omitted item and an omitted count of
// 3.
agentenvelope::Records workspaceOmissions(const std::array<omissionSeed, 2>& seeds) {
  agentenvelope::Records out;
  for (const omissionSeed& seed : seeds) {
    // An empty part has nothing to omit. A record for it would raise maxOmittedItems while adding
    // nothing to the total.
    if (seed.Count <= 0) continue;
    out.push_back(json::Object{
        {"escalation", "Inspect the source workspace planning JSON when exact values are needed."},
        {"evidenceRefs", oneText(seed.EvidenceRef)},
        {"nonClaim", "Omitted values remain in the source report; this envelope is a bounded routing artifact only."},
        {"omissionId", seed.ID},
        {"omittedCount", seed.Count},
        {"reason", seed.Reason}});
  }
  return out;
}

// Returns the three route questions, each pointing at one of `refIDs` in turn.
agentenvelope::Records workspaceQuestions(const std::array<std::string_view, 3>& refIDs) {
  struct question {
    std::string_view id, text, nonClaim;
  };
  // Matched with the caller's ids by index, so reordering these rows would attach the wrong
  // evidence to a question in both envelopes.
  static constexpr std::array<question, 3> questions = {{
      {"tessal.workspace.question.what-changed", "what changed",
       "The route question points to source context only and does not prove freshness."},
      {"tessal.workspace.question.what-proves-it", "what proves it",
       "The route question does not infer or execute native witness commands."},
      {"tessal.workspace.question.who-owns-it", "who owns it", "Ownership remains with the consuming repository."},
  }};
  agentenvelope::Records out;
  // Both arrays have three elements by type, so refIDs[i] stays in range. A fourth question needs
  // the parameter type and both callers changed.
  for (size_t i = 0; i < questions.size(); ++i) {
    out.push_back(json::Object{{"evidenceRefs", oneText(refIDs[i])},
                               {"nonClaim", questions[i].nonClaim},
                               {"question", questions[i].text},
                               {"questionId", questions[i].id}});
  }
  return out;
}

json::Object bounds(const fanout& f, int64_t maxContextRefs, const agentenvelope::Records& omitted,
                    std::string_view nonClaim) {
  int64_t omittedCount = 0;
  // Each record needs an integer omittedCount, which workspaceOmissions sets. For 25 changed paths
  // and 4 root names the sum is 29, while maxOmittedItems counts records and is 2.
  for (const json::Object& record : omitted) omittedCount += record.at("omittedCount").AsInteger();
  // The limit of 3 action items equals the number of actions each builder lists, so a further
  // action needs this value raised as well.
  return json::Object{{"escalation", f.escalation},
                      {"fanout", f.fanout},
                      {"maxActionItems", int64_t{3}},
                      {"maxCommandRefs", int64_t{0}},
                      {"maxContextRefs", maxContextRefs},
                      {"maxOmittedItems", static_cast<int64_t>(omitted.size())},
                      {"maxReceiptRefs", int64_t{0}},
                      {"maxTokenBudget", int64_t{2500}},
                      {"nonClaim", nonClaim},
                      {"omittedCount", omittedCount}};
}

// The kind doubles as the report id. artifactRef and stableHash are null because the builders are
// given neither a stored artifact nor a hash of the source.
json::Object sourceReport(std::string_view kind, std::string_view state, std::string_view nonClaim) {
  return json::Object{{"artifactRef", nullptr}, {"nonClaim", nonClaim},  {"reportId", kind},
                      {"reportKind", kind},     {"stableHash", nullptr}, {"state", state}};
}

}  // namespace

// Reduces the plan to two counts and one flag; nothing else in it is read. These select the
// fanout, the wording of the second action and whether a clarification question is added, while
// the remaining texts are fixed.
json::Value BuildChangedPackagePlanEnvelope(const json::Value& plan) {
  const int64_t changedPaths = static_cast<int64_t>(textItemCount(plan.Find("changedPaths")));
  const size_t rootNames = textItemCount(plan.Find("rootPackageNames"));
  const json::Value* fullValue = plan.Find("fullWorkspace");
  // A missing or non-boolean fullWorkspace counts as false, and the type test comes first so that
  // AsBool is called only on a boolean.
  const bool full = fullValue != nullptr && fullValue->IsBool() && fullValue->AsBool();

  agentenvelope::Input in;
  in.EnvelopeID = "tessal.workspace-changed-package-plan.agent-envelope";
  in.Omitted = workspaceOmissions({{
      {"tessal.workspace.changed.omitted.changed-paths", changedPaths,
       "Changed path values remain in the source report.", planChangedPathsID},
      {"tessal.workspace.changed.omitted.root-package-names", static_cast<int64_t>(rootNames),
       "Selected package names remain in the source report.", planRootNamesID},
  }});
  // The flag outranks the count: a full plan with 3 root names is still "full-gate". Otherwise 20
  // names are bounded and 21 are wide.
  const fanout f = full                               ? fanout{"full-gate",
                                 "Run the caller-owned full workspace gate because the source plan declares "
                                                               "escalation reasons."}
                   : rootNames <= maxBoundedRootNames ? fanout{"bounded", planSelectedEscalation}
                                                      : fanout{"wide", planSelectedEscalation};
  // Must follow the assignment of in.Omitted, which it reads. The 3 is the number of rows in
  // planContextRefs.
  in.Bounds = bounds(f, 3, in.Omitted,
                     "Workspace planning envelope bounds do not prove package graph freshness, command adequacy, or "
                     "merge satisfaction.");
  for (const contextRef& r : planContextRefs) in.ContextRefs.push_back(contextRefRecord(r));
  // In question order: what changed points at the changed paths, what proves it at the root names,
  // and who owns it at the escalation reasons.
  in.RouteQuestions = workspaceQuestions({planChangedPathsID, planRootNamesID, planEscalationReasonsID});
  // Only the middle action depends on the plan. Both variants keep the same step id and phase, and
  // the evidence moves with the instruction: escalation reasons for a full gate, root names
  // otherwise.
  in.ActionPlan = {
      actionRecord({"tessal.workspace.changed.action.route-owner-policy", "route",
                    "Load the caller-owned command registry and owner policy for the selected package plan.",
                    "Tessal selects package roots from caller facts but does not own command ids or proof adequacy.",
                    planRootNamesID, "Workspace planning actions do not execute native witnesses or approve merge."}),
      actionRecord(
          full ? actionItem{"tessal.workspace.changed.action.apply-plan", "verify",
                            "Run the caller-owned full workspace gate required by the escalation reasons.",
                            "Escalation reasons are explicit caller policy and must not be weakened by package "
                            "selection.",
                            planEscalationReasonsID,
                            "Tessal does not own the command registry, CI scheduling, proof freshness, or pass result."}
               : actionItem{"tessal.workspace.changed.action.apply-plan", "verify",
                            "Run caller-owned package gates for the selected root package names.",
                            "Selected root packages are the narrowest package scope admitted by the caller-provided "
                            "graph facts.",
                            planRootNamesID,
                            "Tessal does not own the command registry, CI scheduling, proof freshness, or pass "
                            "result."}),
      actionRecord({"tessal.workspace.changed.action-record-receipts", "verify",
                    "Record caller-owned receipts for the native gates that were run.",
                    "Planning output is not receipt evidence; merge decisions need admitted run facts from the "
                    "consumer.",
                    planRootNamesID, "The envelope does not create, authenticate, or freshen receipts."}),
  };
  // With no package selected, the actions above have no package gate to point to, so the consumer
  // is asked which proof applies. A full plan needs no question even with zero names, since its
  // gate is already decided. The question doesn't block.
  if (rootNames == 0 && !full) {
    in.ClarificationQuestion.push_back(json::Object{
        {"askWhen", "Changed paths did not select any package roots and no full-workspace escalation was declared."},
        {"blocking", false},
        {"evidenceRefs", oneText(planChangedPathsID)},
        {"expectedAnswerKind", "policy_choice"},
        {"nonClaim", "The clarification question does not infer a proof route."},
        {"owner", consumerOwner},
        {"question", "Which caller-owned non-package or full-gate proof should cover this change?"},
        {"questionId", "tessal.workspace.changed.clarify.no-package-roots"}});
  }
  // The state is constant because no failure is read from a plan, unlike the shard envelope, whose
  // state follows its failure count.
  in.SourceReport = sourceReport("tessal.workspace-changed-package-plan", "passed",
                                 "Workspace changed-package plans are caller-provided facts and do not prove graph "
                                 "freshness.");
  in.NonClaims = {
      "Workspace changed-package plan envelopes do not execute package gates.",
      "Workspace changed-package plan envelopes do not infer command ids.",
      "Workspace changed-package plan envelopes do not prove graph freshness, receipt freshness, merge approval, "
      "release approval, or rollout approval.",
  };
  return agentenvelope::Build(in);
}

// Takes only the four figures from the partition and hands them to the overload below, so a caller
// that already holds the counts gets the same envelope without building the JSON value.
json::Value BuildShardPartitionEnvelope(const json::Value& partition) {
  ShardPartitionCounts counts;
  counts.Failures = static_cast<int64_t>(textItemCount(partition.Find("failures")));
  counts.RootPackageNames = static_cast<int64_t>(textItemCount(partition.Find("rootPackageNames")));
  const json::Value* shardsValue = partition.Find("shards");
  // Counts list elements whatever they contain, unlike the two text counts above. A missing or
  // non-list member gives 0, and so no omission record for shards.
  counts.Shards =
      shardsValue != nullptr && shardsValue->IsList() ? static_cast<int64_t>(shardsValue->AsList().size()) : 0;
  const json::Value* totalValue = partition.Find("shardTotal");
  // A missing or non-integer total becomes 0, which falls in the bounded range unless there are
  // failures.
  counts.ShardTotal = totalValue != nullptr && totalValue->IsInteger() ? totalValue->AsInteger() : 0;
  return BuildShardPartitionEnvelope(counts);
}

// Does the work for both overloads. The counts are used as given: they are not checked against
// each other, so Shards and ShardTotal may differ.
json::Value BuildShardPartitionEnvelope(const ShardPartitionCounts& counts) {
  const int64_t rootNames = counts.RootPackageNames;
  const int64_t shards = counts.Shards;
  const int64_t shardTotal = counts.ShardTotal;
  // One failure is enough. This flag alone switches the fanout, the matrix action, the blocker and
  // the reported state, which keeps those four in agreement.
  const bool failed = counts.Failures > 0;

  agentenvelope::Input in;
  in.EnvelopeID = "tessal.workspace-shard-partition.agent-envelope";
  // Only shards and root names are counted as omitted. Failures and matrix rows have context refs
  // but no omission record, so 4 shards and 30 names give a total of 34 however many failures
  // there are.
  in.Omitted = workspaceOmissions({{
      {"tessal.workspace.shards.omitted.shards", shards, "Shard payloads remain in the source report.", shardShardsID},
      {"tessal.workspace.shards.omitted.root-package-names", rootNames,
       "Root package names remain in the source report.", shardRootNamesID},
  }});
  // Failure is tested before size, so a failed partition of 2 shards is "full-gate" and not
  // "bounded".
  const fanout f = failed                               ? fanout{"full-gate",
                                   "Fix the caller-owned shard input or run the caller-owned full gate before "
                                                                 "trusting the partition."}
                   : shardTotal <= maxBoundedShardTotal ? fanout{"bounded", shardMatrixEscalation}
                                                        : fanout{"wide", shardMatrixEscalation};
  // Reads in.Omitted, so it has to come after it. The 4 is the number of rows in shardContextRefs.
  in.Bounds = bounds(f, 4, in.Omitted,
                     "Workspace shard envelope bounds do not prove dependency graph freshness, runner capacity, "
                     "command success, or merge satisfaction.");
  // All four refs are added whatever the outcome, so the first action can cite the failures ref
  // even when the partition passed.
  for (const contextRef& r : shardContextRefs) in.ContextRefs.push_back(contextRefRecord(r));
  // Here what changed points at the root names, what proves it at the matrix rows, and who owns it
  // at the failures.
  in.RouteQuestions = workspaceQuestions({shardRootNamesID, shardMatrixRowsID, shardFailuresID});
  // Checking failures comes first in both outcomes, ahead of any use of the matrix. On failure the
  // second action keeps its step id but turns to the full gate or a repair, and cites the failures
  // instead of the matrix rows.
  in.ActionPlan = {
      actionRecord({"tessal.workspace.shards.action-check-failures", "route",
                    "Inspect shard partition failures before using any matrix rows.",
                    "A failed partition must not be treated as a safe selective CI plan.", shardFailuresID,
                    "Failure inspection does not execute native witnesses or approve merge."}),
      actionRecord(
          failed ? actionItem{"tessal.workspace.shards.action-apply-matrix", "verify",
                              "Use a caller-owned full gate or repair the shard input before running sharded package "
                              "gates.",
                              "Fail-closed shard diagnostics prevent hidden package omission or duplicate execution.",
                              shardFailuresID,
                              "Tessal does not own runner capacity, command execution, receipt creation, or merge "
                              "approval."}
                 : actionItem{"tessal.workspace.shards.action-apply-matrix", "verify",
                              "Pass packageShards.include to the caller-owned CI matrix and run caller-owned package "
                              "gates per shard.",
                              "A passed partition gives deterministic shard rows without owning CI runner scheduling.",
                              shardMatrixRowsID,
                              "Tessal does not own runner capacity, command execution, receipt creation, or merge "
                              "approval."}),
      actionRecord({"tessal.workspace.shards.action-record-receipts", "verify",
                    "Record caller-owned receipts for every shard command that CI executes.",
                    "Shard planning is not proof evidence without admitted run receipts.", shardMatrixRowsID,
                    "The envelope does not create, authenticate, or freshen receipts."}),
  };
  // Added only for a failed partition; otherwise the envelope gets no blocked precondition from
  // here. The plan envelope has no counterpart, as its open point is a question that doesn't
  // block.
  if (failed) {
    in.BlockedPreconditions.push_back(
        json::Object{{"description", "Shard partition has fail-closed diagnostics."},
                     {"evidenceRefs", oneText(shardFailuresID)},
                     {"nonClaim", "This blocker does not choose the consumer repository fallback gate."},
                     {"owner", consumerOwner},
                     {"preconditionId", "tessal.workspace.shards.blocked.failed-partition"}});
  }
  in.SourceReport = sourceReport("tessal.workspace-shard-partition", failed ? "failed" : "passed",
                                 "Workspace shard partitions are caller-provided planning facts and do not prove CI "
                                 "execution.");
  in.NonClaims = {
      "Workspace shard partition envelopes do not execute package gates.",
      "Workspace shard partition envelopes do not schedule CI runners.",
      "Workspace shard partition envelopes do not prove dependency graph freshness, receipt freshness, merge approval, "
      "release approval, or rollout approval.",
  };
  return agentenvelope::Build(in);
}

}  // namespace corvane::workspaceplanning
