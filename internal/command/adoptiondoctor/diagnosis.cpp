// Gap derivation, classification and the doctor's report record.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptiondoctor {
namespace {

constexpr std::string_view baseNonClaims[] = {
    "Adoption doctor reports do not approve enforcement, merge, release, rollout, or old proof-owner retirement.",
    "Adoption doctor reports do not authenticate receipts, compute proof freshness, execute native witnesses, or "
    "scan repositories.",
    "Adoption doctor reports classify caller-provided facts only; consuming repositories own semantic boundaries "
    "and product truth.",
};

constexpr std::string_view noGapsRuleID = "tessal.adoption-doctor.no-gaps";
constexpr std::string_view noGapsMessage =
    "Caller-provided adoption facts contain no missing owner routes, advisory candidate boundaries, non-passing "
    "child reports, or blocked preconditions.";

bool isUnconditionalBlockedGap(const Gap& g) {
  return g.Kind == "blocked_precondition" || g.Kind == "child_report_blocked";
}

std::vector<Gap> missingOwnerRouteGaps(const Input& in, const SortedIDs& touched) {
  const bool scopeTouched = in.CheckedScope != "none";
  auto gap = [&](std::string id, std::string message, std::vector<std::string> refs) {
    return Gap{{},      std::move(id),   "missing_owner_route", std::move(message), "consumer_repository",
               "route", std::move(refs), scopeTouched};
  };
  if (in.OwnerRoutes.empty()) {
    return {gap(in.DoctorID + ".missing-owner-route", "Checked adoption scope has no caller-owned owner route.",
                in.TouchedRuleIDs)};
  }
  if (touched.empty()) return {};
  // One flag per touched id (the ids are sorted and unique), set where a route covers it.
  const std::vector<std::string>& ids = in.TouchedRuleIDs;
  std::vector<bool> covered(ids.size(), false);
  for (const ownerRoute& r : in.OwnerRoutes) {
    for (const std::string& id : r.TouchedRuleIDs) {
      auto it = std::lower_bound(ids.begin(), ids.end(), id);
      if (it != ids.end() && *it == id) covered[static_cast<size_t>(it - ids.begin())] = true;
    }
  }
  std::vector<std::string> uncovered;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!covered[i]) uncovered.push_back(ids[i]);
  }
  if (uncovered.empty()) return {};
  return {gap(in.DoctorID + ".missing-touched-owner-route",
              "Touched adoption requirements have no covering caller-owned owner route.", std::move(uncovered))};
}

std::vector<Gap> adoptionGaps(const Input& in) {
  const SortedIDs touched(in.TouchedRuleIDs);
  const bool all = in.CheckedScope == "all";
  auto isTouched = [&](const std::vector<std::string>& ids) { return all || hasTouched(ids, touched); };

  std::vector<Gap> gaps = missingOwnerRouteGaps(in, touched);
  for (const ownerRoute& r : in.OwnerRoutes) {
    auto gapForRoute = [&](std::string_view kind, std::string_view message) {
      gaps.push_back(Gap{r.SpecPaths, r.RouteID + "." + std::string(kind), std::string(kind), std::string(message),
                         r.Owner, kind == "missing_proof_binding" ? "bind" : "verify", r.TouchedRuleIDs,
                         isTouched(r.TouchedRuleIDs)});
    };
    if (r.ProofBindingPaths.empty()) gapForRoute("missing_proof_binding", "Owner route has no proof binding path.");
    if (r.NativeWitnessRefs.empty())
      gapForRoute("missing_native_witness", "Owner route has no native witness reference.");
    if (r.Commands.empty()) gapForRoute("missing_command_route", "Owner route has no command route.");
  }
  for (const candidateBoundary& b : in.CandidateBoundaries) {
    const bool t = isTouched(b.RequirementRefs);
    if (b.AdmissionState == "advisory") {
      std::vector<std::string> evidence = b.AffectedPaths;
      evidence.insert(evidence.end(), b.ProofBindingRefs.begin(), b.ProofBindingRefs.end());
      gaps.push_back(Gap{sortedUnique(evidence), b.BoundaryID + ".candidate-boundary-not-admitted",
                         "candidate_boundary_not_admitted",
                         "Candidate boundary is advisory until the consuming repository owner admits stable "
                         "requirements and proof bindings.",
                         b.CandidateOwner, "modernize-boundary", b.RequirementRefs, t});
    }
    for (const std::string& text : b.BlockedPreconditions) {
      gaps.push_back(Gap{b.AffectedPaths, b.BoundaryID + ".blocked-precondition", "blocked_precondition", text,
                         b.CandidateOwner, "verify", b.RequirementRefs, t});
    }
  }
  for (const childReport& c : in.ChildReports) {
    if (c.State == "passed") continue;
    gaps.push_back(Gap{c.EvidenceRefs, c.ReportID + "." + c.State, "child_report_" + c.State, c.Summary,
                       "consumer_repository", "verify", c.TouchedRuleIDs, isTouched(c.TouchedRuleIDs)});
  }
  std::vector<Gap> stale = staleAuthorityGaps(in.StaleAuthority, touched, in.CheckedScope);
  gaps.insert(gaps.end(), stale.begin(), stale.end());
  for (const precondition& p : in.BlockedPreconditions) {
    gaps.push_back(Gap{p.EvidenceRefs, p.PreconditionID, "blocked_precondition", p.Reason, p.Owner, "verify",
                       p.TouchedRuleIDs, isTouched(p.TouchedRuleIDs)});
  }
  // Gaps with equal ids keep the order in which they were produced.
  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.GapID < b.GapID; });
  return gaps;
}

json::Value gapJSON(const Gap& g) {
  json::Object o;
  o["evidenceRefs"] = texts(g.EvidenceRefs);
  o["gapId"] = g.GapID;
  o["kind"] = g.Kind;
  o["message"] = g.Message;
  o["owner"] = g.Owner;
  o["phase"] = g.Phase;
  o["ruleRefs"] = texts(g.RuleRefs);
  o["touched"] = g.Touched;
  return json::Value(std::move(o));
}

json::Value gapsJSON(const std::vector<Gap>& gaps) {
  json::List out;
  for (const Gap& g : gaps) out.push_back(gapJSON(g));
  return json::Value(std::move(out));
}

json::Value routeCommandDiagnostics(const Input& in) {
  // The rows are sorted by the id each holds, with no key beside it; every row
  // refers to one copy of the fixed non-claim.
  static const std::string* const nonClaim = new std::string(commandRefNonClaim);
  size_t count = 0;
  for (const ownerRoute& r : in.OwnerRoutes) count += r.Commands.size();
  json::List out;
  out.reserve(count);
  for (const ownerRoute& r : in.OwnerRoutes) {
    for (size_t i = 0; i < r.Commands.size(); ++i) {
      out.emplace_back(json::OrderedObject(4)
                           .Add("command", r.Commands[i])
                           .Add("commandId", commandID(r.RouteID, i + 1))
                           .Add("nonClaim", json::Value::Shared(*nonClaim))
                           .Add("owner", r.Owner)
                           .Done());
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
    return a.AsObject().at("commandId").AsString() < b.AsObject().at("commandId").AsString();
  });
  return json::Value(std::move(out));
}

json::Value candidatesJSON(const Input& in) {
  json::List out;
  for (const candidateBoundary& b : in.CandidateBoundaries) {
    json::Object o;
    o["admissionState"] = b.AdmissionState;
    o["affectedPaths"] = texts(b.AffectedPaths);
    o["blockedPreconditions"] = texts(b.BlockedPreconditions);
    o["boundaryId"] = b.BoundaryID;
    o["candidateOwner"] = b.CandidateOwner;
    o["requirementRefs"] = texts(b.RequirementRefs);
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value promotionReadiness(const Input& in, const std::vector<const Gap*>& blocking) {
  json::Object o;
  for (const char* phase :
       {"route", "modernize-boundary", "bind", "verify", "parity", "retirement-review", "promote"}) {
    o[phase] = "caller_review_required";
  }
  o["route"] = in.OwnerRoutes.empty() ? "blocked_missing_owner_route" : "ready_for_owner_review";
  if (in.CandidateBoundaries.empty()) o["modernize-boundary"] = "ready_for_owner_review";
  o["promote"] = blocking.empty() && in.Mode == "enforce-all" ? "ready_for_owner_review" : "not_ready";
  for (const Gap* g : blocking) {
    o[g->Phase] = g->Kind == "missing_owner_route" && g->Phase == "route" ? "blocked_missing_owner_route" : "blocked";
  }
  return json::Value(std::move(o));
}

std::vector<report::RuleResult> ruleResults(const Input& in, const std::vector<Gap>& gaps,
                                            const std::vector<std::string_view>& enforcedIDs) {
  std::vector<report::RuleResult> out;
  if (gaps.empty()) {
    out.push_back({std::string(noGapsRuleID), "passed", std::string(noGapsMessage), {}});
    return out;
  }
  for (const Gap& g : gaps) {
    std::string status;
    if (isUnconditionalBlockedGap(g)) {
      status = "blocked";
    } else if (std::binary_search(enforcedIDs.begin(), enforcedIDs.end(), std::string_view(g.GapID))) {
      status = "failed";
    } else {
      status = adoptionmode::NonEnforcingStatus(in.Mode);
    }
    out.push_back(
        {"tessal.adoption-doctor." + g.Kind,
         status,
         g.Message,
         {{"gapId", json::Value(g.GapID)}, {"phase", json::Value(g.Phase)}, {"touched", json::Value(g.Touched)}}});
  }
  return out;
}

Result build(const std::shared_ptr<const Input>& input) {
  const Input& in = *input;
  Result result;
  result.Input = input;
  result.Gaps = adoptionGaps(in);

  std::vector<const Gap*> blocked, enforced;
  for (const Gap& g : result.Gaps) {
    if (isUnconditionalBlockedGap(g)) {
      blocked.push_back(&g);
    } else if (in.Mode == "enforce-all" || (in.Mode == "enforce-touched" && g.Touched)) {
      enforced.push_back(&g);
    }
  }
  // Views of the enforced gaps' ids, sorted: the gaps outlive them.
  std::vector<std::string_view> enforcedIDs;
  enforcedIDs.reserve(enforced.size());
  for (const Gap* g : enforced) enforcedIDs.emplace_back(g->GapID);
  std::sort(enforcedIDs.begin(), enforcedIDs.end());
  std::vector<const Gap*> blocking = blocked;
  blocking.insert(blocking.end(), enforced.begin(), enforced.end());
  const report::RecordState state = !blocked.empty()    ? report::RecordState::blocked
                                    : !enforced.empty() ? report::RecordState::failed
                                                        : report::RecordState::passed;
  result.ExitCode = state == report::RecordState::passed ? 0 : 1;

  report::Record& r = result.Record;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.adoption-doctor";
  r.ReportID = in.DoctorID;
  r.State = state;
  r.Summary["blockedGapCount"] = static_cast<int64_t>(blocked.size());
  r.Summary["blockedPreconditionCount"] = static_cast<int64_t>(in.BlockedPreconditions.size());
  r.Summary["candidateBoundaryCount"] = static_cast<int64_t>(in.CandidateBoundaries.size());
  r.Summary["checkedScope"] = in.CheckedScope;
  r.Summary["childReportCount"] = static_cast<int64_t>(in.ChildReports.size());
  r.Summary["enforcedGapCount"] = static_cast<int64_t>(enforced.size());
  r.Summary["forbiddenVocabularyCount"] = static_cast<int64_t>(in.StaleAuthority.ForbiddenVocabulary.size());
  r.Summary["gapCount"] = static_cast<int64_t>(result.Gaps.size());
  r.Summary["mode"] = in.Mode;
  r.Summary["ownerRouteCount"] = static_cast<int64_t>(in.OwnerRoutes.size());
  r.Summary["staleAuthoritySurfaceCount"] = static_cast<int64_t>(in.StaleAuthority.AuthoritySurfaces.size());
  r.Summary["touchedRuleCount"] = static_cast<int64_t>(in.TouchedRuleIDs.size());

  json::Object doctor;
  doctor["checkedScope"] = in.CheckedScope;
  doctor["doctorId"] = in.DoctorID;
  doctor["mode"] = in.Mode;
  doctor["state"] = report::StateText(state);
  doctor["touchedRuleIds"] = texts(in.TouchedRuleIDs);
  r.Diagnostics.push_back({"doctor", json::Value(std::move(doctor))});
  r.Diagnostics.push_back({"gaps", gapsJSON(result.Gaps)});
  r.Diagnostics.push_back({"routeCommands", routeCommandDiagnostics(in)});
  r.Diagnostics.push_back({"candidateBoundaries", candidatesJSON(in)});
  r.Diagnostics.push_back({"staleAuthority", staleAuthorityJSON(in.StaleAuthority)});
  r.Diagnostics.push_back({"promotionReadiness", promotionReadiness(in, blocking)});
  r.RuleResults = ruleResults(in, result.Gaps, enforcedIDs);

  // The caller's non-claims are admitted sorted and unique: the base's are
  // merged into them as views, with no copy of the caller's beside the list.
  std::vector<std::string_view> base(std::begin(baseNonClaims), std::end(baseNonClaims));
  std::sort(base.begin(), base.end());
  base.erase(std::unique(base.begin(), base.end()), base.end());
  json::List nonClaims;
  nonClaims.reserve(base.size() + in.NonClaims.size());
  std::set_union(base.begin(), base.end(), in.NonClaims.begin(), in.NonClaims.end(), std::back_inserter(nonClaims));
  r.NonClaims = std::move(nonClaims);
  return result;
}

}  // namespace

Result BuildResult(const json::Value& input) { return build(std::make_shared<const Input>(admitInput(input))); }

Result buildResult(json::Value&& raw) {
  auto input = std::make_shared<const Input>(admitInput(raw));
  // Everything the diagnosis uses has been copied out of the document.
  raw = json::Value();
  return build(input);
}

report::Output Build(json::Value input) {
  Result r = buildResult(std::move(input));
  // The record holds all it writes: the admitted input and the gaps go first.
  r.Input.reset();
  std::vector<Gap>().swap(r.Gaps);
  return report::Output{std::move(r.Record).JSONValue(), r.ExitCode};
}

}  // namespace corvane::adoptiondoctor
