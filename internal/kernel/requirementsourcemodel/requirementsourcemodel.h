// The in-memory form of one requirement source document.
//
// A `Draft` is the document's content as the codec decoded it: plain records in
// document order, not yet validated. Normalization turns a draft into a `Model`:
// every identifier, text and path checked for its canonical form (never
// repaired), every list sorted, groups expanded into atomic requirements, the
// lifecycle policy applied and the reference graph closed. A model is immutable
// and is read through three projections (atomic, layout, references), built on
// request from the groups and profiles it keeps; every accessor but the named
// views hands out an independent copy.
//
//   requirementsourcemodel::Draft draft = ...;            // from the codec
//   try {
//     auto assessment = requirementsourcemodel::AssessWithLimits(
//         draft, requirementsourcemodel::DefaultLimits());
//     for (const auto& v : assessment.Violations()) report(v.Code, v.Path);
//     if (auto [model, ok] = assessment.Model(); ok) use(model.Requirements());
//   } catch (const requirementsourcemodel::ValidationError& e) {
//     // e.Code() == "invalid_id", e.Path() == "vocabulary[0].termId"
//   }
//
// Normalization stops at the first problem with one `ValidationError` (a code
// and a model path such as `groups[1].members[0].requirementId` or
// `requirements["REQ-A"].lifecycle.state`); only the lifecycle policy lists
// every violation it finds. Nothing here holds mutable shared state, so models
// may be built and read on any number of threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"

namespace corvane::requirementsourcemodel {

// Closed vocabularies; values outside them are refused by normalization.
using ClaimLevel = std::string;         // "advisory", "blocking", "deferred"
using RiskClass = std::string;          // "critical", "high", "low", "medium"
using LifecycleState = std::string;     // "active", "deprecated", "removed", "superseded"
using TermKind = std::string;           // "action", "observable", "state", "subject", "value"
using SourceKind = std::string;         // "clarification", "code_snapshot", "design", "owner_decision", "plan"
using ObjectFormat = std::string;       // "sha1", "sha256"
using MetadataFieldID = std::string;    // the ten metadata keys
using MetadataOwnerKind = std::string;  // "profile", "member"
using EntityKind = std::string;         // "source", "group", "profile", "requirement", ...
using ReferenceKind = std::string;      // "source_nonclaim", "group_profile", ...
using ScenarioValue = std::string;      // the value an example gives one parameter

// A value together with whether the author wrote it. An absent field holds the
// empty value of its type.
template <typename T>
struct Field {
  bool Present = false;
  T Value{};
  bool operator==(const Field&) const = default;
};

// Returns a present field holding `value`.
template <typename T>
Field<T> Own(T value) {
  return Field<T>{true, std::move(value)};
}

struct NonClaimDefinition {
  std::string NonClaimID;
  std::string Statement;
  bool operator==(const NonClaimDefinition&) const = default;
};

struct VocabularyTerm {
  std::string TermID;
  std::string Kind;
  std::string Label;
  std::string Definition;
  bool operator==(const VocabularyTerm&) const = default;
};

struct Lifecycle {
  LifecycleState State;
  std::vector<std::string> ReplacementRequirementIDs;
  std::vector<std::string> EvidenceRefs;
  bool operator==(const Lifecycle&) const = default;
};

struct Deferral {
  std::string OwnerID;
  std::string RiskAcceptedBy;
  std::string ReviewCondition;
  std::string ExpiryRef;
  std::string MergePolicy;
  std::vector<std::string> EvidenceRefs;
  bool operator==(const Deferral&) const = default;
};

struct UpdatePolicy {
  std::string ReviewOwnerID;
  bool RequiresImpactDeclaration = false;
  bool RequiresProofBindingReview = false;
  bool operator==(const UpdatePolicy&) const = default;
};

// One requirement after group expansion; fields from OwnerID on are the
// metadata resolved from the group's profile or from the member.
struct AtomicRequirement {
  std::string RequirementID;
  std::string Invariant;
  std::vector<std::string> SharedPremises;
  std::string OwnerID;
  std::string ClaimLevel;
  std::string RiskClass;
  std::vector<std::string> NonClaimRefs;
  std::vector<std::string> NonClaims;
  std::vector<std::string> ExternalNonClaimRefs;
  std::vector<std::string> ProofBindingRefs;
  requirementsourcemodel::Lifecycle Lifecycle;
  std::optional<requirementsourcemodel::Deferral> Deferral;
  requirementsourcemodel::UpdatePolicy UpdatePolicy;
  bool operator==(const AtomicRequirement&) const = default;
};

// The values of one example by parameter name. A model holds them sorted by
// name in byte order, each name once; normalization sorts a draft's list so
// and keeps the first value of a repeated name. (A sorted list costs a
// fraction of a tree's nodes, and an example may give thousands of values.)
using ExampleValues = std::vector<std::pair<std::string, ScenarioValue>>;

struct Example {
  std::string ExampleID;
  ExampleValues Values;
  bool operator==(const Example&) const = default;
};

struct Scenario {
  std::string ScenarioID;
  std::vector<std::string> RequirementIDs;
  std::vector<std::string> Parameters;
  std::vector<std::string> Preconditions;
  std::vector<std::string> ActionSequence;
  std::vector<std::string> ExpectedObservations;
  std::vector<std::string> ForbiddenObservations;
  std::vector<Example> Examples;
  std::vector<std::string> VocabularyRefs;
  std::vector<std::string> NonClaimRefs;
  bool operator==(const Scenario&) const = default;
};

// The ten metadata fields a profile or a member may declare, in record order.
// The deferral has three states: absent, present with no record (written as
// null), and present with a record.
struct MetadataFields {
  Field<std::vector<std::string>> NonClaims;
  Field<std::vector<std::string>> ExternalNonClaimRefs;
  Field<std::vector<std::string>> ProofBindingRefs;
  Field<std::string> OwnerID;
  Field<std::string> ClaimLevel;
  Field<std::string> RiskClass;
  Field<std::vector<std::string>> NonClaimRefs;
  Field<requirementsourcemodel::Lifecycle> Lifecycle;
  Field<std::optional<requirementsourcemodel::Deferral>> Deferral;
  Field<requirementsourcemodel::UpdatePolicy> UpdatePolicy;
  bool operator==(const MetadataFields&) const = default;
};

struct Profile {
  std::string ProfileID;
  MetadataFields Fields;
  bool operator==(const Profile&) const = default;
};

struct Member {
  std::string RequirementID;
  std::string StatementCompletion;
  MetadataFields Fields;
  bool operator==(const Member&) const = default;
};

struct Group {
  std::string GroupID;
  std::string ProfileID;  // empty when the group uses no profile
  std::string StatementStem;
  std::vector<std::string> SharedPremises;
  std::vector<Member> Members;
  bool operator==(const Group&) const = default;
};

struct FieldOwner {
  std::string FieldID;
  std::string OwnerKind;
  std::string OwnerID;  // the profile id, or the member's requirement id
  bool operator==(const FieldOwner&) const = default;
};

struct Origin {
  std::string RequirementID;
  std::string GroupID;
  std::string ProfileID;
  std::vector<FieldOwner> FieldOwners;  // ten, in metadata field id order
  bool operator==(const Origin&) const = default;
};

struct GitBlobRef {
  std::string ObjectFormat;
  std::string CommitOID;
  std::string Path;
  std::string SHA256;
  bool operator==(const GitBlobRef&) const = default;
};

struct ByteRange {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const ByteRange&) const = default;
};

struct Derivation {
  std::string DerivationID;
  std::string SourceKind;
  GitBlobRef SourceRef;
  ByteRange Selector;
  std::vector<std::string> RequirementIDs;
  std::vector<std::string> NonClaimRefs;
  bool operator==(const Derivation&) const = default;
};

struct ReferenceEndpoint {
  std::string Kind;
  std::string ID;
  bool operator==(const ReferenceEndpoint&) const = default;
};

struct ReferenceEdge {
  std::string Kind;
  ReferenceEndpoint From;
  ReferenceEndpoint To;
  bool operator==(const ReferenceEdge&) const = default;
};

struct AtomicProjection {
  std::string SourceID;
  std::string SpecPackagePath;
  std::vector<std::string> SourceNonClaims;
  std::vector<std::string> SourceNonClaimRefs;
  std::vector<NonClaimDefinition> NonClaimDefinitions;
  std::vector<VocabularyTerm> Vocabulary;
  std::vector<AtomicRequirement> Requirements;
  std::vector<Scenario> Scenarios;
  bool operator==(const AtomicProjection&) const = default;
};

struct LayoutProjection {
  std::string SourceID;
  std::vector<Profile> Profiles;
  std::vector<Group> Groups;
  std::vector<Origin> Origins;
  bool operator==(const LayoutProjection&) const = default;
};

struct ReferenceProjection {
  std::string SourceID;
  std::vector<Derivation> Derivations;
  std::vector<ReferenceEdge> Edges;
  bool operator==(const ReferenceProjection&) const = default;
};

// The decoded document before normalization, in document order.
struct Draft {
  std::string SourceID;
  std::string SpecPackagePath;
  std::vector<std::string> SourceNonClaims;
  std::vector<std::string> SourceNonClaimRefs;
  std::vector<NonClaimDefinition> NonClaimDefinitions;
  std::vector<VocabularyTerm> Vocabulary;
  std::vector<Derivation> Derivations;
  std::vector<Profile> Profiles;
  std::vector<Group> Groups;  // members carry their own declared fields
  std::vector<Scenario> Scenarios;
  bool operator==(const Draft&) const = default;
};

// The sixteen size limits of a requirement source. Each lies between 1 and a
// fixed ceiling; the ceilings are the defaults.
struct Limits {
  int64_t MaxDefinitions = 0;
  int64_t MaxDerivations = 0;
  int64_t MaxExamples = 0;
  int64_t MaxExamplesPerScenario = 0;
  int64_t MaxCollectionItems = 0;
  int64_t MaxExpandedItems = 0;
  int64_t MaxExpandedTextBytes = 0;
  int64_t MaxGroups = 0;
  int64_t MaxMembers = 0;
  int64_t MaxMembersPerGroup = 0;
  int64_t MaxProfiles = 0;
  int64_t MaxScenarioEvaluations = 0;
  int64_t MaxScenarioEvaluationBytes = 0;
  int64_t MaxScenarios = 0;
  int64_t MaxTerms = 0;
  int64_t MaxTotalTextBytes = 0;
  bool operator==(const Limits&) const = default;
};

// A lifecycle policy finding: the rule broken, the model path of the field at
// fault, the requirement and (for replacement rules) the replacement involved.
struct PolicyViolation {
  std::string Code;
  std::string Path;
  std::string RequirementID;
  std::string RelatedRequirementID;
  bool operator==(const PolicyViolation&) const = default;
};

struct AssessmentSummary {
  std::string SourceID;
  std::string SpecPackagePath;
  std::vector<std::string> NonClaims;  // the resolved source non-claims
  int64_t RequirementCount = 0;
  int64_t ActiveRequirementCount = 0;
  int64_t BlockingRequirementCount = 0;
  int64_t DeferredRequirementCount = 0;
  bool operator==(const AssessmentSummary&) const = default;
};

// A normalization failure: a lower-case snake-case code and the model path of
// the offending value. Its message is "<code>: <path>".
class ValidationError : public errors::Error {
 public:
  ValidationError(std::string code, std::string path);
  const std::string& Code() const { return code_; }
  const std::string& Path() const { return path_; }

 private:
  std::string code_;
  std::string path_;
};

// Returns the code of `error` when it is a ValidationError, else the empty text.
std::string ErrorCode(const std::exception& error);

class Model;
class Assessment;
namespace detail {
struct Builder;

// A group member as a model keeps it: the fields it declares are held apart,
// and only when it declares any, so that a large group of members that rely on
// their profile costs little more than their ids and texts.
struct StoredMember {
  std::string RequirementID;
  std::string StatementCompletion;
  std::shared_ptr<const MetadataFields> Fields;  // null when the member declares no field
  bool operator==(const StoredMember& other) const;
};

struct StoredGroup {
  std::string GroupID;
  std::string ProfileID;
  std::string StatementStem;
  std::vector<std::string> SharedPremises;
  std::vector<StoredMember> Members;  // sorted by requirement id
  bool operator==(const StoredGroup&) const = default;
};

// The place of one requirement: a group and a member of it.
struct MemberRef {
  uint32_t Group = 0;
  uint32_t Member = 0;
  bool operator==(const MemberRef&) const = default;
};
}  // namespace detail

// A normalized, immutable requirement source. The default value is the empty
// model. Every accessor except SourceID, SpecPackagePath, RequirementCount and
// the list views (named ...View) returns an independent copy.
//
// A model keeps its groups and profiles and builds what follows from them (the
// atomic requirements, the field origins and the reference edges) when asked:
// the expanded projections of a large group are never held all at once.
class Model {
 public:
  Model() = default;

  // Returns a copy of the atomic projection (flat requirements and scenarios).
  AtomicProjection Atomic() const;
  // Returns a copy of the layout projection (profiles, groups, origins).
  LayoutProjection Layout() const;
  // Returns a copy of the reference projection (derivations and edges).
  ReferenceProjection References() const;
  // Returns true when both models' reference edges are equal (as those of
  // References() are), compared as views of the models' ids: no edge text is
  // built.
  bool ReferenceEdgesEqual(const Model& other) const;
  // Returns the source id.
  const std::string& SourceID() const { return atomic_.SourceID; }
  // Returns the spec package path.
  const std::string& SpecPackagePath() const { return atomic_.SpecPackagePath; }
  // Returns the number of atomic requirements without building them.
  int64_t RequirementCount() const { return static_cast<int64_t>(order_.size()); }
  // Returns a copy of the atomic requirements, sorted by requirement id.
  std::vector<AtomicRequirement> Requirements() const;
  // Returns the requirement ids in id order, without building the requirements.
  std::vector<std::string> RequirementIDs() const;
  // Return the id and the effective non-claim references of the requirement at
  // `index` (as RequirementAt), as views that live as long as the model.
  const std::string& RequirementIDAt(int64_t index) const;
  const std::vector<std::string>& NonClaimRefsAt(int64_t index) const;
  // Return the effective owner, claim level, non-claims and proof binding
  // references of the requirement at `index`, as views that live as long as
  // the model: for readers that check a few fields of every requirement.
  const std::string& OwnerIDAt(int64_t index) const;
  const std::string& ClaimLevelAt(int64_t index) const;
  const std::vector<std::string>& NonClaimsAt(int64_t index) const;
  const std::vector<std::string>& ProofBindingRefsAt(int64_t index) const;
  // Returns the effective lifecycle of the requirement at `index`, as a view
  // that lives as long as the model.
  const requirementsourcemodel::Lifecycle& LifecycleAt(int64_t index) const;
  // Return the effective external non-claim references and the group's
  // shared premises of the requirement at `index`, as views that live as long
  // as the model.
  const std::vector<std::string>& ExternalNonClaimRefsAt(int64_t index) const;
  const std::vector<std::string>& SharedPremisesAt(int64_t index) const;
  // Returns the invariant of the requirement at `index` (the group's statement
  // stem and the member's completion), the one field a requirement does not
  // hold as it is: built on its own.
  std::string InvariantAt(int64_t index) const;
  // Returns the atomic requirement at `index` (from 0, below RequirementCount)
  // in requirement id order, built on its own.
  AtomicRequirement RequirementAt(int64_t index) const;
  // Returns a copy of the non-claim definitions, sorted by id.
  std::vector<NonClaimDefinition> NonClaimDefinitions() const { return atomic_.NonClaimDefinitions; }
  // Returns the vocabulary, sorted by term id, as a view that lives as long as the model.
  const std::vector<VocabularyTerm>& VocabularyView() const { return atomic_.Vocabulary; }
  // Returns the scenarios, sorted by id, as a view that lives as long as the model.
  const std::vector<Scenario>& ScenariosView() const { return atomic_.Scenarios; }
  // Returns the derivations, sorted by id, as a view that lives as long as the model.
  const std::vector<Derivation>& DerivationsView() const { return derivations_; }
  // Return the source's own non-claims, its non-claim references and its
  // non-claim definitions, as views that live as long as the model.
  const std::vector<std::string>& SourceNonClaimsView() const { return atomic_.SourceNonClaims; }
  const std::vector<std::string>& SourceNonClaimRefsView() const { return atomic_.SourceNonClaimRefs; }
  const std::vector<NonClaimDefinition>& NonClaimDefinitionsView() const { return atomic_.NonClaimDefinitions; }
  // Returns the profiles, sorted by id, as a view that lives as long as the model.
  const std::vector<Profile>& ProfilesView() const { return profiles_; }
  // Returns the groups as the model stores them (a member that declares no
  // field holds none), as a view that lives as long as the model: for writers
  // that walk the layout without copying it.
  const std::vector<detail::StoredGroup>& GroupsView() const { return groups_; }
  // Returns the source's own non-claims plus the statements of its referenced
  // definitions, sorted in byte order (a new list).
  std::vector<std::string> ResolvedSourceNonClaims() const;

  // Returns true when normalization built this model from a draft under
  // exactly `limits`; false for the empty model.
  bool NormalizedUnder(const Limits& limits) const { return normalizedUnder_ && *normalizedUnder_ == limits; }

  // Returns true when the three projections of both models are equal (however
  // each model was built).
  bool operator==(const Model& other) const;

 private:
  friend struct detail::Builder;
  AtomicProjection atomic_;  // its Requirements stay empty: they are built from the groups
  std::vector<Profile> profiles_;
  std::vector<detail::StoredGroup> groups_;
  std::vector<detail::MemberRef> order_;  // the requirements in id order
  std::vector<Derivation> derivations_;
  std::optional<Limits> normalizedUnder_;  // the limits of the normalization that built it
};

// The outcome of assessing a draft: not admitted (empty), admitted with policy
// violations (summary and violations, no model), or admitted and clean.
class Assessment {
 public:
  Assessment() = default;

  // Returns the model and true only when admitted without policy violations;
  // otherwise an empty model and false.
  std::pair<requirementsourcemodel::Model, bool> Model() const&;
  // The same, moving the model out of an assessment that is no longer needed.
  std::pair<requirementsourcemodel::Model, bool> Model() &&;
  // Returns a copy of the summary and true when admitted; else empty and false.
  std::pair<AssessmentSummary, bool> Summary() const;
  // The same, moving the summary out (its non-claims are as long as the
  // source's own); the model and the violations stay.
  std::pair<AssessmentSummary, bool> TakeSummary();
  // Returns a copy of the policy violations in the order they were found.
  std::vector<PolicyViolation> Violations() const { return violations_; }

 private:
  friend struct detail::Builder;
  requirementsourcemodel::Model model_;
  AssessmentSummary summary_;
  std::vector<PolicyViolation> violations_;
  bool admitted_ = false;
};

// Returns the limits record with every field at its ceiling.
Limits DefaultLimits();

// Returns true when `text` holds placeholder language: "fixme", "todo" or
// "tbd" as a whole word in any letter case (Unicode case folding included).
bool HasPlaceholder(std::string_view text);

// Returns normally when every limit lies between 1 and its ceiling; throws
// ValidationError "invalid_limit" at "limits.<field>" for the first that does not.
void ValidateLimits(const Limits& limits);

// Normalizes `draft`, collecting lifecycle policy violations into the result.
// Returns an admitted assessment; throws the first ValidationError otherwise.
// The draft is taken by value: pass an rvalue to avoid the snapshot copy.
requirementsourcemodel::Assessment AssessWithLimits(Draft draft, const Limits& limits);

// The same, except that the summary of a source without policy violations
// holds no non-claims: its model lends them (SourceNonClaimsView and the
// statements of its references), so that they are not held twice.
requirementsourcemodel::Assessment AssessLeavingCleanNonClaims(Draft draft, const Limits& limits);

// Normalizes `draft` in strict mode, where a lifecycle policy violation is an
// error too. Returns the model; throws the first ValidationError.
requirementsourcemodel::Model NormalizeWithLimits(Draft draft, const Limits& limits);

// Returns a new list of the four lifecycle states in canonical order.
std::vector<std::string> LifecycleStates();

// Returns the non-claim definitions normalized and sorted by id, bounded by the
// default limits; throws ValidationError (paths under "nonClaimDefinitions").
std::vector<NonClaimDefinition> NormalizeNonClaimDefinitions(std::vector<NonClaimDefinition> values);

// Returns normally when a scope given in resolved form (canonical direct texts,
// canonical "NCL-" ids and their statements) holds no effective non-claim twice;
// throws ValidationError otherwise.
void ValidateResolvedNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                                   const std::map<std::string, std::string, std::less<>>& statements);

// A claim that a scenario of a source exercises a requirement.
struct ScenarioReference {
  std::string SourceID;
  std::string RequirementID;
  std::string ScenarioID;
  bool operator==(const ScenarioReference&) const = default;
};

// The outcome of resolving a scenario reference; Body is a copy of the
// scenario when it was asked for and the model holds it.
struct ScenarioResolution {
  ScenarioReference Reference;
  std::optional<Scenario> Body;
};

// Returns normally when `reference` agrees with `model` (a scenario id the model
// does not hold is accepted); throws ValidationError with a "reference." path.
void AdmitScenarioReference(const requirementsourcemodel::Model& model, const ScenarioReference& reference);

// Returns the resolution of `reference`, with the scenario body when
// `includeBody` is set; throws ValidationError like AdmitScenarioReference.
ScenarioResolution ResolveScenario(const requirementsourcemodel::Model& model, const ScenarioReference& reference,
                                   bool includeBody);

}  // namespace corvane::requirementsourcemodel
