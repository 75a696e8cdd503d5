#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/secretplacestest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::scaffoldprofileplan {
namespace {

using testing::ElementsAre;

json::Value num(std::string_view text) { return json::Value::Number(text); }

json::List list(std::initializer_list<const char*> items) {
  json::List out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

// A complete input without a preset, hints or generated artifacts.
json::Value baseInput() {
  return json::Object{
      {"schemaVersion", num("1")},
      {"planId", "scaffold.main"},
      {"repository", json::Object{{"name", "shelf"},
                                  {"rootPackageName", "shelf-api"},
                                  {"primaryLanguages", list({"typescript"})},
                                  {"profilePath", "docs/contracts/repo-profile.v1.json"}}},
      {"paths", json::Object{{"policyPath", "docs/policy.json"},
                             {"routerPath", "docs/router.json"},
                             {"bindingPath", "docs/bindings.json"},
                             {"proofLikePaths", list({"tests/**/*.test.ts"})}}},
      {"requirements", json::Object{{"idPattern", "^REQ-[0-9]+$"}}},
      {"environmentClasses", list({"ci"})},
      {"nonClaims", list({"Caller claim."})},
  };
}

json::Object& at(json::Value& v, const char* key) { return v.AsObject()[key].AsObject(); }

json::Value matcher(const char* id, const char* kind) {
  return json::Object{
      {"id", id}, {"kind", kind}, {"networkPolicy", "none"}, {"credentialClass", "none"}, {"parallelGroup", "unit"}};
}

// The message of the read-only form; the forms that take the document (which
// check some lists where they lie) must refuse it alike.
std::string errorOf(const json::Value& input) {
  const std::string read = errors::MessageOf([&] { BuildResult(input); });
  EXPECT_EQ(errors::MessageOf([&] { BuildResult(json::Value(input)); }), read);
  EXPECT_EQ(errors::MessageOf([&] { Build(json::Value(input)); }), read);
  return read;
}

TEST(ScaffoldProfilePlan, Refusals) {
  using M = std::function<void(json::Value&)>;
  auto set = [](const char* key, json::Value v) -> M { return [key, v](json::Value& in) { in.AsObject()[key] = v; }; };
  auto erase = [](const char* key) -> M { return [key](json::Value& in) { in.AsObject().erase(key); }; };
  auto inPaths = [](const char* key, json::Value v) -> M {
    return [key, v](json::Value& in) { at(in, "paths")[key] = v; };
  };
  auto hints = [](json::List items) -> M {
    return [items](json::Value& in) { in.AsObject()["commandMatcherHints"] = items; };
  };
  auto withKey = [](json::Value m, const char* key, json::Value v) {
    m.AsObject()[key] = std::move(v);
    return m;
  };
  struct Case {
    const char* name;
    M mutate;
    std::string want;  // empty: built
  };
  const json::Value exact = withKey(matcher("a", "exact_argv"), "allowedArgv", list({"npm", "test"}));
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = list({}); }, "repo-profile scaffold input must be an object"},
      {"unknown key", set("extra", 1), "repo-profile scaffold input has unsupported field(s): extra"},
      {"schemaVersion text", set("schemaVersion", "1"), "repo-profile scaffold plan schemaVersion must be 1"},
      {"schemaVersion 1.0", set("schemaVersion", num("1.0")), "repo-profile scaffold plan schemaVersion must be 1"},
      {"schemaVersion 01", set("schemaVersion", num("01")), "repo-profile scaffold plan schemaVersion must be 1"},
      {"planId", set("planId", "Not An Id"), "repo-profile scaffold planId must be stable rule identifier text"},
      {"presetId number", set("presetId", 7), "repo-profile scaffold presetId must be a known stack preset id"},
      {"presetId unknown", set("presetId", "rust"), "repo-profile scaffold presetId must be a known stack preset id"},
      {"presetId null is no preset", set("presetId", nullptr), ""},
      {"repository missing", erase("repository"), "repo-profile scaffold repository must be an object"},
      {"languages trimmed repeat",
       [](json::Value& in) { at(in, "repository")["primaryLanguages"] = list({"a", " a"}); },
       "repo-profile scaffold repository.primaryLanguages must be sorted and unique"},
      {"languages empty", [](json::Value& in) { at(in, "repository")["primaryLanguages"] = list({}); },
       "repo-profile scaffold repository.primaryLanguages must not be empty"},
      {"profilePath escapes", [](json::Value& in) { at(in, "repository")["profilePath"] = "../p.json"; },
       "repo-profile scaffold profilePath must not escape the repository root"},
      {"profilePath not text", [](json::Value& in) { at(in, "repository")["profilePath"] = 3; },
       "repo-profile scaffold profilePath must be a repository-relative POSIX path"},
      {"policyPath missing", [](json::Value& in) { at(in, "paths").erase("policyPath"); },
       "repo-profile scaffold paths.policyPath must be a repository-relative POSIX path"},
      {"routerPath absolute", inPaths("routerPath", "/etc/router"),
       "repo-profile scaffold paths.routerPath must be a repository-relative POSIX path"},
      {"artifacts not a list", inPaths("generatedArtifacts", json::Object{}),
       "repo-profile scaffold paths.generatedArtifacts must be a string array"},
      {"artifact #2 not an object",
       inPaths("generatedArtifacts",
               json::List{json::Object{{"path", "g/a"}, {"generator", "t/g"}, {"sourceOfTruth", list({"s"})}}, "x"}),
       "generated artifact #2 must be an object"},
      {"artifact bad path counts from 0",
       inPaths("generatedArtifacts",
               json::List{json::Object{{"path", "../a"}, {"generator", "t/g"}, {"sourceOfTruth", list({"s"})}}}),
       "repo-profile scaffold paths.generatedArtifacts[0].path must not escape the repository root"},
      {"artifact extra key",
       inPaths("generatedArtifacts", json::List{json::Object{{"path", "a"}, {"owner", "x"}}}),
       "generated artifact #1 has unsupported field(s): owner"},
      {"artifact sourceOfTruth missing",
       inPaths("generatedArtifacts", json::List{json::Object{{"path", "a"}, {"generator", "g"}}}),
       "repo-profile scaffold paths.generatedArtifacts[0].sourceOfTruth must be a string array"},
      {"artifact repeated path",
       inPaths("generatedArtifacts",
               json::List{json::Object{{"path", "a"}, {"generator", "g"}, {"sourceOfTruth", list({"s"})}},
                          json::Object{{"path", "a"}, {"generator", "h"}, {"sourceOfTruth", list({"s"})}}}),
       "repo-profile scaffold paths.generatedArtifacts must be sorted and unique"},
      {"artifact empty sourceOfTruth counts in path order",
       inPaths("generatedArtifacts",
               json::List{json::Object{{"path", "b"}, {"generator", "g"}, {"sourceOfTruth", list({"s"})}},
                          json::Object{{"path", "a"}, {"generator", "g"}, {"sourceOfTruth", list({})}}}),
       "generated artifact #1 sourceOfTruth must be a non-empty string array"},
      {"specGlobs empty", inPaths("specGlobs", list({})), "repo-profile scaffold paths.specGlobs must not be empty"},
      {"no proof-like paths", [](json::Value& in) { at(in, "paths").erase("proofLikePaths"); },
       "repo profile proofs.proofLikePaths must be a non-empty string array"},
      {"no proof-like paths reported before no classes",
       [](json::Value& in) {
         at(in, "paths").erase("proofLikePaths");
         in.AsObject().erase("environmentClasses");
       },
       "repo profile proofs.proofLikePaths must be a non-empty string array"},
      {"no environment classes", erase("environmentClasses"),
       "repo profile proofs.environmentClasses must be a non-empty string array"},
      {"requirements missing", erase("requirements"),
       "repo-profile scaffold requirements.idPattern must be caller-provided"},
      {"requirements a list", set("requirements", list({})), "repo-profile scaffold requirements must be an object"},
      {"idPattern blank", set("requirements", json::Object{{"idPattern", " "}}),
       "repo-profile scaffold requirements.idPattern must be non-empty text"},
      {"hints not a list", set("commandMatcherHints", "x"),
       "repo-profile scaffold commandMatcherHints must be a string array"},
      {"hint not an object", hints({"x"}), "repo-profile scaffold commandMatcher must be an object"},
      {"hint kind", hints({matcher("a", "shell")}), "repo-profile scaffold commandMatcher kind must be a supported value"},
      {"hint network", hints({withKey(exact, "networkPolicy", "internet")}),
       "repo-profile scaffold commandMatcher networkPolicy must be a supported value"},
      {"hint credential missing",
       hints({[&] {
         json::Value m = exact;
         m.AsObject().erase("credentialClass");
         return m;
       }()}),
       "repo-profile scaffold commandMatcher credentialClass must be a supported value"},
      {"hint scripts null", hints({withKey(matcher("a", "bun_repo_script"), "allowedScripts", nullptr)}),
       "repo-profile scaffold commandMatcher allowedScripts must be a string array"},
      {"hints repeated id before kind rules", hints({matcher("a", "exact_argv"), matcher("a", "exact_argv")}),
       "repo-profile scaffold commandMatcher ids must be sorted and unique"},
      {"exact without argv", hints({matcher("a", "exact_argv")}),
       "repo-profile scaffold commandMatcher a must declare allowedArgv"},
      {"exact with scripts", hints({withKey(exact, "allowedScripts", list({"t"}))}),
       "repo-profile scaffold commandMatcher a must not declare script or test path matchers"},
      {"pytest with argv before globs",
       hints({withKey(withKey(matcher("p", "python_pytest_contract"), "allowedArgv", list({"pytest"})),
                      "allowedTestPathGlobs", list({"tests/*.py"}))}),
       "repo-profile scaffold commandMatcher p must not declare allowedArgv"},
      {"pytest without globs", hints({matcher("p", "python_pytest_contract")}),
       "repo-profile scaffold commandMatcher p must declare allowedTestPathGlobs"},
      {"pytest with scripts",
       hints({withKey(withKey(matcher("p", "python_pytest_contract"), "allowedTestPathGlobs", list({"t/*.py"})),
                      "allowedScripts", list({"x"}))}),
       "repo-profile scaffold commandMatcher p must not declare allowedScripts"},
      {"bun without scripts", hints({matcher("b", "bun_workspace_package_script")}),
       "repo-profile scaffold commandMatcher b must declare allowedScripts"},
      {"bun with globs",
       hints({withKey(withKey(matcher("b", "bun_repo_script"), "allowedScripts", list({"x"})), "allowedTestPathGlobs",
                      list({"t/*"}))}),
       "repo-profile scaffold commandMatcher b must not declare allowedTestPathGlobs"},
      {"nonClaims missing", erase("nonClaims"), "repo-profile scaffold nonClaims must be a string array"},
      {"nonClaims empty", set("nonClaims", list({})), "repo-profile scaffold nonClaims must not be empty"},
      {"nonClaim repeats a fixed one", set("nonClaims", list({"Repo-profile scaffold plans do not write files."})),
       "repo-profile scaffold nonClaims must be sorted and unique"},
  };
  for (const Case& c : cases) {
    json::Value in = baseInput();
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

TEST(ScaffoldProfilePlan, LiteralArgv) {
  struct Case {
    json::List argv;
    bool ok;
  };
  const Case cases[] = {
      {list({"npm", "run", "a;b"}), true},
      {list({" npm ", "x|y"}), true},
      {list({"npm", ";"}), false},
      {list({"a b"}), false},
      {list({"it's"}), false},
      {list({"a\\b"}), false},
      {list({"`x`"}), false},
      {list({"||"}), false},
      {list({">>"}), false},
      {list({"a\tb"}), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    json::Value in = baseInput();
    json::Value m = matcher("a", "exact_argv");
    m.AsObject()["allowedArgv"] = cases[i].argv;
    in.AsObject()["commandMatcherHints"] = json::List{m};
    EXPECT_EQ(
        errorOf(in),
        cases[i].ok ? "" : "repo-profile scaffold commandMatcher allowedArgv must contain literal argv tokens only")
        << "case " << i;
  }
}

json::Value provenanceOf(const json::Value& plan, std::string_view field) {
  for (const json::Value& row : plan.AsObject().at("provenance").AsList()) {
    if (row.AsObject().at("fieldPath").AsString() == field) return row;
  }
  return nullptr;
}

std::string refOf(const json::Value& plan, std::string_view field) {
  return provenanceOf(plan, field).AsObject().at("evidenceRef").AsString();
}

TEST(ScaffoldProfilePlan, PlanWithoutPresetHintsOrArtifacts) {
  Result r = BuildResult(baseInput());
  const json::Object& plan = r.Plan.AsObject();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(plan.size(), 10u);
  EXPECT_TRUE(plan.at("presetId").IsNull());
  std::vector<std::string> gaps;
  for (const json::Value& g : plan.at("callerRequiredGaps").AsList())
    gaps.push_back(g.AsObject().at("gapId").AsString());
  EXPECT_THAT(gaps, ElementsAre("tessal.repo-profile-scaffold.gap.command-matchers",
                                "tessal.repo-profile-scaffold.gap.generated-artifacts",
                                "tessal.repo-profile-scaffold.gap.tracked-facts"));
  EXPECT_EQ(plan.at("provenance").AsList().size(), 10u);
  EXPECT_EQ(refOf(r.Plan, "requirements.specGlobs"), "paths.specGlobs");
  const json::Object& draft = plan.at("repoProfileDraft").AsObject();
  EXPECT_EQ(draft.size(), 7u);
  EXPECT_EQ(draft.at("requirements").AsObject().at("specGlobs"), json::Value(list({"docs/specs/**/*.md"})));
  EXPECT_EQ(draft.at("commandMatchers"), json::Value(json::List{}));
  EXPECT_EQ(plan.at("nextCommands").AsList().front().AsString(),
            "Review and write docs/contracts/repo-profile.v1.json from the scaffold plan.");
  EXPECT_EQ(plan.at("nonClaims").AsList().size(), 5u);
  EXPECT_EQ(plan.at("nonClaims").AsList().front().AsString(), "Caller claim.");

  EXPECT_EQ(r.Record.State, report::RecordState::passed);
  EXPECT_EQ(r.Record.ReportID, "scaffold.main");
  EXPECT_EQ(r.Record.Summary.at("callerRequiredGapCount"), json::Value(int64_t{3}));
  EXPECT_TRUE(r.Record.Summary.at("presetId").IsNull());
  EXPECT_EQ(r.Record.Diagnostics.at(0).Value, r.Plan);
  EXPECT_EQ(Build(baseInput()), r.Plan);
}

TEST(ScaffoldProfilePlan, PlanWithHintsAndArtifactsSorted) {
  json::Value in = baseInput();
  json::Value b = matcher("b", "bun_repo_script");
  b.AsObject()["allowedScripts"] = list({"test", "lint"});
  json::Value a = matcher("a", "exact_argv");
  a.AsObject()["allowedArgv"] = list({" npm ", "test", "test"});
  in.AsObject()["commandMatcherHints"] = json::List{b, a};
  at(in, "repository")["primaryLanguages"] = list({"typescript", " python\t", "go"});
  in.AsObject()["nonClaims"] = list({"Zed is caller text.", " A caller sentence. "});
  at(in, "paths")["generatedArtifacts"] =
      json::List{json::Object{{"path", "gen/b"}, {"generator", "t/g"}, {"sourceOfTruth", list({"s/2", "s/1"})}},
                 json::Object{{"path", "gen/a"}, {"generator", "t/g"}, {"sourceOfTruth", list({"s/1"})}}};
  Result r = BuildResult(in);
  const json::Object& plan = r.Plan.AsObject();
  ASSERT_EQ(plan.at("callerRequiredGaps").AsList().size(), 1u);
  const json::List& rows = plan.at("provenance").AsList();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].AsObject().at("fieldPath").AsString(), "commandMatchers");
  EXPECT_EQ(rows[1].AsObject().at("fieldPath").AsString(), "documents.generatedArtifacts");
  const json::Object& draft = plan.at("repoProfileDraft").AsObject();
  const json::List& matchers = draft.at("commandMatchers").AsList();
  EXPECT_EQ(matchers[0].AsObject().at("allowedArgv"), json::Value(list({"npm", "test", "test"})));
  EXPECT_FALSE(matchers[0].AsObject().contains("allowedScripts"));
  EXPECT_EQ(matchers[1].AsObject().at("allowedScripts"), json::Value(list({"lint", "test"})));
  EXPECT_FALSE(matchers[1].AsObject().contains("allowedTestPathGlobs"));
  const json::List& artifacts = draft.at("documents").AsObject().at("generatedArtifacts").AsList();
  EXPECT_EQ(artifacts[0].AsObject().at("path").AsString(), "gen/a");
  EXPECT_EQ(artifacts[1].AsObject().at("sourceOfTruth"), json::Value(list({"s/1", "s/2"})));
  EXPECT_EQ(draft.at("repository").AsObject().at("primaryLanguages"),
            json::Value(list({"go", "python", "typescript"})));
  const json::List& nonClaims = plan.at("nonClaims").AsList();
  ASSERT_EQ(nonClaims.size(), 6u);
  EXPECT_EQ(nonClaims.front().AsString(), "A caller sentence.");
  EXPECT_EQ(nonClaims.back().AsString(), "Zed is caller text.");

  // A document taken by the planner, which moves its lists out (the languages
  // trimmed and sorted where they lie), gives the same plan and record; the
  // document is still whole when the planner says it is admitted.
  json::Value owned = in;
  Result taken = BuildResult(std::move(owned), [&] { EXPECT_EQ(owned, in); });
  EXPECT_EQ(taken.Plan, r.Plan);
  EXPECT_EQ(taken.Record.JSONValue(), r.Record.JSONValue());
  EXPECT_EQ(Build(json::Value(in)), r.Plan);
}

// Which lists a named preset fills and which provenance rows cite it.
TEST(ScaffoldProfilePlan, PresetProvenance) {
  const std::string preset = "typescript_workspace";
  const auto profile = stackpreset::ProfileFor(preset).first;
  const std::string proofRef = "stack-preset:" + preset + ".starterProofLikePaths";
  const std::string classRef = "stack-preset:" + preset + ".starterEnvironmentClasses";

  json::Value omitted = baseInput();
  omitted.AsObject()["presetId"] = preset;
  omitted.AsObject().erase("environmentClasses");
  at(omitted, "paths").erase("proofLikePaths");
  bool hasSpecPath = false;
  for (const std::string& p : profile.StarterProofLikePaths) hasSpecPath |= p.starts_with("docs/specs/");
  ASSERT_TRUE(hasSpecPath);
  {
    Result r = BuildResult(omitted);
    EXPECT_EQ(refOf(r.Plan, "requirements.specGlobs"), proofRef);
    EXPECT_EQ(refOf(r.Plan, "proofs.proofLikePaths"), proofRef);
    EXPECT_EQ(refOf(r.Plan, "proofs.environmentClasses"), classRef);
    EXPECT_EQ(provenanceOf(r.Plan, "proofs.environmentClasses").AsObject().at("source").AsString(), "stack_preset");
    EXPECT_EQ(r.Plan.AsObject().at("presetId").AsString(), preset);
    EXPECT_EQ(r.Record.Summary.at("presetId").AsString(), preset);
    EXPECT_FALSE(r.Plan.AsObject().at("repoProfileDraft").AsObject().contains("presetId"));
    const json::Object& draft = r.Plan.AsObject().at("repoProfileDraft").AsObject();
    EXPECT_EQ(draft.at("proofs").AsObject().at("environmentClasses").AsList().size(),
              profile.StarterEnvironmentClasses.size());
  }

  // All three lists given: only the environment class row still names the preset.
  json::Value given = baseInput();
  given.AsObject()["presetId"] = preset;
  at(given, "paths")["specGlobs"] = list({"specs/*.md"});
  Result r = BuildResult(given);
  EXPECT_EQ(refOf(r.Plan, "requirements.specGlobs"), "paths.specGlobs");
  EXPECT_EQ(refOf(r.Plan, "proofs.proofLikePaths"), "paths.proofLikePaths");
  EXPECT_EQ(refOf(r.Plan, "proofs.environmentClasses"), classRef);

  // An explicit empty list is not filled from the preset.
  json::Value empty = given;
  at(empty, "paths")["proofLikePaths"] = list({});
  EXPECT_EQ(errorOf(empty), "repo profile proofs.proofLikePaths must be a non-empty string array");
}

// A preset without a "docs/specs/" starter path leaves an omitted specGlobs empty.
TEST(ScaffoldProfilePlan, PresetWithoutSpecPaths) {
  json::Value in = baseInput();
  in.AsObject()["presetId"] = "generated_docs_contract_repo";
  EXPECT_EQ(errorOf(in), "repo-profile scaffold paths.specGlobs must not be empty");
}

// Two faults in one document: the admission order decides which is reported.
TEST(ScaffoldProfilePlan, TwoFaultsWhichIsReported) {
  using M = std::function<void(json::Value&)>;
  auto set = [](const char* key, json::Value v) -> M { return [key, v](json::Value& in) { in.AsObject()[key] = v; }; };
  auto inRepo = [](const char* key, json::Value v) -> M {
    return [key, v](json::Value& in) { at(in, "repository")[key] = v; };
  };
  auto inPaths = [](const char* key, json::Value v) -> M {
    return [key, v](json::Value& in) { at(in, "paths")[key] = v; };
  };
  struct Case {
    const char* name;
    M later;
    M earlier;
    std::string want;
  };
  const Case cases[] = {
      {"unknown key before schemaVersion", set("schemaVersion", num("2")), set("extra", 1),
       "repo-profile scaffold input has unsupported field(s): extra"},
      {"schemaVersion before planId", set("planId", 1), set("schemaVersion", num("2")),
       "repo-profile scaffold plan schemaVersion must be 1"},
      {"planId before presetId", set("presetId", "x"), set("planId", 1),
       "repo-profile scaffold planId must be stable rule identifier text"},
      {"presetId before repository", set("repository", 1), set("presetId", "x"),
       "repo-profile scaffold presetId must be a known stack preset id"},
      {"repository name before profilePath", inRepo("profilePath", "/p"), inRepo("name", ""),
       "repo-profile scaffold repository.name must be non-empty text"},
      {"repository before paths", set("paths", 1), inRepo("profilePath", "/p"),
       "repo-profile scaffold profilePath must be a repository-relative POSIX path"},
      {"paths before requirements", set("requirements", nullptr), inPaths("bindingPath", nullptr),
       "repo-profile scaffold paths.bindingPath must be a repository-relative POSIX path"},
      {"artifacts before specGlobs", inPaths("specGlobs", list({})), inPaths("generatedArtifacts", list({"x"})),
       "generated artifact #1 must be an object"},
      {"requirements before environmentClasses", set("environmentClasses", "x"), set("requirements", nullptr),
       "repo-profile scaffold requirements.idPattern must be caller-provided"},
      {"environmentClasses before hints", set("commandMatcherHints", "x"), set("environmentClasses", "x"),
       "repo-profile scaffold environmentClasses must be a string array"},
      {"hints before nonClaims", set("nonClaims", list({})), set("commandMatcherHints", "x"),
       "repo-profile scaffold commandMatcherHints must be a string array"},
      {"admission before the draft", set("nonClaims", list({})), inPaths("proofLikePaths", list({})),
       "repo-profile scaffold nonClaims must not be empty"},
      {"draft before the non-claim merge", set("nonClaims", list({"Repo-profile scaffold plans do not write files."})),
       inPaths("proofLikePaths", list({})), "repo profile proofs.proofLikePaths must be a non-empty string array"},
  };
  for (const Case& c : cases) {
    json::Value in = baseInput();
    c.later(in);
    c.earlier(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// Texts the secret-like detector flags, one of each family.
const std::vector<std::string> kSecrets = {
    "ghp_abcdefghijklmnopqrstuvwxyz0123456789",
    "xoxb-123-abcdef",
    "sk-proj-abcdefghijklmnop",
    "\\u0074oken=abcdef",
    "-----BEGIN RSA PRIVATE KEY-----",
    "https://deploy:hunter2hunter2@example.com/repo",
    "password=hunter2hunter2",
    "Authorization: Bearer abcdefghijklmnopqrstuvwxyz",
};

void forEachPlace(const json::Value& doc, const std::string& secret,
                  const std::function<void(const json::Value&)>& visit) {
  admit::ForEachSecretPlace(doc, secret, visit);
}

TEST(ScaffoldProfilePlan, SecretLikeTextIsNeverShown) {
  json::Value in = baseInput();
  json::Value m = matcher("a", "exact_argv");
  m.AsObject()["allowedArgv"] = list({"npm", "test"});
  in.AsObject()["commandMatcherHints"] = json::List{m};
  at(in, "paths")["generatedArtifacts"] =
      json::List{json::Object{{"path", "gen/a"}, {"generator", "t/g"}, {"sourceOfTruth", list({"s/1"})}}};
  at(in, "paths")["retiredProofLikePaths"] = list({"old/**"});
  int places = 0;
  for (const std::string& secret : kSecrets) {
    ASSERT_TRUE(admit::ContainsSecretLikeValue(secret)) << secret;
    const std::string escaped = stablejson::Marshal(json::Value(secret));
    forEachPlace(in, secret, [&](const json::Value& doc) {
      ++places;
      std::string shown;
      try {
        shown = stablejson::Marshal(BuildResult(doc).Record.JSONValue());
      } catch (const errors::Error& e) {
        shown = e.message();
      }
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
      EXPECT_EQ(shown.find(escaped.substr(1, escaped.size() - 2)), std::string::npos) << shown;
    });
  }
  EXPECT_GT(places, 100);
}

}  // namespace
}  // namespace corvane::scaffoldprofileplan
