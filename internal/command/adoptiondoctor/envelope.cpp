// The doctor's agent guidance envelope: one action per gap, the owner routes'
// command references, context references for every route, boundary and
// authority surface, and the questions only the repository owner can answer.
#include <algorithm>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptiondoctor {
namespace {

constexpr std::string_view actionNonClaims[] = {
    "Adoption doctor action steps do not approve edits, proof freshness, merge, or enforcement.",
    "Observed facts, uncertainties, selectors, and commands are caller-provided or mechanically projected from "
    "caller-provided records.",
};
constexpr std::string_view contextRefNonClaim =
    "Context refs are selectors only; they do not prove file freshness or semantic correctness.";
constexpr std::string_view routeQuestionNonClaim = "Route questions do not approve the resulting owner decision.";

struct kindText {
  std::string_view key;
  std::string_view text;
};

constexpr kindText candidateActions[] = {
    {"missing_owner_route",
     "Create or select the caller-owned owner route before treating adoption facts as enforceable."},
    {"missing_proof_binding",
     "Create or repair the proof binding only after the requirement owner admits the semantic boundary."},
    {"missing_native_witness", "Add or route a native witness before treating the requirement as enforceable."},
    {"missing_command_route", "Add a caller-owned command route for the native witness before collecting receipts."},
    {"candidate_boundary_not_admitted",
     "Ask the consuming repository owner whether the candidate boundary should become an admitted semantic owner "
     "before creating stable requirements."},
    {"blocked_precondition", "Resolve the blocked caller-owned precondition before promotion."},
    {"child_report_blocked", "Resolve the blocked caller-owned precondition before promotion."},
    {"child_report_failed",
     "Repair, rerun, or explicitly downgrade the non-passing caller-owned child report before promotion."},
    {"child_report_skipped",
     "Repair, rerun, or explicitly downgrade the non-passing caller-owned child report before promotion."},
    {"child_report_warning",
     "Repair, rerun, or explicitly downgrade the non-passing caller-owned child report before promotion."},
    {"stale_authority_current_vocabulary",
     "Replace obsolete current authority vocabulary with the admitted package and proof-owner terms before "
     "enforcement."},
    {"stale_authority_retired_scope",
     "Move obsolete vocabulary into an admitted historical scope or remove it from current adoption authority "
     "surfaces."},
};

constexpr kindText phaseInstructions[] = {
    {"route", "Load the caller-owned selectors for this adoption gap and identify the owner route."},
    {"bind", "Create or repair stable requirement records and proof bindings for owner-admitted behavior only."},
    {"verify", "Run caller-owned native witnesses and collect admitted receipts outside Tessal."},
    {"modernize-boundary",
     "Resolve the candidate boundary by owner decision before creating stable requirement records."},
    {"retire-stale-authority",
     "Repair caller-owned stale authority vocabulary facts before treating the consumer adoption state as current."},
};

constexpr kindText routeQuestions[] = {
    {"tessal.adoption-doctor.question.owner-route",
     "Which owner route owns the touched requirement or candidate boundary?"},
    {"tessal.adoption-doctor.question.proof-binding",
     "Which proof binding and native witness prove the candidate requirement?"},
    {"tessal.adoption-doctor.question.retirement",
     "Which old proof owner can be retired only after parity and owner approval?"},
};

std::string lookup(std::span<const kindText> table, std::string_view key) {
  for (const kindText& row : table) {
    if (row.key == key) return std::string(row.text);
  }
  return "";
}

json::List textsOf(std::span<const std::string_view> items) {
  json::List out;
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

json::List doctorEvidence(const Input& in) { return json::List{json::Value(in.DoctorID)}; }

template <typename Record, typename IDOf>
const Record* firstByPrefix(const std::vector<Record>& records, const std::string& gapID, IDOf idOf) {
  for (const Record& r : records) {
    if (gapID.starts_with(idOf(r) + ".")) return &r;
  }
  return nullptr;
}

const ownerRoute* routeForGap(const Input& in, const Gap& g) {
  return firstByPrefix(in.OwnerRoutes, g.GapID, [](const ownerRoute& r) { return r.RouteID; });
}

const candidateBoundary* candidateForGap(const Input& in, const Gap& g) {
  return firstByPrefix(in.CandidateBoundaries, g.GapID, [](const candidateBoundary& b) { return b.BoundaryID; });
}

std::vector<std::string> commandIDsForRoute(const ownerRoute* route) {
  std::vector<std::string> ids;
  if (route == nullptr) return ids;
  for (size_t i = 0; i < route->Commands.size(); ++i) ids.push_back(commandID(route->RouteID, i + 1));
  return ids;
}

std::string proofCommandForRoute(const ownerRoute* route) {
  if (route == nullptr || route->Commands.empty()) return "missing_command_route";
  return route->Commands.front();
}

std::string missingWitness(const Gap& g, const ownerRoute* route, const candidateBoundary* boundary) {
  if (g.Kind == "missing_owner_route" || g.Kind == "missing_native_witness" || g.Kind == "missing_proof_binding") {
    return g.Kind;
  }
  if (route != nullptr && route->NativeWitnessRefs.empty()) return "missing_native_witness";
  if (boundary != nullptr && boundary->NativeWitnessRefs.empty() && boundary->ContractWitnessRefs.empty()) {
    return "candidate_witness_not_admitted";
  }
  return "";
}

// The boundary's list when the gap has a boundary whose list is not empty, else the gap's message alone.
std::vector<std::string> boundaryListOrMessage(const candidateBoundary* boundary,
                                               const std::vector<std::string> candidateBoundary::*list, const Gap& g) {
  if (boundary != nullptr && !(boundary->*list).empty()) return boundary->*list;
  return {g.Message};
}

json::Object selectorsForGap(const Gap& g, const ownerRoute* route, const candidateBoundary* boundary) {
  json::Object s;
  s["evidenceRefs"] = texts(g.EvidenceRefs);
  s["ruleRefs"] = texts(g.RuleRefs);
  if (route != nullptr) {
    s["ownerRouteId"] = route->RouteID;
    s["specPaths"] = texts(route->SpecPaths);
    s["proofBindingPaths"] = texts(route->ProofBindingPaths);
    s["nativeWitnessRefs"] = texts(route->NativeWitnessRefs);
  }
  if (boundary != nullptr) {
    s["candidateBoundaryId"] = boundary->BoundaryID;
    s["affectedPaths"] = texts(boundary->AffectedPaths);
    s["contractWitnessRefs"] = texts(boundary->ContractWitnessRefs);
    s["proofBindingRefs"] = texts(boundary->ProofBindingRefs);
    s["nativeWitnessRefs"] = texts(boundary->NativeWitnessRefs);
  }
  return s;
}

json::Object actionForGap(const Input& in, const Gap& g) {
  const ownerRoute* route = routeForGap(in, g);
  const candidateBoundary* boundary = candidateForGap(in, g);
  std::vector<std::string> facts = boundaryListOrMessage(boundary, &candidateBoundary::ObservedFacts, g);
  std::vector<std::string> uncertainties = boundaryListOrMessage(boundary, &candidateBoundary::Uncertainties, g);
  json::Object a;
  a["stepId"] = "tessal.adoption-doctor." + g.GapID;
  a["phase"] = g.Phase;
  a["owner"] = g.Owner;
  a["rationale"] = g.Message;
  a["candidateAction"] = lookup(candidateActions, g.Kind);
  a["instruction"] = lookup(phaseInstructions, g.Phase);
  a["evidenceRefs"] = texts(g.EvidenceRefs);
  a["commandIds"] = texts(commandIDsForRoute(route));
  a["proofCommand"] = proofCommandForRoute(route);
  a["missingWitness"] = missingWitness(g, route, boundary);
  a["nonClaims"] = textsOf(actionNonClaims);
  a["observedFact"] = facts.front();
  a["observedFacts"] = texts(facts);
  a["uncertainty"] = uncertainties.front();
  a["uncertainties"] = texts(uncertainties);
  a["ownerQuestions"] = boundary != nullptr ? texts(boundary->OwnerQuestions) : json::List{};
  a["selectors"] = selectorsForGap(g, route, boundary);
  return a;
}

json::Object noGapsAction(const Input& in) {
  json::Object selectors;
  selectors["evidenceRefs"] = doctorEvidence(in);
  selectors["ruleRefs"] = json::List{};
  json::Object a;
  a["stepId"] = "tessal.adoption-doctor.no-gaps";
  a["phase"] = "promote";
  a["owner"] = "consumer_repository";
  a["candidateAction"] =
      "Keep the caller-owned routes under review and run the consumer repository proof gate before promotion.";
  a["instruction"] = "No adoption gaps were reported by the caller-provided facts.";
  a["rationale"] = "Promotion remains caller-owned even when Tessal reports no adoption gaps.";
  a["observedFact"] =
      "Caller-provided adoption facts contain no missing owner routes, advisory candidate boundaries, failed child "
      "reports, or blocked preconditions.";
  a["uncertainty"] = "Tessal did not execute native witnesses or authenticate receipts.";
  a["proofCommand"] = "consumer_repository_full_gate";
  a["missingWitness"] = "";
  a["commandIds"] = json::List{};
  a["evidenceRefs"] = doctorEvidence(in);
  a["nonClaims"] = json::List{json::Value(actionNonClaims[0])};
  a["selectors"] = std::move(selectors);
  return a;
}

agentenvelope::Records actionPlan(const Result& result) {
  agentenvelope::Records out;
  if (result.Gaps.empty()) {
    out.push_back(noGapsAction(*result.Input));
    return out;
  }
  for (const Gap& g : result.Gaps) out.push_back(actionForGap(*result.Input, g));
  return out;
}

agentenvelope::Records commandRefs(const std::vector<ownerRoute>& routes) {
  agentenvelope::Records out;
  for (const ownerRoute& r : routes) {
    for (size_t i = 0; i < r.Commands.size(); ++i) {
      json::Object o;
      o["command"] = r.Commands[i];
      o["commandId"] = commandID(r.RouteID, i + 1);
      o["nonClaim"] = commandRefNonClaim;
      o["owner"] = r.Owner;
      out.push_back(std::move(o));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const json::Object& a, const json::Object& b) {
    return a.at("commandId").AsString() < b.at("commandId").AsString();
  });
  return out;
}

json::Object contextRef(std::string refID, std::string_view kind, const std::string& owner, const std::string& path) {
  json::Object o;
  o["refId"] = std::move(refID);
  o["kind"] = kind;
  o["owner"] = owner;
  o["path"] = path;
  o["nonClaim"] = contextRefNonClaim;
  return o;
}

agentenvelope::Records contextRefs(const std::vector<ownerRoute>& routes,
                                   const std::vector<candidateBoundary>& boundaries,
                                   const std::vector<authoritySurface>& surfaces) {
  agentenvelope::Records out;
  for (const ownerRoute& r : routes) {
    std::vector<std::string> paths = r.SpecPaths;
    paths.insert(paths.end(), r.ProofBindingPaths.begin(), r.ProofBindingPaths.end());
    paths.insert(paths.end(), r.NativeWitnessRefs.begin(), r.NativeWitnessRefs.end());
    for (size_t i = 0; i < paths.size(); ++i) {
      out.push_back(
          contextRef(errors::Format("%s.context.%03d", {r.RouteID, i + 1}), "owner_route", r.Owner, paths[i]));
    }
  }
  for (const candidateBoundary& b : boundaries) {
    for (size_t i = 0; i < b.AffectedPaths.size(); ++i) {
      out.push_back(contextRef(errors::Format("%s.context.%03d", {b.BoundaryID, i + 1}), "candidate_boundary",
                               b.CandidateOwner, b.AffectedPaths[i]));
    }
  }
  for (const authoritySurface& s : surfaces) {
    out.push_back(contextRef(s.SurfaceID + ".context", "stale_authority_surface", s.Owner, s.Path));
  }
  std::stable_sort(out.begin(), out.end(), [](const json::Object& a, const json::Object& b) {
    return a.at("refId").AsString() < b.at("refId").AsString();
  });
  return out;
}

agentenvelope::Records blockedPreconditionRefs(const Input& in) {
  agentenvelope::Records out;
  for (const precondition& p : in.BlockedPreconditions) {
    json::Object o;
    o["preconditionId"] = p.PreconditionID;
    o["description"] = p.Reason;
    o["evidenceRefs"] = texts(p.EvidenceRefs);
    o["owner"] = p.Owner;
    o["nonClaim"] = p.NonClaim;
    out.push_back(std::move(o));
  }
  return out;
}

agentenvelope::Records clarificationQuestions(const Result& result) {
  agentenvelope::Records out;
  if (result.Gaps.empty()) return out;
  json::Object q;
  q["questionId"] = "tessal.adoption-doctor.clarify-owner-boundary";
  q["question"] =
      "Which candidate boundaries are stable semantic owners and which proof bindings must be created before "
      "enforcement?";
  q["askWhen"] = "The consuming repository has candidate boundaries or missing proof routes.";
  q["blocking"] = adoptionmode::IsEnforcing(result.Input->Mode);
  q["evidenceRefs"] = doctorEvidence(*result.Input);
  q["expectedAnswerKind"] = "owner_decision";
  q["nonClaim"] = "This question does not admit the owner decision.";
  q["owner"] = "consumer_repository";
  out.push_back(std::move(q));
  return out;
}

json::Object routeQuestion(const kindText& row, const Input& in) {
  json::Object q;
  q["questionId"] = row.key;
  q["question"] = row.text;
  q["evidenceRefs"] = doctorEvidence(in);
  q["nonClaim"] = routeQuestionNonClaim;
  return q;
}

json::Object bounds(size_t actions, size_t commands, size_t contexts) {
  json::Object b;
  b["maxTokenBudget"] = json::Value();
  b["escalation"] =
      "If the adoption doctor omits routes or gaps, load the caller-owned source reports and run the consumer "
      "repository full gate.";
  b["fanout"] = "bounded";
  b["maxActionItems"] = static_cast<int64_t>(actions);
  b["maxCommandRefs"] = static_cast<int64_t>(commands);
  b["maxContextRefs"] = static_cast<int64_t>(contexts);
  b["maxOmittedItems"] = int64_t{0};
  b["maxReceiptRefs"] = int64_t{0};
  b["nonClaim"] = "Bounds are item-count guidance and do not prove tokenizer-specific costs.";
  b["omittedCount"] = int64_t{0};
  return b;
}

}  // namespace

json::Value AgentEnvelope(const Result& result) {
  const Input& in = *result.Input;
  agentenvelope::Input e;
  e.EnvelopeID = in.DoctorID + ".agent-envelope";
  e.SourceReport = std::move(result.Record.JSONValue().AsObject());
  e.ActionPlan = actionPlan(result);
  e.BlockedPreconditions = blockedPreconditionRefs(in);
  e.ClarificationQuestion = clarificationQuestions(result);
  for (const kindText& row : routeQuestions) e.RouteQuestions.push_back(routeQuestion(row, in));
  e.Commands = commandRefs(in.OwnerRoutes);
  e.ContextRefs = contextRefs(in.OwnerRoutes, in.CandidateBoundaries, in.StaleAuthority.AuthoritySurfaces);
  e.Bounds = bounds(e.ActionPlan.size(), e.Commands.size(), e.ContextRefs.size());
  e.NonClaims = {
      "Adoption doctor agent envelopes do not approve edits, enforcement, merge, or proof-owner retirement.",
      "Adoption doctor agent envelopes expose bounded selectors only and do not expand full repository graphs.",
  };
  return agentenvelope::Build(e);
}

report::Output BuildEnvelope(json::Value input) {
  return agentenvelope::OrInvalidInput([&] {
    Result result = buildResult(std::move(input));
    return report::Output{AgentEnvelope(result), result.ExitCode};
  });
}

}  // namespace corvane::adoptiondoctor
