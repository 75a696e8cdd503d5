// Package-internal: the admitted compose request, binding records and
// fingerprints.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/changedpathset/changedpathset.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementimpactinput {

// A requirement of the admitted sources, by where it stands: the flat
// requirement is made from its source only where its fingerprint is compared,
// so a source of many requirements is not held a second time as flat copies.
struct requirementRef {
  size_t Source = 0;  // into the side's sources
  int64_t Index = 0;  // in that source, in requirement id order
  bool ActiveBlocking = false;
};

using requirementMap = std::map<std::string, requirementRef, std::less<>>;

struct generatedArtifactPolicy {
  std::string Source;
  std::string State;
  std::vector<std::string> UncoveredGeneratedPaths;
};

struct generatedArtifactRule {
  std::string GeneratedPath;
  std::vector<std::string> SourcePathPatterns;
};

struct proofLikePolicy {
  std::vector<std::string> IgnoredProofLikePaths;
  std::vector<std::string> NonClaims;
  std::vector<std::string> ProofLikePathPatterns;
};

struct input {
  std::string BaseCommit;
  std::optional<compactproofcontract::Contract> BaseCompactProofContract;
  std::string BaseRef;
  requirementMap BaseRequirements;
  std::vector<requirementsourceadmission::Source> BaseSources;  // what BaseRequirements refer to
  std::vector<changedpathset::SourceInput> ChangedPathSources;
  compactproofcontract::Contract CurrentCompactProofContract;
  requirementMap CurrentRequirements;
  std::vector<requirementsourceadmission::Source> CurrentSources;  // what CurrentRequirements refer to
  generatedArtifactPolicy GeneratedArtifactPolicy;
  std::vector<generatedArtifactRule> GeneratedArtifactRules;
  std::optional<std::string> HeadCommit;
  std::string HeadRef;
  std::vector<std::string> LocalEnvironmentClasses;
  json::List NonClaims;  // texts, moved out of the request
  std::vector<std::string> PreexistingFailures;
  std::vector<std::string> ProofBindingSourcePaths;
  proofLikePolicy ProofLikePolicy;
  std::optional<std::string> UnboundProofChangeRationale;  // set when the key was given
};

// Returns the admitted request. Throws the first violation. The request's
// non-claims are moved out of it, not copied: it is left without them.
input admitInput(json::Value& raw);

// A content fingerprint: the 64 hex digits of its "sha256:" digest reference,
// held in place (a text of its own took 80 bytes more for every binding).
struct fingerprint {
  std::array<char, 64> Digits{};

  // Returns the fingerprint of a digest reference ("sha256:" and 64 digits).
  static fingerprint Of(std::string_view sha256Ref);
  // Returns the digest reference.
  std::string Ref() const;
  bool operator==(const fingerprint&) const = default;
};

// One binding of a contract as the composer compares and lists it.
struct bindingRecord {
  const compactproofcontract::Binding* Binding = nullptr;  // the contract's own, which outlives the record
  const compactproofcontract::Surface* Surface = nullptr;  // its surface in the same contract, if any
  fingerprint Fingerprint;
  bool Preconditioned = false;

  const std::string& ID() const { return Binding->RecordID(); }
};

// The binding records of a contract, one per record id, and their order by
// requirement. Both are sorted lists rather than maps keyed by text: a map
// held a node, a copy of the record id and a text fingerprint for each of
// them (near 300 bytes a binding beside the contract's own). The records are
// moved with the indexes, never copied, as ByRequirement points into them.
struct bindingIndexes {
  std::vector<bindingRecord> ByIdentity;  // ascending record id
  // Records of ByIdentity ascending by requirement id, then by record id.
  std::vector<const bindingRecord*> ByRequirement;

  bindingIndexes() = default;
  bindingIndexes(bindingIndexes&&) = default;
  bindingIndexes& operator=(bindingIndexes&&) = default;

  // Returns the record of a record id, or null.
  const bindingRecord* Find(std::string_view recordID) const;
  // Returns the records of a requirement, ascending by record id.
  std::span<const bindingRecord* const> OfRequirement(std::string_view requirementID) const;
};

// Returns the binding records of `bindings` (the contract's, in its order) by
// record id and by requirement. A later binding of a repeated record id
// stands for it. A binding whose fingerprinted content equals that of the
// record of its id in `known` takes over that record's fingerprint instead of
// hashing it again.
bindingIndexes impactBindings(const std::vector<std::string>& localEnvironmentClasses,
                              const compactproofcontract::Contract& contract,
                              const std::vector<compactproofcontract::Binding>& bindings,
                              const bindingIndexes* known = nullptr);

// Returns the fingerprint of a binding on its surface (null when the contract
// has none of that id): the digest reference of bindingFingerprintValue's
// canonical pretty bytes.
std::string bindingFingerprint(const compactproofcontract::Surface* surface, const compactproofcontract::Binding& b);
json::Value bindingFingerprintValue(const compactproofcontract::Surface* surface,
                                    const compactproofcontract::Binding& b);

// Returns the digest reference of a value's canonical pretty bytes.
std::string stableFingerprint(const json::Value& value);
std::string requirementFingerprint(const requirementsourceadmission::Requirement& requirement);
std::string bindingSetFingerprint(const std::vector<bindingRecord>& byIdentity);

// Returns the routes ascending by route id as the impact input writes them.
json::List declaredWitnessRouteValues(const std::vector<compactproofcontract::WitnessRoute>& routes);

// A witness route of a binding: WitnessRoutes()[Index].
struct witnessRouteRef {
  const compactproofcontract::Binding* Binding = nullptr;
  size_t Index = 0;
};

// The witness routes in one changed file, ascending by route id.
struct coveragePath {
  std::string Path;
  std::vector<witnessRouteRef> Routes;
};

// The composed impact input: every member but the witness path coverage and
// the obligation catalog, whose records are made from the current contract on
// demand.
struct composed {
  json::Object Members;
  bindingIndexes Current;                     // over the request's current contract, which must outlive it
  std::vector<coveragePath> Coverage;         // ascending path
  std::vector<const bindingRecord*> Catalog;  // into Current, ascending by record id
};

// Returns the composed impact input of an admitted request, whose texts and
// lists it moves into the members. The request keeps its current contract
// only; its requirements and base contract are released.
composed compose(input& in);

}  // namespace corvane::requirementimpactinput
