// Classification of an admitted impact input into the impact report.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "internal/command/impact/impact.h"
#include "internal/command/impact/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/pathpattern.h"

namespace corvane::impact {
namespace {

bool sortedContains(const std::vector<std::string>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item, std::less<>());
}

json::Value declaredWitnessRouteValue(const declaredWitnessRoute& r) {
  return json::Object{{"bindingRecordId", r.BindingRecordID},
                      {"environmentClasses", admit::StringSliceToAny(r.EnvironmentClasses)},
                      {"resolutionOrderIndex", r.ResolutionOrderIndex},
                      {"role", r.Role},
                      {"selector", r.Selector},
                      {"verifyCommands", admit::StringSliceToAny(r.VerifyCommands)},
                      {"witnessRouteId", r.WitnessRouteID}};
}

json::Value witnessRouteValue(const witnessRoute& r) {
  return json::Object{{"bindingRecordId", r.BindingRecordID},
                      {"resolutionOrderIndex", r.ResolutionOrderIndex},
                      {"role", r.Role},
                      {"selector", r.Selector},
                      {"witnessRouteId", r.WitnessRouteID}};
}

std::vector<std::string> sortedUniqueFailures(std::vector<std::string> failures) {
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
  return failures;
}

}  // namespace

// Each distinct pattern text of the rules whose mirror changed is compiled once,
// and all of them meet the changed paths in one set: the cost follows the
// distinct patterns and the paths, not rules times paths.
std::vector<std::string> generatedMirrorFailures(const std::vector<generatedArtifactRule>& rules,
                                                 const std::vector<std::string>& changedPaths) {
  std::vector<const generatedArtifactRule*> checked;
  std::vector<std::vector<size_t>> rulePatterns;  // per checked rule, its patterns' places in the set
  std::unordered_map<std::string_view, size_t, keyedhash::TextHash, std::equal_to<>> slots;
  std::vector<pathpattern::Pattern> patterns;
  for (const generatedArtifactRule& rule : rules) {
    if (!sortedContains(changedPaths, rule.GeneratedPath)) continue;
    checked.push_back(&rule);
    std::vector<size_t>& own = rulePatterns.emplace_back();
    for (const std::string& text : rule.SourcePathPatterns) {
      auto [slot, added] = slots.try_emplace(text, patterns.size());
      // Admission has already refused a pattern that is not a safe path.
      if (added) patterns.push_back(pathpattern::Compile(text, "proof impact generated artifact source"));
      own.push_back(slot->second);
    }
  }
  const std::vector<bool> matched = pathpattern::PatternSet(std::move(patterns)).MatchedByAny(changedPaths);
  std::vector<std::string> failures;
  for (size_t i = 0; i < checked.size(); ++i) {
    const std::vector<size_t>& own = rulePatterns[i];
    if (std::none_of(own.begin(), own.end(), [&](size_t p) { return matched[p]; })) {
      failures.push_back("changed generated mirror without source change: " + checked[i]->GeneratedPath);
    }
  }
  std::sort(failures.begin(), failures.end());
  return failures;
}

std::pair<json::Value, int> build(input&& in) {
  std::vector<std::string> failures = in.PreexistingFailures;
  std::sort(failures.begin(), failures.end());

  std::map<std::string_view, const obligationBase*> catalog;
  std::map<std::string_view, std::vector<std::string_view>> byRequirement;
  for (const obligationBase& b : in.ObligationCatalog) {
    catalog.emplace(b.BindingRecordID, &b);
    byRequirement[b.RequirementID].push_back(b.BindingRecordID);
  }

  std::map<std::string_view, std::set<std::string_view>> reasons;
  for (const std::string& id : in.ChangedRequirementIDs) {
    auto it = byRequirement.find(id);
    if (it == byRequirement.end()) {
      failures.push_back("changed requirement has no obligation catalog binding: " + id);
      continue;
    }
    for (std::string_view binding : it->second) reasons[binding].insert("requirement_changed");
  }
  for (const std::string& id : in.ChangedBindingRecordIDs) reasons[id].insert("proof_binding_changed");

  std::map<std::string_view, std::map<std::string_view, const witnessRoute*>> changedRoutes;
  std::set<std::string_view> changedWitnessPaths;
  for (const witnessCoverage& c : in.ChangedWitnessPathCoverage) {
    if (!sortedContains(in.ChangedPaths, c.Path)) continue;
    changedWitnessPaths.insert(c.Path);
    for (const witnessRoute& r : c.Routes) {
      reasons[r.BindingRecordID].insert("proof_witness_changed");
      changedRoutes[r.BindingRecordID].emplace(r.WitnessRouteID, &r);
    }
  }

  json::List obligations;
  for (const auto& [id, why] : reasons) {
    auto it = catalog.find(id);
    if (it == catalog.end()) {
      failures.push_back("changed proof record has no obligation catalog entry: " + std::string(id));
      continue;
    }
    const obligationBase& b = *it->second;
    json::List declared, routes, reasonList;
    for (const declaredWitnessRoute& r : b.DeclaredWitnessRoutes) declared.push_back(declaredWitnessRouteValue(r));
    if (auto cr = changedRoutes.find(id); cr != changedRoutes.end()) {
      for (const auto& [routeID, r] : cr->second) routes.push_back(witnessRouteValue(*r));
    }
    for (std::string_view reason : why) reasonList.emplace_back(reason);
    obligations.push_back(
        json::Object{{"bindingRecordId", b.BindingRecordID},
                     {"blockingStatus", b.BlockingStatus},
                     {"changeReasons", std::move(reasonList)},
                     {"commands", admit::StringSliceToAny(b.Commands)},
                     {"declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID},
                     {"declaredWitnessRoutes", std::move(declared)},
                     {"preconditioned", b.Preconditioned},
                     {"requiredEnvironmentClasses", admit::StringSliceToAny(b.RequiredEnvironmentClasses)},
                     {"requirementId", b.RequirementID},
                     {"scenarioId", b.ScenarioID},
                     {"surfaceId", b.SurfaceID},
                     {"witnessRoutes", std::move(routes)}});
  }

  json::List unbound;
  std::string unboundPaths;
  for (const std::string& path : in.ProofLikePaths) {
    if (changedWitnessPaths.count(path) != 0 || sortedContains(in.IgnoredProofLikePaths, path)) continue;
    unbound.push_back(json::Object{{"path", path}, {"rationale", in.UnboundProofChangeRationale}});
    unboundPaths += (unboundPaths.empty() ? "" : ", ") + path;
  }
  if (!unbound.empty() && in.UnboundProofChangeRationale.empty()) {
    failures.push_back("proof changes without parent record need a rationale: " + unboundPaths);
  }
  for (std::string& f : generatedMirrorFailures(in.GeneratedArtifactRules, in.ChangedPaths)) {
    failures.push_back(std::move(f));
  }
  failures = sortedUniqueFailures(std::move(failures));

  const int exitCode = failures.empty() ? 0 : 1;
  // The admitted input is this build's own: its lists move into the report, one
  // member at a time in key order (a braced list would copy every list it holds).
  json::Object report;
  report.emplace("baseCommit", std::move(in.BaseCommit));
  report.emplace("baseRef", std::move(in.BaseRef));
  report.emplace("changedPaths", admit::StringSliceToAny(std::move(in.ChangedPaths)));
  report.emplace("changedRequirementIds", admit::StringSliceToAny(std::move(in.ChangedRequirementIDs)));
  report.emplace("failures", admit::StringSliceToAny(std::move(failures)));
  report.emplace("headCommit", in.HeadCommit ? json::Value(std::move(*in.HeadCommit)) : json::Value(nullptr));
  report.emplace("headRef", std::move(in.HeadRef));
  report.emplace("impactState", exitCode == 0 ? "ok" : "failed");
  report.emplace("nonClaims", admit::StringSliceToAny(std::move(in.NonClaims)));
  report.emplace("obligations", std::move(obligations));
  report.emplace("schemaVersion", 2);
  report.emplace("unboundProofChanges", std::move(unbound));
  return {json::Value(std::move(report)), exitCode};
}

std::pair<json::Value, int> Build(const json::Value& raw) { return build(admitInput(raw)); }

}  // namespace corvane::impact
