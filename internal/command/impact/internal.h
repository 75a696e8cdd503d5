// Package-internal: the admitted impact input and the classification over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/impact/impact.h"
#include "internal/kernel/json/json.h"

namespace corvane::impact {

struct witnessRoute {
  std::string BindingRecordID;
  int64_t ResolutionOrderIndex = 0;
  std::string Role;
  std::string Selector;
  std::string WitnessRouteID;
};

struct declaredWitnessRoute {
  std::string BindingRecordID;
  std::vector<std::string> EnvironmentClasses;
  int64_t ResolutionOrderIndex = 0;
  std::string Role;
  std::string Selector;
  std::vector<std::string> VerifyCommands;
  std::string WitnessRouteID;
};

struct obligationBase {
  std::string BindingRecordID;
  std::string BlockingStatus;
  std::vector<std::string> Commands;
  std::string DeclaredMutationResistanceClaimID;
  std::vector<declaredWitnessRoute> DeclaredWitnessRoutes;  // ascending witness route id
  bool Preconditioned = false;
  std::vector<std::string> RequiredEnvironmentClasses;
  std::string RequirementID;
  std::string ScenarioID;
  std::string SurfaceID;
};

struct witnessCoverage {
  std::string Path;
  std::vector<witnessRoute> Routes;  // ascending witness route id
};

struct generatedArtifactRule {
  std::string GeneratedPath;
  // Views of the admitted document's texts, which must outlive the rule: a
  // rule may hold millions of patterns, each shorter than a copy's own size.
  std::vector<std::string_view> SourcePathPatterns;
};

struct input {
  std::string BaseCommit;
  std::string BaseRef;
  std::vector<std::string> ChangedBindingRecordIDs;
  std::vector<std::string> ChangedPaths;
  // Views of the admitted document's texts, which must outlive the input: the
  // two lists that the report repeats whole, or nearly (every unknown
  // requirement is a failure, every unbound proof-like path an entry), so a
  // copy of each item would cost more than its text.
  std::vector<std::string_view> ChangedRequirementIDs;
  std::vector<witnessCoverage> ChangedWitnessPathCoverage;  // ascending path
  std::vector<generatedArtifactRule> GeneratedArtifactRules;
  std::optional<std::string> HeadCommit;
  std::string HeadRef;
  std::vector<std::string> IgnoredProofLikePaths;
  std::vector<std::string> NonClaims;
  std::vector<obligationBase> ObligationCatalog;  // input order, ids unique
  std::vector<std::string> PreexistingFailures;
  std::vector<std::string_view> ProofLikePaths;  // views, as ChangedRequirementIDs
  std::string UnboundProofChangeRationale;
};

// Returns the admitted input. Throws the first violation. Without `keepTexts`
// the caller's non-claims and preexisting failures are checked alike but not
// kept, and NonClaims and PreexistingFailures stay empty: for a caller that
// only needs the refusal.
input admitInput(const json::Value& raw, bool keepTexts = true);

// Admits as admitInput(document, false) does the document whose members other
// than "changedWitnessPathCoverage" and "obligationCatalog" are `members`, and
// whose two lists are given record by record (impact::CheckComposed). Throws
// the same first violation. Neither list is kept.
input admitComposed(const json::Object& members, const ComposedCoverage& coverage, size_t catalogSize,
                    const std::function<json::Value(size_t)>& catalogRecord);

// Returns the report and exit code of an admitted input. Fails only when pattern matching exceeds its work
// limit (pathpattern::ErrWorkLimit).
std::pair<json::Value, int> build(input&& in);

// Returns the failures of changed generated mirrors whose sources did not
// change, sorted. `changedPaths` must be sorted. The patterns are matched in
// sets of about `patternsPerSet` at a time.
inline constexpr size_t kPatternsPerSet = size_t{1} << 16;
std::vector<std::string> generatedMirrorFailures(const std::vector<generatedArtifactRule>& rules,
                                                 const std::vector<std::string>& changedPaths,
                                                 size_t patternsPerSet = kPatternsPerSet);

}  // namespace corvane::impact
