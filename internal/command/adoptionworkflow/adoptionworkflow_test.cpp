#include "internal/command/adoptionworkflow/adoptionworkflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/command/adoptionworkflow/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionworkflow {
namespace {

using json::Value;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

const cliexec::Renderer kPath;

// An input of the scenario with one ref per given kind ("<kind>-ref" at "in/<kind>.json").
Value input(std::string_view scenario, const std::vector<std::string>& kinds = {}, std::string_view preset = "") {
  Value v = decode(R"({"schemaVersion": 1, "workflowId": "acme.workflow", "inputRefs": [],
                       "nonClaims": ["The platform team reviews every route."]})");
  json::Object& o = v.AsObject();
  o["scenario"] = std::string(scenario);
  if (!preset.empty()) o["presetId"] = std::string(preset);
  for (const std::string& k : kinds) {
    o["inputRefs"].AsList().push_back(
        json::Object{{"refId", Value(k + "-ref")}, {"inputKind", Value(k)}, {"path", Value("in/" + k + ".json")}});
  }
  return v;
}

std::vector<std::string> blockerSuffixes(const Result& r) {
  std::vector<std::string> out;
  for (const Value& b : r.Plan.AsObject().at("blockers").AsList()) {
    std::string id = b.AsObject().at("blockerId").AsString();
    out.push_back(id.substr(std::string("tessal.adoption-workflow.blocker.").size()));
  }
  return out;
}

// "phase: commandId..." for every phase with commands.
std::vector<std::string> phaseLines(const Value& plan) {
  std::vector<std::string> out;
  for (const Value& p : plan.AsObject().at("phases").AsList()) {
    std::string line = p.AsObject().at("phase").AsString() + ":";
    for (const Value& c : p.AsObject().at("commands").AsList()) {
      std::string id = c.AsObject().at("commandId").AsString();
      line += " " + id.substr(std::string("tessal.adoption-workflow.command.").size());
    }
    out.push_back(line);
  }
  return out;
}

const Value& at(const Value& v, std::string_view key) { return v.AsObject().at(key); }

std::vector<std::string> ids(const Value& list, std::string_view key) {
  std::vector<std::string> out;
  for (const Value& item : list.AsList()) out.push_back(at(item, key).AsString());
  return out;
}

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& item : list.AsList()) out.push_back(item.AsString());
  return out;
}

// ---------------------------------------------------------------------------
// Admission

TEST(Admission, RefusesWithTheMessageOfTheFirstFailingCheck) {
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string want;
  };
  auto set = [](std::string key, std::string raw) { return [key, raw](json::Object& o) { o[key] = decode(raw); }; };
  auto ref = [](std::string raw) { return [raw](json::Object& o) { o["inputRefs"] = decode("[" + raw + "]"); }; };
  const std::string kinds =
      "adoption_checklist, branch_authority, external_consumer, gradual_adoption_bootstrap, "
      "gradual_adoption_guidance, migration_plan, receipt_producer_admission, registry_consumer, release_authority, "
      "repo_profile_scaffold, requirement_bindings, selective_gate_evidence, selective_gate_plan, witness_plan";
  std::vector<Case> cases = {
      {"unknown key", set("preset", "1"), "adoption workflow plan input has unsupported field(s): preset"},
      {"secret-like unknown key", set("password=hunter2", "1"),
       "adoption workflow plan input has unsupported field(s): <redacted-unsupported-field-001>"},
      {"schemaVersion as text", set("schemaVersion", R"("1")"), "adoption workflow plan schemaVersion must be 1"},
      {"schemaVersion 1.0", set("schemaVersion", "1.0"), "adoption workflow plan schemaVersion must be 1"},
      {"schemaVersion 2", set("schemaVersion", "2"), "adoption workflow plan schemaVersion must be 1"},
      {"schemaVersion missing", [](json::Object& o) { o.erase("schemaVersion"); },
       "adoption workflow plan schemaVersion must be 1"},
      {"workflowId missing", [](json::Object& o) { o.erase("workflowId"); },
       "adoption workflow workflowId must be stable rule identifier text"},
      {"workflowId dated", set("workflowId", R"("acme.2026-01-02")"),
       "adoption workflow workflowId must not contain timestamp-like identity components"},
      {"scenario unknown", set("scenario", R"("greenfield")"),
       "adoption workflow scenario must be one of: existing_gradual_adoption, legacy_proof_migration, "
       "new_repository, release_channel"},
      {"presetId unknown", set("presetId", R"("rust_service")"),
       "adoption workflow presetId must be a known stack preset id"},
      {"presetId number", set("presetId", "3"), "adoption workflow presetId must be a known stack preset id"},
      {"inputRefs missing", [](json::Object& o) { o.erase("inputRefs"); },
       "adoption workflow inputRefs must be an array"},
      {"ref not an object", ref(R"("a")"), "adoption workflow input ref must be an object"},
      {"ref unknown key", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a", "role": "x"})"),
       "adoption workflow input ref has unsupported field(s): role"},
      {"refId bad", ref(R"({"refId": "a b", "inputKind": "witness_plan", "path": "a"})"),
       "adoption workflow input refId must be stable rule identifier text"},
      {"inputKind unknown", ref(R"({"refId": "a", "inputKind": "spec", "path": "a"})"),
       "adoption workflow inputKind must be one of: " + kinds},
      {"path number", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": 1})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path missing", ref(R"({"refId": "a", "inputKind": "witness_plan"})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path empty", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": ""})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path absolute", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "/etc/x"})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path backslash", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a\\b"})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path control", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a\u0001"})"),
       "adoption workflow input path must be a repository-relative POSIX path"},
      {"path parent", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "../x"})"),
       "adoption workflow input path must not escape the repository root"},
      {"path inner parent", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a/../x"})"),
       "adoption workflow input path must not escape the repository root"},
      {"path not clean", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a/./b"})"),
       "adoption workflow input path must not escape the repository root"},
      {"same ref id", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a"},
                             {"refId": "a", "inputKind": "migration_plan", "path": "b"})"),
       "adoption workflow input ref ids must be sorted and unique"},
      {"same input kind", ref(R"({"refId": "a", "inputKind": "witness_plan", "path": "a"},
                                 {"refId": "b", "inputKind": "witness_plan", "path": "b"})"),
       "adoption workflow input kinds must be sorted and unique"},
      {"nonClaims missing", [](json::Object& o) { o.erase("nonClaims"); },
       "adoption workflow nonClaims must be an array"},
      {"nonClaims empty", set("nonClaims", "[]"), "adoption workflow nonClaims must be non-empty"},
      {"nonClaim blank", set("nonClaims", R"(["  "])"), "adoption workflow nonClaims must be non-empty text"},
      {"nonClaim secret-like", set("nonClaims", R"(["token: abc123"])"),
       "adoption workflow nonClaims must not contain secret-like values"},
      {"nonClaims repeated after trimming", set("nonClaims", R"(["a", " a "])"),
       "adoption workflow nonClaims must be unique"},
      {"nonClaim equal to a workflow one",
       set("nonClaims", R"(["Adoption workflow plans do not scan repository state."])"),
       "adoption workflow merged nonClaims must be unique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = input("new_repository");
    c.edit(v.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { BuildResultWithRenderer(v, kPath); }), c.want);
    EXPECT_EQ(errors::MessageOf([&] { BuildResultHoldingPlanSharingWithRenderer(v, kPath); }), c.want);
  }
  EXPECT_EQ(errors::MessageOf([&] { BuildResultWithRenderer(decode("[]"), kPath); }),
            "adoption workflow plan input must be an object");
}

// The sharing form makes the plan of the copying one for every list; a list
// admitted as it stands is read in place (its texts are the document's), any
// other is admitted into a copy as before.
TEST(Admission, SharingFormReadsOnlyAListAdmittedAsItStands) {
  struct Case {
    std::string nonClaims;
    bool shared;
  };
  const std::vector<Case> cases = {
      {R"(["A note.", "B note.", "Zeta note."])", true},
      {R"(["Adoption workflow plans do not b."])", true},
      {R"(["B note.", "A note."])", false},
      {R"(["A note.", " B note."])", false},
      {R"(["Zeta.", "A note.", "B note."])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nonClaims);
    Value in = input("new_repository");
    in.AsObject()["nonClaims"] = decode(c.nonClaims);
    const Result want = BuildResultHoldingPlanWithRenderer(in, kPath);
    const Result got = BuildResultHoldingPlanSharingWithRenderer(in, kPath);
    EXPECT_EQ(got.Plan, want.Plan);
    EXPECT_EQ(stablejson::Marshal(got.Record.JSONValue()), stablejson::Marshal(want.Record.JSONValue()));
    const json::List& document = in.AsObject().at("nonClaims").AsList();
    bool refers = false;
    for (const Value& text : got.Plan.AsObject().at("nonClaims").AsList()) {
      refers = refers || &text.AsString() == &document.front().AsString();
    }
    EXPECT_EQ(refers, c.shared);
  }
}

// The caller's non-claims are merged among the workflow's in bytewise order,
// wherever they fall; plan, record and envelope carry the same merged list.
TEST(Admission, MergesTheCallerNonClaimsAmongTheWorkflowOnes) {
  Value in = input("new_repository");
  in.AsObject()["nonClaims"] = decode(R"(["Adoption workflow plans do not b.", "A caller note.", "Zeta note."])");
  const std::vector<std::string> want = {
      "A caller note.",
      "Adoption workflow plans do not authenticate receipts or decide proof freshness.",
      "Adoption workflow plans do not b.",
      "Adoption workflow plans do not approve merge, enforcement, release, or rollout.",
      "Adoption workflow plans do not execute native witnesses or planned commands.",
      "Adoption workflow plans do not scan repository state.",
      "Adoption workflow plans do not write files or materialize payloads.",
      "Zeta note.",
  };
  std::vector<std::string> sorted = want;
  std::sort(sorted.begin(), sorted.end());
  const auto textsOf = [](const json::List& list) {
    std::vector<std::string> out;
    for (const Value& v : list) out.push_back(v.AsString());
    return out;
  };
  const Result r = BuildResultWithRenderer(in, kPath);
  EXPECT_EQ(textsOf(r.Plan.AsObject().at("nonClaims").AsList()), sorted);
  EXPECT_EQ(textsOf(r.Record.NonClaims), sorted);
  EXPECT_EQ(BuildWithRenderer(in, kPath).value, r.Plan);
  const std::string envelope = stablejson::Marshal(BuildEnvelopeWithRenderer(in, kPath).value);
  for (const std::string& text : sorted) EXPECT_THAT(envelope, HasSubstr(text));
}

TEST(Admission, NullPresetIsNoPreset) {
  Value v = input("new_repository");
  v.AsObject()["presetId"] = Value(nullptr);
  EXPECT_EQ(blockerSuffixes(BuildResultWithRenderer(v, kPath))[0],
            "new_repository.scenario-requires-caller-selected-stack-preset");
}

TEST(Admission, ContractEnvelopeRefusals) {
  struct Case {
    std::string raw;
    std::string want;
  };
  std::vector<Case> cases = {
      {"[]", "adoption workflow contract envelope must be an object"},
      {R"({"schema": "tessal.adoption-workflow.v1", "workflow": {}, "extra": 1})",
       "adoption workflow contract envelope has unsupported field(s): extra"},
      {R"({"schema": "tessal.adoption-workflow.v2", "workflow": {}})",
       "adoption workflow contract envelope schema drift"},
      {R"({"workflow": {}})", "adoption workflow contract envelope schema drift"},
      {R"({"schema": "tessal.adoption-workflow.v1"})",
       "adoption workflow contract envelope must declare object workflow"},
      {R"({"schema": "tessal.adoption-workflow.v1", "workflow": []})",
       "adoption workflow contract envelope must declare object workflow"},
      {R"({"schema": "tessal.adoption-workflow.v1", "workflow": {}})",
       "adoption workflow plan schemaVersion must be 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(errors::MessageOf([&] { BuildFromContractEnvelopeWithRenderer(decode(c.raw), kPath); }), c.want);
    report::Output env = BuildEnvelopeFromContractEnvelopeWithRenderer(decode(c.raw), kPath);
    EXPECT_EQ(env.exitCode, 1);
    EXPECT_EQ(env.value, agentenvelope::InvalidInput(c.want));
  }
}

// ---------------------------------------------------------------------------
// Blockers

TEST(Blockers, FollowTheScenarioPresetAndKinds) {
  const std::vector<std::string> allExisting = {
      "gradual_adoption_bootstrap", "gradual_adoption_guidance", "repo_profile_scaffold", "requirement_bindings",
      "selective_gate_evidence",    "selective_gate_plan",       "witness_plan"};
  struct Case {
    std::string name;
    std::string scenario;
    std::vector<std::string> kinds;
    std::string preset;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"new repository, nothing given",
       "new_repository",
       {},
       "",
       {"new_repository.scenario-requires-caller-selected-stack-preset",
        "new_repository.scenario-requires-gradual-adoption-bootstrap-input-ref",
        "new_repository.scenario-requires-gradual-adoption-guidance-input-ref",
        "new_repository.scenario-requires-repo-profile-scaffold-input-ref",
        "new_repository.scenario-requires-requirement-bindings-input-ref",
        "new_repository.scenario-requires-witness-plan-input-ref"}},
      {"existing, nothing given",
       "existing_gradual_adoption",
       {},
       "",
       {"existing_gradual_adoption.scenario-requires-caller-selected-stack-preset",
        "existing_gradual_adoption.scenario-requires-gradual-adoption-bootstrap-input-ref",
        "existing_gradual_adoption.scenario-requires-gradual-adoption-guidance-input-ref",
        "existing_gradual_adoption.scenario-requires-repo-profile-scaffold-input-ref",
        "existing_gradual_adoption.scenario-requires-requirement-bindings-input-ref",
        "existing_gradual_adoption.scenario-requires-selective-gate-evidence-input-ref",
        "existing_gradual_adoption.scenario-requires-selective-gate-plan-input-ref",
        "existing_gradual_adoption.scenario-requires-witness-plan-input-ref"}},
      {"existing, complete", "existing_gradual_adoption", allExisting, "python_service", {}},
      {"existing, complete but no preset",
       "existing_gradual_adoption",
       allExisting,
       "",
       {"existing_gradual_adoption.scenario-requires-caller-selected-stack-preset"}},
      {"legacy, nothing given",
       "legacy_proof_migration",
       {},
       "",
       {"legacy_proof_migration.scenario-requires-migration-plan-input-ref",
        "legacy_proof_migration.scenario-requires-requirement-bindings-input-ref",
        "legacy_proof_migration.scenario-requires-selective-gate-evidence-input-ref",
        "legacy_proof_migration.scenario-requires-selective-gate-plan-input-ref"}},
      {"legacy, all but the gate plan",
       "legacy_proof_migration",
       {"migration_plan", "requirement_bindings", "selective_gate_evidence"},
       "",
       {"legacy_proof_migration.scenario-requires-selective-gate-plan-input-ref"}},
      {"release, nothing given",
       "release_channel",
       {},
       "",
       {"release_channel.release-channel-requires-external-or-registry-consumer-evidence-input-ref",
        "release_channel.scenario-requires-release-authority-input-ref"}},
      {"release, registry consumer only",
       "release_channel",
       {"registry_consumer"},
       "",
       {"release_channel.scenario-requires-release-authority-input-ref"}},
      {"release, external consumer and authority",
       "release_channel",
       {"external_consumer", "release_authority"},
       "",
       {}},
      {"kinds the scenario does not need change nothing",
       "new_repository",
       {"migration_plan", "gradual_adoption_bootstrap", "gradual_adoption_guidance", "repo_profile_scaffold",
        "requirement_bindings", "witness_plan"},
       "typescript_monorepo",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = BuildResultWithRenderer(input(c.scenario, c.kinds, c.preset), kPath);
    EXPECT_THAT(blockerSuffixes(r), ElementsAreArray(c.want));
    EXPECT_EQ(r.ExitCode, c.want.empty() ? 0 : 1);
    EXPECT_EQ(at(r.Plan, "planState"), Value(c.want.empty() ? "ready_for_caller_review" : "blocked"));
    EXPECT_EQ(report::StateText(r.Record.State), c.want.empty() ? "passed" : "failed");
    EXPECT_EQ(r.Record.RuleResults.size(), c.want.empty() ? 1u : c.want.size());
  }
}

TEST(Blockers, BecomeRuleResultsWithScenarioAndKinds) {
  Result r = BuildResultWithRenderer(
      input("legacy_proof_migration", {"migration_plan", "requirement_bindings", "selective_gate_evidence"}), kPath);
  ASSERT_EQ(r.Record.RuleResults.size(), 1u);
  const report::RuleResult& rule = r.Record.RuleResults[0];
  EXPECT_EQ(rule.RuleID,
            "tessal.adoption-workflow.blocker.legacy_proof_migration.scenario-requires-selective-gate-plan-input-ref");
  EXPECT_EQ(rule.Status, "failed");
  EXPECT_EQ(rule.Message, "scenario requires selective_gate_plan input ref");
  ASSERT_EQ(rule.Diagnostics.size(), 2u);
  EXPECT_EQ(rule.Diagnostics[0].Key, "scenario");
  EXPECT_EQ(rule.Diagnostics[0].Value, Value("legacy_proof_migration"));
  EXPECT_EQ(rule.Diagnostics[1].Key, "requiredInputKinds");
  EXPECT_EQ(rule.Diagnostics[1].Value, decode(R"(["selective_gate_plan"])"));

  Result ready = BuildResultWithRenderer(input("release_channel", {"release_authority", "external_consumer"}), kPath);
  ASSERT_EQ(ready.Record.RuleResults.size(), 1u);
  EXPECT_EQ(ready.Record.RuleResults[0].RuleID, "tessal.adoption-workflow.accepted");
  EXPECT_EQ(ready.Record.RuleResults[0].Message, "adoption workflow plan is ready for caller review");
  EXPECT_TRUE(ready.Record.RuleResults[0].Diagnostics.empty());
}

TEST(Blockers, Slug) {
  EXPECT_EQ(blockerSlug("scenario requires witness_plan input ref"), "scenario-requires-witness-plan-input-ref");
  EXPECT_EQ(blockerSlug("  Upper CASE--x  "), "pper-x");
  EXPECT_EQ(blockerSlug("..."), "");
}

// ---------------------------------------------------------------------------
// Plan

TEST(Plan, PhasesAndCommandsFollowTheTable) {
  struct Case {
    std::string name;
    std::string scenario;
    std::vector<std::string> kinds;
    std::string preset;
    std::vector<std::string> want;
  };
  const std::vector<std::string> all = {
      "adoption_checklist",        "branch_authority",      "external_consumer",          "gradual_adoption_bootstrap",
      "gradual_adoption_guidance", "migration_plan",        "receipt_producer_admission", "registry_consumer",
      "release_authority",         "repo_profile_scaffold", "requirement_bindings",       "selective_gate_evidence",
      "selective_gate_plan",       "witness_plan"};
  std::vector<Case> cases = {
      {"legacy, nothing",
       "legacy_proof_migration",
       {},
       "",
       {"profile:", "bootstrap:", "bind:", "migrate:", "plan-gates:", "collect-evidence:", "release:"}},
      {"legacy, preset only",
       "legacy_proof_migration",
       {},
       "python_service",
       {"profile: stack-preset", "bootstrap:", "bind:", "migrate:", "plan-gates:", "collect-evidence:", "release:"}},
      {"new, every kind",
       "new_repository",
       all,
       "python_service",
       {"profile: stack-preset scaffold-profile-plan branch-authority",
        "bootstrap: gradual-adoption-bootstrap gradual-adoption-guidance",
        "bind: requirement-bindings proof-slice witness-scheduler-plan",
        "migrate:", "plan-gates:", "collect-evidence: adoption-checklist", "release:"}},
      {"existing, every kind",
       "existing_gradual_adoption",
       all,
       "python_service",
       {"profile: stack-preset scaffold-profile-plan branch-authority",
        "bootstrap: gradual-adoption-bootstrap gradual-adoption-guidance",
        "bind: requirement-bindings proof-slice witness-scheduler-plan", "migrate:", "plan-gates: selective-gate-plan",
        "collect-evidence: receipt-producer-admission selective-gate-evidence adoption-checklist", "release:"}},
      {"legacy, every kind",
       "legacy_proof_migration",
       all,
       "",
       {"profile: branch-authority", "bootstrap:", "bind: requirement-bindings proof-slice witness-scheduler-plan",
        "migrate: migration-plan", "plan-gates: selective-gate-plan",
        "collect-evidence: receipt-producer-admission selective-gate-evidence adoption-checklist", "release:"}},
      {"release, every kind",
       "release_channel",
       all,
       "",
       {"profile: branch-authority", "bootstrap:", "bind:", "migrate:", "plan-gates: selective-gate-plan",
        "collect-evidence: receipt-producer-admission selective-gate-evidence adoption-checklist",
        "release: release-authority external-consumer registry-consumer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(phaseLines(BuildResultWithRenderer(input(c.scenario, c.kinds, c.preset), kPath).Plan),
                ElementsAreArray(c.want));
  }
}

TEST(Plan, CommandsRefsAndRecord) {
  Value v = input("release_channel", {"witness_plan", "requirement_bindings", "release_authority"}, "python_service");
  // Refs given in descending id order come out ascending.
  json::List& refs = v.AsObject()["inputRefs"].AsList();
  std::reverse(refs.begin(), refs.end());
  Result r = BuildResultWithRenderer(v, kPath);
  const Value& plan = r.Plan;
  EXPECT_THAT(ids(at(plan, "inputRefs"), "refId"),
              ElementsAre("release_authority-ref", "requirement_bindings-ref", "witness_plan-ref"));
  EXPECT_EQ(plan.AsObject().size(), 9u);
  EXPECT_EQ(at(plan, "planKind"), Value("tessal.adoption-workflow-plan"));
  EXPECT_EQ(at(plan, "workflowId"), Value("acme.workflow"));
  EXPECT_EQ(at(plan, "schemaVersion"), Value(1));
  // The preset appears only inside the stack-preset command.
  const Value& preset = at(at(plan, "phases").AsList()[0], "commands").AsList()[0];
  EXPECT_EQ(preset, decode(R"({"argv": ["corvane", "stack-preset", "--preset", "python_service"],
                               "commandId": "tessal.adoption-workflow.command.stack-preset", "inputRefIds": [],
                               "nonClaim": "Workflow command refs are caller-owned routes only and do not execute commands or prove pass evidence.",
                               "owner": "consumer_repository"})"));
  const Value& release = at(at(plan, "phases").AsList()[6], "commands").AsList()[0];
  EXPECT_EQ(at(release, "argv"), decode(R"(["corvane", "release-authority", "--input", "in/release_authority.json"])"));
  EXPECT_EQ(at(release, "inputRefIds"), decode(R"(["release_authority-ref"])"));
  EXPECT_THAT(texts(at(plan, "nonClaims")),
              ElementsAre("Adoption workflow plans do not approve merge, enforcement, release, or rollout.",
                          "Adoption workflow plans do not authenticate receipts or decide proof freshness.",
                          "Adoption workflow plans do not execute native witnesses or planned commands.",
                          "Adoption workflow plans do not scan repository state.",
                          "Adoption workflow plans do not write files or materialize payloads.",
                          "The platform team reviews every route."));

  const Value record = r.Record.JSONValue();
  EXPECT_EQ(at(record, "reportId"), Value("acme.workflow"));
  EXPECT_EQ(stablejson::Marshal(at(record, "summary")),
            stablejson::Marshal(decode(R"({"blockerCount": 1, "commandCount": 2, "inputRefCount": 3,
                                           "scenario": "release_channel"})")));
  ASSERT_EQ(r.Record.Diagnostics.size(), 1u);
  EXPECT_EQ(r.Record.Diagnostics[0].Key, "plan");
  EXPECT_EQ(r.Record.Diagnostics[0].Value, plan);
  EXPECT_EQ(at(record, "nonClaims"), at(plan, "nonClaims"));

  report::Output out = BuildWithRenderer(v, kPath);
  EXPECT_EQ(out.value, plan);
  EXPECT_EQ(out.exitCode, 1);
}

TEST(Plan, BothBindingRoutesShareTheOneRef) {
  Result r = BuildResultWithRenderer(input("new_repository", {"requirement_bindings"}), kPath);
  const json::List& bind = at(at(r.Plan, "phases").AsList()[2], "commands").AsList();
  ASSERT_EQ(bind.size(), 2u);
  for (const Value& c : bind) EXPECT_EQ(at(c, "inputRefIds"), decode(R"(["requirement_bindings-ref"])"));
  EXPECT_EQ(at(bind[1], "argv"), decode(R"(["corvane", "proof-slice", "--input", "in/requirement_bindings.json"])"));
}

TEST(Plan, LauncherProfileSpellsEveryArgv) {
  cliexec::Renderer npm = cliexec::AdmitLauncherProfile("npm_offline", "");
  Result r = BuildResultWithRenderer(input("new_repository", {"witness_plan"}, "python_service"), npm);
  size_t seen = 0;
  for (const Value& p : at(r.Plan, "phases").AsList()) {
    for (const Value& c : at(p, "commands").AsList()) {
      std::vector<std::string> argv = texts(at(c, "argv"));
      EXPECT_THAT(std::vector<std::string>(argv.begin(), argv.begin() + 5),
                  ElementsAre("npm", "exec", "--offline", "--", "corvane"));
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2u);
}

TEST(Plan, ContractEnvelopeGivesTheSamePlan) {
  for (const Value& v :
       {input("new_repository"), input("existing_gradual_adoption", {"witness_plan"}, "python_service")}) {
    Value env = json::Object{{"schema", Value("tessal.adoption-workflow.v1")}, {"workflow", v}};
    report::Output direct = BuildWithRenderer(v, kPath);
    report::Output wrapped = BuildFromContractEnvelopeWithRenderer(env, kPath);
    EXPECT_EQ(wrapped.value, direct.value);
    EXPECT_EQ(wrapped.exitCode, direct.exitCode);
    report::Output directEnv = BuildEnvelopeWithRenderer(v, kPath);
    report::Output wrappedEnv = BuildEnvelopeFromContractEnvelopeWithRenderer(env, kPath);
    EXPECT_EQ(wrappedEnv.value, directEnv.value);
    EXPECT_EQ(wrappedEnv.exitCode, directEnv.exitCode);
  }
}

// ---------------------------------------------------------------------------
// Agent envelope

TEST(Envelope, BlockedPlanWithoutCommandsGetsTheResolveAction) {
  report::Output out = BuildEnvelopeWithRenderer(input("legacy_proof_migration"), kPath);
  EXPECT_EQ(out.exitCode, 1);
  const Value& env = out.value;
  EXPECT_TRUE(at(env, "commands").AsList().empty());
  EXPECT_TRUE(at(env, "contextRefs").AsList().empty());
  EXPECT_EQ(at(env, "blockedPreconditions").AsList().size(), 4u);
  EXPECT_EQ(at(env, "clarificationQuestions").AsList().size(), 4u);
  ASSERT_EQ(at(env, "actionPlan").AsList().size(), 1u);
  const Value& action = at(env, "actionPlan").AsList()[0];
  EXPECT_EQ(at(action, "stepId"), Value("tessal.adoption-workflow.action.resolve-preconditions"));
  EXPECT_THAT(texts(at(action, "evidenceRefs")),
              ElementsAre("migration_plan", "requirement_bindings", "selective_gate_evidence", "selective_gate_plan"));
  const Value& bounds = at(env, "bounds");
  EXPECT_EQ(at(bounds, "maxActionItems"), Value(1));
  EXPECT_EQ(at(bounds, "maxCommandRefs"), Value(0));
  EXPECT_EQ(at(bounds, "maxContextRefs"), Value(0));
  EXPECT_EQ(at(bounds, "fanout"), Value("bounded"));
  EXPECT_EQ(at(at(env, "sourceReport"), "state"), Value("failed"));
  EXPECT_EQ(at(env, "envelopeId"), Value("tessal-adoption-workflow.agent-envelope"));
}

TEST(Envelope, ClarificationQuestions) {
  struct Case {
    std::string scenario;
    std::string questionID;
    std::string question;
    std::vector<std::string> evidence;
  };
  std::vector<Case> cases = {
      {"new_repository",
       "tessal.adoption-workflow.clarification.tessal.adoption-workflow.blocker.new_repository.scenario-requires-"
       "caller-selected-stack-preset",
       "Provide caller-owned input refs for: scenario requires caller-selected stack preset.",
       {}},
      {"release_channel",
       "tessal.adoption-workflow.clarification.tessal.adoption-workflow.blocker.release_channel.release-channel-"
       "requires-external-or-registry-consumer-evidence-input-ref",
       "Provide caller-owned input refs for: external_consumer, registry_consumer.",
       {"external_consumer", "registry_consumer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Value env = BuildEnvelopeWithRenderer(input(c.scenario), kPath).value;
    const Value& q = at(env, "clarificationQuestions").AsList()[0];
    EXPECT_EQ(at(q, "questionId"), Value(c.questionID));
    EXPECT_EQ(at(q, "question"), Value(c.question));
    EXPECT_THAT(texts(at(q, "evidenceRefs")), ElementsAreArray(c.evidence));
    EXPECT_EQ(at(q, "blocking"), Value(true));
    EXPECT_EQ(at(q, "expectedAnswerKind"), Value("missing_context_ref"));
  }
}

TEST(Envelope, CompleteExistingAdoption) {
  Value v = input("existing_gradual_adoption",
                  {"gradual_adoption_bootstrap", "gradual_adoption_guidance", "repo_profile_scaffold",
                   "requirement_bindings", "selective_gate_evidence", "selective_gate_plan", "witness_plan"},
                  "python_service");
  report::Output out = BuildEnvelopeWithRenderer(v, kPath);
  EXPECT_EQ(out.exitCode, 0);
  const Value& env = out.value;
  EXPECT_THAT(ids(at(env, "actionPlan"), "stepId"),
              ElementsAre("tessal.adoption-workflow.action.bind", "tessal.adoption-workflow.action.bootstrap",
                          "tessal.adoption-workflow.action.collect-evidence",
                          "tessal.adoption-workflow.action.plan-gates", "tessal.adoption-workflow.action.profile"));
  EXPECT_THAT(ids(at(env, "actionPlan"), "phase"), ElementsAre("bind", "route", "verify", "verify", "route"));
  const Value& bind = at(env, "actionPlan").AsList()[0];
  EXPECT_THAT(texts(at(bind, "commandIds")), ElementsAre("tessal.adoption-workflow.command.proof-slice",
                                                         "tessal.adoption-workflow.command.requirement-bindings",
                                                         "tessal.adoption-workflow.command.witness-scheduler-plan"));
  EXPECT_THAT(texts(at(bind, "evidenceRefs")), ElementsAre("requirement_bindings-ref", "witness_plan-ref"));
  EXPECT_TRUE(at(env, "blockedPreconditions").AsList().empty());
  EXPECT_EQ(at(at(env, "bounds"), "fanout"), Value("wide"));
  EXPECT_EQ(at(at(env, "bounds"), "maxCommandRefs"), Value(9));
  EXPECT_EQ(at(at(env, "bounds"), "maxContextRefs"), Value(7));
  // The largest plan stays within the declared bounds: nothing is cut.
  EXPECT_TRUE(at(env, "omitted").AsList().empty());
  EXPECT_EQ(at(at(env, "costContract"), "boundsViolationCount"), Value(0));
  EXPECT_EQ(at(at(env, "costContract"), "stopReason"), Value("wide_or_full_gate_required"));
  EXPECT_EQ(at(at(env, "sourceReport"), "state"), Value("passed"));

  const Value& command = at(env, "commands").AsList()[0];
  EXPECT_EQ(at(command, "commandId"), Value("tessal.adoption-workflow.command.gradual-adoption-bootstrap"));
  EXPECT_EQ(at(command, "command"),
            Value("corvane gradual-adoption-bootstrap --input in/gradual_adoption_bootstrap.json"));
  EXPECT_EQ(at(command, "purpose"), Value("Run the bootstrap workflow route only after caller review."));
  const Value& context = at(env, "contextRefs").AsList()[0];
  EXPECT_EQ(at(context, "refId"), Value("tessal.adoption-workflow.context.gradual_adoption_bootstrap-ref"));
  EXPECT_EQ(at(context, "role"), Value("bootstrap_entrypoint"));
  EXPECT_EQ(at(context, "ref"), Value("in/gradual_adoption_bootstrap.json"));

  const json::List& route = at(env, "routeQuestions").AsList();
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(at(route[0], "evidenceRefs").AsList().size(), 7u);
  EXPECT_EQ(at(route[1], "evidenceRefs").AsList().size(), 9u);
  EXPECT_EQ(at(route[2], "evidenceRefs"), decode(R"(["consumer_repository"])"));
  for (std::string_view claim : {"Adoption workflow agent envelopes do not execute planned commands.",
                                 "The platform team reviews every route."}) {
    EXPECT_THAT(texts(at(env, "nonClaims")), testing::Contains(std::string(claim)));
  }
}

TEST(Envelope, BlockedPlanWithCommandsKeepsItsActions) {
  const Value env = BuildEnvelopeWithRenderer(input("new_repository", {}, "python_service"), kPath).value;
  EXPECT_THAT(ids(at(env, "actionPlan"), "stepId"), ElementsAre("tessal.adoption-workflow.action.profile"));
  EXPECT_EQ(at(env, "blockedPreconditions").AsList().size(), 5u);
}

TEST(Envelope, InvalidInputGivesTheInvalidInputEnvelope) {
  report::Output out = BuildEnvelopeWithRenderer(decode("[1]"), kPath);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.value, agentenvelope::InvalidInput("adoption workflow plan input must be an object"));
}

// ---------------------------------------------------------------------------
// Secret-like caller text

TEST(Secrets, NeverReachTheOutput) {
  const std::string secret = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
  };
  std::vector<Case> cases = {
      {"workflowId", [&](json::Object& o) { o["workflowId"] = secret; }},
      {"nonClaim", [&](json::Object& o) { o["nonClaims"] = json::List{Value("see " + secret)}; }},
      {"unknown key", [&](json::Object& o) { o[secret] = 1; }},
      {"scenario", [&](json::Object& o) { o["scenario"] = secret; }},
      {"presetId", [&](json::Object& o) { o["presetId"] = secret; }},
      {"refId",
       [&](json::Object& o) {
         o["inputRefs"] = json::List{
             json::Object{{"refId", Value(secret)}, {"inputKind", Value("witness_plan")}, {"path", Value("a.json")}}};
       }},
      {"path",
       [&](json::Object& o) {
         o["inputRefs"] = json::List{json::Object{
             {"refId", Value("a")}, {"inputKind", Value("witness_plan")}, {"path", Value("x/" + secret + ".json")}}};
       }},
      {"inputKind",
       [&](json::Object& o) {
         o["inputRefs"] =
             json::List{json::Object{{"refId", Value("a")}, {"inputKind", Value(secret)}, {"path", Value("a.json")}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = input("new_repository");
    c.edit(v.AsObject());
    std::string message = errors::MessageOf([&] { BuildWithRenderer(v, kPath); });
    EXPECT_THAT(message, Not(HasSubstr("ghp_")));
    EXPECT_FALSE(message.empty());
    std::string env = stablejson::Marshal(BuildEnvelopeWithRenderer(v, kPath).value);
    EXPECT_THAT(env, Not(HasSubstr("ghp_")));
  }
}

}  // namespace
}  // namespace corvane::adoptionworkflow
