/*
 * Checks the workflow planner from the fixed relation table through admission, plan, context
 * closure, text lines, agent envelope and input guide. Small helpers assemble a snapshot as JSON
 * text, which is decoded and handed to the public entry points, so most cases exercise the whole
 * path from input to result. Refusals are compared by their full message, which also pins down
 * which check reports first when an input breaks several rules. Most tests are tables of named
 * cases, and the trace shows the name of a failing one. The helpers paste text together without
 * validating it, so a fixture must itself respect sorting and quoting unless breaking them is the
 * point of the case.
 */
#include "internal/command/changeworkflowplan/changeworkflowplan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::changeworkflowplan {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// Two well-formed digests that differ, for matching and mismatching subjects. They must be defined
// above kOwnerAndSubject: globals in one source file are initialised from top to bottom, and ref()
// uses kA as its default digest.
const std::string kA = "sha256:" + std::string(64, 'a');
const std::string kB = "sha256:" + std::string(64, 'b');

// Adds quotes but escapes nothing. The control character case relies on this: its path carries the
// JSON escape for U+0007 as plain text, and the decoder turns it into the real character.
std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A context ref as JSON text.
std::string ref(std::string_view id, std::string_view kind, std::string_view deps = "", const std::string& digest = kA,
                std::string_view path = "") {
  // An empty path means the default, so ref("owner", "authority") points to docs/owner.md. A test
  // of path rules has to pass its own non-empty path.
  std::string p = path.empty() ? "docs/" + std::string(id) + ".md" : std::string(path);
  return R"({"artifactPath":)" + q(p) + R"(,"dependencyRefIds":[)" + std::string(deps) + R"(],"refId":)" + q(id) +
         R"(,"refKind":)" + q(kind) + R"(,"subjectDigest":)" + q(digest) + "}";
}

// Repeats the stage order of the catalog by hand, so an accidental reordering there makes the
// tests fail instead of moving the expectations along with it.
const char* const kStages[] = {"architecture", "design",  "implementation_plan", "implementation", "verification",
                               "pull_request", "closeout"};

// Takes n from 0 to 7, the length of kStages: 0 gives [] and 2 gives ["architecture","design"].
// Lists that are too long or have gaps are written out in the cases themselves.
std::string completed(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + q(kStages[i]);
  return "[" + out + "]";
}

// A snapshot with `n` completed stages; the other members are JSON texts.
std::string snapshot(int n, std::string_view checkpoint, std::string_view refs = "",
                     std::string_view authority = "null", std::string_view required = "") {
  // The checkpoint and authority go in as raw JSON, so an authority id must bring its own quotes
  // while null stands bare. The refs and required ids are only the inside of an array, and empty
  // text gives an empty array.
  return R"({"schemaVersion":1,"completedStageIds":)" + completed(n) + R"(,"checkpoint":)" + std::string(checkpoint) +
         R"(,"contextRefs":[)" + std::string(refs) + R"(],"governingAuthorityRefId":)" + std::string(authority) +
         R"(,"requiredContextRefIds":[)" + std::string(required) + "]}";
}

// Always names the ref id "subject" with digest kA, so the context needs an artifact of that id
// and digest to be admitted. The extra text is placed before the closing brace and must begin with
// a comma.
std::string subjectCheckpoint(std::string_view state, std::string_view extra = "") {
  return R"({"state":)" + q(state) + R"(,"subjectRefId":"subject","subjectDigest":)" + q(kA) + std::string(extra) + "}";
}

// An owner and a subject artifact, the usual context of a later stage.
const std::string kOwnerAndSubject = ref("owner", "authority") + "," + ref("subject", "artifact");

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

// Removes the final byte that the serialiser puts after the JSON text, so the result can be
// compared with a literal ending in the closing brace.
std::string canon(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
// The checkpoint relation

TEST(CheckpointRelation, RowsFollowTheStageAndCheckpointTables) {
  const std::vector<stateRow>& rows = checkpointRelation();
  // An assertion rather than an expectation, because the loops below index up to row 27 and must
  // not run on a shorter table.
  ASSERT_EQ(rows.size(), 29u);
  // Per stage: the first action, whether not_started needs a subject, whether it needs a witness.
  struct stageCase {
    std::string_view stage, first;
    bool incomingSubject, witness;
  } stages[] = {
      {"architecture", "author", false, false},       {"design", "author", true, false},
      {"implementation_plan", "author", true, false}, {"implementation", "implement", true, false},
      {"verification", "verify", true, true},         {"pull_request", "open_pull_request", true, false},
      {"closeout", "closeout", true, false},
  };
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(stages[i].stage);
    // Each stage owns four consecutive rows: verification, at index 4, covers rows 16 to 19.
    const stateRow* r = &rows[i * 4];
    struct {
      std::string_view state, action;
      bool subject, witness, successor;
    } want[] = {
        {"not_started", stages[i].first, stages[i].incomingSubject, stages[i].witness, false},
        {"ready_for_review", "review", true, false, false},
        {"review_findings", "repair", true, false, false},
        {"review_passed", "accept_stage", true, false, true},
    };
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(r[j].CompletedCount, static_cast<int64_t>(i));
      EXPECT_EQ(r[j].ActiveStageID, stages[i].stage);
      EXPECT_EQ(r[j].CheckpointState, want[j].state);
      EXPECT_EQ(r[j].Action, want[j].action);
      EXPECT_EQ(r[j].RequiresSubject, want[j].subject);
      EXPECT_EQ(r[j].RequiresWitness, want[j].witness);
      EXPECT_EQ(r[j].EmitsSuccessor, want[j].successor);
      EXPECT_EQ(r[j].OutputKind, outputKind::nextAction);
      EXPECT_FALSE(r[j].Terminal);
    }
  }
  // Row 28 stands outside the stage blocks. Its count of 7 means all stages are done, and its
  // action and stage must be empty so that no step can be read from it.
  const stateRow& last = rows.back();
  EXPECT_TRUE(last.Terminal);
  EXPECT_EQ(last.CompletedCount, 7);
  EXPECT_EQ(last.OutputKind, outputKind::workflowComplete);
  EXPECT_EQ(last.Action, "");
  EXPECT_EQ(last.ActiveStageID, "");
}

// ---------------------------------------------------------------------------
// Admission

TEST(Admission, RefusesWithRuleIDAndMessage) {
  // Valid for architecture only, the one stage whose first action needs no incoming subject. The
  // same text with one completed stage is itself a refusal case below.
  const std::string notStarted = R"({"state":"not_started"})";
  // One more than maxFindings. Ids run from f10 to f22, and the two-digit numbers keep them in
  // text order, so the bound is the only array rule they break. No context refs are supplied
  // either, which shows that the bound is reported before the refs are resolved.
  const std::string findings13 = [] {
    std::string out;
    for (int i = 0; i < 13; ++i) out += std::string(i ? "," : "") + q("f" + std::to_string(10 + i));
    return out;
  }();
  // One more than maxCandidateContextRefs, with ids from r10 to r58. Starting at 10 avoids r10
  // sorting before r9, which would break the order rule too.
  const std::string refs49 = [] {
    std::string out;
    for (int i = 0; i < 49; ++i) out += std::string(i ? "," : "") + ref("r" + std::to_string(10 + i), "artifact");
    return out;
  }();
  // Changes only the path of an otherwise valid single-ref snapshot, so a refusal can come only
  // from the path rules. The long case uses 385 bytes, one over maxPathBytes.
  auto withPath = [](std::string_view path) {
    return snapshot(0, R"({"state":"not_started"})", ref("a", "artifact", "", kA, path));
  };
  // Several inputs break more than one rule on purpose. The extra key case also lacks most
  // required fields, yet must report the unsupported field. The nine dependencies case names ids
  // that do not exist, yet must report the bound. Changing the order of checks in admission
  // therefore fails here even if every input is still refused.
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"not an object", "[]", "tessal.workflow.input_object: change workflow input must be an object"},
      {"extra key", R"({"schemaVersion":1,"extra":1})",
       "tessal.workflow.input_fields: change workflow record has unsupported fields"},
      {"missing key", R"({"schemaVersion":1})",
       "tessal.workflow.input_fields: change workflow input is missing a required field"},
      {"schema as text",
       R"({"schemaVersion":"1","completedStageIds":[],"checkpoint":null,"contextRefs":[],)"
       R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.schema_version: change workflow schemaVersion must be 1"},
      {"schema 2",
       R"({"schemaVersion":2,"completedStageIds":[],"checkpoint":null,"contextRefs":[],)"
       R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.schema_version: change workflow schemaVersion must be 1"},
      {"schema 1.0",
       R"({"schemaVersion":1.0,"completedStageIds":[],"checkpoint":null,"contextRefs":[],)"
       R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.schema_version: change workflow schemaVersion must be 1"},
      {"design alone",
       R"({"schemaVersion":1,"completedStageIds":["design"],"checkpoint":null,"contextRefs":[],)"
       R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.stage_prefix: completedStageIds must be a stage prefix"},
      {"gap",
       R"({"schemaVersion":1,"completedStageIds":["architecture","implementation_plan"],"checkpoint":null,)"
       R"("contextRefs":[],"governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.stage_prefix: completedStageIds must be a stage prefix"},
      {"eight stages",
       R"({"schemaVersion":1,"completedStageIds":["architecture","design","implementation_plan","implementation",)"
       R"("verification","pull_request","closeout","closeout"],"checkpoint":null,"contextRefs":[],)"
       R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})",
       "tessal.workflow.stage_prefix: completedStageIds must be a stage prefix"},
      {"complete with checkpoint", snapshot(7, notStarted),
       "tessal.workflow.complete_checkpoint: a complete workflow requires a null checkpoint"},
      {"incomplete without checkpoint", snapshot(3, "null"),
       "tessal.workflow.incomplete_checkpoint: an incomplete workflow requires a checkpoint object"},
      {"unknown state", snapshot(0, R"({"state":"done"})"),
       "tessal.workflow.checkpoint_variant: checkpoint state is invalid"},
      {"missing state", snapshot(0, "{}"), "tessal.workflow.checkpoint_variant: checkpoint state is invalid"},
      {"design not_started needs its subject", snapshot(1, notStarted),
       "tessal.workflow.checkpoint_fields: checkpoint variant is missing a required field"},
      {"findings on ready_for_review",
       snapshot(0, subjectCheckpoint("ready_for_review", R"(,"findingRefs":["f"])"), kOwnerAndSubject),
       "tessal.workflow.checkpoint_fields: change workflow record has unsupported fields"},
      {"assessment mismatch",
       snapshot(0, subjectCheckpoint("review_passed", R"(,"assessmentSubjectDigest":)" + q(kB)), kOwnerAndSubject),
       "tessal.workflow.assessment_digest_mismatch: assessmentSubjectDigest must equal subjectDigest"},
      {"digest without prefix",
       snapshot(0, R"({"state":"ready_for_review","subjectRefId":"subject","subjectDigest":")" + std::string(64, 'a') +
                       "\"}"),
       "tessal.workflow.subject_digest: subject digest must be canonical lowercase sha256"},
      {"upper-case digest",
       snapshot(0, R"({"state":"ready_for_review","subjectRefId":"subject","subjectDigest":"sha256:)" +
                       std::string(64, 'A') + "\"}"),
       "tessal.workflow.subject_digest: subject digest must be canonical lowercase sha256"},
      {"no findings",
       snapshot(
           0, subjectCheckpoint("review_findings", R"(,"assessmentSubjectDigest":)" + q(kA) + R"(,"findingRefs":[])")),
       "tessal.workflow.finding_refs: review_findings requires at least one finding ref"},
      {"13 findings",
       snapshot(0, subjectCheckpoint("review_findings", R"(,"assessmentSubjectDigest":)" + q(kA) +
                                                            R"(,"findingRefs":[)" + findings13 + "]")),
       "tessal.workflow.ref_array_bound: finding refs exceed their bound"},
      {"findings descending",
       snapshot(0, subjectCheckpoint("review_findings",
                                     R"(,"assessmentSubjectDigest":)" + q(kA) + R"(,"findingRefs":["b","a"])")),
       "tessal.workflow.ref_array_order: finding refs must be strictly sorted and unique"},
      {"timestamp-like ref id", snapshot(0, notStarted, ref("build-2024-01-02", "artifact")),
       "tessal.workflow.ref_id_limit_exceeded: reference id is invalid"},
      {"subject of kind authority",
       snapshot(0, subjectCheckpoint("ready_for_review"),
                ref("owner", "authority") + "," + ref("subject", "authority")),
       "tessal.workflow.subject_identity: checkpoint subject must resolve an equal artifact digest"},
      {"subject with another digest",
       snapshot(0, subjectCheckpoint("ready_for_review"), ref("subject", "artifact", "", kB)),
       "tessal.workflow.subject_identity: checkpoint subject must resolve an equal artifact digest"},
      {"finding ref on an artifact",
       snapshot(0,
                subjectCheckpoint("review_findings",
                                  R"(,"assessmentSubjectDigest":)" + q(kA) + R"(,"findingRefs":["other"])"),
                ref("other", "artifact") + "," + ref("subject", "artifact")),
       "tessal.workflow.finding_identity: finding refs must resolve finding context refs"},
      {"duplicate ref ids", snapshot(0, notStarted, ref("a", "artifact") + "," + ref("a", "artifact")),
       "tessal.workflow.context_ref_order: contextRefs must be strictly sorted and unique by refId"},
      {"refs out of order", snapshot(0, notStarted, ref("b", "artifact") + "," + ref("a", "artifact")),
       "tessal.workflow.context_ref_order: contextRefs must be strictly sorted and unique by refId"},
      {"49 refs", snapshot(0, notStarted, refs49),
       "tessal.workflow.candidate_context_limit: contextRefs exceeds the candidate limit"},
      {"ref not an object", snapshot(0, notStarted, "1"),
       "tessal.workflow.context_ref_object: contextRefs entries must be objects"},
      {"ref extra key", snapshot(0, notStarted, R"({"x":1})"),
       "tessal.workflow.context_ref_fields: change workflow record has unsupported fields"},
      {"ref missing key", snapshot(0, notStarted, R"({"refId":"a"})"),
       "tessal.workflow.context_ref_fields: context ref is missing a required field"},
      {"ref kind", snapshot(0, notStarted, ref("a", "note")),
       "tessal.workflow.context_ref_kind: context ref kind is invalid"},
      {"path of 385 bytes", withPath(std::string(385, 'p')), "tessal.workflow.artifact_path: artifact path is invalid"},
      {"secret-like path", withPath("docs/password=hunter2hunter2"),
       "tessal.workflow.artifact_path: artifact path is invalid"},
      {"control character", withPath("docs/a\\u0007b"),
       "tessal.workflow.artifact_path: artifact path contains a display-unsafe scalar"},
      {"climbs above the root", withPath("../a.md"),
       "tessal.workflow.artifact_path: artifact path must be a canonical repository-relative POSIX path"},
      {"absolute", withPath("/etc/a.md"),
       "tessal.workflow.artifact_path: artifact path must be a canonical repository-relative POSIX path"},
      {"empty segment", withPath("docs//a.md"),
       "tessal.workflow.artifact_path: artifact path must be a canonical repository-relative POSIX path"},
      {"nine dependencies", snapshot(0, notStarted, ref("a", "artifact", R"("a","b","c","d","e","f","g","h","i")")),
       "tessal.workflow.ref_array_bound: dependency refs exceed their bound"},
      {"dangling dependency", snapshot(0, notStarted, ref("a", "artifact", R"("zz")")),
       "tessal.workflow.context_dependency_missing: a context dependency does not resolve"},
      {"dangling required", snapshot(0, notStarted, ref("a", "artifact"), "null", R"("b")"),
       "tessal.workflow.required_context_missing: a required context ref does not resolve"},
      {"required not an array",
       R"({"schemaVersion":1,"completedStageIds":[],"checkpoint":{"state":"not_started"},)"
       R"("contextRefs":[],"governingAuthorityRefId":null,"requiredContextRefIds":"a"})",
       "tessal.workflow.ref_array_bound: required context refs exceed their bound"},
      {"authority of kind artifact", snapshot(0, notStarted, ref("a", "artifact"), R"("a")"),
       "tessal.workflow.governing_authority: governingAuthorityRefId must resolve an authority ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole text, rule id and message together. A case that is wrongly accepted
    // yields an empty message, so it fails too.
    EXPECT_EQ(errors::MessageOf([&] { Build(decode(c.input)); }), c.want);
  }
}

// ---------------------------------------------------------------------------
// Decision and plan

TEST(Plan, FirstStepOfAnEmptySnapshot) {
  // The smallest snapshot that can be admitted: no stage done, no refs and no authority. It shows
  // what a plan says when the caller has supplied nothing beyond the state.
  json::Value plan = Build(decode(snapshot(0, R"({"state":"not_started"})")));
  const json::Object& p = plan.AsObject();
  EXPECT_EQ(p.at("outputKind").AsString(), "next_action");
  EXPECT_EQ(p.at("action").AsString(), "author");
  EXPECT_EQ(p.at("activeStageId").AsString(), "architecture");
  EXPECT_EQ(p.at("authority").AsString(), "derived_non_authoritative_plan");
  EXPECT_EQ(p.at("workflowProfileId").AsString(), "tessal.reviewed-change.v1");
  // One for each text in boundaryNonClaims(), so adding a text there means changing this count.
  EXPECT_EQ(p.at("nonClaims").AsList().size(), 5u);
  // The delta belongs to accept_stage alone; its absence tells the caller that this step completes
  // no stage.
  EXPECT_FALSE(p.contains("successorStateDelta"));
  const json::Object& prompt = p.at("prompt").AsObject();
  // Without a governing authority the owner becomes a fixed marker, and the stop condition gains a
  // sentence forbidding changes to the repository. The review test further down, which has an
  // owner, expects the profile's own stop text with nothing added.
  EXPECT_EQ(prompt.at("ownerOrEscalationTarget").AsString(), "missing_consuming_repository_semantic_owner");
  EXPECT_THAT(prompt.at("stopCondition").AsString(),
              ::testing::EndsWith(" Do not mutate the repository until the caller supplies the consuming-repository "
                                  "semantic owner and governing authority coordinates."));
  // The two records treat a missing authority differently: the observed fact keeps the key with
  // null, while the coordinates leave the key out. Readers of the plan can depend on either form,
  // so both are fixed here.
  EXPECT_TRUE(prompt.at("observedFact").AsObject().at("governingAuthorityRefId").IsNull());
  EXPECT_FALSE(prompt.at("coordinates").AsObject().contains("governingAuthorityRefId"));
  EXPECT_FALSE(prompt.at("coordinates").AsObject().contains("subjectRefId"));
  // The author action requires no witness, yet the missing one is still reported.
  EXPECT_EQ(canon(prompt.at("proofCommandOrMissingWitness")), R"({"state":"missing_consumer_witness"})");
}

TEST(Plan, CompleteWorkflowCarriesNoStep) {
  json::Value plan = Build(decode(snapshot(7, "null")));
  const json::Object& p = plan.AsObject();
  EXPECT_EQ(p.at("outputKind").AsString(), "workflow_complete");
  // The keys must be absent, not present with null or empty values.
  for (std::string_view key : {"action", "activeStageId", "checkpointState", "prompt", "successorStateDelta"}) {
    EXPECT_FALSE(p.contains(key)) << key;
  }
  // The total catches a new key that the list above does not name.
  EXPECT_EQ(p.size(), 12u);
}

TEST(Plan, AcceptedStageReportsTheSuccessorDelta) {
  // The assessed digest equals the subject digest, as review_passed demands; with kB here
  // admission would refuse the snapshot.
  const std::string passed = subjectCheckpoint("review_passed", R"(,"assessmentSubjectDigest":)" + q(kA));
  // Six completed stages make closeout the active one. Accepting it brings the list to seven, and
  // as no stage follows, the new checkpoint is null, the only value admitted for a complete
  // workflow.
  json::Value closeout = Build(decode(snapshot(6, passed, kOwnerAndSubject, R"("owner")")));
  EXPECT_EQ(closeout.AsObject().at("action").AsString(), "accept_stage");
  const json::Object& last = closeout.AsObject().at("successorStateDelta").AsObject();
  EXPECT_TRUE(last.at("checkpoint").IsNull());
  EXPECT_EQ(texts(last.at("completedStageIds")).size(), 7u);

  // With one stage completed, accepting design makes implementation_plan active. That stage needs
  // an incoming subject, so the new not_started checkpoint carries over the ref id and digest of
  // the accepted subject. Without them the merged snapshot would be refused for a missing field.
  json::Value design = Build(decode(snapshot(1, passed, kOwnerAndSubject, R"("owner")")));
  EXPECT_EQ(canon(design.AsObject().at("successorStateDelta")),
            R"({"checkpoint":{"state":"not_started","subjectDigest":")" + kA +
                R"(","subjectRefId":"subject"},"completedStageIds":["architecture","design"]})");
}

TEST(Plan, RetainedWitnessIsReportedForEveryAction) {
  json::Value plan =
      Build(decode(snapshot(0, subjectCheckpoint("ready_for_review"), kOwnerAndSubject + "," + ref("tests", "witness"),
                            R"("owner")", R"("tests")")));
  const json::Object& prompt = plan.AsObject().at("prompt").AsObject();
  EXPECT_EQ(plan.AsObject().at("action").AsString(), "review");
  // The review action needs no witness, but one that stays in the retained context is listed all
  // the same. It is retained here because the caller marked it as required.
  EXPECT_EQ(canon(prompt.at("proofCommandOrMissingWitness")),
            R"({"state":"retained_consumer_witness_refs","witnessRefIds":["tests"]})");
  EXPECT_EQ(prompt.at("ownerOrEscalationTarget").AsString(), "owner");
  // An exact match, since the extra sentence for a missing owner must not appear once an authority
  // is given.
  EXPECT_EQ(prompt.at("stopCondition").AsString(),
            "Stop with review_findings bound to every admitted finding, or review_passed bound to the unchanged "
            "assessed subject digest.");
}

// ---------------------------------------------------------------------------
// Least context closure

// Many refs: r10..r(10+n-1), each depending on the next, with paths of `pathBytes`.
std::string chain(int n, size_t pathBytes) {
  std::string out;
  // The last ref has no dependency, so requiring r10 alone reaches all n refs. This gets past the
  // limit of 12 required refs while each ref has at most one dependency.
  for (int i = 0; i < n; ++i) {
    std::string id = "r" + std::to_string(10 + i);
    std::string dep = i + 1 < n ? q("r" + std::to_string(11 + i)) : "";
    // Pads every path to exactly pathBytes: with 20, "p/" and "r10" take 5 bytes and 15 fillers
    // follow. The value must be at least 5, or the unsigned subtraction would wrap around.
    std::string path = "p/" + id + std::string(pathBytes - 2 - id.size(), 'x');
    out += std::string(i ? "," : "") + ref(id, "artifact", dep, kA, path);
  }
  return out;
}

// Seeds are the governing authority, the checkpoint's subject and findings, and the required refs;
// dependencies are then followed from them. The cases cover a seed named twice, cycles and a self
// dependency, where a ref must appear once and the walk must end. A second authority that nothing
// refers to is omitted, so the kind alone does not keep a ref.
TEST(Closure, KeepsSeedsAndWhatTheyReach) {
  const std::string notStarted = R"({"state":"not_started"})";
  // Neither finding nor the subject is listed as required in the case that uses this, so the
  // checkpoint itself has to seed them. From there f1 brings in d, and the subject brings in t.
  const std::string findings =
      subjectCheckpoint("review_findings", R"(,"assessmentSubjectDigest":)" + q(kA) + R"(,"findingRefs":["f1","f2"])");
  struct Case {
    std::string name, input;
    std::vector<std::string> retained, omitted;
  } cases[] = {
      {"no seeds", snapshot(0, notStarted, ref("a", "artifact") + "," + ref("b", "witness")), {}, {"a", "b"}},
      {"authority also required",
       snapshot(0, notStarted, ref("a", "authority") + "," + ref("b", "artifact"), R"("a")", R"("a")"),
       {"a"},
       {"b"}},
      {"cycle",
       snapshot(0, notStarted, ref("a", "artifact", R"("b")") + "," + ref("b", "artifact", R"("a")"), "null", R"("a")"),
       {"a", "b"},
       {}},
      {"self dependency", snapshot(0, notStarted, ref("a", "artifact", R"("a")"), "null", R"("a")"), {"a"}, {}},
      {"other authority omitted",
       snapshot(0, notStarted, ref("a", "authority") + "," + ref("b", "authority"), R"("a")"),
       {"a"},
       {"b"}},
      {"findings and their dependencies",
       snapshot(0, findings,
                ref("d", "artifact") + "," + ref("f1", "finding", R"("d")") + "," + ref("f2", "finding") + "," +
                    ref("subject", "artifact", R"("t")") + "," + ref("t", "witness") + "," + ref("z", "artifact")),
       {"d", "f1", "f2", "subject", "t"},
       {"z"}},
      {"complete workflow",
       snapshot(7, "null", ref("a", "authority", R"("c")") + "," + ref("b", "artifact") + "," + ref("c", "artifact"),
                R"("a")", R"("b")"),
       {"a", "b", "c"},
       {}},
      {"24 reached through dependencies", snapshot(0, notStarted, chain(24, 384), "null", R"("r10")"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value plan = Build(decode(c.input));
    const json::Object& p = plan.AsObject();
    // This case sits exactly on both limits: 24 refs, and 24 * 384 = 9216 path bytes. Only the
    // count is checked, so the empty lists in its table entry are not expectations. The test is by
    // name prefix, so another case whose name starts with 24 would skip the list checks as well.
    if (c.name.starts_with("24")) {
      EXPECT_EQ(p.at("retainedContextRefIds").AsList().size(), 24u);
      continue;
    }
    EXPECT_EQ(texts(p.at("retainedContextRefIds")), c.retained);
    EXPECT_EQ(texts(p.at("omittedContextRefIds")), c.omitted);
    // The count is a separate field of the plan and must agree with the list of omitted ids.
    EXPECT_EQ(p.at("omittedContextCount").AsInteger(), static_cast<int64_t>(c.omitted.size()));
  }
}

TEST(Closure, LimitsOfTheRetainedSet) {
  // Required refs are capped at 12, so 25 retained refs come through dependencies.
  const std::string notStarted = R"({"state":"not_started"})";
  // Short paths keep the total at 25 * 20 = 500 bytes, far below the byte limit, so only the
  // number of refs can be at fault.
  EXPECT_EQ(errors::MessageOf([&] { Build(decode(snapshot(0, notStarted, chain(25, 20), "null", R"("r10")"))); }),
            "tessal.workflow.retained_context_limit_exceeded: retained context exceeds the reference limit");
  // Here 25 * 384 = 9600 bytes exceed 9216 while the 25 refs also exceed 24. The byte error must
  // win, which fixes the precedence of the two limits.
  EXPECT_EQ(errors::MessageOf([&] { Build(decode(snapshot(0, notStarted, chain(25, 384), "null", R"("r10")"))); }),
            "tessal.workflow.retained_path_bytes_exceeded: retained context paths exceed the byte limit");
}

// ---------------------------------------------------------------------------
// Text projection and output cap

std::vector<std::string> rendered(const std::string& input) {
  std::vector<std::string> out;
  for (const TextLine& l : BuildTextProjection(decode(input))) {
    // A line with an empty value is the title and is shown without a colon; every other line
    // becomes "Label: Value".
    out.push_back(l.Value.empty() ? l.Label : l.Label + ": " + l.Value);
  }
  return out;
}

TEST(Text, LinesOfEachVariant) {
  const std::string passed = subjectCheckpoint("review_passed", R"(,"assessmentSubjectDigest":)" + q(kA));
  const std::string nonClaim =
      "Non-claim: Change workflow plans do not approve repository edits, merge, release, rollout, or production "
      "readiness.";
  // Matches the complete list in order. A finished workflow has no action or stage lines, and
  // empty values are spelled "none" because an empty value would mark a title.
  EXPECT_THAT(rendered(snapshot(7, "null")),
              ElementsAre("Change workflow plan", "Output: workflow_complete",
                          "Completed stages: architecture, design, implementation_plan, implementation, "
                          "verification, pull_request, closeout",
                          "Checkpoint: none", "Owner or escalation: consumer_repository",
                          "Stop condition: Stop because the admitted workflow snapshot is complete; do not infer "
                          "merge, release, rollout, or readiness.",
                          "Expected next checkpoint: none", "Omitted context: 0", nonClaim));
  std::vector<std::string> closeout = rendered(snapshot(6, passed, kOwnerAndSubject, R"("owner")"));
  // The size is asserted first because the checks below use fixed positions. Closeout has two
  // lines fewer than design, since a null successor checkpoint has no subject ref or digest to
  // show.
  ASSERT_EQ(closeout.size(), 13u);
  EXPECT_EQ(closeout[9],
            "Successor completed stages: architecture, design, implementation_plan, implementation, "
            "verification, pull_request, closeout");
  EXPECT_EQ(closeout[10], "Successor checkpoint: none");
  std::vector<std::string> design = rendered(snapshot(1, passed, kOwnerAndSubject, R"("owner")"));
  // Fifteen is the largest number of lines the header promises for a projection.
  ASSERT_EQ(design.size(), 15u);
  EXPECT_THAT(std::vector<std::string>(design.begin() + 10, design.begin() + 13),
              ElementsAre("Successor checkpoint: not_started", "Successor subject ref: subject",
                          "Successor subject digest: " + kA));
  std::vector<std::string> first = rendered(snapshot(0, R"({"state":"not_started"})", ref("a", "artifact")));
  EXPECT_EQ(first[2], "Completed stages: none");
  // Counts from the end, as the non-claim is always last in these projections and the number of
  // lines before it varies.
  EXPECT_EQ(first[first.size() - 2], "Omitted context: 1");
}

TEST(OutputCap, PrettyBytesAreCountedWhateverTheLayout) {
  // Compact, this list stays under the cap; pretty, every element adds a line
  // break and indentation and crosses it.
  json::List items(25000, json::Value("x"));  // 4 bytes each compact, 7 pretty
  json::Value value(std::move(items));
  // The compact form takes about 25000 * 4 = 100000 bytes and fits within 131072. The pretty form
  // needs about 25000 * 7 = 175000 and does not. The first check proves the premise: the refusal
  // below can come only from counting pretty bytes.
  EXPECT_LE(stablejson::MarshalLayout(value, stablejson::kLayoutCompact).size(), maxJSONBytes);
  EXPECT_EQ(errors::MessageOf([&] { enforceJSONCap(value); }),
            "tessal.workflow.json_output_limit: JSON output exceeds the byte limit");
  // An empty message means that nothing was thrown, so a small value passes the cap.
  EXPECT_EQ(errors::MessageOf([&] { enforceJSONCap(json::Value(json::List{json::Value("x")})); }), "");
}

// ---------------------------------------------------------------------------
// Agent envelope

struct envelopeView {
  // Keeps only the ids, in the order they are emitted, so the comparisons check the order as well
  // as the content.
  std::vector<std::string> steps, preconditions, questions;
  std::string fanout;
};

envelopeView viewOf(const json::Value& envelope) {
  envelopeView v;
  const json::Object& e = envelope.AsObject();
  for (const json::Value& s : e.at("actionPlan").AsList()) v.steps.push_back(s.AsObject().at("stepId").AsString());
  for (const json::Value& s : e.at("blockedPreconditions").AsList()) {
    v.preconditions.push_back(s.AsObject().at("preconditionId").AsString());
  }
  for (const json::Value& s : e.at("clarificationQuestions").AsList()) {
    v.questions.push_back(s.AsObject().at("questionId").AsString());
  }
  v.fanout = e.at("bounds").AsObject().at("fanout").AsString();
  return v;
}

TEST(Envelope, BlockersActionAndFanout) {
  // Used with four completed stages, which makes verification active. That is the only stage whose
  // first action requires a witness, and it also needs the incoming subject given here.
  const std::string verify = subjectCheckpoint("not_started");
  const std::string noOwner = "tessal.change-workflow-plan.missing-governing-authority";
  const std::string noWitness = "tessal.change-workflow-plan.missing-consumer-witness";
  const std::string askOwner = "tessal.change-workflow-plan.clarify-governing-authority";
  const std::string askWitness = "tessal.change-workflow-plan.clarify-consumer-witness";
  const std::string next = "tessal.change-workflow-plan.next-action";
  // A blocked plan has no action step; each missing item yields one precondition and one question
  // in its place. With both items missing, the witness entry comes before the authority entry. A
  // complete workflow is not blocked by a missing owner, because nothing remains to be done under
  // that owner.
  struct Case {
    std::string name, input;
    std::vector<std::string> steps, preconditions, questions;
    std::string fanout;
  } cases[] = {
      {"no owner outside verification",
       snapshot(0, R"({"state":"not_started"})"),
       {},
       {noOwner},
       {askOwner},
       "wide_or_full_gate_required"},
      {"verify without owner or witness",
       snapshot(4, verify, ref("subject", "artifact")),
       {},
       {noWitness, noOwner},
       {askWitness, askOwner},
       "wide_or_full_gate_required"},
      {"verify with owner, no witness",
       snapshot(4, verify, kOwnerAndSubject, R"("owner")"),
       {},
       {noWitness},
       {askWitness},
       "wide_or_full_gate_required"},
      {"verify with a required witness",
       snapshot(4, verify, kOwnerAndSubject + "," + ref("tests", "witness"), R"("owner")", R"("tests")"),
       {next},
       {},
       {},
       "bounded"},
      {"complete without owner",
       snapshot(7, "null"),
       {"tessal.change-workflow-plan.workflow-complete"},
       {},
       {},
       "bounded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    envelopeView v = viewOf(BuildAgentEnvelope(decode(c.input)));
    EXPECT_EQ(v.steps, c.steps);
    EXPECT_EQ(v.preconditions, c.preconditions);
    EXPECT_EQ(v.questions, c.questions);
    // Fanout is "bounded" only in the cases with no blocker; any missing owner or witness widens
    // it.
    EXPECT_EQ(v.fanout, c.fanout);
  }
}

TEST(Envelope, RecordsOfAnUnblockedStep) {
  // Gives every role one example: a second authority, the governing one, the subject, a witness,
  // and an artifact nobody refers to. The ids are already in sorted order, as admission demands.
  const std::string input = snapshot(
      4, subjectCheckpoint("not_started"),
      ref("other", "authority") + "," + kOwnerAndSubject + "," + ref("tests", "witness") + "," + ref("zz", "artifact"),
      R"("owner")", R"("other","tests")");
  json::Value envelope = BuildAgentEnvelope(decode(input));
  const json::Object& e = envelope.AsObject();
  std::vector<std::string> roles;
  for (const json::Value& r : e.at("contextRefs").AsList()) {
    roles.push_back(r.AsObject().at("refId").AsString() + "=" + r.AsObject().at("role").AsString());
  }
  // The role depends on more than the kind: owner and other are both authorities, but only the
  // governing one is the semantic owner. The omitted zz must not appear at all.
  EXPECT_THAT(roles,
              ElementsAre("other=owner_surface", "owner=semantic_owner", "subject=evidence", "tests=proof_binding"));
  const json::Object& step = e.at("actionPlan").AsList()[0].AsObject();
  EXPECT_EQ(step.at("phase").AsString(), "verification");
  EXPECT_EQ(step.at("subjectRefId").AsString(), "subject");
  EXPECT_EQ(step.at("owner").AsString(), "owner");
  EXPECT_EQ(texts(step.at("evidenceRefs")), (std::vector<std::string>{"other", "owner", "subject", "tests"}));
  // Omissions are grouped in one record with a count, not listed as one record per ref. The size
  // is asserted because the next line reads the first element.
  ASSERT_EQ(e.at("omitted").AsList().size(), 1u);
  EXPECT_EQ(e.at("omitted").AsList()[0].AsObject().at("omittedCount").AsInteger(), 1);
  // The step is not blocked, yet the fanout is wide. The difference from the bounded verification
  // case above is that context was omitted here, which is enough to widen it.
  EXPECT_EQ(e.at("bounds").AsObject().at("fanout").AsString(), "wide_or_full_gate_required");
  // Bounds equal the emitted counts: nothing is cut, only the omission is recorded.
  EXPECT_EQ(e.at("bounds").AsObject().at("omittedCount").AsInteger(), 1);
  EXPECT_FALSE(e.at("bounds").AsObject().contains("boundsViolations"));
  // Stays empty if the question is missing from the envelope, so the match below fails in that
  // case too. Only the governing authority may answer who owns the work, although other is also a
  // retained authority.
  std::vector<std::string> routeOwners;
  for (const json::Value& r : e.at("routeQuestions").AsList()) {
    if (r.AsObject().at("questionId").AsString() == "tessal.agent.question.who-owns-it") {
      routeOwners = texts(r.AsObject().at("evidenceRefs"));
    }
  }
  EXPECT_THAT(routeOwners, ElementsAre("owner"));
  // The source report names the plan by the digest of its pretty bytes.
  const json::Object& source = e.at("sourceReport").AsObject();
  // Builds the plan a second time from the same input, so this also requires that equal snapshots
  // give equal plans.
  EXPECT_EQ(source.at("stableHash").AsString(), digest::StableJSONSHA256Ref(Build(decode(input))));
  EXPECT_EQ(source.at("state").AsString(), "passed");
}

TEST(Envelope, StableHashFollowsThePlan) {
  // Changes only an unused ref. Such a ref has no effect on the selected action, but the plan
  // lists it among the omitted ids, so the hash has to follow it.
  auto hashOf = [](const std::string& omittedID) {
    json::Value e = BuildAgentEnvelope(decode(snapshot(0, R"({"state":"not_started"})", ref(omittedID, "artifact"))));
    return e.AsObject().at("sourceReport").AsObject().at("stableHash").AsString();
  };
  // Two separate runs on one input must agree; a hash that took in time or other outside state
  // would fail here.
  EXPECT_EQ(hashOf("a1"), hashOf("a1"));
  EXPECT_NE(hashOf("a1"), hashOf("a2"));
}

// ---------------------------------------------------------------------------
// Input guide

TEST(InputGuide, FixedPartsAndATemplateThatNeedsDigests) {
  const std::string guide = InputGuide(cliexec::Renderer());
  EXPECT_TRUE(guide.starts_with("Current-subject review input guide:\n"));
  EXPECT_TRUE(guide.ends_with("\n"));
  // No placeholder may survive the substitution. The default renderer writes the launcher as plain
  // "corvane", which the lines below rely on.
  EXPECT_EQ(guide.find("{{cli}}"), std::string::npos);
  EXPECT_THAT(guide, HasSubstr("\n    corvane requirement-context-compose --help\n"));
  EXPECT_THAT(guide, HasSubstr("\n  corvane change plan --input <checkpoint>\n"));
  EXPECT_THAT(guide, HasSubstr("\nConsumer adapter steps (implement in the repository's change/check workflow):\n"));
  EXPECT_THAT(guide, HasSubstr("\nReview checkpoint template (null digests must be supplied):\n```json\n"));

  // Skips the 8 bytes of the opening fence, so the template starts at its first JSON character and
  // ends just before the closing fence.
  size_t open = guide.find("```json\n") + 8;
  std::string templ = guide.substr(open, guide.find("```", open) - open);
  // The template must be refused as printed, and for its digests alone: a user who submits it
  // unfilled is told what to supply, and the rest of the structure is shown to be admissible up to
  // that check.
  EXPECT_EQ(errors::MessageOf([&] { Build(decode(templ)); }),
            "tessal.workflow.subject_digest: subject digest must be canonical lowercase sha256");
  // Covers nulls followed by another member; replacing four characters leaves the comma in place.
  // Every such null is treated as a digest, so adding a nullable member of another kind to the
  // template would break this test.
  for (size_t at = templ.find("null,"); at != std::string::npos; at = templ.find("null,", at)) {
    templ.replace(at, 4, q(kA));
  }
  // Covers nulls that end an object, where a line break follows directly. The search goes on from
  // the replaced text, which contains no null, so the loop ends.
  for (size_t at = templ.find("null\n"); at != std::string::npos; at = templ.find("null\n", at)) {
    templ.replace(at, 4, q(kA));
  }
  // Using kA throughout also satisfies the equality rules: the subject, its assessment and the
  // artifact ref must carry the same digest.
  json::Value plan = Build(decode(templ));
  // This action is selected only by review_passed, so it shows that the filled template describes
  // a stage that has passed its review.
  EXPECT_EQ(plan.AsObject().at("action").AsString(), "accept_stage");
}

}  // namespace
}  // namespace corvane::changeworkflowplan
