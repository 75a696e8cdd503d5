// The admitted conformance profile input and the shared list rules.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::conformanceprofile {

// A set of texts held as one ascending vector without repeats: each text costs
// its own storage only, where a tree would add a node to each.
class textSet {
 public:
  textSet() = default;
  // `ascending` must be strictly ascending.
  explicit textSet(std::vector<std::string> ascending) : items_(std::move(ascending)) {}

  // Returns whether `text` is one of the set's texts.
  bool contains(std::string_view text) const {
    return std::binary_search(items_.begin(), items_.end(), text, std::less<>{});
  }

 private:
  std::vector<std::string> items_;
};

struct ExpectedManifest {
  std::string AuthorityState;
  std::string ContractID;
  std::string ContractKind;
  std::vector<std::string> NonClaims;
  std::string NormalizationProfile;
  std::string SourceContract;
};

struct Policy {
  textSet BlockingStatuses;
  conformanceprofile::ExpectedManifest ExpectedManifest;
  bool FailOnUnusedAllowedEnvironment = true;
  textSet KnownEnvironmentClasses;
  textSet LocalEnvironmentClasses;
};

enum class preconditionPolicy { allowPreconditioned, localOnly };

struct Profile {
  std::vector<std::string> AllowedEnvironmentClasses;
  std::vector<std::string> NonClaims;
  std::vector<std::string> OptionalSurfaceIDs;
  preconditionPolicy PreconditionPolicy = preconditionPolicy::allowPreconditioned;
  std::string ProfileID;
  std::string Purpose;
  std::vector<std::string> RequiredSurfaceIDs;
};

struct Manifest {
  std::string AuthorityState;
  std::string ContractID;
  std::string ContractKind;
  std::vector<std::string> NonClaims;
  std::string NormalizationProfile;
  std::string SourceContract;
  std::vector<Profile> Profiles;
};

struct Surface {
  std::vector<std::string> PreconditionedEnvironmentClasses;
  std::vector<std::string> RequiredEnvironmentClasses;
  std::string SurfaceID;
};

struct WitnessRef {
  std::vector<std::string> EnvironmentClasses;
  int64_t ResolutionOrderIndex = 0;
  std::string Role;
  std::string Selector;
  std::vector<std::string> VerifyCommands;
  std::string WitnessRouteID;
};

struct Binding {
  std::string BindingRecordID;
  std::string BlockingStatus;
  std::string DeclaredMutationResistanceClaimID;
  std::string InvariantRole;
  std::string OwnedInvariant;
  std::vector<std::string> RequiredEnvironmentClasses;
  std::string RequirementID;
  std::string ScenarioID;
  std::string SurfaceID;
  std::vector<std::string> VerifyCommands;
  std::vector<WitnessRef> WitnessRefs;  // falsification, then positive
};

struct ProofContract {
  std::vector<Binding> Bindings;
  std::string ContractID;
  std::vector<Surface> Surfaces;
};

struct Input {
  conformanceprofile::Manifest Manifest;
  conformanceprofile::Policy Policy;
  std::string ProfileID;
  conformanceprofile::ProofContract ProofContract;
};

// Returns the admitted document. Throws the first violation.
Input admitInput(const json::Value& raw);

// Returns the text trimmed; throws NonEmptyText's messages or "%s must not
// contain NUL bytes".
std::string nonEmptyText(const json::Value& raw, std::string_view context);

// Returns the texts of a list, each through nonEmptyText. With
// `requireSortedUnique` they must already be strictly ascending and are
// returned as given; otherwise an ascending copy, repeats kept.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                     bool requireSortedUnique);

// stringArray, then every element through the display-only command rule.
std::vector<std::string> displayCommandArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                             bool requireSortedUnique);

// Throws "%s must be sorted and unique" unless each value is bytewise greater
// than the one before it. Values are compared one by one, never joined, so a
// value that holds a line feed cannot pass for two values.
void assertSortedUnique(const std::vector<std::string>& values, std::string_view context);

// Returns the values without repeats (first occurrence kept), sorted bytewise.
std::vector<std::string> uniqueSorted(std::vector<std::string> values);

}  // namespace corvane::conformanceprofile
