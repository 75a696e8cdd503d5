// The declared shapes of the authoring input and of the plan, built together
// on first use.
#include <cstdio>
#include <cstdlib>

#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementauthoringplan {
namespace {

using namespace jsonshape;

// Declares the JSON shapes of the authoring input and of the resulting plan out of jsonshape
// constructors. Small helpers supply the parts that recur, and inputShape and outputShape assemble
// them around one shared requirement source shape. The two accessors at the end go through a
// single function-local static, so the first call to either builds both and later calls return
// references to the same objects. If the source shape cannot be had, the process may end with
// status 2 instead of returning to the caller.
[[noreturn]] void stopProgram(std::string_view message) {
  // A string_view need not end in NUL, so its size is passed as the print precision, which printf
  // expects as an int.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(2);
}

Shape sourceShape() {
  try {
    return requirementsourcecodec::InputShape(requirementsourcemodel::DefaultLimits());
  } catch (const errors::Error& caught) {
    // Runs first so that it can deal with the error itself; the program stops with the message
    // below only if this call returns.
    errors::PassEnvironmentFailure(caught);
    stopProgram("invalid source shape for authoring");
  }
}

// A minimum of 1 refuses an empty list, while 0 accepts one.
Shape textListShape(int64_t minItems) { return Array(String(), minItems); }

// Used by the input and by the plan, so a change here alters both. An obligation may list no
// evidence refs, whereas the ask-owner action in the plan needs at least one.
Shape obligationShape() {
  return Object({RequiredProperty("blocking", Boolean()), RequiredProperty("description", String()),
                 RequiredProperty("evidenceRefs", textListShape(0)), RequiredProperty("kind", Enum(obligationKinds)),
                 RequiredProperty("obligationId", String()), RequiredProperty("ownerId", String())});
}

Shape inputShape(const Shape& source) {
  // The digest may be absent, null or a text here. In the plan's ref it must be present, though it
  // may still be null.
  Shape ref = Object({RequiredProperty("kind", Enum(referenceKinds)), RequiredProperty("nonClaims", textListShape(1)),
                      RequiredProperty("path", String()), RequiredProperty("refId", String()),
                      RequiredProperty("summary", String()), OptionalProperty("digest", Nullable(String()))});
  // Each update must bring at least one obligation, one owner question and one source ref; the
  // list of updates itself may be empty.
  Shape update =
      Object({RequiredProperty("candidateId", String()),
              RequiredProperty("declaredProofObligations", Array(obligationShape(), 1)),
              RequiredProperty("operation", Enum(operations)), RequiredProperty("ownerQuestions", textListShape(1)),
              RequiredProperty("rationale", String()), RequiredProperty("requirementId", String()),
              RequiredProperty("sourceRefIds", textListShape(1))});
  // The candidate and the current source have the same shape. The caller's nonClaims may be empty,
  // although the plan must carry at least four.
  return Object({RequiredProperty("authoringPlanId", String()), RequiredProperty("authoringRefs", Array(ref, 1)),
                 RequiredProperty("candidateRequirementSource", source),
                 RequiredProperty("candidateUpdates", Array(update, 0)),
                 RequiredProperty("currentRequirementSource", source), RequiredProperty("mode", Enum(modes)),
                 RequiredProperty("nonClaims", textListShape(0)),
                 RequiredProperty("schemaVersion", IntegerLiteral(inputSchemaVersion))});
}

// The shape of one rule result, from the last segment of its id and its status shape.
Shape ruleResultShape(std::string_view segment, Shape status) {
  // Stays empty if no rule has the segment. outputShape passes segments read from planRules
  // itself, so its lookups find a match.
  std::string_view message;
  for (const planRule& rule : planRules)
    if (rule.segment == segment) message = rule.message;
  Shape diagnostic = Object({RequiredProperty("key", String()), RequiredProperty("value", String())});
  // Message and ruleId are fixed texts for a rule, so a failed result has the same message as a
  // passed one; only the status and the diagnostics can vary. The id is PlanKind, a dot and the
  // segment.
  return Object({RequiredProperty("diagnostics", Array(diagnostic, 0)),
                 RequiredProperty("message", StringLiteral(std::string(message))),
                 RequiredProperty("ruleId", StringLiteral(std::string(PlanKind) + "." + std::string(segment))),
                 RequiredProperty("status", std::move(status))});
}

// Takes the keys peculiar to one action by value and adds the five that the actions share. The
// literal actionKind is what lets the union in outputShape tell the variants apart.
Shape actionShape(const reviewAction& action, std::vector<Property> keys) {
  keys.push_back(RequiredProperty("actionId", String()));
  keys.push_back(RequiredProperty("actionKind", StringLiteral(std::string(action.actionKind))));
  keys.push_back(RequiredProperty("nonClaims", textListShape(1)));
  keys.push_back(RequiredProperty("owner", StringLiteral("consuming_repository_owner")));
  keys.push_back(RequiredProperty("phase", StringLiteral(std::string(action.phase))));
  return Object(std::move(keys));
}

// Describes the whole plan. Where the input leaves a member optional, the plan tends to demand it
// and to express absence as null or as a named alternative.
Shape outputShape(const Shape& source) {
  Shape obligation = obligationShape();
  Shape ref = Object({RequiredProperty("digest", Nullable(String())), RequiredProperty("kind", Enum(referenceKinds)),
                      RequiredProperty("nonClaims", textListShape(1)), RequiredProperty("path", String()),
                      RequiredProperty("refId", String()), RequiredProperty("summary", String())});
  // Both candidateRequirement members are optional in the object, and ExactlyOne then demands one
  // of them: a change with both, or with neither, does not fit.
  Shape change = ExactlyOne(
      Object({RequiredProperty("candidateId", String()),
              OptionalProperty("candidateRequirement", requirementsourceadmission::RequirementShape()),
              OptionalProperty("candidateRequirementOmitted", StringLiteral(std::string(candidateRequirementOmitted))),
              RequiredProperty("declaredProofObligations", Array(obligation, 1)),
              RequiredProperty("operation", Enum(operations)), RequiredProperty("ownerQuestions", textListShape(1)),
              RequiredProperty("rationale", String()), RequiredProperty("requirementId", String()),
              RequiredProperty("sourceRefIds", textListShape(1))}),
      {"candidateRequirement", "candidateRequirementOmitted"});
  // A preview can only say that both admissions passed. A plan without such a result uses null,
  // which the member's Nullable below allows.
  Shape preview =
      Object({RequiredProperty("authority", StringLiteral("candidate_only")),
              RequiredProperty("candidateOnly", BooleanLiteral(true)), RequiredProperty("nonClaims", textListShape(1)),
              RequiredProperty("ownerReviewRequired", BooleanLiteral(true)),
              RequiredProperty("requirementSourcePreview", source),
              RequiredProperty("sourceAdmissionState", StringLiteral("passed")),
              RequiredProperty("transitionAdmissionState", StringLiteral("passed"))});
  // One shape serves all four slots of promotionPreconditions. The tuple fixes their number, but
  // not which kind stands in which slot.
  Shape precondition =
      Object({RequiredProperty("description", String()),
              RequiredProperty("kind", Enum({"materialization", "native_witness", "owner_review", "proof_binding"})),
              RequiredProperty("preconditionId", String()), RequiredProperty("ref", String())});
  // The first two variants have the same keys and differ in their literals; only the ask-owner
  // variant names a candidate and repeats its obligations and questions.
  Shape action = DiscriminatedUnion(
      "actionKind", {actionShape(reviewCandidatesAction, {RequiredProperty("instruction", String())}),
                     actionShape(runValidationAction, {RequiredProperty("instruction", String())}),
                     actionShape(askOwnerAction, {RequiredProperty("candidateId", String()),
                                                  RequiredProperty("declaredProofObligations", Array(obligation, 1)),
                                                  RequiredProperty("evidenceRefs", textListShape(1)),
                                                  RequiredProperty("ownerQuestions", textListShape(1)),
                                                  RequiredProperty("requirementId", String())})});
  Shape passedOrFailed = Enum({"failed", "passed"});
  Shape threeStates = Enum({"failed", "passed", "skipped"});
  // Positions follow planRules, so reordering or extending that table means changing this tuple
  // too. Rules 1 and 3 may be skipped, rule 0 must pass or fail, and rule 2 can only appear as
  // passed.
  Shape rules =
      Tuple({ruleResultShape(planRules[0].segment, passedOrFailed), ruleResultShape(planRules[1].segment, threeStates),
             ruleResultShape(planRules[2].segment, StringLiteral("passed")),
             ruleResultShape(planRules[3].segment, threeStates)});
  Shape count = IntegerMinimum(0);
  // The two members ending in NonClaim are pinned to 0, so a plan that reports an executed witness
  // or a written file does not fit.
  Shape summary = Object(
      {RequiredProperty("authoringRefCount", count), RequiredProperty("candidateUpdateCount", count),
       RequiredProperty("executedWitnessCountNonClaim", IntegerLiteral(0)), RequiredProperty("failureCount", count),
       RequiredProperty("mode", Enum(modes)), RequiredProperty("sourceAdmissionState", passedOrFailed),
       RequiredProperty("targetRequirementSourceId", String()), RequiredProperty("targetRequirementsPath", String()),
       RequiredProperty("targetSpecPackagePath", String()), RequiredProperty("transitionAdmissionState", threeStates),
       RequiredProperty("writtenFileCountNonClaim", IntegerLiteral(0))});
  // changedSourcePlanes tells null from an empty list, and both are accepted. The review plan
  // needs at least two actions, and the preconditions are exactly four.
  return Object(
      {RequiredProperty("authoringPlanId", String()), RequiredProperty("authoringRefs", Array(ref, 1)),
       RequiredProperty("candidateChangeSet", Array(change, 0)),
       RequiredProperty("changedSourcePlanes", Nullable(textListShape(0))), RequiredProperty("mode", Enum(modes)),
       RequiredProperty("nonAuthoritativeAdmissionPreview", Nullable(preview)),
       RequiredProperty("nonClaims", textListShape(4)), RequiredProperty("ownerReviewPlan", Array(action, 2)),
       RequiredProperty("planKind", StringLiteral(PlanKind)),
       RequiredProperty("promotionPreconditions", Tuple({precondition, precondition, precondition, precondition})),
       RequiredProperty("ruleResults", rules), RequiredProperty("schemaVersion", IntegerLiteral(outputSchemaVersion)),
       RequiredProperty("sourceComparisonState", Enum({"compared", "skipped_source_admission"})),
       RequiredProperty("state", passedOrFailed), RequiredProperty("summary", summary),
       RequiredProperty("wholeCandidateOwnerReviewRequired", BooleanLiteral(true))});
}

struct authoringShapes {
  Shape input;
  Shape output;
};

// Builds both shapes once, sharing the requirement source document shape.
const authoringShapes& authoringStructures() {
  // The language runs this initializer once even with concurrent first calls. If it throws, the
  // static stays unset and the next call tries again.
  static const authoringShapes shapes = [] {
    Shape source = sourceShape();
    return authoringShapes{inputShape(source), outputShape(source)};
  }();
  return shapes;
}

}  // namespace

// Builds the output shape as well on first use, so a failure there also surfaces from this call.
const Shape& authoringInputShape() { return authoringStructures().input; }
const Shape& authoringOutputShape() { return authoringStructures().output; }

}  // namespace corvane::requirementauthoringplan
