#include "internal/command/projectstructure/projectstructure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/command/adoptionworkflow/adoptionworkflow.h"
#include "internal/command/projectstructure/internal.h"
#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/documenttest.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/secretplacestest.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstructure {
namespace {

using json::Value;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

const cliexec::Renderer kPath;

Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// A fresh copy of the passing scaffold document of testdata/.
Value scaffoldInput() {
  static const Value stored = admission::ReadTestDocument("internal/command/projectstructure/testdata/scaffold.json");
  return stored;
}

using edit = std::function<void(json::Object&)>;

edit set(std::string path, std::string raw) { return admission::SetAt(std::move(path), std::move(raw)); }

edit erase(std::string path) { return admission::EraseAt(std::move(path)); }

Value edited(std::initializer_list<edit> changes) {
  Value v = scaffoldInput();
  for (const edit& change : changes) change(v.AsObject());
  return v;
}

const Value& at(const Value& v, std::string_view key) { return v.AsObject().at(key); }

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& item : list.AsList()) out.push_back(item.IsString() ? item.AsString() : "<not text>");
  return out;
}

std::vector<std::string> members(const Value& list, std::string_view key) {
  std::vector<std::string> out;
  for (const Value& item : list.AsList()) {
    const Value& v = admit::Member(item, key);
    out.push_back(v.IsString() ? v.AsString() : "<null>");
  }
  return out;
}

std::vector<std::string> failureMessages(const report::Record& r) {
  std::vector<std::string> out;
  for (const report::RuleResult& rule : r.RuleResults) {
    if (rule.Status == "failed") out.push_back(rule.Message);
  }
  return out;
}

// Re-admits a manifest as a consumer that writes its files would: every path
// safe, repository-relative and listed once in order, every content matching
// its digest, and content, digest and status agreeing.
void expectReadmissible(const Value& manifest) {
  const json::List& files = at(manifest, "files").AsList();
  EXPECT_EQ(at(manifest, "fileCount").AsInteger(), static_cast<int64_t>(files.size()));
  std::string previous;
  size_t payloads = 0;
  size_t callerOwned = 0;
  for (const Value& file : files) {
    EXPECT_EQ(file.AsObject().size(), 8u);
    const std::string& path = at(file, "path").AsString();
    SCOPED_TRACE(path);
    EXPECT_EQ(admit::SafeRepoRelativePath(path, "re-admitted path"), path);
    EXPECT_LT(previous, path);
    previous = path;
    const Value& content = at(file, "content");
    const std::string& status = at(file, "materializationStatus").AsString();
    if (content.IsNull()) {
      EXPECT_TRUE(at(file, "contentSha256").IsNull());
      EXPECT_EQ(status, "caller_content_required");
      ++callerOwned;
      continue;
    }
    EXPECT_EQ(status, "payload_available");
    EXPECT_EQ(at(file, "contentSha256").AsString(), digest::SHA256BytesRef(content.AsString()));
    // The content is the canonical pretty text of a JSON value.
    EXPECT_EQ(stablejson::MarshalLayout(decode(content.AsString()), stablejson::kLayoutPretty), content.AsString());
    ++payloads;
  }
  EXPECT_EQ(at(manifest, "payloadFileCount").AsInteger(), static_cast<int64_t>(payloads));
  EXPECT_EQ(at(manifest, "callerContentRequiredCount").AsInteger(), static_cast<int64_t>(callerOwned));
}

// ---------------------------------------------------------------------------
// The main road

TEST(ProjectStructure, MainRoadJoinsTheThreePlans) {
  Result r = BuildResultWithRenderer(scaffoldInput(), kPath);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Record.State, report::RecordState::passed);
  EXPECT_EQ(r.Record.ReportKind, "tessal.project-structure-scaffold");
  EXPECT_EQ(r.Record.ReportID, "acme.billing.scaffold");
  ASSERT_EQ(r.Record.RuleResults.size(), 1u);
  EXPECT_EQ(r.Record.RuleResults[0].RuleID, "tessal.project-structure-scaffold.accepted");
  EXPECT_EQ(r.Record.RuleResults[0].Message, "project structure scaffold is deterministic and non-authoritative");

  const Value& manifest = r.Manifest;
  EXPECT_THAT(members(at(manifest, "files"), "path"),
              ElementsAre("specs/billing.md", "tessal/adoption-guidance.json", "tessal/adoption-profile.json",
                          "tessal/inputs/adoption-workflow.json", "tessal/inputs/bootstrap.json",
                          "tessal/inputs/repo-profile-scaffold.json", "tessal/profile.json",
                          "tessal/requirement-bindings.json", "tessal/witness-plan-input.json"));
  EXPECT_THAT(members(at(manifest, "files"), "source"),
              ElementsAre("bootstrap_manifest", "bootstrap_manifest", "bootstrap_manifest", "project_scaffold",
                          "project_scaffold", "project_scaffold", "repo_profile_scaffold", "bootstrap_manifest",
                          "bootstrap_manifest"));
  EXPECT_EQ(at(manifest, "manifestId").AsString(), "acme.billing.scaffold.materialization-manifest");
  EXPECT_EQ(at(manifest, "payloadFileCount").AsInteger(), 8);
  EXPECT_EQ(at(manifest, "callerContentRequiredCount").AsInteger(), 1);
  expectReadmissible(manifest);

  // The three scaffold commands come first, then the bootstrap's own.
  std::vector<std::string> commands = texts(at(manifest, "nextCommands"));
  ASSERT_EQ(commands.size(), 3u + r.Bootstrap.NextCommands.size());
  EXPECT_EQ(commands[0], "corvane scaffold-profile-plan --input tessal/inputs/repo-profile-scaffold.json");
  EXPECT_EQ(commands[1], "corvane gradual-adoption-bootstrap --input tessal/inputs/bootstrap.json");
  EXPECT_EQ(commands[2], "corvane adoption-workflow-plan --input tessal/inputs/adoption-workflow.json");
  EXPECT_THAT(std::vector<std::string>(commands.begin() + 3, commands.end()),
              ElementsAreArray(r.Bootstrap.NextCommands));

  // The three source reports, in order, each named by its record's digest.
  const json::List& sources = at(manifest, "sourceReports").AsList();
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_THAT(members(at(manifest, "sourceReports"), "reportKind"),
              ElementsAre("tessal.repo-profile-scaffold-plan", "tessal.gradual-adoption-bootstrap",
                          "tessal.adoption-workflow-plan"));
  EXPECT_EQ(at(sources[1], "stableHash").AsString(), digest::StableJSONSHA256Ref(r.Bootstrap.Record.JSONValue()));
  // The planners' records, which hold their plans, are named by the digests of
  // the whole records their planners make alone.
  EXPECT_EQ(at(sources[0], "stableHash").AsString(),
            digest::StableJSONSHA256Ref(
                scaffoldprofileplan::BuildResult(at(scaffoldInput(), "repoProfileScaffold")).Record.JSONValue()));
  EXPECT_EQ(at(sources[2], "stableHash").AsString(),
            digest::StableJSONSHA256Ref(
                adoptionworkflow::BuildResultWithRenderer(r.AdoptionWorkflowInput, kPath).Record.JSONValue()));

  // The profile draft replaces the bootstrap's own profile entry.
  const Value& profile = at(manifest, "files").AsList()[6];
  EXPECT_EQ(at(profile, "content").AsString(), stablejson::Marshal(at(r.RepoProfile.Plan, "repoProfileDraft")));
  EXPECT_THAT(texts(at(profile, "nonClaims")),
              ElementsAre("Repository profile draft content is starter content only.",
                          "The consuming repository must review final profile policy before admitting it."));
  // A copied caller-owned file keeps no content and no payload key.
  const Value& spec = at(manifest, "files").AsList()[0];
  EXPECT_TRUE(at(spec, "content").IsNull());
  EXPECT_EQ(at(spec, "contentKind").AsString(), "caller_owned");
  EXPECT_FALSE(spec.AsObject().contains("payloadKey"));

  // The derived workflow input, which is also the third payload.
  const Value& workflow = r.AdoptionWorkflowInput;
  EXPECT_EQ(at(workflow, "presetId").AsString(), "python_service");
  EXPECT_THAT(members(at(workflow, "inputRefs"), "path"),
              ElementsAre("tessal/inputs/bootstrap.json", "tessal/adoption-guidance.json",
                          "tessal/inputs/repo-profile-scaffold.json", "tessal/requirement-bindings.json",
                          "tessal/witness-plan-input.json"));
  EXPECT_THAT(texts(at(workflow, "nonClaims")),
              ElementsAre("Adoption workflow input does not prove file materialization or native witness execution.",
                          "Adoption workflow input is starter routing only.",
                          "The billing team reviews the workflow before use."));
  EXPECT_EQ(at(at(manifest, "files").AsList()[3], "content").AsString(), stablejson::Marshal(workflow));
  EXPECT_EQ(at(r.AdoptionWorkflowPlan, "planState").AsString(), "ready_for_caller_review");

  // Summary and the one diagnostic.
  EXPECT_EQ(stablejson::MarshalLayout(Value(r.Record.Summary), stablejson::kLayoutCompact),
            R"({"callerContentRequiredCount":1,"fileCount":9,"payloadFileCount":8,"sourceReportCount":3})"
            "\n");
  ASSERT_EQ(r.Record.Diagnostics.size(), 1u);
  EXPECT_EQ(r.Record.Diagnostics[0].Key, "materializationManifestSummary");
  EXPECT_EQ(r.Record.Diagnostics[0].Value, materializationManifestSummary(manifest));
  EXPECT_THAT(texts(Value(r.Record.NonClaims)), testing::Contains("The billing team owns the starter layout."));
  EXPECT_EQ(r.Record.NonClaims.size(), 6u);

  Value doc = r.JSONValue();
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.AsObject()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("adoptionWorkflowInput", "adoptionWorkflowPlan", "bootstrapReport", "exitCode",
                                "materializationManifest", "repoProfileScaffoldPlan", "report"));
  // Two runs give the same bytes.
  EXPECT_EQ(stablejson::Marshal(doc), stablejson::Marshal(BuildWithRenderer(scaffoldInput(), kPath).value));
}

TEST(ProjectStructure, AcceptedVariants) {
  struct Case {
    std::string name;
    std::vector<edit> changes;
    std::function<void(const Result&)> check;
  };
  std::vector<Case> cases = {
      {"paths with surrounding blanks are stored trimmed",
       {set("paths.bootstrapInputPath", R"("  tessal/inputs/bootstrap.json\t")")},
       [](const Result& r) {
         EXPECT_EQ(at(at(r.AdoptionWorkflowInput, "inputRefs").AsList()[0], "path").AsString(),
                   "tessal/inputs/bootstrap.json");
       }},
      {"extra keys inside paths and workflow are ignored",
       {set("paths.note", R"("x")"), set("workflow.owner", "7")},
       [](const Result& r) { EXPECT_EQ(r.ExitCode, 0); }},
      {"a caller non-claim equal to a fixed one is listed once",
       {set("nonClaims", R"(["Project-structure scaffold reports do not write files."])")},
       [](const Result& r) { EXPECT_EQ(r.Record.NonClaims.size(), 5u); }},
      {"repeated caller non-claims are trimmed, listed once and merged in order",
       {set("nonClaims", R"([" Zed owns this. ", "Alpha owns this.", "Zed owns this.", "Alpha owns this."])"),
        set("workflow.nonClaims", R"(["B.", " B. ", "Adoption workflow input is starter routing only."])")},
       [](const Result& r) {
         std::vector<std::string> record = texts(json::Value(r.Record.NonClaims));
         EXPECT_EQ(record.size(), 7u);
         EXPECT_EQ(record.front(), "Alpha owns this.");
         EXPECT_EQ(record.back(), "Zed owns this.");
         EXPECT_TRUE(std::is_sorted(record.begin(), record.end()));
         EXPECT_THAT(texts(at(r.AdoptionWorkflowInput, "nonClaims")),
                     ElementsAre("Adoption workflow input does not prove file materialization or native witness "
                                 "execution.",
                                 "Adoption workflow input is starter routing only.", "B."));
       }},
      {"a plan without a preset derives no presetId and blocks the workflow plan",
       {erase("repoProfileScaffold.presetId"), set("repoProfileScaffold.paths.proofLikePaths", R"(["tests/**"])"),
        set("repoProfileScaffold.environmentClasses", R"(["ci"])")},
       [](const Result& r) {
         EXPECT_FALSE(r.AdoptionWorkflowInput.AsObject().contains("presetId"));
         EXPECT_THAT(failureMessages(r.Record),
                     ElementsAre("project structure scaffold requires a ready adoption workflow plan"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = scaffoldInput();
    for (const edit& change : c.changes) change(v.AsObject());
    Result r = BuildResultWithRenderer(v, kPath);
    c.check(r);
    expectReadmissible(r.Manifest);
  }
}

// ---------------------------------------------------------------------------
// Failures that make a complete, failed result

TEST(ProjectStructure, JoinFailuresAreNumberedInOrder) {
  struct Case {
    std::string name;
    std::vector<edit> changes;
    std::vector<std::string> want;
  };
  const std::string profileMismatch = "repo profile scaffold profilePath must match bootstrap repository.profilePath";
  const std::string bindingMismatch = "repo profile scaffold bindingPath must match bootstrap proofBindingPath";
  const std::string bindingRoute = "bootstrap ownerRoute proofBindingPaths must include bootstrap proofBindingPath";
  const std::string specRoute = "bootstrap ownerRoute specPaths must include bootstrap module specPath";
  const std::string bootstrapFailed = "project structure scaffold requires a passed bootstrap report";
  std::vector<Case> cases = {
      {"profile path differs",
       {set("repoProfileScaffold.repository.profilePath", R"("tessal/other.json")")},
       {profileMismatch}},
      {"binding path differs",
       {set("repoProfileScaffold.paths.bindingPath", R"("tessal/other-bindings.json")")},
       {bindingMismatch}},
      {"owner route lacks the binding and the spec",
       {set("bootstrap.ownerRoute.proofBindingPaths", R"(["tessal/b.json"])"),
        set("bootstrap.ownerRoute.specPaths", R"(["specs/other.md"])")},
       {bindingRoute, specRoute}},
      {"a bootstrap that did not pass comes after the path failures",
       {set("repoProfileScaffold.repository.profilePath", R"("tessal/other.json")"),
        set("bootstrap.ownerRoute.primaryOwner", R"("  ")")},
       {profileMismatch, bootstrapFailed}},
      {"texts are compared untrimmed",
       {set("bootstrap.ownerRoute.specPaths", R"([" specs/billing.md", 7])")},
       {specRoute, bootstrapFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = scaffoldInput();
    for (const edit& change : c.changes) change(v.AsObject());
    Result r = BuildResultWithRenderer(v, kPath);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Record.State, report::RecordState::failed);
    EXPECT_THAT(failureMessages(r.Record), ElementsAreArray(c.want));
    ASSERT_EQ(r.Record.RuleResults.size(), c.want.size());
    for (size_t i = 0; i < r.Record.RuleResults.size(); ++i) {
      EXPECT_EQ(r.Record.RuleResults[i].RuleID,
                errors::Format("tessal.project-structure-scaffold.failure.%03d", {i + 1}));
      EXPECT_TRUE(r.Record.RuleResults[i].Diagnostics.empty());
    }
    // A failed scaffold is still whole.
    EXPECT_GE(at(r.Manifest, "fileCount").AsInteger(), 9);
    expectReadmissible(r.Manifest);
  }
}

// ---------------------------------------------------------------------------
// Refusals: the first fault stops the command, in the admission order.

std::string errorOf(const Value& v) {
  return errors::MessageOf([&] { BuildResultWithRenderer(v, kPath); });
}

TEST(ProjectStructure, Refusals) {
  struct Case {
    std::string name;
    std::vector<edit> changes;
    std::string want;
  };
  std::vector<Case> cases = {
      {"eighth key", {set("extra", "1")}, "project structure scaffold input has unsupported field(s): extra"},
      {"schemaVersion text", {set("schemaVersion", R"("1")")}, "project structure scaffold schemaVersion must be 1"},
      {"schemaVersion fraction", {set("schemaVersion", "1.0")}, "project structure scaffold schemaVersion must be 1"},
      {"schemaVersion missing", {erase("schemaVersion")}, "project structure scaffold schemaVersion must be 1"},
      {"scaffoldId",
       {set("scaffoldId", R"("a b")")},
       "project structure scaffoldId must be stable rule identifier text"},
      {"paths not an object", {set("paths", "[]")}, "project structure scaffold paths must be an object"},
      {"blank path",
       {set("paths.repoProfileScaffoldInputPath", R"("  ")")},
       "project structure scaffold repoProfileScaffoldInputPath must be a repository-relative POSIX path"},
      {"absolute path",
       {set("paths.bootstrapInputPath", R"("/etc/x.json")")},
       "project structure scaffold bootstrapInputPath must be a repository-relative POSIX path"},
      {"escaping path",
       {set("paths.workflowInputPath", R"("a/../../x.json")")},
       "project structure scaffold workflowInputPath must not escape the repository root"},
      {"workflow not an object", {set("workflow", "1")}, "project structure scaffold workflow must be an object"},
      {"scenario",
       {set("workflow.scenario", R"("release_channel")")},
       "project structure scaffold workflow.scenario must be new_repository"},
      {"profile input missing",
       {erase("repoProfileScaffold")},
       "project structure scaffold repoProfileScaffold must be an object"},
      {"bootstrap not an object", {set("bootstrap", "[]")}, "project structure scaffold bootstrap must be an object"},
      {"profile planner error",
       {set("repoProfileScaffold.planId", "1")},
       "repo-profile scaffold planId must be stable rule identifier text"},
      {"bootstrap error",
       {set("bootstrap.schemaVersion", "2")},
       "tessal gradual adoption bootstrap schemaVersion must be 1"},
      {"workflowId",
       {set("workflow.workflowId", R"("x y")")},
       "project structure scaffold workflowId must be stable rule identifier text"},
      {"bootstrap paths",
       {set("bootstrap.paths", "[]")},
       "project structure scaffold bootstrap paths must be an object"},
      {"binding path",
       {set("bootstrap.proofBindingPath", R"("../b.json")")},
       "project structure scaffold proofBindingPath must not escape the repository root"},
      {"witness path",
       {erase("bootstrap.paths.witnessPlanInputPath")},
       "project structure scaffold witnessPlanInputPath must be a repository-relative POSIX path"},
      {"guidance path",
       {set("bootstrap.paths.adoptionGuidancePath", R"("C:/g.json")")},
       "project structure scaffold adoptionGuidancePath must be a repository-relative POSIX path"},
      {"workflow nonClaims empty",
       {set("workflow.nonClaims", "[]")},
       "project structure scaffold workflow nonClaims must be non-empty"},
      {"nonClaims missing", {erase("nonClaims")}, "project structure scaffold nonClaims must be an array"},
      {"nonClaims empty", {set("nonClaims", "[]")}, "project structure scaffold nonClaims must be non-empty"},
      {"nonClaims blank item",
       {set("nonClaims", R"([" "])")},
       "project structure scaffold nonClaims must be non-empty text"},
      {"a caller input path equal to a bootstrap file",
       {set("paths.bootstrapInputPath", R"("tessal/witness-plan-input.json")")},
       "project structure scaffold file paths must be sorted and unique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = scaffoldInput();
    for (const edit& change : c.changes) change(v.AsObject());
    EXPECT_EQ(errorOf(v), c.want);
  }
  EXPECT_EQ(errorOf(decode("[]")), "project structure scaffold input must be an object");
}

// Two faults in one document: the one earlier in the admission order is reported.
TEST(ProjectStructure, AdmissionOrderTwoFaults) {
  struct Case {
    std::string name;
    edit earlier;
    edit later;
    std::string want;
  };
  std::vector<Case> cases = {
      {"unknown key before schemaVersion", set("extra", "1"), set("schemaVersion", "2"),
       "project structure scaffold input has unsupported field(s): extra"},
      {"schemaVersion before scaffoldId", set("schemaVersion", "2"), set("scaffoldId", "1"),
       "project structure scaffold schemaVersion must be 1"},
      {"scaffoldId before paths", set("scaffoldId", "1"), set("paths", "1"),
       "project structure scaffoldId must be stable rule identifier text"},
      {"profile input path before bootstrap input path", set("paths.repoProfileScaffoldInputPath", "1"),
       set("paths.bootstrapInputPath", "1"),
       "project structure scaffold repoProfileScaffoldInputPath must be a repository-relative POSIX path"},
      {"paths before workflow", set("paths.workflowInputPath", "1"), set("workflow", "1"),
       "project structure scaffold workflowInputPath must be a repository-relative POSIX path"},
      {"scenario before the profile input", set("workflow.scenario", "1"), set("repoProfileScaffold", "1"),
       "project structure scaffold workflow.scenario must be new_repository"},
      {"profile input before bootstrap", set("repoProfileScaffold", "1"), set("bootstrap", "1"),
       "project structure scaffold repoProfileScaffold must be an object"},
      {"bootstrap shape before the profile planner", set("bootstrap", "1"), set("repoProfileScaffold.planId", "1"),
       "project structure scaffold bootstrap must be an object"},
      {"profile planner before bootstrap planner", set("repoProfileScaffold.planId", "1"),
       set("bootstrap.schemaVersion", "2"), "repo-profile scaffold planId must be stable rule identifier text"},
      {"bootstrap planner before the workflowId", set("bootstrap.schemaVersion", "2"), set("workflow.workflowId", "1"),
       "tessal gradual adoption bootstrap schemaVersion must be 1"},
      {"workflowId before the bootstrap binding path", set("workflow.workflowId", "1"),
       set("bootstrap.proofBindingPath", R"("/b")"),
       "project structure scaffold workflowId must be stable rule identifier text"},
      {"binding path before witness path", set("bootstrap.proofBindingPath", R"("/b")"),
       set("bootstrap.paths.witnessPlanInputPath", R"("/w")"),
       "project structure scaffold proofBindingPath must be a repository-relative POSIX path"},
      {"witness path before guidance path", set("bootstrap.paths.witnessPlanInputPath", R"("/w")"),
       set("bootstrap.paths.adoptionGuidancePath", R"("/g")"),
       "project structure scaffold witnessPlanInputPath must be a repository-relative POSIX path"},
      {"guidance path before workflow nonClaims", set("bootstrap.paths.adoptionGuidancePath", R"("/g")"),
       set("workflow.nonClaims", "[]"),
       "project structure scaffold adoptionGuidancePath must be a repository-relative POSIX path"},
      {"workflow nonClaims before scaffold nonClaims", set("workflow.nonClaims", "[]"), set("nonClaims", "[]"),
       "project structure scaffold workflow nonClaims must be non-empty"},
      {"scaffold nonClaims before the manifest", set("nonClaims", "[]"),
       set("paths.bootstrapInputPath", R"("specs/billing.md")"),
       "project structure scaffold nonClaims must be non-empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = scaffoldInput();
    c.later(v.AsObject());
    c.earlier(v.AsObject());
    EXPECT_EQ(errorOf(v), c.want);
  }
}

// A join failure never hides a refusal: the nonClaims error stops the command
// although the paths disagree as well.
TEST(ProjectStructure, RefusalWinsOverJoinFailures) {
  Value v =
      edited({set("repoProfileScaffold.repository.profilePath", R"("tessal/other.json")"), set("nonClaims", "[]")});
  EXPECT_EQ(errorOf(v), "project structure scaffold nonClaims must be non-empty");
}

// ---------------------------------------------------------------------------
// The manifest builder

// A bootstrap manifest of the given file entries, without next commands.
Value bootstrapManifestOf(json::List files) {
  return json::Object{{"files", Value(std::move(files))}, {"nextCommands", Value(json::List{})}};
}

Value callerOwned(Value path) {
  return json::Object{{"content", Value(nullptr)},        {"contentKind", Value("caller_owned")},
                      {"contentSha256", Value(nullptr)},  {"materializationStatus", Value("caller_content_required")},
                      {"nonClaims", Value(json::List{})}, {"path", std::move(path)},
                      {"payloadKey", Value(nullptr)},     {"purpose", Value("caller-owned module specification")}};
}

struct manifestFixture {
  Value workflowInput = json::Object{{"workflowId", Value("w")}};
  Value bootstrapInput = json::Object{{"bootstrapId", Value("b")}};
  Value repoProfileInput = json::Object{{"planId", Value("p")}};
  Value plan = json::Object{{"profilePath", Value("tessal/profile.json")},
                            {"repoProfileDraft", Value(json::Object{{"schema", Value("tessal.repo-profile.v1")}})}};
  projectPathSet paths{"in/bootstrap.json", "in/profile.json", "in/workflow.json"};
  report::Record record;

  materializationManifest build(const Value& bootstrapManifest) const {
    Value moved = bootstrapManifest;
    return buildMaterializationManifest(
        materializationInput{workflowInput,
                             bootstrapInput,
                             moved,
                             paths,
                             repoProfileInput,
                             plan,
                             "s",
                             {{&record, "sha256:p"}, {&record, "sha256:b"}, {&record, "sha256:w"}}},
        kPath);
  }
};

TEST(ProjectStructureManifest, FilesSortByPathBytewise) {
  manifestFixture f;
  materializationManifest m = f.build(bootstrapManifestOf(
      {callerOwned("b/x.json"), callerOwned("a/y.json"), callerOwned("a/x.json"), callerOwned("Z.json")}));
  EXPECT_THAT(members(at(m.Manifest, "files"), "path"),
              ElementsAre("Z.json", "a/x.json", "a/y.json", "b/x.json", "in/bootstrap.json", "in/profile.json",
                          "in/workflow.json"));
  EXPECT_EQ(at(m.Manifest, "callerContentRequiredCount").AsInteger(), 4);
  EXPECT_EQ(at(m.Manifest, "payloadFileCount").AsInteger(), 3);
  EXPECT_TRUE(m.WithheldPaths.empty());
  // The summary keeps four keys of each of the files.
  const Value summary = materializationManifestSummary(m.Manifest);
  ASSERT_EQ(at(summary, "files").AsList().size(), 7u);
  for (const Value& file : at(summary, "files").AsList()) EXPECT_EQ(file.AsObject().size(), 4u);
  expectReadmissible(m.Manifest);
}

// Every path copied from the bootstrap manifest is admitted as the payload
// paths are, so no unsafe path becomes a candidate file.
TEST(ProjectStructureManifest, CopiedPathsAreAdmitted) {
  struct Case {
    Value path;
    std::string want;
  };
  const std::string relative = "project structure scaffold file path must be a repository-relative POSIX path";
  const std::string escapes = "project structure scaffold file path must not escape the repository root";
  std::vector<Case> cases = {
      {Value("../x"), escapes},   {Value("/etc/passwd"), relative}, {Value("a//b"), escapes}, {Value("a/./b"), escapes},
      {Value("a\\b"), relative},  {Value("https://h/x"), relative}, {Value(""), relative},    {Value(7), relative},
      {Value(nullptr), relative}, {Value("a/b/"), escapes},
  };
  manifestFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(stablejson::Marshal(c.path));
    EXPECT_EQ(errors::MessageOf([&] { f.build(bootstrapManifestOf({callerOwned(c.path)})); }), c.want);
  }
  // An entry that is not an object has no path either.
  EXPECT_EQ(errors::MessageOf([&] { f.build(bootstrapManifestOf({Value(3)})); }), relative);
}

TEST(ProjectStructureManifest, RepeatedPathsAreRefused) {
  manifestFixture f;
  for (const char* path : {"in/profile.json", "in/workflow.json"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(errors::MessageOf([&] { f.build(bootstrapManifestOf({callerOwned(Value(path))})); }),
              "project structure scaffold file paths must be sorted and unique");
  }
  EXPECT_EQ(errors::MessageOf([&] {
              f.build(bootstrapManifestOf({callerOwned(Value("a.json")), callerOwned(Value("a.json"))}));
            }),
            "project structure scaffold file paths must be sorted and unique");
}

TEST(ProjectStructureManifest, ProfileEntryBecomesTheDraft) {
  manifestFixture f;
  materializationManifest m = f.build(bootstrapManifestOf({callerOwned(Value("tessal/profile.json"))}));
  const Value& profile = at(m.Manifest, "files").AsList()[3];
  EXPECT_EQ(at(profile, "path").AsString(), "tessal/profile.json");
  EXPECT_EQ(at(profile, "source").AsString(), "repo_profile_scaffold");
  EXPECT_EQ(at(profile, "materializationStatus").AsString(), "payload_available");
  EXPECT_EQ(at(profile, "purpose").AsString(), "caller-reviewed repository profile draft");
  EXPECT_EQ(at(profile, "content").AsString(), stablejson::Marshal(at(f.plan, "repoProfileDraft")));
  EXPECT_EQ(at(m.Manifest, "callerContentRequiredCount").AsInteger(), 0);
}

// A payload that holds a secret-like value is not printed: its entry carries
// no content and asks the caller for it, and the scaffold is told its path.
TEST(ProjectStructureManifest, SecretLikePayloadIsWithheld) {
  struct Case {
    std::string name;
    std::function<void(manifestFixture&)> change;
    std::string withheld;
  };
  std::vector<Case> cases = {
      {"a token value in the bootstrap",
       [](manifestFixture& f) { f.bootstrapInput.AsObject()["note"] = "ghp_abcdefghijklmnopqrstuvwxyz0123456789"; },
       "in/bootstrap.json"},
      {"a credential key in the profile input",
       [](manifestFixture& f) { f.repoProfileInput.AsObject()["password=hunter2hunter2"] = 1; }, "in/profile.json"},
      {"a URL with credentials in the profile draft",
       [](manifestFixture& f) {
         f.plan.AsObject()["repoProfileDraft"].AsObject()["origin"] = "https://deploy:hunter2hunter2@example.com/r";
       },
       "tessal/profile.json"},
      {"an empty key", [](manifestFixture& f) { f.bootstrapInput.AsObject()[""] = 1; }, "in/bootstrap.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifestFixture f;
    c.change(f);
    materializationManifest m = f.build(bootstrapManifestOf({callerOwned(Value("tessal/profile.json"))}));
    EXPECT_THAT(m.WithheldPaths, ElementsAre(c.withheld));
    for (const Value& file : at(m.Manifest, "files").AsList()) {
      if (at(file, "path").AsString() != c.withheld) continue;
      EXPECT_TRUE(at(file, "content").IsNull());
      EXPECT_TRUE(at(file, "contentSha256").IsNull());
      EXPECT_EQ(at(file, "materializationStatus").AsString(), "caller_content_required");
    }
    const std::string shown = stablejson::Marshal(m.Manifest);
    EXPECT_THAT(shown, Not(HasSubstr("ghp_")));
    EXPECT_THAT(shown, Not(HasSubstr("hunter2")));
    expectReadmissible(m.Manifest);
  }
}

TEST(ProjectStructure, SecretLikeBootstrapContentFailsTheScaffold) {
  const std::string secret = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  // The bootstrap records the unknown member as a failure of its own and goes
  // on; the scaffold would print it as the bootstrap input's content.
  Result r = BuildResultWithRenderer(edited({set("bootstrap.paths.note", "\"" + secret + "\"")}), kPath);
  EXPECT_EQ(r.ExitCode, 1);
  ASSERT_THAT(failureMessages(r.Record),
              ElementsAre("project structure scaffold requires a passed bootstrap report",
                          "project structure scaffold withheld the content of tessal/inputs/bootstrap.json: it "
                          "holds a secret-like or unsafe value"));
  EXPECT_EQ(r.Record.RuleResults[1].RuleID, "tessal.project-structure-scaffold.failure.002");
  EXPECT_THAT(stablejson::Marshal(r.JSONValue()), Not(HasSubstr(secret)));
  EXPECT_EQ(at(r.Manifest, "callerContentRequiredCount").AsInteger(), 2);
  expectReadmissible(r.Manifest);
}

// Texts the secret-like detector flags, one of several families.
const std::vector<std::string> kSecrets = {
    "ghp_abcdefghijklmnopqrstuvwxyz0123456789",
    "\\u0074oken=abcdef",
    "https://deploy:hunter2hunter2@example.com/repo",
    "Authorization: Bearer abcdefghijklmnopqrstuvwxyz",
};

void forEachPlace(const Value& doc, const std::string& secret, const std::function<void(const Value&)>& visit) {
  admit::ForEachSecretPlace(doc, secret, visit, {.bareText = false, .skippedKeys = {}});
}

// Whatever field of the document holds a secret-like text, neither the
// output document, the envelope nor the diagnostic shows it.
TEST(ProjectStructure, SecretLikeTextIsNeverShown) {
  int places = 0;
  for (const std::string& secret : kSecrets) {
    ASSERT_TRUE(admit::ContainsSecretLikeValue(secret)) << secret;
    const std::string escaped = stablejson::Marshal(Value(secret));
    const std::string inner = escaped.substr(1, escaped.size() - 3);
    forEachPlace(scaffoldInput(), secret, [&](const Value& doc) {
      ++places;
      std::string shown;
      try {
        Result r = BuildResultWithRenderer(doc, kPath);
        shown = stablejson::Marshal(r.JSONValue()) + stablejson::Marshal(BuildEnvelopeFromResult(r).value);
      } catch (const errors::Error& e) {
        shown = admit::RedactDiagnosticValue(e.message());
      }
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown.substr(0, 400);
      EXPECT_EQ(shown.find(inner), std::string::npos) << shown.substr(0, 400);
    });
  }
  EXPECT_GT(places, 300);
}

// ---------------------------------------------------------------------------
// File purpose and role

TEST(ProjectStructureFiles, PurposeAndRole) {
  struct Case {
    Value file;
    std::string purpose;
    std::string role;
  };
  auto file = [](Value path, Value purpose, Value status, Value digestRef) {
    return Value(json::Object{{"contentSha256", std::move(digestRef)},
                              {"materializationStatus", std::move(status)},
                              {"path", std::move(path)},
                              {"purpose", std::move(purpose)}});
  };
  const std::string sha = "sha256:" + std::string(64, 'a');
  std::vector<Case> cases = {
      {file("specs/m.md", "caller-owned module specification", "caller_content_required", nullptr),
       "caller-owned module specification; materialization status caller_content_required.", "spec_source"},
      {file("a/requirement-proof.json", "x", "payload_available", sha),
       "x; materialization status payload_available. Content hash: " + sha + ".", "proof_binding"},
      {file("tessal/requirement-bindings.json", "caller-owned requirement-to-witness binding starter payload",
            "payload_available", ""),
       "caller-owned requirement-to-witness binding starter payload; materialization status payload_available.",
       "supporting"},
      {file("x.json", "the proof binding", "p", nullptr), "the proof binding; materialization status p.",
       "proof_binding"},
      {file("tessal/witness-plan-input.json", "w", "s", nullptr), "w; materialization status s.", "command_registry"},
      {file("in/x.json", "caller-owned adoption workflow input", "s", nullptr),
       "caller-owned adoption workflow input; materialization status s.", "command_registry"},
      {file("tessal/profile.json", "p", "s", nullptr), "p; materialization status s.", "owner_surface"},
      {file("x.json", "caller-reviewed repository profile draft", "s", nullptr),
       "caller-reviewed repository profile draft; materialization status s.", "owner_surface"},
      {file("tessal/adoption-guidance.json", "g", "s", nullptr), "g; materialization status s.", "router"},
      {file("Specs/x.json", "Workflow", "s", nullptr), "Workflow; materialization status s.", "supporting"},
      {file(7, 8, 9, 10), "; materialization status .", "supporting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(stablejson::Marshal(c.file));
    EXPECT_EQ(projectStructureFilePurpose(c.file), c.purpose);
    EXPECT_EQ(projectStructureFileRole(c.file), c.role);
  }
}

// ---------------------------------------------------------------------------
// The agent envelope

// A result whose manifest has the given files and next commands.
Result resultWith(json::List files, size_t commandCount, int exitCode = 0) {
  Result r;
  json::List commands;
  for (size_t i = 0; i < commandCount; ++i) commands.emplace_back(errors::Format("corvane step-%d", {i + 1}));
  r.Manifest = json::Object{{"files", Value(std::move(files))},
                            {"manifestId", Value("s.materialization-manifest")},
                            {"nextCommands", Value(std::move(commands))}};
  r.Record.SchemaVersion = 1;
  r.Record.ReportKind = std::string(ReportKind);
  r.Record.ReportID = "s";
  r.Record.State = report::PassedOrFailed(exitCode == 0);
  r.ExitCode = exitCode;
  return r;
}

Value manifestFile(std::string path, std::string_view status, std::string_view source) {
  Value content = status == "payload_available" ? Value("{\n  \"payload-body-marker\": 1\n}\n") : Value(nullptr);
  return json::Object{
      {"content", std::move(content)},  {"contentSha256", Value(nullptr)}, {"materializationStatus", Value(status)},
      {"path", Value(std::move(path))}, {"purpose", Value("p")},           {"source", Value(source)}};
}

json::List payloadFiles(size_t n) {
  json::List out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(manifestFile(errors::Format("f/%02d.json", {i}), "payload_available", "project_scaffold"));
  }
  return out;
}

std::vector<std::string> ids(const Value& envelope, std::string_view list, std::string_view key) {
  return members(at(envelope, list), key);
}

TEST(ProjectStructureEnvelope, BoundsAndOmissions) {
  struct Case {
    std::string name;
    json::List files;
    size_t commands;
    size_t contextRefs, commandRefs, blocked;
    std::vector<std::string> omissions;
  };
  json::List nineBlocked;
  for (size_t i = 0; i < 9; ++i) {
    nineBlocked.push_back(
        manifestFile(errors::Format("c/%d.md", {i}), "caller_content_required", "bootstrap_manifest"));
  }
  std::vector<Case> cases = {
      {"fifteen files", payloadFiles(15), 3, 12, 3, 0, {"tessal.project-structure.omitted.context-refs"}},
      {"ten commands", payloadFiles(2), 10, 2, 8, 0, {"tessal.project-structure.omitted.command-refs"}},
      {"nine blocked files", nineBlocked, 0, 9, 0, 8, {"tessal.project-structure.omitted.blocked-preconditions"}},
      {"nothing", {}, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Output out = BuildEnvelopeFromResult(resultWith(c.files, c.commands));
    const Value& env = out.value;
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(at(env, "contextRefs").AsList().size(), c.contextRefs);
    EXPECT_EQ(at(env, "commands").AsList().size(), c.commandRefs);
    EXPECT_EQ(at(env, "blockedPreconditions").AsList().size(), c.blocked);
    EXPECT_EQ(at(env, "clarificationQuestions").AsList().size(), c.blocked);
    EXPECT_THAT(ids(env, "omitted", "omissionId"), testing::IsSupersetOf(c.omissions));
    const Value& bounds = at(env, "bounds");
    EXPECT_EQ(at(bounds, "maxContextRefs").AsInteger(), static_cast<int64_t>(c.contextRefs));
    EXPECT_EQ(at(bounds, "maxCommandRefs").AsInteger(), static_cast<int64_t>(c.commandRefs));
    EXPECT_EQ(at(bounds, "maxOmittedItems").AsInteger(), static_cast<int64_t>(c.omissions.size()));
    // No starter payload body reaches the envelope.
    EXPECT_EQ(stablejson::Marshal(env).find("payload-body-marker"), std::string::npos);
  }
  report::Output fifteen = BuildEnvelopeFromResult(resultWith(payloadFiles(15), 3));
  std::vector<std::string> refIDs = ids(fifteen.value, "contextRefs", "refId");
  EXPECT_EQ(refIDs.front(), "tessal.project-structure.context.file.001");
  EXPECT_EQ(refIDs.back(), "tessal.project-structure.context.file.012");
  EXPECT_EQ(at(at(fifteen.value, "omitted").AsList()[0], "omittedCount").AsInteger(), 3);
}

TEST(ProjectStructureEnvelope, BlockedPreconditionsAndQuestions) {
  json::List files = {manifestFile("a.md", "caller_content_required", "bootstrap_manifest"),
                      manifestFile("b.md", "caller_content_required", "bootstrap_manifest"),
                      manifestFile("c.json", "payload_available", "repo_profile_scaffold"),
                      manifestFile("d.json", "payload_available", "project_scaffold")};
  report::Output out = BuildEnvelopeFromResult(resultWith(files, 3, 1));
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_THAT(ids(out.value, "blockedPreconditions", "preconditionId"),
              ElementsAre("tessal.project-structure.blocked.1.caller-content",
                          "tessal.project-structure.blocked.2.caller-content",
                          "tessal.project-structure.blocked.3.profile-review"));
  EXPECT_THAT(ids(out.value, "clarificationQuestions", "questionId"),
              ElementsAre("tessal.project-structure.clarification.tessal.project-structure.blocked.1.caller-content",
                          "tessal.project-structure.clarification.tessal.project-structure.blocked.2.caller-content",
                          "tessal.project-structure.clarification.tessal.project-structure.blocked.3.profile-review"));
  const Value& third = at(out.value, "blockedPreconditions").AsList()[2];
  EXPECT_EQ(at(third, "description").AsString(),
            "c.json is a starter repository profile draft and requires caller review before it becomes repository "
            "policy.");
  // The verify step names the three commands.
  std::vector<std::string> commandIDs = {"tessal.project-structure.command.001", "tessal.project-structure.command.002",
                                         "tessal.project-structure.command.003"};
  for (const Value& step : at(out.value, "actionPlan").AsList()) {
    if (at(step, "stepId").AsString() != "tessal.project-structure.action.verify") continue;
    EXPECT_THAT(texts(at(step, "commandIds")), ElementsAreArray(commandIDs));
    EXPECT_THAT(texts(at(step, "evidenceRefs")), ElementsAreArray(commandIDs));
  }
  EXPECT_EQ(at(out.value, "envelopeId").AsString(), "s.agent-envelope");
}

TEST(ProjectStructureEnvelope, MainRoadEnvelopeCarriesNoPayload) {
  Result r = BuildResultWithRenderer(scaffoldInput(), kPath);
  report::Output out = BuildEnvelopeFromResult(r);
  EXPECT_EQ(out.exitCode, 0);
  const std::string shown = stablejson::Marshal(out.value);
  for (const Value& file : at(r.Manifest, "files").AsList()) {
    const Value& content = at(file, "content");
    if (content.IsString()) {
      EXPECT_THAT(shown, Not(HasSubstr(stablejson::Marshal(Value(content.AsString())))));
    }
  }
  EXPECT_THAT(ids(out.value, "blockedPreconditions", "preconditionId"),
              ElementsAre("tessal.project-structure.blocked.1.caller-content",
                          "tessal.project-structure.blocked.2.profile-review"));
  EXPECT_EQ(at(at(out.value, "sourceReport"), "stableHash").AsString(),
            digest::StableJSONSHA256Ref(r.Record.JSONValue()));
  EXPECT_EQ(stablejson::Marshal(BuildEnvelopeWithRenderer(scaffoldInput(), kPath).value), shown);
}

// The streamed and the written result are the kept result's bytes, and the envelope built
// without payload texts (from a kept document, or from one it takes and
// releases) is the envelope of the kept result, for a scaffold that passes, one
// whose payload is withheld, one whose bootstrap fails and one whose bootstrap
// payloads leave out secret-like caller values.
// A payload held compact is written as the canonical writer lays it out
// pretty, as a whole document or as a member's value at its depth: brackets,
// commas, colons and escapes inside texts stay as they are, and empty
// containers stay on their line.
TEST(ProjectStructureFiles, CompactTextIsWrittenPretty) {
  const std::vector<std::string> docs = {
      R"({})",
      R"([])",
      R"("a text")",
      R"({"a": [], "b": {}, "c": [{}, [], [[]]], "d": {"e": {"f": [1, -2.5e3, true, false, null]}}})",
      R"({"k{[:,]}": "v{[:,]}\"\\", "q\"": ["\"]", "\\\\", "\\\"", "\u00e9\u0001\n\t", "tail\\\\"]})",
      R"([[["deep", {"x": [[{"y": []}]]}]], "after"])",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    const Value v = decode(doc);
    std::string compact = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
    std::string written;
    writePrettyOfCompact(compact, 0, [&](std::string_view piece) { written.append(piece); });
    EXPECT_EQ(written, stablejson::MarshalLayout(v, stablejson::kLayoutPretty));
    // A member's value, two levels down, without the document's line feed.
    compact.pop_back();
    std::string member, want;
    writePrettyOfCompact(compact, 2, [&](std::string_view piece) { member.append(piece); });
    stablejson::WritePrettyAt(v, 2, [&](std::string_view piece) { want.append(piece); });
    EXPECT_EQ(member, want);
  }
  // A long document is written in bounded pieces.
  const Value longList(json::List(100000, Value("item")));
  std::string written;
  size_t largest = 0;
  writePrettyOfCompact(stablejson::MarshalLayout(longList, stablejson::kLayoutCompact), 0, [&](std::string_view piece) {
    written.append(piece);
    largest = std::max(largest, piece.size());
  });
  EXPECT_EQ(written, stablejson::MarshalLayout(longList, stablejson::kLayoutPretty));
  EXPECT_LE(largest, size_t{65536 + 64});
}

TEST(ProjectStructure, StreamedResultAndEnvelopeMatchTheKeptResult) {
  const std::string secret = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  const std::vector<Value> docs = {
      scaffoldInput(),
      edited({set("bootstrap.paths.note", "\"" + secret + "\"")}),
      edited({set("bootstrap.guidanceMode", R"("warn")"), set("bootstrap.module.requirementIds", R"(["b.z", "b.a"])")}),
      edited({set("bootstrap.rollback.owner", "\"" + secret + "\""), set("bootstrap.budget.note", R"("token: abc")")}),
      edited({set("workflow.nonClaims", R"(["B.", " B. ", "Adoption workflow input is starter routing only."])"),
              set("repoProfileScaffold.nonClaims", R"(["A caller-owned claim."])")}),
      // The members the bootstrap takes from its input, written back as given.
      edited({set("bootstrap.ownerRoute.specPaths", R"(["specs/billing.md", " specs/a.md"])"),
              set("bootstrap.module.requirementIds", R"([" billing.z ", "billing.refund", "billing.a"])")}),
      edited({set("bootstrap.module.requirementIds", "7"), set("bootstrap.ownerRoute.evidencePaths", "7")}),
      edited({set("bootstrap.module.requirementIds", R"(["billing.a", "billing.b", "billing.c"])"),
              set("bootstrap.module.note", R"(["kept"])")}),
      // Sorted as they stand: the workflow plan reads them where they lie.
      edited({set("workflow.nonClaims", R"(["A note.", "Adoption workflow plans do not b.", "Zeta."])")}),
  };
  for (const Value& doc : docs) {
    const Result kept = BuildResultWithRenderer(doc, kPath);
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      EXPECT_EQ(WriteScaffold(Value(doc), kPath, layout, [&](std::string_view piece) { written.append(piece); }),
                kept.ExitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(kept.JSONValue(), layout));
    }
    const std::string envelope = stablejson::Marshal(BuildEnvelopeFromResult(kept).value);
    EXPECT_EQ(stablejson::Marshal(BuildEnvelopeWithRenderer(doc, kPath).value), envelope);
    EXPECT_EQ(stablejson::Marshal(BuildEnvelopeWithRenderer(Value(doc), kPath).value), envelope);
  }
  // A document that stops a planner is refused alike when the envelope takes it.
  for (const Value& doc :
       {edited({set("bootstrap.nativeWitnesses.vocabulary", "7")}), edited({set("repoProfileScaffold.planId", "7")}),
        edited({set("workflow.nonClaims", R"(["B.", 7])")})}) {
    const std::string want = errors::MessageOf([&] { BuildEnvelopeWithRenderer(doc, kPath); });
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(errors::MessageOf([&] { BuildEnvelopeWithRenderer(Value(doc), kPath); }), want);
  }
  // The written result is refused as the kept one, before it writes a byte:
  // a planner that stops, and each planner input's file path refused where
  // the manifest meets it (the bootstrap's made before the bootstrap takes
  // from its input).
  for (const Value& doc :
       {edited({set("bootstrap.nativeWitnesses.vocabulary", "7")}), edited({set("workflow.nonClaims", R"(["B.", 7])")}),
        edited({set("workflow.nonClaims", "[]")}), edited({erase("workflow.nonClaims")}),
        edited({set("workflow.nonClaims", R"(["B.", "token: abc123"])")}),
        edited({set("paths.bootstrapInputPath", R"("a/../../b")")}),
        edited({set("paths.repoProfileScaffoldInputPath", R"("/abs")")}), edited({set("nonClaims", "7")}),
        edited({set("bootstrap.module.specPath", R"("tessal/inputs/bootstrap.json")")})}) {
    const std::string want = errors::MessageOf([&] { BuildResultWithRenderer(doc, kPath); });
    EXPECT_FALSE(want.empty());
    std::string written;
    EXPECT_EQ(errors::MessageOf([&] {
                WriteScaffold(Value(doc), kPath, stablejson::kLayoutCompact,
                              [&](std::string_view piece) { written.append(piece); });
              }),
              want);
    EXPECT_EQ(written, "");
  }
}

}  // namespace
}  // namespace corvane::projectstructure
