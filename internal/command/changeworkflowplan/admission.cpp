// Admission of a change workflow snapshot: closed key sets, bounded and
// strictly sorted reference lists, and references that resolve. The first
// failure ends admission with its rule id and fixed message.
#include <algorithm>
#include <map>

#include "internal/command/changeworkflowplan/workflow.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::changeworkflowplan {
namespace {

constexpr std::string_view kUnsupportedFields = "change workflow record has unsupported fields";

// Refuses a key outside `expected` under `ruleID`; the kernel decides which
// keys are unsupported, the workflow's own message is reported.
void knownKeys(const json::Object& object, admit::TextSet expected, std::string_view ruleID) {
  // The caught error goes to PassEnvironmentFailure before ruleError replaces it with the
  // workflow's own rule id and message. The same order is used in every catch block here, since
  // nothing after ruleError is reached.
  try {
    admit::KnownKeys(object, expected, "change workflow record");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    ruleError(ruleID, kUnsupportedFields);
  }
}

// There is no return after the catch block, so this function depends on ruleError leaving by an
// exception. The checks below use it in the same way, as a full stop.
std::string admitRefID(const json::Value& raw) {
  try {
    return admit::RuleID(raw, "change workflow reference id");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    ruleError("tessal.workflow.ref_id_limit_exceeded", "reference id is invalid");
  }
}

// Null means that no reference was given. Any other value has to pass the full id check, so an
// empty or mistyped id is not taken for absence.
std::optional<std::string> admitNullableRefID(const json::Value& raw) {
  if (raw.IsNull()) return std::nullopt;
  return admitRefID(raw);
}

std::string admitDigest(const json::Value& raw) {
  try {
    return admit::SHA256Ref(raw, "change workflow subject digest");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    ruleError("tessal.workflow.subject_digest", "subject digest must be canonical lowercase sha256");
  }
}

// The checks run from cheap to specific: type, byte length, valid scalars and secret-like content
// share one message, and only then do display-unsafe scalars and the path shape get their own.
std::string admitDisplayPath(const json::Value& raw) {
  constexpr std::string_view rule = "tessal.workflow.artifact_path";
  if (!raw.IsString()) ruleError(rule, "artifact path is invalid");
  const std::string& path = raw.AsString();
  // The limit counts bytes and not characters, so a path with accented letters reaches it sooner.
  // A path of exactly maxPathBytes is accepted.
  if (path.size() > maxPathBytes || !unicodepolicy::ValidScalarString(path) ||
      admit::ContainsSecretLikePathValue(path)) {
    ruleError(rule, "artifact path is invalid");
  }
  if (unicodepolicy::ContainsUnsafeScalar(path)) ruleError(rule, "artifact path contains a display-unsafe scalar");
  try {
    admit::SafeRepoRelativePath(path, "change workflow artifact path");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    ruleError(rule, "artifact path must be a canonical repository-relative POSIX path");
  }
  // The text is returned exactly as it was given. The repository path check is used only for
  // whether it throws, and its result is not taken.
  return path;
}

// The limit is inclusive and an empty list is accepted, so a caller that needs at least one id has
// to test for that itself.
std::vector<std::string> admitRefIDArray(const json::Value& raw, std::string_view label, size_t limit) {
  if (!raw.IsList() || raw.AsList().size() > limit) {
    ruleError("tessal.workflow.ref_array_bound", std::string(label) + " exceed their bound");
  }
  std::vector<std::string> out;
  for (const json::Value& item : raw.AsList()) {
    std::string id = admitRefID(item);
    // One strict comparison with the previous id catches both faults: b before a fails, and so
    // does a followed by a, since a is not less than itself.
    if (!out.empty() && !(out.back() < id)) {
      ruleError("tessal.workflow.ref_array_order", std::string(label) + " must be strictly sorted and unique");
    }
    out.push_back(std::move(id));
  }
  return out;
}

std::vector<std::string> admitCompletedStages(const json::Value& raw) {
  const auto& stages = workflowCatalog().Stages;
  auto fail = [] { ruleError("tessal.workflow.stage_prefix", "completedStageIds must be a stage prefix"); };
  // The length is tested first, which keeps stages[i] in range in the loop below.
  if (!raw.IsList() || raw.AsList().size() > stages.size()) fail();
  std::vector<std::string> out;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    // Position i must hold the id of stage i. With stages s1, s2, s3 the lists [], [s1] and [s1,
    // s2] pass, while [s2] and [s1, s3] fail, so the length alone tells how far the workflow has
    // come.
    if (!item.IsString() || item.AsString() != stages[i].ID) fail();
    out.push_back(item.AsString());
  }
  return out;
}

// The completed argument is the length of an admitted stage prefix and so at most the number of
// stages. If it is less, it is also the index of the next stage: after two completed stages the
// checkpoint belongs to stages[2].
std::optional<checkpoint> admitCheckpoint(const json::Value& raw, size_t completed) {
  const auto& stages = workflowCatalog().Stages;
  if (completed == stages.size()) {
    if (!raw.IsNull()) {
      ruleError("tessal.workflow.complete_checkpoint", "a complete workflow requires a null checkpoint");
    }
    return std::nullopt;
  }
  if (!raw.IsObject()) {
    ruleError("tessal.workflow.incomplete_checkpoint", "an incomplete workflow requires a checkpoint object");
  }
  const json::Object& object = raw.AsObject();
  // The state is read before the key set is checked, because it selects the definition that
  // decides which other keys are allowed.
  const json::Value& state = admit::Member(object, "state");
  const checkpointDefinition* def = state.IsString() ? findCheckpointDefinition(state.AsString()) : nullptr;
  if (def == nullptr) ruleError("tessal.workflow.checkpoint_variant", "checkpoint state is invalid");
  const bool needsSubject = checkpointRequiresSubject(*def, stages[completed]);
  std::vector<std::string_view> expected = {"state"};
  if (needsSubject) {
    expected.push_back("subjectDigest");
    expected.push_back("subjectRefId");
  }
  if (def->RequiresAssessment) expected.push_back("assessmentSubjectDigest");
  if (def->RequiresFindingRefs) expected.push_back("findingRefs");
  // This refuses extra keys and the loop below refuses missing ones. Together they make the object
  // match its variant exactly, which the later calls to at rely on.
  knownKeys(object, expected, "tessal.workflow.checkpoint_fields");
  for (std::string_view key : expected) {
    if (!object.contains(key)) {
      ruleError("tessal.workflow.checkpoint_fields", "checkpoint variant is missing a required field");
    }
  }
  checkpoint cp;
  cp.State = def->State;
  if (needsSubject) {
    cp.SubjectRefID = admitRefID(object.at("subjectRefId"));
    cp.SubjectDigest = admitDigest(object.at("subjectDigest"));
  }
  if (def->RequiresAssessment) {
    cp.AssessmentSubjectDigest = admitDigest(object.at("assessmentSubjectDigest"));
    // The subject digest has to be filled in by the block above before this comparison, so that an
    // assessment made for another digest is refused.
    if (cp.AssessmentSubjectDigest != cp.SubjectDigest) {
      ruleError("tessal.workflow.assessment_digest_mismatch", "assessmentSubjectDigest must equal subjectDigest");
    }
  }
  if (def->RequiresFindingRefs) {
    cp.FindingRefs = admitRefIDArray(object.at("findingRefs"), "finding refs", maxFindings);
    // The shared list check lets an empty list through, so the minimum of one finding is enforced
    // here.
    if (cp.FindingRefs.empty()) {
      ruleError("tessal.workflow.finding_refs", "review_findings requires at least one finding ref");
    }
  }
  return cp;
}

// Each of these texts has to be known to refKindFromText, because its result is dereferenced
// without a test once Enum has accepted the value.
constexpr std::string_view kContextRefKinds[] = {"artifact", "authority", "finding", "witness"};

std::vector<contextRef> admitContextRefs(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().size() > maxCandidateContextRefs) {
    ruleError("tessal.workflow.candidate_context_limit", "contextRefs exceeds the candidate limit");
  }
  constexpr std::string_view keys[] = {"artifactPath", "dependencyRefIds", "refId", "refKind", "subjectDigest"};
  std::vector<contextRef> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) {
      ruleError("tessal.workflow.context_ref_object", "contextRefs entries must be objects");
    }
    const json::Object& object = item.AsObject();
    knownKeys(object, keys, "tessal.workflow.context_ref_fields");
    for (std::string_view key : keys) {
      if (!object.contains(key)) {
        ruleError("tessal.workflow.context_ref_fields", "context ref is missing a required field");
      }
    }
    contextRef ref;
    ref.RefID = admitRefID(object.at("refId"));
    try {
      ref.RefKind =
          *refKindFromText(admit::Enum(object.at("refKind"), kContextRefKinds, "change workflow context ref kind"));
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      ruleError("tessal.workflow.context_ref_kind", "context ref kind is invalid");
    }
    ref.ArtifactPath = admitDisplayPath(object.at("artifactPath"));
    ref.SubjectDigest = admitDigest(object.at("subjectDigest"));
    ref.DependencyRefIDs = admitRefIDArray(object.at("dependencyRefIds"), "dependency refs", maxDependenciesPerRef);
    out.push_back(std::move(ref));
  }
  // The order is checked once every entry has been admitted, so a bad field in the last entry is
  // reported ahead of two misplaced ids at the front. Strict order also makes the ids unique,
  // which the lookup by id depends on.
  for (size_t i = 1; i < out.size(); ++i) {
    if (!(out[i - 1].RefID < out[i].RefID)) {
      ruleError("tessal.workflow.context_ref_order", "contextRefs must be strictly sorted and unique by refId");
    }
  }
  return out;
}

// Resolves references between parts that were admitted separately, so it needs the complete input.
// The index holds views and pointers into in.ContextRefs, which is const here and outlives it.
void validateGlobalReferences(const admittedInput& in) {
  std::map<std::string_view, const contextRef*> byID;
  for (const contextRef& ref : in.ContextRefs) byID.emplace(ref.RefID, &ref);
  auto find = [&](std::string_view id) -> const contextRef* {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : it->second;
  };
  // The index is complete before this loop starts, so a ref may depend on one that comes later in
  // the list.
  for (const contextRef& ref : in.ContextRefs) {
    for (const std::string& dep : ref.DependencyRefIDs) {
      if (!find(dep)) ruleError("tessal.workflow.context_dependency_missing", "a context dependency does not resolve");
    }
  }
  for (const std::string& id : in.RequiredContextRefIDs) {
    if (!find(id)) ruleError("tessal.workflow.required_context_missing", "a required context ref does not resolve");
  }
  if (in.GoverningAuthorityRefID) {
    const contextRef* ref = find(*in.GoverningAuthorityRefID);
    if (!ref || ref->RefKind != refKind::authority) {
      ruleError("tessal.workflow.governing_authority", "governingAuthorityRefId must resolve an authority ref");
    }
  }
  // An empty subject id marks a checkpoint variant that needs no subject, because an admitted id
  // is filled in only when the variant asks for one.
  if (in.Checkpoint && !in.Checkpoint->SubjectRefID.empty()) {
    const contextRef* subject = find(in.Checkpoint->SubjectRefID);
    // Finding the id is not enough: the ref must be an artifact and must carry the digest the
    // checkpoint names. A checkpoint made for older content of the same artifact is refused.
    if (!subject || subject->RefKind != refKind::artifact || subject->SubjectDigest != in.Checkpoint->SubjectDigest) {
      ruleError("tessal.workflow.subject_identity", "checkpoint subject must resolve an equal artifact digest");
    }
    for (const std::string& id : in.Checkpoint->FindingRefs) {
      const contextRef* finding = find(id);
      if (!finding || finding->RefKind != refKind::finding) {
        ruleError("tessal.workflow.finding_identity", "finding refs must resolve finding context refs");
      }
    }
  }
}

}  // namespace

// The order of the checks decides which failure a caller sees first. The exact key set comes
// before any member is read, the stage list before the checkpoint that depends on its length, and
// the references between parts last.
admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) ruleError("tessal.workflow.input_object", "change workflow input must be an object");
  const json::Object& object = raw.AsObject();
  constexpr std::string_view keys[] = {
      "checkpoint",   "completedStageIds", "contextRefs", "governingAuthorityRefId", "requiredContextRefIds",
      "schemaVersion"};
  knownKeys(object, keys, "tessal.workflow.input_fields");
  for (std::string_view key : keys) {
    if (!object.contains(key)) {
      ruleError("tessal.workflow.input_fields", "change workflow input is missing a required field");
    }
  }
  const json::Value& version = object.at("schemaVersion");
  if (!version.IsNumber() || !admit::JSONNumberEquals(version, 1)) {
    ruleError("tessal.workflow.schema_version", "change workflow schemaVersion must be 1");
  }
  admittedInput in;
  in.CompletedStageIDs = admitCompletedStages(object.at("completedStageIds"));
  in.Checkpoint = admitCheckpoint(object.at("checkpoint"), in.CompletedStageIDs.size());
  in.ContextRefs = admitContextRefs(object.at("contextRefs"));
  in.GoverningAuthorityRefID = admitNullableRefID(object.at("governingAuthorityRefId"));
  in.RequiredContextRefIDs =
      admitRefIDArray(object.at("requiredContextRefIds"), "required context refs", maxRequiredContextRefs);
  validateGlobalReferences(in);
  return in;
}

}  // namespace corvane::changeworkflowplan
