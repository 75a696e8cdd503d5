// The admitted scaffold input record shared by the admission and the plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::scaffoldprofileplan {

struct repositoryInput {
  std::string Name;
  std::string RootPackageName;
  std::vector<std::string> PrimaryLanguages;  // sorted; empty when admitted in place
  json::List PrimaryLanguageValues;           // sorted, once taken (admitted in place)
  std::string ProfilePath;
};

struct generatedArtifact {
  std::string Path;
  std::string Generator;
  std::vector<std::string> SourceOfTruth;  // sorted, may be empty here
};

struct pathsInput {
  std::string PolicyPath;
  std::string RouterPath;
  std::string BindingPath;
  std::vector<generatedArtifact> GeneratedArtifacts;  // ascending by path
  std::vector<std::string> ProofLikePaths;            // sorted
  bool ProofLikePathsFromPreset = false;
  std::vector<std::string> RetiredProofLikePaths;  // sorted
  std::vector<std::string> SpecGlobs;              // sorted
  bool SpecGlobsFromPreset = false;
};

struct commandMatcher {
  std::string ID;
  std::string Kind;
  std::vector<std::string> AllowedArgv;  // caller order
  std::vector<std::string> AllowedScripts;
  std::vector<std::string> AllowedTestPathGlobs;
  std::string NetworkPolicy;
  std::string CredentialClass;
  std::string ParallelGroup;
  bool HasAllowedArgv = false;
  bool HasAllowedScripts = false;
  bool HasAllowedTestGlobs = false;
};

struct input {
  int64_t SchemaVersion = 1;
  std::string PlanID;
  std::optional<std::string> PresetID;
  repositoryInput Repository;
  pathsInput Paths;
  std::string IDPattern;
  std::vector<std::string> EnvironmentClasses;      // sorted
  std::vector<commandMatcher> CommandMatcherHints;  // ascending by id
  std::vector<std::string> NonClaims;               // sorted; empty when admitted in place
  json::List NonClaimValues;                        // sorted, once taken (admitted in place)
  // Admitted in place: the repository's languages and the non-claims are the
  // document's own lists, taken by takeTextsInPlace, not copies.
  bool TextsInPlace = false;
};

// Returns the admitted record. Throws the first failure, its text beginning
// with the field path it concerns. With `textsInPlace`, the repository's
// languages and the non-claims are checked where they lie and not copied: the
// caller takes them with takeTextsInPlace before the document goes.
input admitInput(const json::Value& raw, bool textsInPlace = false);

// Moves the lists that admitInput admitted in place out of `raw`, the
// document it admitted, into `in`, trimmed and sorted as admission keeps
// them. Never fails.
void takeTextsInPlace(json::Value& raw, input& in);

// Returns the texts trimmed by NonEmptyText under `context` and sorted. Throws
// "%s must be sorted and unique" for two equal texts and, unless `allowEmpty`,
// "%s must not be empty" for no text.
std::vector<std::string> sortedUniqueText(const json::List& items, std::string_view context, bool allowEmpty);

}  // namespace corvane::scaffoldprofileplan
