// Package-private declarations of requirementsourcemodel, shared by its .cpp files
// and its tests. Nothing outside the package includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementsourcemodel {

namespace re2pat {
// The three built-in patterns, compiled once.
bool WholeParameterName(std::string_view name);
bool HasPlaceholder(std::string_view text);
// Every non-overlapping parameter reference of `text`, leftmost first: the
// byte offset, the byte length and the parameter name.
struct Reference {
  size_t offset;
  size_t length;
  std::string_view name;
};
std::vector<Reference> ParameterReferences(std::string_view text);
// Calls `visit` with each reference ParameterReferences returns, in order,
// without holding them: a text may refer to parameters hundreds of thousands
// of times.
void VisitParameterReferences(std::string_view text, const std::function<void(const Reference&)>& visit);
}  // namespace re2pat

// The metadata field ids in byte order.
inline constexpr const char* kMetadataFieldIDs[10] = {
    "claimLevel", "deferral", "externalNonClaimRefs", "lifecycle", "nonClaimRefs",
    "nonClaims",  "ownerId",  "proofBindingRefs",     "riskClass", "updatePolicy"};

[[noreturn]] void fail(std::string code, std::string path);

// Path forms.
std::string identified(std::string_view root, std::string_view id);
std::string indexed(std::string_view list, size_t position);

// Value rules; each returns normally or throws ValidationError.
void canonicalID(const std::string& value, std::string_view prefix, const std::string& path);
void canonicalExternalID(const std::string& value, const std::string& path);
void canonicalScenarioID(const std::string& value, const std::string& path);
void canonicalText(const std::string& value, const std::string& path, bool allowEmpty, bool rejectPlaceholders);
void canonicalPath(const std::string& value, const std::string& path);
bool isStableRuleID(const std::string& value);
// The checks of canonicalID, canonicalText and canonicalPath without the
// failure, for callers that build the failure path only when one fails;
// textFault returns the failure code, or null for canonical text. With
// `knownFreeOfSecrets` the caller has already shown that the text holds nothing
// secret-like, and that test is not made again.
bool isCanonicalID(const std::string& value, std::string_view prefix);
const char* textFault(const std::string& value, bool allowEmpty, bool rejectPlaceholders,
                      bool knownFreeOfSecrets = false);
bool isCanonicalPath(const std::string& value);

// List rules; each returns the canonical list or throws.
std::vector<std::string> normalizeIDs(std::vector<std::string> values, std::string_view prefix, const std::string& path,
                                      bool allowEmpty);
std::vector<std::string> normalizeTexts(std::vector<std::string> values, const std::string& path, bool allowEmpty,
                                        bool rejectPlaceholders);
std::vector<std::string> normalizeOrderedTexts(std::vector<std::string> values, const std::string& path,
                                               bool allowEmpty);
std::vector<std::string> normalizePaths(std::vector<std::string> values, const std::string& path, bool allowEmpty);
std::vector<std::string> sortUnique(std::vector<std::string> values, const std::string& path);

// Metadata.
MetadataFields normalizeMetadataFields(MetadataFields value, const std::string& path);
bool anyFieldPresent(const MetadataFields& fields);
bool fieldPresent(const MetadataFields& fields, std::string_view id);
// Whether the field at `index` of kMetadataFieldIDs is present.
bool fieldPresentAt(const MetadataFields& fields, size_t index);
// The present fields as bits: bit k set when fieldPresentAt(fields, k).
uint32_t presentFieldMask(const MetadataFields& fields);
// Whether `fields` equals the empty field set: nothing present, and no value
// held behind an absent field.
bool isEmptyFieldSet(const MetadataFields& fields);
const MetadataFields& noFields();

// One atomic requirement read in place from its group, member and profile
// fields: each metadata field comes from the profile when the profile states
// it, else from the member (whose unstated fields hold empty values).
struct RequirementView {
  const detail::StoredGroup* group = nullptr;
  const detail::StoredMember* member = nullptr;
  const MetadataFields* profile = nullptr;  // noFields() when the group has no profile

  const std::string& id() const { return member->RequirementID; }
  const MetadataFields& memberFields() const { return member->Fields ? *member->Fields : noFields(); }
  template <typename T>
  const T& pick(Field<T> MetadataFields::*field) const {
    const Field<T>& p = profile->*field;
    return p.Present ? p.Value : (memberFields().*field).Value;
  }
  // Returns the invariant: the group's statement stem and the member's completion.
  std::string invariant() const {
    return group->StatementStem.empty() ? member->StatementCompletion
                                        : group->StatementStem + " " + member->StatementCompletion;
  }
  // Returns the requirement built as a record of its own.
  AtomicRequirement materialize() const;
  // Returns the field origin of the requirement.
  Origin origin() const;
};

// Returns the profile fields of `group` among `profiles` (sorted by id).
const MetadataFields& profileFieldsOf(const std::vector<Profile>& profiles, const detail::StoredGroup& group);

// Groups.
struct GroupsResult {
  std::vector<detail::StoredGroup> groups;    // sorted by id
  std::vector<RequirementView> requirements;  // sorted by id, viewing into groups
  std::unordered_map<std::string, int64_t, keyedhash::TextHash> uses;
};
GroupsResult normalizeGroups(std::vector<Group> values,
                             const std::unordered_map<std::string, const Profile*, keyedhash::TextHash>& profiles);
void validateProfileUses(const std::vector<Profile>& profiles,
                         const std::unordered_map<std::string, int64_t, keyedhash::TextHash>& uses);

// Lifecycle policy.
// The requirements by id: a view of the id-sorted requirement list that
// normalizeGroups returns, searched by halves (no table is built for it).
class RequirementIndex {
 public:
  explicit RequirementIndex(const std::vector<RequirementView>& sorted) : sorted_(&sorted) {}
  // Returns the requirement of id `id`, or null when there is none.
  const RequirementView* find(std::string_view id) const;
  // Returns whether there is a requirement of id `id`.
  bool count(std::string_view id) const { return find(id) != nullptr; }

 private:
  const std::vector<RequirementView>* sorted_;
};
std::vector<PolicyViolation> requirementLifecycleViolations(const std::vector<RequirementView>& requirements,
                                                            const RequirementIndex& byID);

// Scenarios.
std::vector<Scenario> normalizeScenarios(std::vector<Scenario> values, const RequirementIndex& requirements,
                                         const std::unordered_set<std::string, keyedhash::TextHash>& vocabulary);
std::string instantiateScenarioObservation(std::string_view text, const ExampleValues& values);

// References and scopes. Edges are produced in building order through `emit`
// (kind, from-kind, from-id, to-kind, to-id); the views stay valid while the
// inputs live.
using EdgeSink = void (*)(void* context, const char* kind, const char* fromKind, std::string_view fromID,
                          const char* toKind, std::string_view toID);
void emitReferenceEdges(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations, EdgeSink emit, void* context);
std::vector<ReferenceEdge> buildReferenceEdges(const std::string& sourceID,
                                               const std::vector<std::string>& sourceNonClaimRefs,
                                               const std::vector<detail::StoredGroup>& groups,
                                               const std::vector<RequirementView>& requirements,
                                               const std::vector<Scenario>& scenarios,
                                               const std::vector<Derivation>& derivations);
// A reference edge as views: its kind (a built-in text, which fixes the
// kinds of both its ends) and the ids of its ends, viewing the inputs.
struct ReferenceEdgeView {
  const char* kind;  // one of emitReferenceEdges' kind texts
  std::string_view fromID;
  std::string_view toID;
};
// Compare edges by their texts: kind, then from-id, then to-id (the order of
// buildReferenceEdges, whose end kinds follow from the kind).
bool operator==(const ReferenceEdgeView& a, const ReferenceEdgeView& b);
bool operator<(const ReferenceEdgeView& a, const ReferenceEdgeView& b);
// Returns the number of reference edges the inputs give, building none.
size_t countReferenceEdges(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                           const std::vector<detail::StoredGroup>& groups,
                           const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                           const std::vector<Derivation>& derivations);
// Returns the reference edges as views, in the order of buildReferenceEdges.
std::vector<ReferenceEdgeView> sortedReferenceEdgeViews(const std::string& sourceID,
                                                        const std::vector<std::string>& sourceNonClaimRefs,
                                                        const std::vector<detail::StoredGroup>& groups,
                                                        const std::vector<RequirementView>& requirements,
                                                        const std::vector<Scenario>& scenarios,
                                                        const std::vector<Derivation>& derivations);
void validateReferences(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations,
                        const std::unordered_set<std::string, keyedhash::TextHash>& definitions,
                        const std::unordered_set<std::string, keyedhash::TextHash>& vocabulary);
void validateNonClaimScopes(const std::vector<std::string>& source, const std::vector<std::string>& sourceRefs,
                            const std::vector<NonClaimDefinition>& definitions,
                            const std::vector<RequirementView>& requirements);
std::vector<NonClaimDefinition> normalizeDefinitions(std::vector<NonClaimDefinition> definitions,
                                                     std::unordered_set<std::string, keyedhash::TextHash>* ids);

// Limits and budgets.
void preflight(const Draft& draft, const Limits& limits);
struct ProjectionCost {
  uint64_t Items = 0;
  uint64_t TextBytes = 0;
  bool itemOverflow = false;
  bool textOverflow = false;
};
ProjectionCost estimateExpandedProjectionCost(const Draft& draft, const Limits& limits);
struct ScenarioEvaluationCost {
  uint64_t Items = 0;
  uint64_t TextBytes = 0;
  bool overflow = false;
};
ScenarioEvaluationCost estimateScenarioEvaluationCost(const Draft& draft);
uint64_t draftTextBytes(const Draft& draft);

namespace detail {
// The one way the package fills a model and an assessment.
struct Builder {
  static Model makeModel(AtomicProjection atomic, std::vector<Profile> profiles, std::vector<StoredGroup> groups,
                         std::vector<MemberRef> order, std::vector<Derivation> derivations,
                         const Limits& normalizedUnder);
  static Assessment makeAssessment(Model model, AssessmentSummary summary, std::vector<PolicyViolation> violations,
                                   bool keepModel);
  static const AtomicProjection& atomic(const Model& m) { return m.atomic_; }
  // Returns true when the model holds a requirement of id `id`.
  static bool hasRequirement(const Model& m, std::string_view id);
};
}  // namespace detail

}  // namespace corvane::requirementsourcemodel
