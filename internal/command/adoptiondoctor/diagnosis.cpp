// Gap derivation, classification and the doctor's report record.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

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

// Returns one flag per touched id (the ids are sorted and unique), set where a
// route covers it.
std::vector<bool> touchedCoverage(const Input& in) {
  const json::List& ids = in.TouchedRuleIDs;
  const auto less = [](const json::Value& value, const std::string& text) { return value.AsString() < text; };
  std::vector<bool> covered(ids.size(), false);
  for (const ownerRoute& r : in.OwnerRoutes) {
    for (const std::string& id : r.TouchedRuleIDs) {
      auto it = std::lower_bound(ids.begin(), ids.end(), id, less);
      if (it != ids.end() && it->AsString() == id) covered[static_cast<size_t>(it - ids.begin())] = true;
    }
  }
  return covered;
}

// The missing owner route gaps. Their rule refs are touched ids: with
// `refsLeftOut` they are left empty, for the writer to emit from the input
// (emitGaps), so that no copy of a long touched list is held.
std::vector<Gap> missingOwnerRouteGaps(const Input& in, const SortedIDs& touched, bool refsLeftOut) {
  const bool scopeTouched = in.CheckedScope != "none";
  auto gap = [&](std::string id, std::string message, std::vector<std::string> refs) {
    return Gap{{},      std::move(id),   "missing_owner_route", std::move(message), "consumer_repository",
               "route", std::move(refs), scopeTouched};
  };
  if (in.OwnerRoutes.empty()) {
    return {gap(in.DoctorID + ".missing-owner-route", "Checked adoption scope has no caller-owned owner route.",
                refsLeftOut ? std::vector<std::string>{} : admit::AnySliceToString(in.TouchedRuleIDs))};
  }
  if (touched.empty()) return {};
  const json::List& ids = in.TouchedRuleIDs;
  const std::vector<bool> covered = touchedCoverage(in);
  if (std::find(covered.begin(), covered.end(), false) == covered.end()) return {};
  std::vector<std::string> uncovered;
  if (!refsLeftOut) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!covered[i]) uncovered.push_back(ids[i].AsString());
    }
  }
  return {gap(in.DoctorID + ".missing-touched-owner-route",
              "Touched adoption requirements have no covering caller-owned owner route.", std::move(uncovered))};
}

std::vector<Gap> adoptionGaps(const Input& in, bool refsLeftOut) {
  const SortedIDs touched(in.TouchedRuleIDs);
  const bool all = in.CheckedScope == "all";
  auto isTouched = [&](const std::vector<std::string>& ids) { return all || hasTouched(ids, touched); };

  std::vector<Gap> gaps = missingOwnerRouteGaps(in, touched, refsLeftOut);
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

// Emits the gaps; with `refsLeftOut` (a streamed result), the rule refs of the
// missing owner route gaps come from the input's touched ids.
template <stablejson::Emitter E>
void emitGaps(E& e, const std::vector<Gap>& gaps, const Input* refsLeftOut = nullptr) {
  e.BeginList();
  for (const Gap& g : gaps) {
    e.BeginObject();
    e.Key("evidenceRefs");
    stablejson::EmitTexts(e, g.EvidenceRefs);
    e.Key("gapId");
    e.Text(g.GapID);
    e.Key("kind");
    e.Text(g.Kind);
    e.Key("message");
    e.Text(g.Message);
    e.Key("owner");
    e.Text(g.Owner);
    e.Key("phase");
    e.Text(g.Phase);
    e.Key("ruleRefs");
    if (refsLeftOut != nullptr && g.Kind == "missing_owner_route") {
      const json::List& ids = refsLeftOut->TouchedRuleIDs;
      if (refsLeftOut->OwnerRoutes.empty()) {
        stablejson::EmitTexts(e, ids);
      } else {
        const std::vector<bool> covered = touchedCoverage(*refsLeftOut);
        e.BeginList();
        for (size_t i = 0; i < ids.size(); ++i) {
          if (!covered[i]) e.Text(ids[i].AsString());
        }
        e.EndList();
      }
    } else {
      stablejson::EmitTexts(e, g.RuleRefs);
    }
    e.Key("touched");
    e.Boolean(g.Touched);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitDoctor(E& e, const Input& in, report::RecordState state) {
  e.BeginObject();
  e.Key("checkedScope");
  e.Text(in.CheckedScope);
  e.Key("doctorId");
  e.Text(in.DoctorID);
  e.Key("mode");
  e.Text(in.Mode);
  e.Key("state");
  e.Text(report::StateText(state));
  e.Key("touchedRuleIds");
  stablejson::EmitTexts(e, in.TouchedRuleIDs);
  e.EndObject();
}

// The position of one route command: its route's place and its own in that
// route's commands.
using commandPlace = std::pair<uint32_t, uint32_t>;

// Returns whether position `a` of a route comes before position `b` as their
// ids do: by the digit texts, at least three digits wide. Texts of one width
// compare as their numbers; a shorter one, scaled to the longer's width,
// comes first when it is below the longer or the longer's prefix.
bool positionTextLess(uint64_t a, uint64_t b) {
  const auto width = [](uint64_t n) {
    int digits = 1;
    while (n >= 10) {
      n /= 10;
      ++digits;
    }
    return std::max(digits, 3);
  };
  int wa = width(a);
  int wb = width(b);
  if (wa == wb) return a < b;
  if (wa < wb) {
    for (; wa < wb; ++wa) a *= 10;
    return a <= b;
  }
  for (; wb < wa; ++wb) b *= 10;
  return a < b;
}

// Returns the places of every route command in the order of their ids, which
// are unique (a route id and a dot-free position after the last dot). The
// places are sorted, not the ids: two ids are formed only to compare commands
// of different routes; within a route, the positions alone decide.
std::vector<commandPlace> routeCommandOrder(const Input& in) {
  size_t count = 0;
  for (const ownerRoute& r : in.OwnerRoutes) count += r.Commands.size();
  std::vector<commandPlace> order;
  order.reserve(count);
  for (size_t r = 0; r < in.OwnerRoutes.size(); ++r) {
    for (size_t i = 0; i < in.OwnerRoutes[r].Commands.size(); ++i) {
      order.emplace_back(static_cast<uint32_t>(r), static_cast<uint32_t>(i));
    }
  }
  std::string a;
  std::string b;
  const auto less = [&](const commandPlace& x, const commandPlace& y) {
    if (x.first == y.first) return positionTextLess(uint64_t{x.second} + 1, uint64_t{y.second} + 1);
    a.clear();
    b.clear();
    appendCommandID(a, in.OwnerRoutes[x.first].RouteID, x.second + 1);
    appendCommandID(b, in.OwnerRoutes[y.first].RouteID, y.second + 1);
    return a < b;
  };
  std::sort(order.begin(), order.end(), less);
  return order;
}

// Emits the route commands in `order` (routeCommandOrder).
template <stablejson::Emitter E>
void emitRouteCommands(E& e, const Input& in, const std::vector<commandPlace>& order) {
  // Every row of a built value refers to one copy of the fixed non-claim.
  static const std::string* const nonClaim = new std::string(commandRefNonClaim);
  std::string id;
  e.BeginList();
  for (const auto& [route, position] : order) {
    const ownerRoute& r = in.OwnerRoutes[route];
    id.clear();
    appendCommandID(id, r.RouteID, position + 1);
    e.BeginObject();
    e.Key("command");
    e.Text(r.Commands[position]);
    e.Key("commandId");
    e.Text(id);
    e.Key("nonClaim");
    if constexpr (std::is_same_v<E, stablejson::ValueEmitter>) {
      e.Value(json::Value::Shared(*nonClaim));
    } else {
      e.Text(*nonClaim);
    }
    e.Key("owner");
    e.Text(r.Owner);
    e.EndObject();
  }
  e.EndList();
}

// Returns the value a record function emits.
template <typename F>
json::Value valueOf(const F& emit) {
  stablejson::ValueEmitter e;
  emit(e);
  return e.Done();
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

Result build(const std::shared_ptr<const Input>& input, bool streamed) {
  const Input& in = *input;
  Result result;
  result.Input = input;
  result.Gaps = adoptionGaps(in, streamed);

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

  if (streamed) {
    r.Diagnostics.push_back({"doctor", json::Value()});
    r.Diagnostics.push_back({"gaps", json::Value()});
    r.Diagnostics.push_back({"routeCommands", json::Value()});
  } else {
    r.Diagnostics.push_back({"doctor", valueOf([&](auto& e) { emitDoctor(e, in, state); })});
    r.Diagnostics.push_back({"gaps", valueOf([&](auto& e) { emitGaps(e, result.Gaps); })});
    r.Diagnostics.push_back(
        {"routeCommands", valueOf([&](auto& e) { emitRouteCommands(e, in, routeCommandOrder(in)); })});
  }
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

// Emits the record `head` (a streamed result's record as a value) with its
// left-out diagnostics made from `result`.
template <stablejson::Emitter E>
void emitStreamed(E& e, const json::Value& head, const Result& result, report::RecordState state,
                  const std::vector<commandPlace>& order) {
  const Input& in = *result.Input;
  e.BeginObject();
  for (const auto& [key, member] : head.AsObject()) {
    e.Key(key);
    if (key != "diagnostics") {
      e.Value(member);
      continue;
    }
    e.BeginList();
    for (const json::Value& diagnostic : member.AsList()) {
      const std::string& name = diagnostic.AsObject().at("key").AsString();
      if (name != "doctor" && name != "gaps" && name != "routeCommands") {
        e.Value(diagnostic);
        continue;
      }
      e.BeginObject();
      e.Key("key");
      e.Text(name);
      e.Key("value");
      if (name == "doctor") {
        emitDoctor(e, in, state);
      } else if (name == "gaps") {
        emitGaps(e, result.Gaps, &in);
      } else {
        emitRouteCommands(e, in, order);
      }
      e.EndObject();
    }
    e.EndList();
  }
  e.EndObject();
}

}  // namespace

Result BuildResult(const json::Value& input) { return build(std::make_shared<const Input>(admitInput(input)), false); }

Result buildResult(json::Value&& raw, bool streamed) {
  auto input = std::make_shared<const Input>(admitDocument(raw));
  // Everything the diagnosis uses has been copied out of the document.
  raw = json::Value();
  return build(input, streamed);
}

void writeStreamed(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  const report::RecordState state = result.Record.State;
  const json::Value head = std::move(result.Record).JSONValue();
  // Every check of the writer runs first, so a refused record writes nothing.
  const std::vector<commandPlace> order = routeCommandOrder(*result.Input);
  stablejson::CheckEmitter checks;
  emitStreamed(checks, head, result, state, order);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitStreamed(e, head, result, state, order);
  e.Finish();
}

report::Output Build(json::Value input) {
  Result r = buildResult(std::move(input));
  // The record holds all it writes: the admitted input and the gaps go first.
  r.Input.reset();
  std::vector<Gap>().swap(r.Gaps);
  return report::Output{std::move(r.Record).JSONValue(), r.ExitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Result r = buildResult(std::move(input), true);
  const int exitCode = r.ExitCode;
  writeStreamed(std::move(r), layout, write);
  return exitCode;
}

}  // namespace corvane::adoptiondoctor
