// The agent guidance envelope of a change workflow plan: one next action or
// none while a precondition blocks it, the retained context with its roles,
// the omitted context, three routing questions, bounds equal to the emitted
// counts, and the plan projected as the source report.
#include "internal/command/changeworkflowplan/workflow.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::changeworkflowplan {
namespace {

using records = agentenvelope::Records;

// Builds the envelope in one pass from raw JSON: the input is projected first, and everything
// after that reads the resulting projection. Blockers are worked out before the action plan,
// because a single unmet precondition empties that plan. Bounds are then counted from the lists
// already gathered, so they have to be computed after those lists are filled and before the
// blocker lists are moved away. The JSON cap is enforced last, on the finished envelope.
constexpr std::string_view kEnvelopeID = "tessal.change-workflow-plan.agent-envelope";

// Keeps the order of the closure's retained list. Blockers, action items and routing questions all
// cite this same list, so their evidence refs agree with each other and with the retained count in
// the bounds.
json::List retainedIDs(const closureResult& closure) {
  json::List out;
  for (const contextRef& ref : closure.Retained) out.emplace_back(ref.RefID);
  return out;
}

// The order of the tests matters: the governing authority wins over the ref's kind. A witness ref
// that is also the governing authority is labelled semantic_owner, not proof_binding, yet it still
// satisfies the witness check in envelopeBlockers, which looks at the kind and not at the role.
// Kinds without a test of their own fall through to owner_surface.
std::string_view contextRole(const contextRef& ref, const admittedInput& input) {
  if (input.GoverningAuthorityRefID && *input.GoverningAuthorityRefID == ref.RefID) return "semantic_owner";
  if (ref.RefKind == refKind::finding) return "review_finding";
  if (ref.RefKind == refKind::witness) return "proof_binding";
  if (ref.RefKind == refKind::artifact) return "evidence";
  return "owner_surface";
}

// The two lists grow in pairs: each precondition is pushed with the question that would resolve
// it, so their sizes stay equal, from zero to two.
struct blockers {
  records preconditions;
  records questions;
};

// Any decision other than a next action returns empty lists, so a completed workflow is never
// blocked. The authority and witness checks are independent, and when both fail the caller sees
// both blockers at once.
blockers envelopeBlockers(const workflowCatalogDefinition& catalog, const projection& p) {
  blockers out;
  if (p.Decision.OutputKind != outputKind::nextAction) return out;
  if (catalog.ActiveActionsRequireGoverningAuthority && !p.Input.GoverningAuthorityRefID) {
    out.preconditions.push_back(json::Object{
        {"preconditionId", "tessal.change-workflow-plan.missing-governing-authority"},
        {"description", kOwnerSentence},
        {"evidenceRefs", json::List{}},
        {"nonClaim", "This blocker does not identify or authorize a consuming-repository owner."},
        {"owner", "consumer_repository"},
    });
    out.questions.push_back(json::Object{
        {"questionId", "tessal.change-workflow-plan.clarify-governing-authority"},
        {"question", "Which admitted caller-owned context ref is the governing semantic authority for this stage?"},
        {"askWhen", "No governing authority ref is admitted for the active workflow stage."},
        {"blocking", true},
        {"evidenceRefs", json::List{}},
        {"expectedAnswerKind", "governing_authority_ref"},
        {"nonClaim", "Naming an authority ref does not prove its content, scope, or authority."},
        {"owner", "consumer_repository"},
    });
  }
  bool witnessRetained = false;
  // Only retained refs count. A witness that was admitted but left out by the dependency closure
  // does not lift the blocker.
  for (const contextRef& ref : p.Closure.Retained) witnessRetained = witnessRetained || ref.RefKind == refKind::witness;
  if (p.Decision.RequiresWitness && !witnessRetained) {
    out.preconditions.push_back(json::Object{
        {"preconditionId", "tessal.change-workflow-plan.missing-consumer-witness"},
        {"description",
         "Verification requires a retained caller-owned witness ref; use native-evidence-guidance to define "
         "repository-specific positive controls and near-miss falsifiers."},
        {"evidenceRefs", retainedIDs(p.Closure)},
        {"nonClaim", "A declared witness ref does not prove execution, correctness, freshness, or command success."},
        {"owner", "consumer_repository"},
    });
    out.questions.push_back(json::Object{
        {"questionId", "tessal.change-workflow-plan.clarify-consumer-witness"},
        {"question",
         "Which admitted witness ref binds the consuming repository's positive controls and independent near-miss "
         "falsifiers?"},
        {"askWhen", "The active verification stage has no retained caller-owned witness ref."},
        {"blocking", true},
        {"evidenceRefs", retainedIDs(p.Closure)},
        {"expectedAnswerKind", "consumer_witness_ref"},
        {"nonClaim", "Supplying a witness ref does not execute or validate the referenced native evidence."},
        {"owner", "consumer_repository"},
    });
  }
  return out;
}

// Returns at most one item. Completion is tested first and yields a terminal item regardless of
// the blocked flag; a blocked next action yields an empty list.
records actionPlan(const projection& p, bool blocked) {
  records out;
  const json::List nonClaims{json::Value(kPacketNonClaim)};
  if (p.Decision.OutputKind == outputKind::workflowComplete) {
    out.push_back(json::Object{
        {"stepId", "tessal.change-workflow-plan.workflow-complete"},
        {"commandIds", json::List{}},
        {"evidenceRefs", retainedIDs(p.Closure)},
        {"instruction", kCompleteStop},
        {"nonClaims", nonClaims},
        {"outputKind", outputKindText(outputKind::workflowComplete)},
        {"owner", "consumer_repository"},
        {"phase", "terminal"},
        {"rationale", "The complete stage prefix and null checkpoint select the disjoint terminal workflow variant."},
    });
    return out;
  }
  if (blocked) return out;
  // The prompt is dereferenced without a check, so it must be set whenever an unblocked next
  // action gets this far. The two early returns above keep the terminal and blocked cases from
  // touching it.
  const json::Object& prompt = *p.Prompt;
  json::Object item{
      {"stepId", "tessal.change-workflow-plan.next-action"},
      {"commandIds", json::List{}},
      {"evidenceRefs", retainedIDs(p.Closure)},
      {"instruction", prompt.at("candidateAction")},
      {"nonClaims", nonClaims},
      {"owner", prompt.at("ownerOrEscalationTarget")},
      {"outputKind", outputKindText(outputKind::nextAction)},
      {"phase", p.Decision.ActiveStageID},
      {"rationale", "The admitted checkpoint relation selects exactly one next action for the active stage."},
  };
  // The optional keys are left out instead of being written as null: the successor appears only
  // when the decision carries one, and the subject digest and ref id appear together or not at
  // all.
  if (p.Decision.SuccessorStateDelta) item["successorStateDelta"] = successorValue(*p.Decision.SuccessorStateDelta);
  // Reading the checkpoint relies on decide, which returns a non-terminal decision only when the
  // input has one.
  if (!p.Input.Checkpoint->SubjectRefID.empty()) {
    item["subjectDigest"] = p.Input.Checkpoint->SubjectDigest;
    item["subjectRefId"] = p.Input.Checkpoint->SubjectRefID;
  }
  out.push_back(std::move(item));
  return out;
}

std::string stableHash(const json::Value& plan) { return digest::StableJSONSHA256Ref(plan); }

json::Value agentEnvelope(const projection& p) {
  agentenvelope::Input in;
  in.EnvelopeID = kEnvelopeID;
  for (std::string_view text : boundaryNonClaims()) in.NonClaims.emplace_back(text);

  for (const contextRef& ref : p.Closure.Retained) {
    in.ContextRefs.push_back(json::Object{
        {"kind", refKindText(ref.RefKind)},
        {"nonClaim", "Caller-declared context does not prove source truth, freshness, completeness, or authority."},
        {"owner", "consumer_repository"},
        {"purpose", "Admitted change-workflow context selected by least dependency closure."},
        {"ref", ref.ArtifactPath},
        {"refId", ref.RefID},
        {"role", contextRole(ref, p.Input)},
        {"subjectDigest", ref.SubjectDigest},
    });
  }
  // All omitted refs collapse into one record carrying their number. Five omitted refs give
  // maxOmittedItems 1 but omittedCount 5.
  if (!p.Closure.Omitted.empty()) {
    in.Omitted.push_back(json::Object{
        {"kind", "context_ref"},
        {"nonClaim", "Omitted context remains caller-owned and may require a wider or full gate."},
        {"omissionId", "tessal.change-workflow-plan.omitted-context"},
        {"omittedCount", static_cast<int64_t>(p.Closure.Omitted.size())},
        {"reason", "candidate_not_required_by_least_dependency_closure"},
    });
  }
  blockers b = envelopeBlockers(workflowCatalog(), p);
  in.ActionPlan = actionPlan(p, !b.preconditions.empty());
  // Either an omitted ref or an unmet precondition is enough to switch the fanout bound from
  // bounded to the wide gate.
  const bool wide = !in.Omitted.empty() || !b.preconditions.empty();

  constexpr std::string_view routeNonClaim =
      "Routing questions do not prove caller context completeness or answer truth.";
  // Without a governing authority this list stays empty, so the ownership question is still asked
  // but cites no evidence.
  json::List owner;
  if (p.Input.GoverningAuthorityRefID) owner.emplace_back(*p.Input.GoverningAuthorityRefID);
  // The count of these questions is repeated as the literal 3 in maxRouteQuestions, so adding or
  // removing one means changing both places.
  in.RouteQuestions = {
      json::Object{{"questionId", "tessal.agent.question.what-changed"},
                   {"question", "what changed"},
                   {"evidenceRefs", retainedIDs(p.Closure)},
                   {"nonClaim", routeNonClaim}},
      json::Object{{"questionId", "tessal.agent.question.what-proves-it"},
                   {"question", "what proves it"},
                   {"evidenceRefs", retainedIDs(p.Closure)},
                   {"nonClaim", routeNonClaim}},
      json::Object{{"questionId", "tessal.agent.question.who-owns-it"},
                   {"question", "who owns it"},
                   {"evidenceRefs", std::move(owner)},
                   {"nonClaim", routeNonClaim}},
  };
  // The hash covers the plan alone, so rewording envelope text leaves it unchanged.
  in.SourceReport = json::Object{{"artifactRef", json::Value()},
                                 {"reportId", planReportID},
                                 {"reportKind", planReportID},
                                 {"stableHash", stableHash(p.Plan)},
                                 {"state", "passed"}};
  const int64_t retained = static_cast<int64_t>(p.Closure.Retained.size());
  // For example, four retained refs, two omitted and no blocker give maxContextRefs 4,
  // maxActionItems 1, maxOmittedItems 1, omittedCount 2 and a wide fanout.
  in.Bounds = json::Object{
      {"escalation",
       "Caller must inspect omitted context or resolve blocked authority and witness preconditions before mutation or "
       "verification."},
      {"fanout", wide ? "wide_or_full_gate_required" : "bounded"},
      {"maxActionEvidenceRefs", retained},
      {"maxActionItems", static_cast<int64_t>(in.ActionPlan.size())},
      {"maxBlockedPreconditions", static_cast<int64_t>(b.preconditions.size())},
      {"maxClarificationQuestions", static_cast<int64_t>(b.questions.size())},
      {"maxCommandRefs", int64_t{0}},
      {"maxContextRefs", static_cast<int64_t>(in.ContextRefs.size())},
      {"maxOmittedItems", static_cast<int64_t>(in.Omitted.size())},
      {"maxReceiptRefs", int64_t{0}},
      {"maxRouteQuestions", int64_t{3}},
      {"maxTokenBudget", json::Value()},
      {"nonClaim",
       "Bounds count emitted records only and do not prove tokenizer-specific cost or semantic sufficiency."},
      {"omittedCount", static_cast<int64_t>(p.Closure.Omitted.size())},
  };
  // These moves have to stay below the bounds, which read the sizes of both lists; a moved-from
  // list could report zero.
  in.BlockedPreconditions = std::move(b.preconditions);
  in.ClarificationQuestion = std::move(b.questions);
  json::Value envelope = agentenvelope::Build(in);
  enforceJSONCap(envelope);
  return envelope;
}

}  // namespace

json::Value BuildAgentEnvelope(const json::Value& raw) { return agentEnvelope(project(raw)); }

}  // namespace corvane::changeworkflowplan
