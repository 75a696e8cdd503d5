// The bounded agent guidance envelope of an obligation decision: for every
// unsettled decision, which requirement, route, evidence and receipt it
// concerns, what the caller must decide or repair, and what blocks proof.
#include <string>
#include <string_view>

#include "internal/command/obligationdecision/obligationdecision.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::obligationdecision {
namespace {

// Unsettled decisions beyond this many are counted in one omission record.
constexpr size_t kMaxEmittedDecisions = 20;

// Attached by contextRef to every context ref it makes, so requirement, route and evidence refs
// carry the same disclaimer.
constexpr std::string_view kContextNonClaim =
    "Context refs route caller-owned obligation decision facts only and do not prove freshness.";

// One row of per-state policy: the flags and the answer kind choose which optional records
// AgentEnvelope adds for a decision, and the remaining texts are copied into its action step or
// question.
struct stateGuidance {
  std::string_view state;
  // Set for the three states whose trouble lies in a receipt; invalid_producer leaves it unset and
  // so yields no receipt ref.
  bool receiptRef;
  // Forces a blocked precondition even when the decision does not block proof. An advisory
  // obligation in unknown_scope has BlocksProofSatisfaction false, yet is still listed as blocked.
  bool alwaysBlocked;
  std::string_view answerKind;  // empty: no clarification question
  std::string_view question;
  std::string_view phase;
  std::string_view instruction;
};

constexpr std::string_view kRepair =
    "Repair or refresh the caller-owned proof evidence before treating this obligation as satisfied.";
constexpr std::string_view kResolve = "Resolve the caller-owned precondition or escalate to the full owner gate.";
constexpr std::string_view kReview =
    "Verify the caller-owned owner, expiry, and risk acceptance for this non-blocking decision.";

// Lookup is by state name, so row order has no effect. A state without a row is skipped by
// AgentEnvelope and not even counted as omitted, so a new state that needs action must get a row
// here.
constexpr stateGuidance kGuidance[] = {
    {"invalid_producer", false, false, "", "", "verify", kRepair},
    {"invalid_receipt", true, false, "", "", "verify", kRepair},
    {"stale_receipt", true, false, "", "", "verify", kRepair},
    {"failed", false, false, "", "", "verify", "Fix the failing caller-owned proof or run the appropriate wider gate."},
    {"missing_receipt", true, false, "", "", "verify",
     "Collect or link the caller-owned receipt required for this proof route."},
    {"blocked_missing_precondition", false, true, "", "", "route", kResolve},
    {"unavailable_live", false, true, "live_environment_decision",
     "Which caller-owned live environment precondition is required before this evidence can be trusted?", "route",
     kResolve},
    {"unknown_scope", false, true, "scope_decision",
     "Which caller-owned scope decision or full gate resolves this unknown scope?", "route", kResolve},
    {"deferred_admitted", false, false, "deferral_owner_decision",
     "Which owner and expiry keep this deferred obligation admissible?", "review", kReview},
    {"advisory_skipped", false, false, "advisory_owner_decision",
     "Which owner decided this advisory obligation may be skipped for the current gate?", "review", kReview},
};

// Scans the table for an exact match. The pointer refers to a static row, so it stays valid after
// the call; callers must test for null.
const stateGuidance* guidanceFor(std::string_view state) {
  for (const stateGuidance& g : kGuidance) {
    if (g.state == state) return &g;
  }
  return nullptr;
}

std::string numbered(std::string_view format, size_t n) { return errors::Format(format, {n}); }

// The role fills both "kind" and "role", so the two cannot drift apart. The id is taken by value,
// which lets callers pass a copy and go on using their own string.
json::Object contextRef(std::string refID, std::string_view role, const std::string& ref, const std::string& owner,
                        std::string_view purpose) {
  return json::Object{{"refId", std::move(refID)},
                      {"kind", role},
                      {"role", role},
                      {"ref", ref},
                      {"owner", owner},
                      {"purpose", purpose},
                      {"nonClaim", kContextNonClaim}};
}

// The evidence list is left empty because these questions concern the envelope as a whole, not one
// numbered decision.
json::Object routeQuestion(std::string_view id, std::string_view question, std::string_view nonClaim) {
  return json::Object{
      {"questionId", id}, {"question", question}, {"evidenceRefs", json::List{}}, {"nonClaim", nonClaim}};
}

}  // namespace

// Makes one pass over the decisions, then derives the omission record and bounds from what that
// pass gathered. It needs a Result whose Decisions are still filled, as Build leaves them. Build
// also sorts them by obligation id, so the numbering does not depend on input order.
json::Value AgentEnvelope(const Result& result) {
  agentenvelope::Input in;
  in.EnvelopeID = "tessal.obligation-decision.agent-envelope";
  size_t actionable = 0;
  for (const Decision& d : result.Decisions) {
    const stateGuidance* g = guidanceFor(d.DecisionState);
    if (g == nullptr) continue;  // satisfied or not_applicable: nothing to route
    // Counted before the limit test, so the total includes decisions that are not emitted. The
    // loop carries on past the limit for the same reason: 23 unsettled decisions give 20 emitted
    // and 3 omitted.
    ++actionable;
    if (actionable > kMaxEmittedDecisions) continue;
    // Numbers run from 1 over unsettled decisions only. If the first decision is satisfied and the
    // second failed, the failed one gets 001.
    const size_t n = actionable;

    // Gathers the ids of the refs made for this decision, so that its later records can cite them.
    std::vector<std::string> evidence;
    std::string requirementRef = numbered("tessal.agent.context.obligation-decision.%03d.requirement", n);
    std::string routeRef = numbered("tessal.agent.context.obligation-decision.%03d.proof-route", n);
    in.ContextRefs.push_back(contextRef(requirementRef, "requirement", d.RequirementID, d.Owner,
                                        "Requirement owning this obligation decision."));
    in.ContextRefs.push_back(contextRef(routeRef, "proof-route", d.ProofRouteRef, d.Owner,
                                        "Proof route attached to this obligation decision."));
    evidence.push_back(requirementRef);
    evidence.push_back(routeRef);
    for (size_t m = 0; m < d.EvidenceRefs.size(); ++m) {
      // Both numbers are one-based: the third evidence path of the second unsettled decision ends
      // in 002.evidence.003.
      std::string id = errors::Format("tessal.agent.context.obligation-decision.%03d.evidence.%03d", {n, m + 1});
      in.ContextRefs.push_back(
          contextRef(id, "evidence", d.EvidenceRefs[m], d.Owner, "Caller-provided evidence ref for this obligation."));
      evidence.push_back(std::move(id));
    }

    // The receipt ref cites the ids gathered so far, and its own id is appended only afterwards,
    // so it never cites itself.
    if (g->receiptRef) {
      std::string id = numbered("tessal.agent.receipt.obligation-decision.%03d", n);
      in.ReceiptRefs.push_back(json::Object{
          {"receiptRefId", id},
          {"evidenceRefs", admit::StringSliceToAny(evidence)},
          {"nonClaim",
           "Receipt refs route missing or invalid caller-owned receipt evidence only; they do not prove freshness or "
           "producer admission."},
          {"obligationId", d.ObligationID},
          {"owner", d.Owner},
          {"proofRouteRef", d.ProofRouteRef},
          {"receiptClass", d.DecisionState},
          {"selectedState", d.DecisionState},
          {"requirementId", d.RequirementID}});
      evidence.push_back(std::move(id));
    }
    // Taken after the receipt step, so the question, blocked precondition and action step below
    // also cite the receipt id when there is one.
    json::List evidenceList = admit::StringSliceToAny(evidence);

    if (!g->answerKind.empty()) {
      in.ClarificationQuestion.push_back(json::Object{
          {"questionId", numbered("tessal.agent.clarify.obligation-decision.%03d", n)},
          {"askWhen", "The obligation decision state requires caller-owned policy or environment context."},
          {"blocking", d.BlocksProofSatisfaction},
          {"evidenceRefs", evidenceList},
          {"expectedAnswerKind", g->answerKind},
          {"question", g->question},
          {"nonClaim", "Clarification questions do not approve merge or prove the missing caller-owned fact."},
          {"owner", d.Owner}});
    }
    // Either condition is enough. A failed blocking obligation is listed through the first, while
    // a failed advisory one meets neither and gets only an action step.
    if (d.BlocksProofSatisfaction || g->alwaysBlocked) {
      in.BlockedPreconditions.push_back(json::Object{
          {"preconditionId", numbered("tessal.agent.blocked-precondition.obligation-decision.%03d", n)},
          {"description", errors::Format("Obligation %s selected %s.", {d.ObligationID, d.DecisionState})},
          {"evidenceRefs", evidenceList},
          {"nonClaim", "Blocked preconditions route caller-owned proof state and are not resolved by tessal."},
          {"owner", d.Owner}});
    }
    // Added without a condition, so each emitted decision has exactly one step and the plan stays
    // within the emission limit.
    in.ActionPlan.push_back(json::Object{
        {"stepId", numbered("tessal.agent.obligation-decision.%03d", n)},
        {"commandIds", json::List{}},
        {"evidenceRefs", evidenceList},
        {"instruction", g->instruction},
        {"phase", g->phase},
        {"nonClaims", json::List{"Obligation decision guidance does not execute native witnesses or approve merge."}},
        {"owner", d.Owner},
        {"rationale", d.Reason}});
  }

  // The comparison guards an unsigned subtraction: with 5 actionable decisions, 5 - 20 would wrap
  // to a huge count.
  const size_t omitted = actionable > kMaxEmittedDecisions ? actionable - kMaxEmittedDecisions : 0;
  if (omitted > 0) {
    in.Omitted.push_back(json::Object{
        {"omissionId", "tessal.agent.omitted.obligation-decision"},
        {"omittedCount", static_cast<int64_t>(omitted)},
        {"owner", "consumer_repository"},
        {"reason", "bounded envelope decision limit reached"},
        {"nonClaim",
         "Omitted obligation decisions require the caller to inspect the full source report or run a wider gate."}});
  }

  // Omission alone asks for the full gate: 21 skipped advisory obligations block nothing, but one
  // of them goes unseen. The blocking ids come from the whole result, so blocking decisions past
  // the limit count too.
  const bool fullGate = !result.BlockingUnsatisfiedObligationIDs.empty() || omitted > 0;
  // Must follow the loop, since two maxima are the sizes of the lists built there. Two decisions
  // with one and three evidence paths give 3 + 5 = 8 context refs. The literal 20 repeats
  // kMaxEmittedDecisions and has to change with it.
  in.Bounds = json::Object{
      {"fanout", fullGate ? "full-gate" : "bounded"},
      {"escalation", fullGate ? "Caller must resolve blocking decisions, inspect omitted decisions, or run a "
                                "wider/full caller-owned gate."
                              : "Caller should inspect the source obligation-decision report before treating proof "
                                "obligations as complete."},
      {"maxActionItems", int64_t{20}},
      {"maxCommandRefs", int64_t{0}},
      {"maxContextRefs", static_cast<int64_t>(in.ContextRefs.size())},
      {"maxOmittedItems", int64_t{1}},
      {"maxReceiptRefs", static_cast<int64_t>(in.ReceiptRefs.size())},
      {"maxTokenBudget", nullptr},
      {"omittedCount", static_cast<int64_t>(omitted)},
      {"nonClaim",
       "Bounds describe emitted item counts only and do not prove tokenizer-specific budget or proof completeness."}};
  in.RouteQuestions = {
      routeQuestion("tessal.agent.question.what-changed", "what changed",
                    "Obligation decisions do not discover changed files."),
      routeQuestion("tessal.agent.question.what-proves-it", "what proves it",
                    "Obligation decisions classify supplied evidence state only."),
      routeQuestion("tessal.agent.question.who-owns-it", "who owns it",
                    "The consuming repository owns proof policy and merge decisions."),
  };
  // Identifies the source by report id, kind and state; the artifact reference and hash are
  // written as explicit nulls, so the keys are still present.
  in.SourceReport = json::Object{
      {"artifactRef", nullptr},
      {"reportId", result.Report.ReportID},
      {"reportKind", result.Report.ReportKind},
      {"stableHash", nullptr},
      {"state", report::StateText(result.Report.State)},
      {"nonClaim",
       "Obligation-decision identity does not prove receipt freshness, producer admission, or merge approval."}};
  in.NonClaims = {
      "Obligation decision envelopes do not authenticate producers.",
      "Obligation decision envelopes do not compute receipt freshness.",
      "Obligation decision envelopes do not execute native witnesses.",
      "Obligation decision envelopes do not approve merge, release, rollout, or repository policy.",
  };
  return agentenvelope::Build(in);
}

}  // namespace corvane::obligationdecision
