// The projection pipeline: admission, decision and closure, then the prompt,
// the plan value with its byte cap, and the labelled text.
#include "internal/command/changeworkflowplan/workflow.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::changeworkflowplan {
namespace {

// Turns a raw change-workflow snapshot into a plan, either as JSON or as labelled text lines. Both
// public entry points run project, which admits the input, decides the next step, splits the
// context refs into retained and omitted, builds a prompt when there is a next action, and then
// assembles the plan and checks its size. The steps share one projection record, and later ones
// read what earlier ones stored, so their order matters. The text form reads the same decision and
// prompt as the JSON form, which keeps the two in agreement.
json::List textList(const std::vector<std::string>& texts) { return json::List(texts.begin(), texts.end()); }

json::List refIDs(const std::vector<contextRef>& refs) {
  json::List out;
  out.reserve(refs.size());
  for (const contextRef& ref : refs) out.emplace_back(ref.RefID);
  return out;
}

json::Value refValue(const contextRef& ref) {
  return json::Object{{"artifactPath", ref.ArtifactPath},
                      {"dependencyRefIds", textList(ref.DependencyRefIDs)},
                      {"refId", ref.RefID},
                      {"refKind", refKindText(ref.RefKind)},
                      {"subjectDigest", ref.SubjectDigest}};
}

// Joins the texts for one text line; an empty list reads as "none" so that the line does not end
// in a blank value. Two stages "a" and "b" give "a, b".
std::string joinedOrNone(const std::vector<std::string>& texts) {
  if (texts.empty()) return "none";
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// Builds the prompt of a next action from the catalog profile of the decided action plus the
// caller's own coordinates. It reads the checkpoint without testing for it, so the input must hold
// one; project calls it for the nextAction output kind alone.
json::Object buildPrompt(const admittedInput& input, const stateDecision& decision, const closureResult& closure) {
  const auto& profiles = workflowCatalog().ActionProfiles;
  auto it = profiles.find(decision.Action);
  // An action that decide can return needs an entry in the catalog's ActionProfiles; without one
  // the projection fails here instead of giving a prompt with no stop condition.
  if (it == profiles.end()) errors::Fail("invalid admitted workflow state: %s", {"action has no prompt profile"});
  const actionProfile& profile = it->second;

  json::List paths;
  for (const contextRef& ref : closure.Retained) paths.emplace_back(ref.ArtifactPath);
  json::Object coordinates{{"activeStageId", decision.ActiveStageID},
                           {"checkpointState", decision.CheckpointState},
                           {"retainedArtifactPaths", std::move(paths)},
                           {"retainedContextRefIds", refIDs(closure.Retained)}};
  // Coordinates list only what the caller supplied, so a missing authority leaves the key out. The
  // observed facts below keep the same key and set it to null, which records the absence.
  if (input.GoverningAuthorityRefID) coordinates["governingAuthorityRefId"] = *input.GoverningAuthorityRefID;
  const checkpoint& cp = *input.Checkpoint;
  // The subject's ref and digest go in as a pair, and the ref alone decides whether they do.
  if (!cp.SubjectRefID.empty()) {
    coordinates["subjectDigest"] = cp.SubjectDigest;
    coordinates["subjectRefId"] = cp.SubjectRefID;
  }
  if (!cp.FindingRefs.empty()) coordinates["findingRefs"] = textList(cp.FindingRefs);

  json::Object observed{{"activeStageId", decision.ActiveStageID},
                        {"checkpointState", decision.CheckpointState},
                        {"completedStageIds", textList(input.CompletedStageIDs)},
                        {"governingAuthorityRefId",
                         input.GoverningAuthorityRefID ? json::Value(*input.GoverningAuthorityRefID) : json::Value()},
                        {"omittedContextRefIds", refIDs(closure.Omitted)},
                        {"retainedContextRefIds", refIDs(closure.Retained)}};

  json::List witnesses;
  // Only retained refs count as witnesses. A witness that the closure left out appears among the
  // omitted ids, and the proof state stays missing_consumer_witness if no other witness was
  // retained.
  for (const contextRef& ref : closure.Retained) {
    if (ref.RefKind == refKind::witness) witnesses.emplace_back(ref.RefID);
  }
  json::Object proof{{"state", "missing_consumer_witness"}};
  if (!witnesses.empty()) {
    proof = json::Object{{"state", "retained_consumer_witness_refs"}, {"witnessRefIds", std::move(witnesses)}};
  }

  std::string stop(profile.StopCondition);
  // Without a governing authority the profile's stop condition is extended, not replaced, and the
  // owner field below falls back to kMissingOwner. The two belong together: the prompt names no
  // owner and tells the reader to wait for one.
  if (!input.GoverningAuthorityRefID) stop += " " + std::string(kOwnerSentence);

  return json::Object{
      {"candidateAction", profile.CandidateAction},
      {"coordinates", std::move(coordinates)},
      {"expectedNextCheckpoint", profile.ExpectedNextCheckpoint},
      {"nonClaim", kPacketNonClaim},
      {"observedFact", std::move(observed)},
      {"ownerOrEscalationTarget",
       input.GoverningAuthorityRefID ? std::string_view(*input.GoverningAuthorityRefID) : kMissingOwner},
      {"proofCommandOrMissingWitness", std::move(proof)},
      {"stopCondition", stop},
      {"uncertainty", "Caller-declared context, digests, checkpoint state, and external state are unauthenticated."},
  };
}

// Assembles the plan from the finished projection. Input, Decision and Closure must be filled
// first, and Prompt too when the output kind is nextAction, since it is dereferenced without a
// test.
json::Value planValue(const projection& p) {
  json::List nonClaims;
  for (std::string_view text : boundaryNonClaims()) nonClaims.emplace_back(text);
  json::List retained;
  for (const contextRef& ref : p.Closure.Retained) retained.push_back(refValue(ref));
  json::Object plan{
      {"authority", "derived_non_authoritative_plan"},
      {"completedStageIds", textList(p.Input.CompletedStageIDs)},
      {"nonClaims", std::move(nonClaims)},
      {"omittedContextCount", static_cast<int64_t>(p.Closure.Omitted.size())},
      {"omittedContextRefIds", refIDs(p.Closure.Omitted)},
      {"outputKind", outputKindText(p.Decision.OutputKind)},
      {"reportId", planReportID},
      {"reportKind", planReportID},
      {"retainedContextRefIds", refIDs(p.Closure.Retained)},
      {"retainedContextRefs", std::move(retained)},
      {"schemaVersion", int64_t{1}},
      {"workflowProfileId", workflowProfileID},
  };
  // A complete workflow has no active stage, so these four keys are absent from its plan rather
  // than null or empty.
  if (p.Decision.OutputKind == outputKind::nextAction) {
    plan["action"] = p.Decision.Action;
    plan["activeStageId"] = p.Decision.ActiveStageID;
    plan["checkpointState"] = p.Decision.CheckpointState;
    plan["prompt"] = *p.Prompt;
  }
  if (p.Decision.SuccessorStateDelta) plan["successorStateDelta"] = successorValue(*p.Decision.SuccessorStateDelta);
  return plan;
}

// Lays out the same decision as labelled lines. Both branches give the checkpoint, owner, stop
// condition and next checkpoint under the same labels, so a reader finds them whichever output
// kind was decided.
std::vector<TextLine> textProjection(const projection& p) {
  std::vector<TextLine> lines;
  lines.push_back({"Change workflow plan", ""});
  lines.push_back({"Output", std::string(outputKindText(p.Decision.OutputKind))});
  lines.push_back({"Completed stages", joinedOrNone(p.Input.CompletedStageIDs)});
  if (p.Decision.OutputKind == outputKind::nextAction) {
    const json::Object& prompt = *p.Prompt;
    lines.push_back({"Active stage", std::string(p.Decision.ActiveStageID)});
    lines.push_back({"Action", std::string(p.Decision.Action)});
    lines.push_back({"Checkpoint", std::string(p.Decision.CheckpointState)});
    // The three texts are read back from the prompt by key, so that the owner fallback and the
    // extended stop condition are worked out once. Renaming one of these keys in buildPrompt means
    // renaming it here as well.
    lines.push_back({"Owner or escalation", prompt.at("ownerOrEscalationTarget").AsString()});
    lines.push_back({"Stop condition", prompt.at("stopCondition").AsString()});
    lines.push_back({"Expected next checkpoint", prompt.at("expectedNextCheckpoint").AsString()});
    if (const auto& delta = p.Decision.SuccessorStateDelta) {
      lines.push_back({"Successor completed stages", joinedOrNone(delta->CompletedStageIDs)});
      // A delta can exist without a checkpoint. That case is shown as "none" here and as null in
      // successorValue.
      if (delta->Checkpoint) {
        lines.push_back({"Successor checkpoint", delta->Checkpoint->State});
        lines.push_back({"Successor subject ref", delta->Checkpoint->SubjectRefID});
        lines.push_back({"Successor subject digest", delta->Checkpoint->SubjectDigest});
      } else {
        lines.push_back({"Successor checkpoint", "none"});
      }
    }
  } else {
    lines.push_back({"Checkpoint", "none"});
    lines.push_back({"Owner or escalation", "consumer_repository"});
    lines.push_back({"Stop condition", std::string(kCompleteStop)});
    lines.push_back({"Expected next checkpoint", "none"});
  }
  lines.push_back({"Omitted context", std::to_string(p.Closure.Omitted.size())});
  // The text form carries one non-claim, the second of the fixed list, while the plan carries them
  // all. Reordering that list changes which sentence is printed here.
  lines.push_back({"Non-claim", std::string(boundaryNonClaims()[1])});
  return lines;
}

}  // namespace

// Writes the state in every case and the other fields only when they are set. A checkpoint that
// holds nothing but a state becomes an object with the single key "state".
json::Value checkpointValue(const checkpoint& cp) {
  json::Object out{{"state", cp.State}};
  if (!cp.SubjectRefID.empty()) {
    out["subjectDigest"] = cp.SubjectDigest;
    out["subjectRefId"] = cp.SubjectRefID;
  }
  if (!cp.AssessmentSubjectDigest.empty()) out["assessmentSubjectDigest"] = cp.AssessmentSubjectDigest;
  if (!cp.FindingRefs.empty()) out["findingRefs"] = textList(cp.FindingRefs);
  return out;
}

json::Value successorValue(const successorStateDelta& delta) {
  return json::Object{{"checkpoint", delta.Checkpoint ? checkpointValue(*delta.Checkpoint) : json::Value()},
                      {"completedStageIds", textList(delta.CompletedStageIDs)}};
}

// Measures the plan in the pretty layout, indentation included, so the limit is on rendered bytes
// and not on the content alone. A plan of exactly maxJSONBytes passes; one byte more throws.
void enforceJSONCap(const json::Value& value) {
  if (stablejson::MarshalLayout(value, stablejson::kLayoutPretty).size() > maxJSONBytes) {
    ruleError("tessal.workflow.json_output_limit", "JSON output exceeds the byte limit");
  }
}

projection project(const json::Value& raw) {
  projection p;
  p.Input = admitInput(raw);
  p.Decision = decide(p.Input);
  p.Closure = leastClosure(p.Input);
  // Must run after the decision and the closure, which it reads, and before planValue, which
  // copies the prompt into the plan.
  if (p.Decision.OutputKind == outputKind::nextAction) p.Prompt = buildPrompt(p.Input, p.Decision, p.Closure);
  p.Plan = planValue(p);
  enforceJSONCap(p.Plan);
  return p;
}

json::Value Build(const json::Value& raw) { return project(raw).Plan; }

// Goes through the full projection, so input whose JSON plan exceeds the cap is refused for text
// output too, even though the text would be shorter.
std::vector<TextLine> BuildTextProjection(const json::Value& raw) { return textProjection(project(raw)); }

}  // namespace corvane::changeworkflowplan
