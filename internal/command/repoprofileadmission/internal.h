// Admitted records of the repository profile input, shared by the package's files.
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/pathpattern.h"

namespace re2 {
class RE2;
}

namespace corvane::repoprofileadmission {

struct generatedArtifact {
  std::string Path;
  std::string Generator;
  std::vector<std::string> SourceOfTruth;
};

enum class matcherKind { bunWorkspacePackageScript, bunRepoScript, exactArgv, pythonPytestContract };

struct commandMatcher {
  std::string ID;
  matcherKind Kind = matcherKind::exactArgv;
  std::string NetworkPolicy;
  std::string CredentialClass;
  std::string ParallelGroup;
  std::vector<std::string> AllowedScripts;
  bool HasAllowedScripts = false;
  json::List AllowedArgv;  // texts, kept in the list they were decoded in
  bool HasAllowedArgv = false;
  std::vector<std::string> AllowedTestPathGlobs;
  bool HasAllowedTestGlobs = false;
};

struct profile {
  std::string Name;
  std::vector<std::string> PrimaryLanguages;
  std::string RootPackageName;
  std::string PolicyPath;
  std::string RouterPath;
  std::vector<generatedArtifact> GeneratedArtifacts;
  std::string IDPattern;
  json::List SpecGlobs;  // texts, kept in the list they were decoded in
  std::string BindingPath;
  json::List ProofLikePaths;  // texts, kept in the list they were decoded in
  std::vector<std::string> RetiredProofLikePaths;
  std::vector<std::string> EnvironmentClasses;
  std::vector<commandMatcher> CommandMatchers;
  std::vector<std::string> NonClaims;
};

struct commandEnvironmentPair {
  std::string Command;
  std::vector<std::string> EnvironmentClasses;
};

struct packageScripts {
  std::string PackageName;
  std::vector<std::string> Scripts;
};

struct facts {
  std::vector<commandEnvironmentPair> CommandEnvironmentPairs;
  std::vector<generatedArtifact> DocsPolicyGenerated;
  std::vector<packageScripts> PackageScripts;
  std::vector<std::string> RootScripts;   // sorted bytewise
  std::vector<std::string> TrackedFiles;  // sorted bytewise
  std::string RootPackageName;
};

struct environmentClassPolicy {
  std::string EnvironmentClass;
  std::string NetworkPolicy;
  std::string CredentialClass;
};

struct environmentPolicy {
  std::vector<std::string> LiveGithubRequiredClasses;
  std::vector<std::string> LocalSecretRequiredClasses;
  std::vector<environmentClassPolicy> ClassPolicies;
  bool HasClassPolicies = false;
};

struct policy {
  environmentPolicy EnvironmentPolicy;
  bool HasPackageNamePattern = false;
  std::string PackageNamePattern;
};

struct input {
  profile Profile;
  facts Facts;
  policy Policy;
};

// Admits the whole input in the fixed order of checks; throws the first violation.
input admitInput(json::Value&& raw);

// A set of texts held elsewhere, as sorted unique views: a lookup is a binary
// search and no text is copied, where a tree of copies would cost several
// times the texts. The texts must outlive the set.
class textSet {
 public:
  textSet() = default;
  textSet(std::initializer_list<std::string_view> texts) : textSet(std::vector<std::string_view>(texts)) {}
  explicit textSet(std::vector<std::string_view> texts);
  // The set of `texts`, which may be in any order and hold repeats.
  static textSet of(const std::vector<std::string>& texts) {
    return textSet(std::vector<std::string_view>(texts.begin(), texts.end()));
  }

  // Returns 1 when `text` is in the set, else 0.
  size_t count(std::string_view text) const;

 private:
  std::vector<std::string_view> texts_;
};

// The per-run lookups of command matching, built once from the facts.
struct commandMatchContext {
  const environmentPolicy* EnvironmentPolicy = nullptr;
  const re2::RE2* PackageNamePattern = nullptr;                // null when the policy sets none
  std::map<std::string, textSet, std::less<>> PackageScripts;  // sets of views into the admitted facts
  textSet RootScripts;                                         // views into the admitted facts
  textSet TrackedFiles;                                        // views into the admitted facts
  // The test path globs of each matcher that compile, compiled once for every
  // pair they are tried against; a matcher without an entry has none.
  std::map<const commandMatcher*, std::vector<pathpattern::Pattern>> TestPathGlobs;

  // Fills TestPathGlobs for `matchers`, which must outlive the context.
  void compileTestPathGlobs(const std::vector<commandMatcher>& matchers);
};

// The matchers of a profile indexed by what each kind compares a command with
// (the argv, the script name or path, the test path globs), under the network
// policy and credential class they carry, so that a witness command is looked up
// once rather than tried against every matcher.
class matcherIndex {
 public:
  // `matchers` and `context`, with its TestPathGlobs filled for them, must
  // outlive the index.
  matcherIndex(const std::vector<commandMatcher>& matchers, const commandMatchContext& context);

  // Returns true when some matcher accepts the pair: the same answer as
  // matcherAcceptsCommand tried with each matcher in turn.
  bool acceptsAny(const commandEnvironmentPair& pair) const;

 private:
  const std::vector<commandMatcher>& matchers_;
  const commandMatchContext& context_;
  std::unordered_set<std::string, keyedhash::TextHash, std::equal_to<>> keys_;
  pathpattern::PatternSet pytestGlobs_;
  std::vector<size_t> pytestGlobOwners_;  // for each glob of pytestGlobs_, its matcher's place
};

// Returns true when the matcher accepts the command in the given environment classes.
bool matcherAcceptsCommand(const commandMatcher& matcher, const commandEnvironmentPair& pair,
                           const commandMatchContext& context);

// Returns the environment test alone.
bool matcherPolicyMatchesEnvironment(const commandMatcher& matcher, const std::vector<std::string>& classes,
                                     const environmentPolicy& policy);

// Returns the argv tokens of a command split strictly at single spaces, or false
// when the command is refused.
bool strictCommandStringToArgv(std::string_view command, std::vector<std::string>& argv);

// Returns true when an argv token is not a literal: empty, white space or NUL,
// a shell control token, or a quote, backtick or backslash.
bool isNonLiteralArgvToken(std::string_view token);

}  // namespace corvane::repoprofileadmission
