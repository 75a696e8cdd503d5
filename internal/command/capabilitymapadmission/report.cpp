// The capability map report: seeds, agent actions, trust-mode failures and the
// record.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/capabilitymapadmission/capabilitymapadmission.h"
#include "internal/command/capabilitymapadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::capabilitymapadmission {
namespace {

// Turns an admitted capability map into a report record and an exit code. Build admits the JSON,
// then buildReport walks the capabilities and their scenario shapes, looks up each scenario's
// anchors and gathers seeds, agent actions and failures. The trust mode picks the wording and
// decides whether a gap in a scenario is a failure; broken cross references are failures in either
// mode. Violations met during admission are thrown, while failures found here become report data.
// The lookups hold views and pointers into the admitted input, so that input must stay alive and
// unchanged during the walk.
constexpr std::string_view kCodeBaseline = "code_baseline";

// These go into the record in both modes, including the two that speak of a single mode. nonClaims
// sorts them in with the caller's texts, so their order here does not show in the output.
constexpr std::string_view kCommandNonClaims[] = {
    "Capability map admission does not scan repositories, read code, write files, execute witnesses, or approve "
    "merge.",
    "Capability map admission does not decide product truth, stable module boundaries, proof adequacy, receipt "
    "freshness, rollout, or production readiness.",
    "Capability map outputs are candidate-only until the consuming repository materializes and admits requirement "
    "sources, proof bindings, and test inventories.",
    "In code_baseline mode, Tessal admits the caller's baseline declaration; it does not independently prove the code "
    "is correct.",
    "In audit_from_code mode, code observations remain untrusted and must be resolved by the consuming repository "
    "owner before stable requirement promotion.",
};
// Unlike the non-claims, instructions are emitted unsorted, so the order here is the order a
// reader of the report sees.
constexpr std::string_view kCodeBaselineInstructions[] = {
    "Review candidateRequirementSeeds and materialize accepted records into requirements.v2.json.",
    "Run requirement-source-admission after materialization.",
    "Materialize candidateProofBindingSeeds for accepted scenarios and run requirement-bindings.",
    "Create or update test-evidence-inventory records from native tests before claiming coverage.",
};
constexpr std::string_view kAuditInstructions[] = {
    "Treat code observations as untrusted hypotheses.",
    "Resolve ownerQuestions before materializing any stable requirement.",
    "Add falsification witnesses and command refs for each accepted scenario.",
    "Run requirement-source-admission, requirement-bindings, test-evidence-inventory, and requirement-coverage-view "
    "only after owner materialization.",
};

// The texts that depend on the trust mode.
struct modeTexts {
  // Stamped on requirement seeds and binding seeds alike.
  std::string_view promotionState;
  std::string_view evidenceAuthority;
  std::string_view executableEvidenceState;
  // Applies to the add-anchor action only; the owner-question action is "review" in both modes.
  std::string_view addAnchorSeverity;
  // Shown only when there are no failures; otherwise the trust-mode rule carries a fixed failure
  // message.
  std::string_view ruleMessage;
  // Views one of the static arrays above, so copying a modeTexts copies no texts and the span
  // stays valid.
  std::span<const std::string_view> instructions;
};

// Only code_baseline is tested for; any other mode text gets the audit wording. The values are
// matched to the fields by position, and the first five share one type, so swapping two would
// still compile.
modeTexts textsFor(std::string_view mode) {
  if (mode == kCodeBaseline) {
    return {"candidate_requires_admission",
            "caller_owned_executable_anchor",
            "candidate_executable_anchor",
            "blocking",
            "Code baseline mode has candidate requirement ids and executable anchors for admitted scenarios.",
            kCodeBaselineInstructions};
  }
  return {"owner_review_required",
          "untrusted_code_observation",
          "not_executable_until_owner_materialized",
          "review",
          "Audit-from-code mode emitted candidate-only guidance without trusting code as stable requirement truth.",
          kAuditInstructions};
}

// A step proposed to the agent. buildReport fills it by position, so reordering the fields would
// silently move texts between them.
struct action {
  // Built from the scenario id and a suffix for the type of action; it is the only key the actions
  // are sorted by.
  std::string ActionID;
  std::string CapabilityID;
  std::vector<std::string> CommandRefs;
  std::string Message;
  std::string OwnerID;
  std::string ScenarioID;
  std::string Severity;
  std::string Type;
};

json::List texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// Drops empty texts, then sorts before removing repeats, because std::unique only removes
// neighbours: {"b", "", "a", "b"} becomes {"a", "b"}.
std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  std::erase_if(items, [](const std::string& s) { return s.empty(); });
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// An anchor with another status covers no scenario and seeds no binding, and its command refs are
// not checked. It still counts in scenarioAnchorCount, still has to name a declared scenario and
// still contributes its non-claims.
bool isActive(const scenarioAnchor& a) { return a.Status == "candidate" || a.Status == "admitted"; }

// Keeps the group's order; the pointers still refer to the admitted input's anchors.
std::vector<const scenarioAnchor*> activeAnchors(const std::vector<const scenarioAnchor*>& group) {
  std::vector<const scenarioAnchor*> out;
  for (const scenarioAnchor* a : group) {
    if (isActive(*a)) out.push_back(a);
  }
  return out;
}

// Asks only that a command ref is present; whether it names a known command is checked by
// crossReferenceFailures.
bool isExecutableAnchor(const scenarioAnchor& a) {
  return !a.CommandRefs.empty() && (a.PositiveWitness || a.FalsificationWitness);
}

// The empty witness kind that witnessKindFor gives for an unknown evidence kind matches neither
// name, so the result is false and such a kind is never met.
bool hasWitness(const scenarioAnchor& a, std::string_view witnessKind) {
  return witnessKind == "positive" ? a.PositiveWitness : witnessKind == "falsification" && a.FalsificationWitness;
}

// One anchor has to meet every evidence kind alone. With no required evidence the test holds for
// any anchor.
bool anchorSatisfiesRequiredEvidence(const scenarioAnchor& a, const scenarioShape& shape) {
  return std::all_of(shape.RequiredEvidence.begin(), shape.RequiredEvidence.end(),
                     [&](const std::string& kind) { return hasWitness(a, witnessKindFor(kind)); });
}

// Stricter than requiredEvidenceFailures. If a scenario needs both a positive and a falsification
// witness and two executable anchors bring one each, that function reports nothing but this one
// returns false, so code_baseline mode still records a failure. An empty list also gives false.
bool hasRequiredExecutableAnchor(const scenarioShape& shape, const std::vector<const scenarioAnchor*>& active) {
  return std::any_of(active.begin(), active.end(), [&](const scenarioAnchor* a) {
    return isExecutableAnchor(*a) && anchorSatisfiesRequiredEvidence(*a, shape);
  });
}

// Each evidence kind may be met by a different executable anchor.
std::vector<std::string> requiredEvidenceFailures(const scenarioShape& shape,
                                                  const std::vector<const scenarioAnchor*>& active) {
  std::vector<std::string> out;
  for (const std::string& kind : shape.RequiredEvidence) {
    const std::string_view witness = witnessKindFor(kind);
    const bool met = std::any_of(active.begin(), active.end(), [&](const scenarioAnchor* a) {
      return isExecutableAnchor(*a) && hasWitness(*a, witness);
    });
    if (!met) {
      out.push_back(errors::Format("scenario %s requiredEvidence %s requires an executable %s witness anchor",
                                   {shape.ScenarioID, kind, witness}));
    }
  }
  return out;
}

std::vector<std::string> crossReferenceFailures(
    const input& in, const std::map<std::string_view, const verificationCommand*>& commands) {
  // Gathered from all capabilities first, since an anchor names a scenario without naming its
  // capability.
  std::set<std::string_view> scenarios;
  for (const capability& c : in.Capabilities) {
    for (const scenarioShape& s : c.ScenarioShapes) scenarios.insert(s.ScenarioID);
  }
  std::vector<std::string> out;
  for (const scenarioAnchor& a : in.ScenarioAnchors) {
    // Checked before the status test, so inactive anchors are held to it too. Two anchors naming
    // the same undeclared scenario give two equal failure texts.
    if (!scenarios.contains(a.ScenarioID)) {
      out.push_back(errors::Format("scenario anchor %s must reference a declared scenario shape", {a.ScenarioID}));
    }
    if (!isActive(a)) continue;
    for (const std::string& ref : a.CommandRefs) {
      if (!commands.contains(ref)) {
        out.push_back(errors::Format("scenario anchor %s commandRef %s must reference requiredVerification",
                                     {a.ScenarioID, ref}));
      }
    }
  }
  return out;
}

// The caller must have checked that CandidateRequirementID is set, as it is dereferenced here
// without a test.
json::Value candidateRequirement(const input& in, const capability& c, const scenarioShape& s) {
  // Copied because the input is const; a text stated by both the capability and the scenario
  // appears once in the seed.
  std::vector<std::string> nonClaims = c.NonClaims;
  nonClaims.insert(nonClaims.end(), s.NonClaims.begin(), s.NonClaims.end());
  return json::Object{{"claimLevel", "candidate"},
                      {"nonClaims", texts(sortedUnique(std::move(nonClaims)))},
                      {"ownerId", c.OwnerID},
                      {"promotionState", textsFor(in.TrustMode).promotionState},
                      {"requiredEvidence", texts(s.RequiredEvidence)},
                      {"requirementId", *s.CandidateRequirementID},
                      {"sourceCapabilityId", c.CapabilityID},
                      {"sourceScenarioId", s.ScenarioID},
                      {"sourceTrustMode", in.TrustMode},
                      {"statementSeed", s.Summary}};
}

// The requirement id and evidence come from the scenario shape, the rest from the anchor. The
// caller passes executable anchors only, so witnessKinds has at least one entry.
json::Value candidateBinding(const input& in, const std::string& requirementID,
                             const std::vector<std::string>& requiredEvidence, const scenarioAnchor& a) {
  const modeTexts mode = textsFor(in.TrustMode);
  json::List witnessKinds;
  if (a.PositiveWitness) witnessKinds.emplace_back("positive");
  if (a.FalsificationWitness) witnessKinds.emplace_back("falsification");
  return json::Object{{"commandRefs", texts(a.CommandRefs)},
                      {"evidenceAuthority", mode.evidenceAuthority},
                      {"executableEvidenceState", mode.executableEvidenceState},
                      {"nonClaims", texts(a.NonClaims)},
                      {"promotionState", mode.promotionState},
                      {"requiredEvidence", texts(requiredEvidence)},
                      {"requirementId", requirementID},
                      {"scenarioId", a.ScenarioID},
                      {"selector", a.Selector},
                      {"sourcePath", a.SourcePath},
                      {"state", "candidate"},
                      {"witnessKinds", std::move(witnessKinds)}};
}

// Takes refs from every anchor given, even one without a witness, and lists a command shared by
// several anchors once.
std::vector<std::string> commandRefsForAnchors(const std::vector<const scenarioAnchor*>& anchors) {
  std::vector<std::string> refs;
  for (const scenarioAnchor* a : anchors) refs.insert(refs.end(), a->CommandRefs.begin(), a->CommandRefs.end());
  return sortedUnique(std::move(refs));
}

json::List actionsJSON(const std::vector<action>& actions) {
  json::List out;
  out.reserve(actions.size());
  for (const action& a : actions) {
    out.emplace_back(json::Object{{"actionId", a.ActionID},
                                  {"capabilityId", a.CapabilityID},
                                  {"commandRefs", texts(a.CommandRefs)},
                                  {"message", a.Message},
                                  {"ownerId", a.OwnerID},
                                  {"scenarioId", a.ScenarioID},
                                  {"severity", a.Severity},
                                  {"type", a.Type}});
  }
  return out;
}

// Collects from the whole map whatever the outcome, inactive anchors included.
json::List nonClaims(const input& in) {
  std::vector<std::string> all(std::begin(kCommandNonClaims), std::end(kCommandNonClaims));
  auto add = [&](const std::vector<std::string>& items) { all.insert(all.end(), items.begin(), items.end()); };
  add(in.NonClaims);
  add(in.Repository.NonClaims);
  add(in.ProofScope.NonClaims);
  for (const capability& c : in.Capabilities) {
    add(c.NonClaims);
    for (const scenarioShape& s : c.ScenarioShapes) add(s.NonClaims);
  }
  for (const scenarioAnchor& a : in.ScenarioAnchors) add(a.NonClaims);
  for (const verificationCommand& v : in.RequiredVerification) add(v.NonClaims);
  return texts(sortedUnique(std::move(all)));
}

// Gives the rule id its ending: "code_baseline" becomes "code-baseline". The parameter is a copy,
// so the input's mode keeps its underscores.
std::string modeRuleSuffix(std::string mode) {
  std::replace(mode.begin(), mode.end(), '_', '-');
  return mode;
}

std::pair<report::Record, int> buildReport(const input& in) {
  const bool baseline = in.TrustMode == kCodeBaseline;
  const modeTexts mode = textsFor(in.TrustMode);

  // Anchors grouped once by scenario id, in admitted order; commands indexed once.
  std::map<std::string_view, std::vector<const scenarioAnchor*>> anchorsByScenario;
  for (const scenarioAnchor& a : in.ScenarioAnchors) anchorsByScenario[a.ScenarioID].push_back(&a);
  std::map<std::string_view, const verificationCommand*> commands;
  // emplace keeps the first command if an id comes twice.
  for (const verificationCommand& v : in.RequiredVerification) commands.emplace(v.CommandID, &v);
  // A named empty list lets the choice below yield a reference in both branches, so no group is
  // copied.
  static const std::vector<const scenarioAnchor*> noAnchors;

  json::List requirementSeeds;
  json::List bindingSeeds;
  std::vector<std::string> failures;
  std::vector<action> actions;
  size_t shapeCount = 0;
  for (const capability& c : in.Capabilities) {
    for (const scenarioShape& s : c.ScenarioShapes) {
      ++shapeCount;
      auto group = anchorsByScenario.find(s.ScenarioID);
      const std::vector<const scenarioAnchor*> active =
          activeAnchors(group == anchorsByScenario.end() ? noAnchors : group->second);
      // Seeds are made in both modes and are kept even when the report fails.
      if (s.CandidateRequirementID) {
        requirementSeeds.push_back(candidateRequirement(in, c, s));
        for (const scenarioAnchor* a : active) {
          // The same test as in hasRequiredExecutableAnchor, so evidence split between anchors
          // yields a requirement seed but no binding seed.
          if (isExecutableAnchor(*a) && anchorSatisfiesRequiredEvidence(*a, s)) {
            bindingSeeds.push_back(candidateBinding(in, *s.CandidateRequirementID, s.RequiredEvidence, *a));
          }
        }
      }
      // In the other mode these gaps add no failures; missing anchors and open questions show up
      // only as actions.
      if (baseline) {
        if (!s.CandidateRequirementID) {
          failures.push_back(
              errors::Format("scenario %s must declare candidateRequirementId in code_baseline mode", {s.ScenarioID}));
        }
        if (active.empty()) {
          failures.push_back(errors::Format("scenario %s must declare an active scenario anchor in code_baseline mode",
                                            {s.ScenarioID}));
        } else if (!hasRequiredExecutableAnchor(s, active)) {
          failures.push_back(errors::Format(
              "scenario %s must declare an executable anchor satisfying requiredEvidence in code_baseline mode",
              {s.ScenarioID}));
        }
        // These come on top of the failure above. A scenario with a requirement id, no active
        // anchor and two required kinds gives three failures: one for the anchor and one for each
        // kind.
        for (std::string& f : requiredEvidenceFailures(s, active)) failures.push_back(std::move(f));
      }
      if (active.empty()) {
        actions.push_back({"tessal.capability-map." + s.ScenarioID + ".add-anchor",
                           c.CapabilityID,
                           {},
                           "Add a scenario anchor with sourcePath, selector, and commandRefs before treating this "
                           "scenario as covered.",
                           c.OwnerID,
                           s.ScenarioID,
                           std::string(mode.addAnchorSeverity),
                           "add_scenario_anchor"});
      }
      // Open questions never fail the report, not even in code_baseline mode.
      if (!s.OwnerQuestions.empty()) {
        actions.push_back({"tessal.capability-map." + s.ScenarioID + ".resolve-owner-questions", c.CapabilityID,
                           commandRefsForAnchors(active),
                           "Resolve owner questions before promoting candidate requirements to stable source records.",
                           c.OwnerID, s.ScenarioID, "review", "resolve_owner_questions"});
      }
    }
  }
  for (std::string& f : crossReferenceFailures(in, commands)) failures.push_back(std::move(f));
  // Makes the order independent of the walk. Repeated texts stay, so failureCount counts each of
  // them.
  std::sort(failures.begin(), failures.end());
  // Equal ids (one scenario id in two capabilities) keep their creation order.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const action& a, const action& b) { return a.ActionID < b.ActionID; });

  const bool failed = !failures.empty();
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = in.MapID;
  r.State = report::PassedOrFailed(!failed);
  const std::string state(report::StateText(r.State));  // the status of both rules
  // The seed counts have to be read here, before the lists are moved into the diagnostics.
  r.Summary = json::Object{
      {"agentActionCount", static_cast<int64_t>(actions.size())},
      {"candidateProofBindingSeedCount", static_cast<int64_t>(bindingSeeds.size())},
      {"candidateRequirementSeedCount", static_cast<int64_t>(requirementSeeds.size())},
      {"capabilityCount", static_cast<int64_t>(in.Capabilities.size())},
      {"failureCount", static_cast<int64_t>(failures.size())},
      {"mapId", in.MapID},
      {"repositoryId", in.Repository.RepositoryID},
      {"scenarioAnchorCount", static_cast<int64_t>(in.ScenarioAnchors.size())},
      {"scenarioShapeCount", static_cast<int64_t>(shapeCount)},
      {"scopeId", in.ProofScope.ScopeID},
      {"trustMode", in.TrustMode},
      {"verificationCommandCount", static_cast<int64_t>(in.RequiredVerification.size())},
  };
  json::List instructions;
  for (std::string_view text : mode.instructions) instructions.emplace_back(text);
  r.Diagnostics.push_back({"trustMode", json::Value(in.TrustMode)});
  r.Diagnostics.push_back({"failures", texts(failures)});
  r.Diagnostics.push_back({"instructions", std::move(instructions)});
  r.Diagnostics.push_back({"candidateRequirementSeeds", std::move(requirementSeeds)});
  r.Diagnostics.push_back({"candidateProofBindingSeeds", std::move(bindingSeeds)});
  r.Diagnostics.push_back({"agentActionPlan", actionsJSON(actions)});
  // Both rules share one state. This one joins all failures, those of the trust mode included.
  r.RuleResults.push_back(
      {"tessal.capability-map-admission.shape",
       state,
       failed ? errors::JoinText(failures, "; ") : "Capability map structural references are admitted.",
       {}});
  r.RuleResults.push_back(
      {"tessal.capability-map-admission.trust-mode." + modeRuleSuffix(in.TrustMode),
       state,
       failed ? "Capability map mode preconditions are not satisfied." : std::string(mode.ruleMessage),
       {}});
  r.NonClaims = nonClaims(in);
  return {std::move(r), failed ? 1 : 0};
}

}  // namespace

// The admitted input is a temporary that lives until buildReport has returned, which keeps its
// views and pointers valid. An admission error passes straight to the caller, with no record made.
std::pair<report::Record, int> Build(const json::Value& input) { return buildReport(admitInput(input)); }

}  // namespace corvane::capabilitymapadmission
