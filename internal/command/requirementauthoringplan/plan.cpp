// The requirement-authoring-plan command: the transition check from the
// current to the candidate source and the assembly of the plan.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"
#include "internal/command/requirementsourcetransition/requirementsourcetransition.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"

namespace corvane::requirementauthoringplan {

// Builds the authoring plan as one JSON object and gives exit code 0 only when no failure was
// collected. `Build` admits the document, lets `buildOutput` assemble the plan and checks the
// result against the output shape. `buildOutput` compares the update rows with the candidate
// source, runs the transition check, and merges the failures of both with that of source
// admission. Texts are moved from the input into the plan where possible, so the order of steps
// matters: a part that has been moved must afterwards be read from the plan. The owner review
// actions do this, referring to texts in the change set.
const planRule planRules[4] = {
    {"candidate-source-admission", "candidate source must pass requirement-source-admission"},
    {"transition-admission", "current to candidate next source must pass requirement-source-transition"},
    {"non-authority", "authoring output remains candidate data until owner materialization"},
    {"composition", "candidate operations must cover exact changed requirement ids and lifecycle targets"},
};

const reviewAction reviewCandidatesAction = {
    "review_candidate", "owner-review",
    "Review the whole candidate source, including grouped ownership, scenario bodies, vocabulary, derivations and "
    "nonclaims, and each declared requirement change before writing stable source files.",
    "This action does not approve requirement promotion or file materialization."};
const reviewAction runValidationAction = {
    "run_admitted_validation", "post-materialization-validation",
    "After owner approval and materialization, run the consuming repository's requirement-source, proof-binding, and "
    "native witness gates.",
    "This action does not execute witnesses or prove proof freshness."};
// The instruction is empty and `ownerReviewPlan` writes no `instruction` member for this action;
// the owner's questions and the obligations of the row take its place.
const reviewAction askOwnerAction = {"ask_owner", "candidate-review", "",
                                     "Candidate actions are advisory and do not create stable requirement truth."};

namespace {

constexpr const char* kOutputContext = "requirement authoring plan output";
// `actionBase` writes this owner into the fixed and the per-row actions alike.
constexpr const char* kOwner = "consuming_repository_owner";
constexpr const char* kTransitionNonClaim =
    "Requirement authoring plan transition proof does not promote candidates to stable repository truth.";
// Appears only in a passed plan, since a failed one has no preview.
constexpr const char* kPreviewNonClaim =
    "This preview is not stable requirement source authority until the consuming repository owner materializes and "
    "admits it.";

// `buildOutput` combines these with the non-claims of the input, so they are present whatever the
// input declares.
constexpr const char* standardNonClaims[] = {
    "Requirement authoring plans do not read design documents, implementation plans, pull requests, code, tests, or "
    "repositories.",
    "Requirement authoring plans do not infer requirement meaning or extraction completeness.",
    "Requirement authoring plans do not approve requirement promotion, proof adequacy, witness execution, proof "
    "freshness, merge, release, rollout, or production readiness.",
    "Candidate requirement previews remain advisory until the consuming repository owner materializes and admits them.",
};

// Names the value that fills a precondition's `ref`. Three of them are known only once an input is
// admitted, so the constant table holds this selector and `promotionPreconditions` looks the value
// up.
enum class refTarget { authoringPlanID, requirementsPath, bindingsFile, sourceID };

struct precondition {
  const char* idSuffix;
  const char* kind;
  const char* description;
  refTarget ref;
};

// The promotion preconditions, in their fixed order.
constexpr precondition promotionPreconditionRows[] = {
    {"owner.review", "owner_review",
     "A consuming repository owner must approve candidate requirement meaning before materialization.",
     refTarget::authoringPlanID},
    {"source.materialization", "materialization",
     "The consuming repository must write requirements.v2.json and overview changes itself.",
     refTarget::requirementsPath},
    {"proof.binding", "proof_binding",
     "The consuming repository must run proof-binding coverage after materialization.", refTarget::bindingsFile},
    {"native.witness", "native_witness",
     "The consuming repository must execute native witnesses and admit receipts through its producer policy.",
     refTarget::sourceID},
};

// The outcome of the in-process transition check.
enum class transitionState { skipped, passed, failed };

// The defaults describe a check that did not run: skipped, exit code 1, no error. A completed
// check sets state and exit code together, and one that threw has state failed, exit code 1 and
// the message in `error`.
struct transitionCheck {
  transitionState state = transitionState::skipped;  // the record's state, or skipped when not run
  int exitCode = 1;
  std::optional<std::string> error;
};

const char* stateText(transitionState s) {
  switch (s) {
    case transitionState::passed:
      return "passed";
    case transitionState::failed:
      return "failed";
    default:
      return "skipped";
  }
}

json::Value texts(const std::vector<std::string>& items) { return json::Value(admit::StringSliceToAny(items)); }

// Returns a copy of `value` whose texts refer to those of `value`: the second
// mention of a part of the plan, which lives as long as the first, the plan
// being kept and written whole.
json::Value sharedCopy(const json::Value& value) {
  // Lists and objects are rebuilt as new containers, and only the strings inside them are shared.
  // The source value must therefore outlive the copy and its strings must stay unchanged.
  switch (value.kind()) {
    case json::Kind::String:
      return json::Value::Shared(value.AsString());
    case json::Kind::List: {
      json::List list;
      list.reserve(value.AsList().size());
      for (const json::Value& item : value.AsList()) list.push_back(sharedCopy(item));
      return json::Value(std::move(list));
    }
    case json::Kind::Object: {
      json::Object object;
      object.reserve(value.AsObject().size());
      // Members are visited in the order of the source object, so each one belongs at the end of
      // the new object and the hint saves a search.
      for (const auto& [key, member] : value.AsObject()) object.emplace_hint(object.end(), key, sharedCopy(member));
      return json::Value(std::move(object));
    }
    default:
      // Null, booleans and numbers hold no text to share, so a plain copy will do.
      return value;
  }
}

// Prefixes a suffix with the plan kind: "owner.review" becomes
// "tessal.requirement-authoring-plan.owner.review".
std::string planID(std::string_view suffix) { return std::string(PlanKind) + "." + std::string(suffix); }

// Consumes the obligation: its description and evidence references are moved out, while the kind
// and ids are copied.
json::Value obligationValue(proofObligation& o) {
  json::Object v;
  v["blocking"] = json::Value(o.Blocking);
  v["description"] = json::Value(std::move(o.Description));
  v["evidenceRefs"] = admit::StringSliceToAny(std::move(o.EvidenceRefs));
  v["kind"] = json::Value(o.Kind);
  v["obligationId"] = json::Value(o.ObligationID);
  v["ownerId"] = json::Value(o.OwnerID);
  return json::Value(std::move(v));
}

json::Value obligationValues(std::vector<proofObligation>& obligations) {
  json::List list;
  list.reserve(obligations.size());
  for (proofObligation& o : obligations) list.push_back(obligationValue(o));
  // Assigning a new vector releases the storage, which `clear()` would keep. From here on the row
  // has no obligations, and later readers must take them from the JSON value.
  obligations = std::vector<proofObligation>();
  return json::Value(std::move(list));
}

// Empties the texts of the references but leaves the vector's length alone, so `buildOutput` can
// still count the references for the summary.
json::Value authoringRefValues(std::vector<authoringRef>& refs) {
  json::List list;
  list.reserve(refs.size());
  for (authoringRef& r : refs) {
    json::Object v;
    // A missing digest is written as null, so the member is present in each reference.
    v["digest"] = r.Digest ? json::Value(*r.Digest) : json::Value();
    v["kind"] = json::Value(r.Kind);
    v["nonClaims"] = admit::StringSliceToAny(std::move(r.NonClaims));
    v["path"] = json::Value(std::move(r.Path));
    v["refId"] = json::Value(std::move(r.RefID));
    v["summary"] = json::Value(std::move(r.Summary));
    list.emplace_back(std::move(v));
  }
  return json::Value(std::move(list));
}

// Each row gets either `candidateRequirement` or `candidateRequirementOmitted`, never both. The
// caller passes the overall result for `includeCandidate`, so a composition failure alone is
// enough to leave the requirement out.
json::Value candidateUpdateValues(std::vector<candidateUpdate>& rows, bool includeCandidate) {
  json::List list;
  for (candidateUpdate& row : rows) {
    json::Object v;
    // Copied and not moved, like `requirementId` below: `ownerReviewPlan` reads both from the row
    // afterwards and would otherwise write actions with empty ids.
    v["candidateId"] = json::Value(row.CandidateID);
    if (includeCandidate) {
      // The row's value is a copy made for this plan alone; the comparison keeps no reference to it.
      v["candidateRequirement"] = std::move(row.CandidateRequirement);
    } else {
      v["candidateRequirementOmitted"] = json::Value(candidateRequirementOmitted);
    }
    // The row's lists move in: the owner review plan mentions them again, by
    // referring to the texts here.
    v["declaredProofObligations"] = obligationValues(row.ProofObligations);
    v["operation"] = json::Value(row.Operation);
    v["ownerQuestions"] = admit::StringSliceToAny(std::move(row.OwnerQuestions));
    v["rationale"] = json::Value(std::move(row.Rationale));
    v["requirementId"] = json::Value(row.RequirementID);
    v["sourceRefIds"] = admit::StringSliceToAny(std::move(row.SourceRefIDs));
    list.emplace_back(std::move(v));
  }
  return json::Value(std::move(list));
}

// Gives the same four entries for passed and failed plans. The paths and ids come from the current
// source, which is known to be admitted, and not from the candidate.
json::Value promotionPreconditions(const input& in) {
  json::List list;
  for (const precondition& p : promotionPreconditionRows) {
    std::string ref;
    switch (p.ref) {
      case refTarget::authoringPlanID:
        ref = in.AuthoringPlanID;
        break;
      case refTarget::requirementsPath:
        ref = in.CurrentRequirementResult.Source.RequirementsPath();
        break;
      case refTarget::bindingsFile:
        // The one reference that does not depend on the input.
        ref = "tessal/requirement-bindings.json";
        break;
      case refTarget::sourceID:
        ref = in.CurrentRequirementResult.Source.SourceID();
        break;
    }
    json::Object v;
    v["description"] = json::Value(p.description);
    v["kind"] = json::Value(p.kind);
    v["preconditionId"] = json::Value(planID(p.idSuffix));
    v["ref"] = json::Value(std::move(ref));
    list.emplace_back(std::move(v));
  }
  return json::Value(std::move(list));
}

// Sets the members that the fixed and per-row actions have in common. The caller adds the rest,
// such as `instruction` or the lists of a row.
json::Object actionBase(std::string actionID, const reviewAction& action) {
  json::Object v;
  v["actionId"] = json::Value(std::move(actionID));
  v["actionKind"] = json::Value(action.actionKind);
  v["nonClaims"] = json::Value(json::List{json::Value(action.nonClaim)});
  v["owner"] = json::Value(kOwner);
  v["phase"] = json::Value(action.phase);
  return v;
}

// The per-row actions repeat the lists of the change set's rows (`changeSet`,
// one object per row in order), referring to their texts.
json::Value ownerReviewPlan(const std::vector<candidateUpdate>& rows, const json::List& changeSet) {
  json::List list;
  // The id suffix and the action kind are spelled differently: the first action has an id ending
  // in "review-candidates" but the kind "review_candidate". These two actions come before the
  // per-row ones, even when there are no rows.
  for (const auto& [suffix, action] : {std::pair{"review-candidates", &reviewCandidatesAction},
                                       std::pair{"run-admitted-validation", &runValidationAction}}) {
    json::Object v = actionBase(planID(suffix), *action);
    v["instruction"] = json::Value(action->instruction);
    list.emplace_back(std::move(v));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const candidateUpdate& row = rows[i];
    // The lists are read from the change set because `candidateUpdateValues` has already moved
    // them out of `row`; taken from the row they would be empty.
    const json::Object& change = changeSet[i].AsObject();
    // A candidate id "c1" gives an action id ending in ".candidate.c1", so the ids differ as long
    // as the candidate ids do.
    json::Object v = actionBase(planID("candidate." + row.CandidateID), askOwnerAction);
    v["candidateId"] = json::Value(row.CandidateID);
    v["declaredProofObligations"] = sharedCopy(change.at("declaredProofObligations"));
    // Here `evidenceRefs` holds the ids of the authoring references behind the row. The member of
    // the same name inside an obligation holds paths.
    v["evidenceRefs"] = sharedCopy(change.at("sourceRefIds"));
    v["ownerQuestions"] = sharedCopy(change.at("ownerQuestions"));
    v["requirementId"] = json::Value(row.RequirementID);
    list.emplace_back(std::move(v));
  }
  return json::Value(std::move(list));
}

// The status is taken as given and not derived from `failures`, so the caller has to keep the two
// in agreement.
json::Value ruleResult(const planRule& rule, const char* status, const std::vector<std::string>& failures) {
  json::List diagnostics;
  for (size_t i = 0; i < failures.size(); ++i) {
    json::Object d;
    // Keys count from 1 and are padded to three digits: the first failure is "failure.001", the
    // tenth "failure.010". Sorted as text, they stay in numeric order up to 999.
    d["key"] = json::Value(errors::Format("failure.%03d", {static_cast<int64_t>(i + 1)}));
    d["value"] = json::Value(failures[i]);
    diagnostics.emplace_back(std::move(d));
  }
  json::Object v;
  v["diagnostics"] = json::Value(std::move(diagnostics));
  v["message"] = json::Value(rule.message);
  v["ruleId"] = json::Value(planID(rule.segment));
  v["status"] = json::Value(status);
  return json::Value(std::move(v));
}

// An error outweighs the state, so a check that threw can read neither as passed nor as skipped.
// For the combinations `runTransition` returns, the text equals that of `stateText`.
const char* transitionStatus(const transitionCheck& t) {
  if (t.state == transitionState::skipped) return t.error ? "failed" : "skipped";
  return !t.error && t.state == transitionState::passed ? "passed" : "failed";
}

// Picks the entries of `planRules` by position, so the order of that table and the calls below
// must change together.
json::Value ruleResults(const transitionCheck& transition, bool candidateAdmitted,
                        const std::vector<std::string>& sourceFailures,
                        const std::vector<std::string>& transitionFailures,
                        const std::vector<std::string>& compositionFailures) {
  // Without an admitted candidate the composition rule reads as skipped, whatever
  // `compositionFailures` holds; its entries are still listed as diagnostics.
  const char* composition = !candidateAdmitted ? "skipped" : compositionFailures.empty() ? "passed" : "failed";
  return json::Value(json::List{
      ruleResult(planRules[0], candidateAdmitted ? "passed" : "failed", sourceFailures),
      ruleResult(planRules[1], transitionStatus(transition), transitionFailures),
      ruleResult(planRules[2], "passed", {}),
      ruleResult(planRules[3], composition, compositionFailures),
  });
}

// Runs the transition from the current to the candidate source with the id
// "<plan id>.transition". Both sources were evaluated at admission, so the
// transition takes those results instead of evaluating canonical copies of the
// same documents again. Only its state is read, so its record is not built.
transitionCheck runTransition(const input& in) {
  transitionCheck t;
  // With a refused candidate there is nothing to move to, so the defaults are returned and the
  // state is skipped. The current source needs no such test, as `admitInput` throws when it fails.
  if (in.CandidateRequirementResult.ExitCode != 0) return t;
  try {
    const bool passed =
        requirementsourcetransition::PassesEvaluated(in.AuthoringPlanID + ".transition", {kTransitionNonClaim},
                                                     in.CurrentRequirementResult, in.CandidateRequirementResult);
    t.state = passed ? transitionState::passed : transitionState::failed;
    t.exitCode = passed ? 0 : 1;
  } catch (const errors::Error& e) {
    // Has to run before the error is recorded: an error it throws onward leaves this function and
    // does not show up in the plan as a failed transition.
    errors::PassEnvironmentFailure(e);
    t.state = transitionState::failed;
    t.error = e.message();
  }
  return t;
}

}  // namespace

std::pair<json::Object, int> buildOutput(input in) {
  // The rows are moved out of `in`, so from here on they are found only in `compared.Rows`, with
  // the candidate requirements attached.
  comparison compared = compareCandidateRows(in, std::move(in.CandidateUpdates));
  const bool candidateAdmitted = in.CandidateRequirementResult.ExitCode == 0;
  const transitionCheck transition = runTransition(in);

  // The failures are kept in separate groups because each rule result lists its own; the merged
  // list below decides the overall outcome.
  std::vector<std::string> sourceFailures;
  if (!candidateAdmitted) sourceFailures.push_back("candidate next source must pass requirement-source-admission");
  std::vector<std::string> transitionFailures;
  // The error is tested first because a check that threw also has exit code 1 and would otherwise
  // get the general message, losing the cause. At most one message is added by this chain.
  if (transition.error) {
    transitionFailures.push_back("candidate transition admission error: " + *transition.error);
  } else if (transition.state == transitionState::skipped) {
    transitionFailures.push_back("candidate transition requires an admitted candidate source");
  } else if (transition.exitCode != 0) {
    transitionFailures.push_back("candidate transition must pass requirement-source-transition");
  }

  // A copy, since the composition rule still needs `compared.Failures` for its diagnostics.
  std::vector<std::string> failures = compared.Failures;
  failures.insert(failures.end(), sourceFailures.begin(), sourceFailures.end());
  failures.insert(failures.end(), transitionFailures.begin(), transitionFailures.end());
  std::sort(failures.begin(), failures.end());
  // Decides the state, the exit code, the preview and whether the candidate requirements are
  // shown. A refused candidate without composition failures has two entries here, one for the
  // source and one for the transition, and its rules read failed, skipped, passed, skipped.
  const bool passed = failures.empty();

  const std::vector<std::string_view> standard(std::begin(standardNonClaims), std::end(standardNonClaims));
  json::List nonClaims = report::SortedNonClaims(standard, in.NonClaims);
  // The merged list replaces the input's own non-claims, which are not read again.
  in.NonClaims = std::vector<std::string>();

  // A reference into `in`, used down to the summary, so the current result must not be moved away
  // before then.
  const requirementsourceadmission::Source& current = in.CurrentRequirementResult.Source;
  json::Object plan;
  plan["authoringPlanId"] = json::Value(in.AuthoringPlanID);
  plan["authoringRefs"] = authoringRefValues(in.AuthoringRefs);
  // Must come before `ownerReviewPlan`, which reads this entry from the plan and refers to its
  // texts. Those texts must not be changed afterwards.
  plan["candidateChangeSet"] = candidateUpdateValues(compared.Rows, passed);
  // Null means that no comparison could be made, while an empty list means that the sources were
  // compared and no plane differs.
  plan["changedSourcePlanes"] = candidateAdmitted ? texts(compared.Planes) : json::Value();
  plan["mode"] = json::Value(in.Mode);
  if (passed) {
    json::Object preview;
    preview["authority"] = json::Value("candidate_only");
    preview["candidateOnly"] = json::Value(true);
    preview["nonClaims"] = json::Value(json::List{json::Value(kPreviewNonClaim)});
    preview["ownerReviewRequired"] = json::Value(true);
    // Made only for a plan that shows it.
    preview["requirementSourcePreview"] = requirementsourceadmission::SourceValue(in.CandidateRequirementResult.Source);
    // Both states can be written as constants: `passed` implies that neither a source nor a
    // transition failure was recorded.
    preview["sourceAdmissionState"] = json::Value("passed");
    preview["transitionAdmissionState"] = json::Value("passed");
    plan["nonAuthoritativeAdmissionPreview"] = json::Value(std::move(preview));
  } else {
    // The member stays in a failed plan with a null value.
    plan["nonAuthoritativeAdmissionPreview"] = json::Value();
  }
  plan["nonClaims"] = json::Value(std::move(nonClaims));
  plan["ownerReviewPlan"] = ownerReviewPlan(compared.Rows, plan.at("candidateChangeSet").AsList());
  plan["planKind"] = json::Value(PlanKind);
  plan["promotionPreconditions"] = promotionPreconditions(in);
  plan["ruleResults"] =
      ruleResults(transition, candidateAdmitted, sourceFailures, transitionFailures, compared.Failures);
  plan["schemaVersion"] = json::Value(outputSchemaVersion);
  plan["sourceComparisonState"] = json::Value(candidateAdmitted ? "compared" : "skipped_source_admission");
  plan["state"] = json::Value(passed ? "passed" : "failed");

  json::Object summary;
  summary["authoringRefCount"] = json::Value(static_cast<int64_t>(in.AuthoringRefs.size()));
  // Counted from `compared.Rows`, because the rows of the input were moved away at the start.
  summary["candidateUpdateCount"] = json::Value(static_cast<int64_t>(compared.Rows.size()));
  // A constant, like `writtenFileCountNonClaim` below: building a plan here neither executes
  // witnesses nor writes files.
  summary["executedWitnessCountNonClaim"] = json::Value(int64_t{0});
  summary["failureCount"] = json::Value(static_cast<int64_t>(failures.size()));
  summary["mode"] = json::Value(in.Mode);
  summary["sourceAdmissionState"] = json::Value(report::StateText(in.CandidateRequirementResult.Report.State));
  // The target id and paths describe the current source, so they are filled in even when the
  // candidate was refused.
  summary["targetRequirementSourceId"] = json::Value(current.SourceID());
  summary["targetRequirementsPath"] = json::Value(current.RequirementsPath());
  summary["targetSpecPackagePath"] = json::Value(current.SpecPackagePath());
  summary["transitionAdmissionState"] = json::Value(stateText(transition.state));
  summary["writtenFileCountNonClaim"] = json::Value(int64_t{0});
  plan["summary"] = json::Value(std::move(summary));
  // Set for passed plans too: passing the checks does not replace the owner's review.
  plan["wholeCandidateOwnerReviewRequired"] = json::Value(true);
  return {std::move(plan), passed ? 0 : 1};
}

// There are two ways to fail. Input that is not admitted throws and yields no plan, while an
// admitted input whose candidate fails yields a complete plan with exit code 1.
std::pair<json::Object, int> Build(json::Value raw) {
  input in = admitInput(std::move(raw));
  auto [plan, exitCode] = buildOutput(std::move(in));
  json::Value value(std::move(plan));
  // Checks failed plans as well as passed ones, so both have to fit the same output shape. A new
  // plan member therefore needs a matching change there.
  authoringOutputShape().CheckGenerated(value, kOutputContext);
  return {std::move(value.AsObject()), exitCode};
}

}  // namespace corvane::requirementauthoringplan
