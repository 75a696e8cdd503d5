// The records shared by the package's files: the workflow catalog, the
// admitted snapshot, the decision, the closure and the projection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/changeworkflowplan/changeworkflowplan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::changeworkflowplan {

struct stageDefinition {
  std::string_view ID;
  std::string_view FirstAction;
  bool RequiresIncomingSubject = false;
};

struct checkpointDefinition {
  std::string_view State;
  std::string_view Action;  // empty: the stage's first action
  bool UseStageAction = false;
  bool RequiresSubject = false;
  bool RequiresAssessment = false;
  bool RequiresFindingRefs = false;
};

struct actionProfile {
  std::string_view CandidateAction;
  bool EmitsSuccessorDelta = false;
  std::string_view ExpectedNextCheckpoint;
  bool RequiresWitness = false;
  std::string_view StopCondition;
};

struct workflowCatalogDefinition {
  std::vector<stageDefinition> Stages;
  std::vector<checkpointDefinition> CheckpointActions;
  std::map<std::string_view, actionProfile, std::less<>> ActionProfiles;
  bool ActiveActionsRequireGoverningAuthority = true;
};

// The fixed catalog of the reviewed-change workflow.
const workflowCatalogDefinition& workflowCatalog();

// Returns the first checkpoint definition that uses the stage's own action.
const checkpointDefinition& initialCheckpointDefinition();

// Returns the definition of `state`, or nullptr.
const checkpointDefinition* findCheckpointDefinition(std::string_view state);

// Returns true when the definition names a subject in `stage`.
bool checkpointRequiresSubject(const checkpointDefinition& def, const stageDefinition& stage);

// The kinds of a context ref, in the order of their texts.
enum class refKind { artifact, authority, finding, witness };

// Returns the kind's text ("artifact", "authority", "finding", "witness").
std::string_view refKindText(refKind kind);

// Returns the kind named by `text`, or nullopt.
std::optional<refKind> refKindFromText(std::string_view text);

struct checkpoint {
  std::string AssessmentSubjectDigest;
  std::vector<std::string> FindingRefs;
  std::string State;
  std::string SubjectDigest;
  std::string SubjectRefID;
};

struct contextRef {
  std::string ArtifactPath;
  std::vector<std::string> DependencyRefIDs;
  std::string RefID;
  refKind RefKind = refKind::artifact;
  std::string SubjectDigest;
};

struct admittedInput {
  std::optional<checkpoint> Checkpoint;
  std::vector<std::string> CompletedStageIDs;
  std::vector<contextRef> ContextRefs;
  std::optional<std::string> GoverningAuthorityRefID;
  std::vector<std::string> RequiredContextRefIDs;
  int64_t SchemaVersion = 1;
};

struct successorStateDelta {
  std::optional<checkpoint> Checkpoint;
  std::vector<std::string> CompletedStageIDs;
};

struct stateDecision {
  std::string_view Action;
  std::string_view ActiveStageID;
  std::string_view CheckpointState;
  bool RequiresSubject = false;
  bool RequiresWitness = false;
  outputKind OutputKind = outputKind::nextAction;
  std::optional<successorStateDelta> SuccessorStateDelta;
};

struct closureResult {
  std::vector<contextRef> Omitted;
  std::vector<contextRef> Retained;
};

struct projection {
  stateDecision Decision;
  admittedInput Input;
  closureResult Closure;
  std::optional<json::Object> Prompt;
  json::Value Plan;
};

// Throws the rule failure "<ruleID>: <message>".
[[noreturn]] void ruleError(std::string_view ruleID, std::string_view message);

admittedInput admitInput(const json::Value& raw);
stateDecision decide(const admittedInput& input);
closureResult leastClosure(const admittedInput& input);
projection project(const json::Value& raw);

// Returns the checkpoint as JSON: state and only its non-empty fields.
json::Value checkpointValue(const checkpoint& cp);
// Returns {checkpoint, completedStageIds} of a successor delta.
json::Value successorValue(const successorStateDelta& delta);

// The five plan non-claims, in their fixed order.
const std::vector<std::string_view>& boundaryNonClaims();

inline constexpr std::string_view kPacketNonClaim =
    "This packet does not prove execution, correctness, review quality, merge approval, release approval, rollout, "
    "or production readiness.";
inline constexpr std::string_view kMissingOwner = "missing_consuming_repository_semantic_owner";
inline constexpr std::string_view kOwnerSentence =
    "Do not mutate the repository until the caller supplies the consuming-repository semantic owner and governing "
    "authority coordinates.";
inline constexpr std::string_view kCompleteStop =
    "Stop because the admitted workflow snapshot is complete; do not infer merge, release, rollout, or readiness.";

}  // namespace corvane::changeworkflowplan
