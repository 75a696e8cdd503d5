// Admission of requirement source documents, and the admitted-source interface
// through which other commands read requirements.
//
// `Evaluate` admits one decoded requirement source document (kind
// "tessal.requirement-source", schema version 2) and returns its admission
// report together with, when the report passed, an immutable `Source`. Other
// command packages never read a source document themselves: they call
// `Evaluate` and work through `Source`, the flat `Requirement` and the helpers
// below. Everything handed out is a copy, except the model's view.
//
//   requirementsourceadmission::Result r = requirementsourceadmission::Evaluate(doc);  // throws
//   if (r.Report.State != report::RecordState::passed) return fail(r.Failures);
//   for (const auto& req : r.Source.Requirements()) {
//     json::Value v = requirementsourceadmission::RequirementValue(req);
//   }
//   std::string bytes = requirementsourceadmission::SourceBytes(r.Source);  // canonical document
//
// `Build` is the `requirement-source-admission` command: the report with exit
// code 1 when the source fails its lifecycle policy, 0 when it passes. A
// document that cannot be admitted at all throws one error whose message is a
// code and a JSON pointer ("invalid_claim_level: /groups/0/members/0/fields/claimLevel").
//
// Nothing here holds mutable shared state; sources may be evaluated and read
// on any number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourceadmission {

namespace model = ::corvane::requirementsourcemodel;

// The report kind and schema version of the admission report.
inline constexpr const char* ReportKind = "tessal.requirement-source-admission";
inline constexpr int64_t OutputSchemaVersion = 2;

struct Lifecycle {
  std::vector<std::string> EvidenceRefs;
  std::vector<std::string> ReplacementRequirementIDs;
  std::string State;  // "active", "deprecated", "removed" or "superseded"
  bool operator==(const Lifecycle&) const = default;
};

struct Deferral {
  std::vector<std::string> EvidenceRefs;
  std::string ExpiryRef;
  std::string MergePolicy;
  std::string OwnerID;
  std::string ReviewCondition;
  std::string RiskAcceptedBy;
  bool operator==(const Deferral&) const = default;
};

struct UpdatePolicy {
  bool RequiresImpactDeclaration = false;
  bool RequiresProofBindingReview = false;
  std::string ReviewOwnerID;
  bool operator==(const UpdatePolicy&) const = default;
};

class Source;
class Requirement;
class ReviewDigests;  // package-private
struct reviewTables;  // package-private
json::Value RequirementValue(const Requirement& requirement);

// One flat requirement of an admitted source. Its review digest is read only
// through RequirementValue and ComparisonFields.
class Requirement {
 public:
  std::string ClaimLevel;  // "advisory", "blocking" or "deferred"
  std::optional<requirementsourceadmission::Deferral> Deferral;
  std::string Invariant;
  requirementsourceadmission::Lifecycle Lifecycle;
  std::vector<std::string> NonClaimRefs;
  std::vector<std::string> ExternalNonClaimRefs;
  std::vector<std::string> SharedPremises;
  std::vector<std::string> NonClaims;
  std::string OwnerID;
  std::vector<std::string> ProofBindingRefs;
  std::string RequirementID;
  std::string RiskClass;  // "critical", "high", "low" or "medium"
  requirementsourceadmission::UpdatePolicy UpdatePolicy;

  bool operator==(const Requirement&) const = default;

 private:
  friend class Source;
  friend json::Value RequirementValue(const Requirement& requirement);
  std::string sourceReviewDigest;
};

// A dictionary of source-scoped non-claim definitions, sorted by id.
class NonClaimDefinitions {
 public:
  NonClaimDefinitions() = default;

  // Returns the definitions whose ids are in `ids`, in the dictionary's order;
  // throws "local non-claim reference has no source-scoped definition".
  requirementsourceadmission::NonClaimDefinitions Select(const std::vector<std::string>& ids) const;
  // Returns the definitions as a list of {nonClaimId, statement} objects.
  json::Value Value() const;
  // Returns normally when the scope (canonical direct texts and definition ids)
  // holds no effective non-claim twice; throws the model's ValidationError.
  void CheckScope(const std::vector<std::string>& direct, const std::vector<std::string>& ids) const;
  // Returns normally when every id is defined and every definition is named.
  void RequireExactRefs(const std::vector<std::string>& ids) const;
  // Returns a copy of the definitions.
  std::vector<model::NonClaimDefinition> Definitions() const { return values_; }

 private:
  friend class Source;
  friend NonClaimDefinitions AdmitNonClaimDefinitions(const json::Value& raw);
  explicit NonClaimDefinitions(std::vector<model::NonClaimDefinition> values);
  std::vector<model::NonClaimDefinition> values_;
  std::map<std::string, std::string, std::less<>> statements_;
};

// An admitted requirement source. The default value is the not admitted source.
class Source {
 public:
  Source() = default;

  // Returns the source id.
  std::string SourceID() const { return model_.SourceID(); }
  // Returns the spec package path.
  std::string SpecPackagePath() const { return model_.SpecPackagePath(); }
  // Returns "<spec package path>/overview.md", or the empty text unless admitted.
  std::string OverviewPath() const;
  // Returns "<spec package path>/requirements.v2.json", or the empty text unless admitted.
  std::string RequirementsPath() const;
  // Returns the number of requirements.
  int64_t RequirementCount() const { return model_.RequirementCount(); }
  // Returns the source non-claims plus the statements of the source's
  // references, sorted.
  std::vector<std::string> NonClaims() const { return model_.ResolvedSourceNonClaims(); }
  // Returns views of the statements of the source's references alone, sorted,
  // which live as long as the source: merged with the model's own sorted
  // SourceNonClaimsView they are NonClaims, without a copy of either.
  std::vector<std::string_view> NonClaimStatements() const;
  // Returns a copy of the model and whether the source is admitted.
  std::pair<model::Model, bool> Model() const { return {model_, admitted_}; }
  // Returns the model as a view that lives as long as the source (the empty
  // model unless admitted): for readers that walk every requirement without
  // copying them, through the model's RequirementIDAt, OwnerIDAt and the like.
  const model::Model& ModelView() const { return model_; }
  // Returns the source's non-claim definitions.
  requirementsourceadmission::NonClaimDefinitions NonClaimDefinitions() const;
  // Returns the flat requirements, sorted by requirement id, with their review digests.
  std::vector<Requirement> Requirements() const;
  // Returns the flat requirement at `index` (from 0, below RequirementCount) in
  // requirement id order, built on its own.
  Requirement RequirementAt(int64_t index) const;
  // Returns the requirement ids, sorted, without building the requirements.
  std::vector<std::string> RequirementIDs() const { return model_.RequirementIDs(); }
  // Returns true for a source that passed admission.
  bool Admitted() const { return admitted_; }

 private:
  friend struct SourceAccess;
  Requirement flat(model::AtomicRequirement a, std::string reviewDigest) const;
  model::Model model_;
  std::shared_ptr<const ReviewDigests> reviewDigests_;  // null unless admitted
  bool admitted_ = false;
};

// The outcome of Evaluate.
struct Result {
  int ExitCode = 0;                   // 1 when the report state is "failed"
  std::vector<std::string> Failures;  // policy failure lines, sorted
  report::Record Report;
  requirementsourceadmission::Source Source;  // admitted only when the report passed
  model::AssessmentSummary Summary;           // its NonClaims empty: they are the report's
};

// Returns the admission report of one decoded requirement source document and,
// when it passed, the admitted source; throws the admission error otherwise.
Result Evaluate(const json::Value& document);
// The same for a document the caller gives up: its texts move into the source,
// and it is released before the source is normalized and the report built. A
// caller that needs only the source and the outcome may drop Report.NonClaims.
Result Evaluate(json::Value&& document);
// The same as Evaluate(json::Value&&), except that the report's non-claims
// (the source's own, each a JSON text) are never built: for callers that read
// only the source, the exit code and the failures. Report.NonClaims and
// Summary.NonClaims stay empty.
Result EvaluateWithoutNonClaims(json::Value&& document);
// The same for a document the caller keeps: its texts are copied into the
// source, and the report's non-claims are never built.
Result EvaluateWithoutNonClaims(const json::Value& document);

// Returns the report record and the exit code of `requirement-source-admission`
// (1 when the source fails); throws the admission error. The document is taken
// by value and released once read, before the report is built.
std::pair<report::Record, int> Build(json::Value input);

// Returns `specPackagePath` followed by "/overview.md".
std::string OverviewPath(std::string_view specPackagePath);
// Returns `specPackagePath` followed by "/requirements.v2.json".
std::string RequirementsPath(std::string_view specPackagePath);

// Returns the canonical document value of an admitted source; throws
// "requirement source has no admitted model" otherwise.
json::Value SourceValue(const Source& source);
// Returns the same document projected from the admitted model without the
// canonical bytes' read-back, for views; throws like SourceValue.
json::Value SourceDocumentValue(const Source& source);
// Returns SourceDocumentValue(source) whose lists of texts refer to the
// source's own texts instead of copying them: for reading the document while
// `source` lives and is unchanged; throws like SourceValue.
json::Value SourceDocumentValueReferring(const Source& source);
// Returns SourceDocumentValueReferring(source) with every example's values an
// empty object (see requirementsourcecodec::DocumentValueReferringWithoutExampleValues);
// throws like SourceValue.
json::Value SourceDocumentValueReferringWithoutExampleValues(const Source& source);
// Emits SourceValue(source) to `e` where its next value belongs, straight from
// the admitted model (requirementsourcecodec::EmitDocument); throws like
// SourceValue, before anything is emitted.
void EmitSourceDocument(stablejson::TextEmitter& e, const Source& source);
// Writes the text stablejson::WritePrettyAt writes of SourceDocumentValue at
// `depth`, without building the value; throws like SourceValue.
void WriteSourceDocumentPrettyAt(const Source& source, int depth, const std::function<void(std::string_view)>& write);
// Returns whether the source's document is known to fit
// requirementsourcecodec::InputShape(requirementsourcemodel::DefaultLimits()):
// its model was normalized under those limits, which bound every list and text
// of the document by the very shape tree that input shape is projected from.
bool SourceDocumentFitsDefaultShape(const Source& source);
// Returns the canonical document bytes of an admitted source; throws like SourceValue.
std::string SourceBytes(const Source& source);
// Returns "sha256:" and the hex SHA-256 of SourceBytes; throws like SourceValue.
std::string SourceDigest(const Source& source);

// Returns the JSON object of a flat requirement (deferral only when present).
json::Value RequirementValue(const Requirement& requirement);
// Returns the JSON shape of RequirementValue's result.
jsonshape::Shape RequirementShape();
// Returns the JSON shape of a lifecycle state text.
jsonshape::Shape LifecycleStateShape();

// Returns the identifier when it is a stable rule id starting with "REQ-";
// throws the rule id error or "%s must start with REQ-".
std::string AdmitRequirementID(const json::Value& raw, std::string_view context);
// Returns the claim level; throws "%s must be one of: advisory, blocking, deferred".
std::string AdmitClaimLevel(const json::Value& raw, std::string_view context);
// Returns the lifecycle state; throws "%s must be one of: active, deprecated, removed, superseded".
std::string AdmitLifecycleState(const json::Value& raw, std::string_view context);
// Returns the trimmed text; throws the non-empty text errors or "%s must not
// contain placeholder language".
std::string AdmitInvariantText(const json::Value& raw, std::string_view context);

// Returns the dictionary of a caller list of {nonClaimId, statement} objects,
// which must already be sorted by id; throws on the first problem.
NonClaimDefinitions AdmitNonClaimDefinitions(const json::Value& raw);
// Returns the shape of the `nonClaimDefinitions` member of a source document.
jsonshape::Shape NonClaimDefinitionsShape();

// What a proof binding states about a requirement.
struct BindingRequirementLink {
  std::string RequirementID;
  std::string OwnerID;
  std::string ClaimLevel;
  std::string SpecPath;
};

// A requirement and a scenario said to exercise it.
struct ScenarioLink {
  std::string RequirementID;
  std::string ScenarioID;
};

// Returns normally when every link agrees with the admitted source that owns
// its requirement; throws on the first disagreement.
void AdmitBindingRequirementLinks(const std::vector<Source>& sources, const std::vector<BindingRequirementLink>& links);
// Returns normally when every scenario link agrees with its owning source;
// throws "scenario link disagrees with its admitted source: ..." and the like.
void AdmitScenarioLinks(const std::vector<Source>& sources, const std::vector<ScenarioLink>& links);
// The same for one source, which is not copied into a list.
void AdmitScenarioLinks(const Source& source, const std::vector<ScenarioLink>& links);

// One comparable field of a flat requirement.
struct ComparisonField {
  std::string Class;  // "scalar", "set" or "map"
  std::string Name;
  json::Value Value;
};

// Returns the 13 comparison fields of a requirement in their fixed order (a
// missing deferral gives null).
std::vector<ComparisonField> ComparisonFields(const Requirement& requirement);
// Returns the shape of a comparison field's value.
jsonshape::Shape ComparisonValueShape();

}  // namespace corvane::requirementsourceadmission
