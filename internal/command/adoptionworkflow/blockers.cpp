// The prerequisites each scenario needs before its plan can go to the caller
// for review, and the rule results they become.
#include <algorithm>
#include <set>

#include "internal/command/adoptionworkflow/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionworkflow {
namespace {

// A blocker id is this prefix, the scenario text, a dot and the slug of the reason, so two
// blockers of one scenario differ in id only if their slugs differ.
constexpr std::string_view kBlockerPrefix = "tessal.adoption-workflow.blocker.";
constexpr std::string_view kBlockerNonClaim =
    "Workflow blockers are caller-review prompts and do not prove repository readiness.";
// This text and the consumer reason below are also slugged into blocker ids, so rewording either
// one changes the id that callers see.
constexpr std::string_view kPresetReason = "scenario requires caller-selected stack preset";
constexpr std::string_view kConsumerReason =
    "release channel requires external or registry consumer evidence input ref";

// The views in a row do not own their text; the table fills them from string literals, which last
// for the whole run.
struct scenarioRequirement {
  scenario forScenario;
  std::vector<std::string_view> kinds;
};

// The input kinds each scenario requires, in the order their blockers are made.
const std::vector<scenarioRequirement>& requiredKinds() {
  // Built on the first call and shared afterwards, which is why callers can hold the returned
  // reference.
  static const std::vector<scenarioRequirement> table = {
      {scenario::newRepository,
       {"gradual_adoption_bootstrap", "gradual_adoption_guidance", "repo_profile_scaffold", "requirement_bindings",
        "witness_plan"}},
      {scenario::existingGradualAdoption,
       {"gradual_adoption_bootstrap", "gradual_adoption_guidance", "repo_profile_scaffold", "requirement_bindings",
        "selective_gate_evidence", "selective_gate_plan", "witness_plan"}},
      {scenario::legacyProofMigration,
       {"migration_plan", "requirement_bindings", "selective_gate_evidence", "selective_gate_plan"}},
      {scenario::releaseChannel, {"release_authority"}},
  };
  return table;
}

// Capitals do not count, so blockerSlug treats an upper-case letter as a separator and does not
// lower it.
bool isAlnumLower(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Turns each run of other characters into a single dash, with none at either end: "scenario
// requires witness_plan input ref" becomes "scenario-requires-witness-plan-input-ref". A reason
// with no kept character gives an empty slug.
std::string blockerSlug(std::string_view reason) {
  std::string out;
  bool pendingDash = false;
  for (char c : reason) {
    if (!isAlnumLower(c)) {
      pendingDash = true;
      continue;
    }
    // The dash waits until another kept character arrives, so trailing separators leave nothing
    // behind, and the empty check drops leading ones.
    if (pendingDash && !out.empty()) out += '-';
    pendingDash = false;
    out += c;
  }
  return out;
}

// Sorts its own copy of the kinds, so the order in which a caller lists them never shows in the
// blocker.
blocker newBlocker(scenario s, std::string_view reason, std::vector<std::string> requiredKinds) {
  const std::string_view text = scenarioText(s);
  std::sort(requiredKinds.begin(), requiredKinds.end());
  blocker b;
  b.BlockerID = std::string(kBlockerPrefix) + std::string(text) + "." + blockerSlug(reason);
  b.NonClaim = std::string(kBlockerNonClaim);
  b.Reason = std::string(reason);
  b.RequiredInputKinds = std::move(requiredKinds);
  b.Scenario = std::string(text);
  return b;
}

// An empty result means the scenario has all it needs, and workflowRuleResults turns that into a
// pass.
std::vector<blocker> workflowBlockers(scenario s, bool hasPreset, const std::vector<inputRef>& refs) {
  std::set<std::string, std::less<>> kinds;
  // Only the kind of a ref counts here: several refs of one kind satisfy the requirement once, and
  // their paths are not looked at.
  for (const inputRef& r : refs) kinds.insert(r.InputKind);
  std::vector<blocker> out;
  if ((s == scenario::newRepository || s == scenario::existingGradualAdoption) && !hasPreset) {
    out.push_back(newBlocker(s, kPresetReason, {}));
  }
  for (const scenarioRequirement& row : requiredKinds()) {
    if (row.forScenario != s) continue;
    for (std::string_view kind : row.kinds) {
      if (kinds.contains(kind)) continue;
      out.push_back(newBlocker(s, errors::Format("scenario requires %s input ref", {kind}), {std::string(kind)}));
    }
  }
  // Either consumer kind is enough, so this cannot be a table row, where every kind is required.
  // With both missing, one blocker names the two together.
  if (s == scenario::releaseChannel && !kinds.contains("external_consumer") && !kinds.contains("registry_consumer")) {
    out.push_back(newBlocker(s, kConsumerReason, {"external_consumer", "registry_consumer"}));
  }
  // Final order is by id, not by creation. For a release channel lacking everything, the consumer
  // blocker is made last but comes first, as "release-channel-requires" sorts before
  // "scenario-requires".
  std::sort(out.begin(), out.end(), [](const blocker& a, const blocker& b) { return a.BlockerID < b.BlockerID; });
  return out;
}

// Yields a single passed result for no blockers, otherwise one failed result per blocker in the
// order given, reusing the blocker id as the rule id.
std::vector<report::RuleResult> workflowRuleResults(const std::vector<blocker>& blockers) {
  if (blockers.empty()) {
    return {{"tessal.adoption-workflow.accepted", "passed", "adoption workflow plan is ready for caller review", {}}};
  }
  std::vector<report::RuleResult> out;
  out.reserve(blockers.size());
  for (const blocker& b : blockers) {
    out.push_back({b.BlockerID,
                   "failed",
                   b.Reason,
                   {{"scenario", json::Value(b.Scenario)},
                    {"requiredInputKinds", json::Value(admit::StringSliceToAny(b.RequiredInputKinds))}}});
  }
  return out;
}

// Envelope code reads plan blockers by these same key names, so a key renamed here must be renamed
// there too.
json::Value blockerValue(const blocker& b) {
  return json::Object{{"blockerId", json::Value(b.BlockerID)},
                      {"nonClaim", json::Value(b.NonClaim)},
                      {"reason", json::Value(b.Reason)},
                      {"requiredInputKinds", json::Value(admit::StringSliceToAny(b.RequiredInputKinds))},
                      {"scenario", json::Value(b.Scenario)}};
}

}  // namespace corvane::adoptionworkflow
