// Declarations shared by the files of the authoring plan package and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementauthoringplan {

// One role of an authoring reference: its kind and what it stands for.
struct referenceRole {
  std::string_view kind;
  std::string_view description;
};

// The reference roles in the order of the input guide's lines.
extern const referenceRole referenceRoles[6];

// The four rule results of a plan, in their fixed order: the last segment of
// the rule id (after "tessal.requirement-authoring-plan.") and the message.
struct planRule {
  std::string_view segment;
  std::string_view message;
};
extern const planRule planRules[4];

// The owner review actions: the two fixed ones, then the per-row kind.
struct reviewAction {
  std::string_view actionKind;
  std::string_view phase;
  std::string_view instruction;  // empty for the per-row kind
  std::string_view nonClaim;
};
extern const reviewAction reviewCandidatesAction;
extern const reviewAction runValidationAction;
extern const reviewAction askOwnerAction;

// The text of a change object whose candidate requirement is left out.
inline constexpr std::string_view candidateRequirementOmitted =
    "candidate requirement payload is omitted until candidate source and transition admission pass";

// The closed vocabularies of the input.
extern const std::vector<std::string> modes;
extern const std::vector<std::string> referenceKinds;
extern const std::vector<std::string> operations;
extern const std::vector<std::string> obligationKinds;

struct authoringRef {
  std::optional<std::string> Digest;
  std::string Kind;
  std::vector<std::string> NonClaims;
  std::string Path;
  std::string RefID;
  std::string Summary;
};

struct proofObligation {
  bool Blocking = false;
  std::string Description;
  std::vector<std::string> EvidenceRefs;
  std::string Kind;
  std::string ObligationID;
  std::string OwnerID;
};

struct candidateUpdate {
  std::string CandidateID;
  json::Value CandidateRequirement;  // null until the comparison attaches the candidate's requirement
  std::string Operation;
  std::vector<std::string> OwnerQuestions;
  std::vector<proofObligation> ProofObligations;
  std::string Rationale;
  std::string RequirementID;
  std::vector<std::string> SourceRefIDs;
};

// The admitted input of one run.
struct input {
  std::string AuthoringPlanID;
  std::vector<authoringRef> AuthoringRefs;
  std::vector<candidateUpdate> CandidateUpdates;
  requirementsourceadmission::Result CurrentRequirementResult;  // passed; its Source is the current state
  requirementsourceadmission::Result CandidateRequirementResult;
  std::string Mode;
  std::vector<std::string> NonClaims;
};

// Returns the admitted input; throws the first admission error. The document
// is taken by value: its two sources move into their models.
input admitInput(json::Value raw);

// The shapes of the input document and of the plan.
const jsonshape::Shape& authoringInputShape();
const jsonshape::Shape& authoringOutputShape();

// The outcome of comparing the candidate source with the current one.
struct comparison {
  std::vector<candidateUpdate> Rows;  // the update rows, candidate requirements attached
  std::vector<std::string> Planes;    // changed plane names, sorted
  std::vector<std::string> Failures;  // composition failures, sorted
};

// Returns the comparison of the admitted input's two sources. Never fails.
comparison compareCandidateSource(const input& in);
// The same, comparing the given update rows (the input's, taken from it) in
// place of a copy of the input's.
comparison compareCandidateRows(const input& in, std::vector<candidateUpdate> rows);

// Returns true when the candidate version `next` of a requirement differs from
// the current version `previous` in a way that needs an update row.
bool authoringRequirementChanged(const requirementsourceadmission::Requirement& previous,
                                 const requirementsourceadmission::Requirement& next);

// Returns the names of the source planes on which two admitted sources differ,
// sorted; none when either is not admitted.
std::vector<std::string> changedSourcePlanes(const requirementsourceadmission::Source& current,
                                             const requirementsourceadmission::Source& candidate);

// Returns the plan of an admitted input and its exit code.
std::pair<json::Object, int> buildOutput(input in);

}  // namespace corvane::requirementauthoringplan
