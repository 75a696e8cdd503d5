#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/command/pilotadmission/internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/secretplacestest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::pilotadmission {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

json::Value num(std::string_view text) { return json::Value::Number(text); }

json::List list(std::initializer_list<const char*> items) {
  json::List out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

// An impact input written by testdata/make_fixtures.py.
json::Value impactInput(std::string_view name) {
  static std::map<std::string, json::Value, std::less<>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / "internal/command/pilotadmission/testdata" /
                   std::string(name));
  std::stringstream bytes;
  bytes << in.rdbuf();
  json::Value doc = admission::DecodeJSONBytes(bytes.str(), 1 << 20);
  cache.emplace(std::string(name), doc);
  return doc;
}

json::Value demo(const char* id, std::string_view impact = "impact_all_reasons.json") {
  json::Object d{{"sourceOwnedChangedPaths", list({"src/loans.go"})},
                 {"generatedMirrorPaths", list({"gen/loans.pb.go"})},
                 {"impactInput", impactInput(impact)}};
  if (id != nullptr) d["demoId"] = id;
  return d;
}

json::Value requirement(const char* id, const char* status) {
  return json::Object{{"requirementId", id}, {"status", status}, {"owner", "team.loans"}, {"evidence", "tests pass"}};
}

// A first pilot without a single failure.
json::Value pilot() {
  return json::Object{
      {"schemaVersion", num("2")},
      {"pilotId", "pilot.loans"},
      {"profile", json::Object{{"repositoryId", "loans"},
                               {"repositoryClass", " service "},
                               {"primaryLanguages", list({"go"})},
                               {"structuredWitnessCommands", true},
                               {"customRuleBoundary", "profile_only"},
                               {"verifierCodeCopied", false},
                               {"commandMatcherBridge", "none"}}},
      {"blockingRequirements",
       json::Object{{"dispositionPolicy", "all_blocking_requirements_must_be_witnessed_or_explicitly_deferred"},
                    {"totalBlockingRequirements", num("2")},
                    {"witnessBackedRequirements", num("1")},
                    {"explicitlyDeferredRequirements", num("1")},
                    {"unmappedRequirements", num("0")},
                    {"requirements",
                     json::List{requirement("REQ.b", "explicitly_deferred"), requirement("REQ.a", "witness_backed")}}}},
      {"agentReportRoutes", json::List{json::Object{{"taskType", "review"},
                                                    {"artifactPath", "reports/review.json"},
                                                    {"schemaId", "schema.review"},
                                                    {"command", "corvane impact --input x.json"},
                                                    {"reportKind", "tessal.impact"},
                                                    {"expectedUpdatePath", "reports/review.json"}}}},
      {"cacheScheduler", json::Object{{"schedulerPolicy", "bounded_parallel_groups"},
                                      {"destructiveConcurrencyAllowed", false},
                                      {"cacheKeyInputs", list({"go.sum"})},
                                      {"invalidationInputs", list({"go.mod"})},
                                      {"parallelGroups", list({"unit"})},
                                      {"maxParallelGroups", num("1")}}},
      {"timingBudget", json::Object{{"maxAddedSeconds", num("2.5")},
                                    {"measuredSeparately", true},
                                    {"reportArtifactPath", "reports/timing.json"},
                                    {"trackedFixtureAsBaseline", false}}},
      {"infrastructureBudget",
       json::Object{{"customRules", json::List{json::Object{{"ruleId", "loans.rule"},
                                                            {"owner", "team.loans"},
                                                            {"purpose", "Checks loans."},
                                                            {"downgradeGenericFailures", false}}}},
                    {"customRuleCount", num("1")},
                    {"maxCustomRuleCount", num("2")},
                    {"copiedVerifierFileCount", num("0")},
                    {"manualTruthSurfaceCount", num("0")},
                    {"maxManualTruthSurfaceCount", num("1")},
                    {"manualUpdateStepCount", num("1")},
                    {"maxManualUpdateStepCount", num("1")},
                    {"profileLines", num("40")},
                    {"maxProfileLines", num("80")}}},
      {"falsePositiveBudget", json::Object{{"enforcementMode", "non_blocking"},
                                           {"sampleWindowRuns", num("20")},
                                           {"maxAllowedFalsePositiveCount", num("1")},
                                           {"dispositionOwner", "team.loans"}}},
      {"rollback", json::Object{{"versionPin", "1.2.3"}, {"rollbackCommand", "git revert HEAD"}, {"owner", "team"}}},
      {"impactDemos", json::List{demo("demo.loans")}},
      {"nonClaims", list({"Second claim.", " First claim. "})},
      {"pilotMode", "non_blocking"},
      {"rolloutClaim", false},
      {"packageVersionRef", "corvane@1.2.3"},
      {"metrics", json::Object{{"anything", list({"goes"})}}},
  };
}

json::Value check(const char* id, const char* cls) {
  return json::Object{{"checkId", id},
                      {"evidence", "cache missed"},
                      {"expectedOutcome", "invalidate_output"},
                      {"invalidatedInputClass", cls},
                      {"liveOrCredentialedCacheable", false}};
}

json::Value dimension(const char* id, const char* baseline = "a", const char* candidate = "b") {
  return json::Object{{"dimension", id}, {"baseline", baseline}, {"candidate", candidate}, {"evidence", "seen"}};
}

// A stack-diverse pilot without a single failure.
json::Value stackDiversePilot() {
  json::Value p = pilot();
  json::List dims;
  for (const char* d : {"repository_topology", "docs_spec_layout", "generated_artifact_policy",
                        "language_runtime_test_shape", "proof_environment_classes"}) {
    dims.push_back(dimension(d));
  }
  p.AsObject()["stackDiversity"] = json::Object{{"baselinePilotId", "pilot.first"}, {"dimensions", dims}};
  p.AsObject()["cacheNegativeChecks"] = json::List{check("c.source", "source"), check("c.schema", "schema"),
                                                   check("c.profile", "profile"), check("c.pkg", "package_version")};
  return p;
}

const Options kFirst{.RequireStackDiverseReleaseCandidate = false};
const Options kStackDiverse{.RequireStackDiverseReleaseCandidate = true};

std::string errorOf(const json::Value& input, const Options& options = kFirst) {
  return errors::MessageOf([&] { Build(input, options); });
}

std::vector<std::string> failuresOf(const json::Value& input, const Options& options = kFirst) {
  auto [record, exitCode] = Build(input, options);
  std::vector<std::string> out;
  for (const report::RuleResult& r : record.RuleResults) {
    if (r.Status == "failed") out.push_back(r.Message);
  }
  EXPECT_EQ(exitCode, out.empty() ? 0 : 1);
  EXPECT_EQ(report::StateText(record.State), out.empty() ? "passed" : "failed");
  return out;
}

json::Object& section(json::Value& in, const char* key) { return in.AsObject()[key].AsObject(); }

using Mutation = std::function<void(json::Value&)>;

Mutation set(const char* key, json::Value v) {
  return [key, v](json::Value& in) { in.AsObject()[key] = v; };
}
Mutation erase(const char* key) {
  return [key](json::Value& in) { in.AsObject().erase(key); };
}
Mutation inSection(const char* s, const char* key, json::Value v) {
  return [s, key, v](json::Value& in) { section(in, s)[key] = v; };
}
Mutation inDemo(const char* key, json::Value v) {
  return [key, v](json::Value& in) { in.AsObject()["impactDemos"].AsList()[0].AsObject()[key] = v; };
}
Mutation both(Mutation a, Mutation b) {
  return [a, b](json::Value& in) {
    a(in);
    b(in);
  };
}

TEST(PilotAdmission, FirstPilotPasses) {
  auto [r, exitCode] = Build(pilot(), kFirst);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(r.ReportKind, "tessal.pilot-admission");
  EXPECT_EQ(r.ReportID, "pilot.loans");
  ASSERT_EQ(r.RuleResults.size(), 1u);
  EXPECT_EQ(r.RuleResults[0].RuleID, "tessal.pilot-admission.accepted");
  EXPECT_EQ(r.RuleResults[0].Message, "pilot admission contract is complete and non-blocking");
  EXPECT_EQ(r.NonClaims, json::List(list({"First claim.", "Second claim."})));
  EXPECT_EQ(r.Summary.size(), 18u);
  EXPECT_EQ(r.Summary.at("repositoryClass").AsString(), "service");
  EXPECT_EQ(r.Summary.at("maxAddedSeconds"), num("2.5"));
  EXPECT_EQ(r.Summary.at("pilotMode").AsString(), "non_blocking");
  EXPECT_EQ(r.Summary.at("impactObligationCount"), json::Value(int64_t{1}));
  EXPECT_EQ(r.Summary.at("generatedMirrorImpactPathCount"), json::Value(int64_t{1}));
  EXPECT_EQ(r.Summary.at("stackDiversityDimensionCount"), json::Value(int64_t{0}));
  std::vector<std::string> keys;
  for (const report::Diagnostic& d : r.Diagnostics) keys.push_back(d.Key);
  EXPECT_THAT(keys,
              ElementsAre("blockingRequirements", "cacheNegativeChecks", "customRules", "impactDemos",
                          "packageVersionRef", "rollbackVersionPin", "stackDiversity", "timingReportArtifactPath"));
  const json::List& blocking = r.Diagnostics[0].Value.AsList();
  EXPECT_EQ(blocking[0].AsObject().at("requirementId").AsString(), "REQ.a");
  EXPECT_EQ(r.Diagnostics[3].Value.AsList()[0],
            json::Value(json::Object{{"demoId", "demo.loans"}, {"obligationCount", int64_t{1}}, {"state", "ok"}}));
  // Reruns are byte-identical.
  EXPECT_EQ(stablejson::Marshal(r.JSONValue()), stablejson::Marshal(Build(pilot(), kFirst).first.JSONValue()));
}

TEST(PilotAdmission, StackDiversePilotPasses) {
  EXPECT_THAT(failuresOf(stackDiversePilot(), kStackDiverse), ElementsAre());
  auto [r, exitCode] = Build(stackDiversePilot(), kStackDiverse);
  EXPECT_EQ(r.Summary.at("stackDiversityDimensionCount"), json::Value(int64_t{5}));
  EXPECT_EQ(r.Diagnostics[1].Value.AsList()[0].AsObject().at("checkId").AsString(), "c.pkg");
}

// Each case breaks one rule that ends admission.
TEST(PilotAdmission, AdmissionErrors) {
  auto route = [](const char* key, json::Value v) {
    return [key, v](json::Value& in) { in.AsObject()["agentReportRoutes"].AsList()[0].AsObject()[key] = v; };
  };
  auto rule = [](const char* key, json::Value v) {
    return [key, v](json::Value& in) {
      section(in, "infrastructureBudget")["customRules"].AsList()[0].AsObject()[key] = v;
    };
  };
  struct Case {
    const char* name;
    Mutation mutate;
    std::string want;
  };
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = list({}); }, "tessal pilot admission input must be an object"},
      {"top-level extra key", set("extra", 1), "tessal pilot admission input has unsupported field(s): extra"},
      {"schemaVersion 2.0", set("schemaVersion", num("2.0")), "tessal pilot admission schemaVersion must be 2"},
      {"schemaVersion text", set("schemaVersion", "2"), "tessal pilot admission schemaVersion must be 2"},
      {"schemaVersion 1", set("schemaVersion", num("1")), "tessal pilot admission schemaVersion must be 2"},
      {"pilotId", set("pilotId", "Pilot One"), "tessal pilot pilotId must be stable rule identifier text"},
      {"profile missing", erase("profile"), "tessal pilot profile must be an object"},
      {"profile extra key", inSection("profile", "extra", 1), "tessal pilot profile has unsupported field(s): extra"},
      {"repositoryId", inSection("profile", "repositoryId", 7),
       "tessal pilot repositoryId must be stable rule identifier text"},
      {"repositoryClass blank", inSection("profile", "repositoryClass", " "),
       "tessal pilot repositoryClass must be non-empty text"},
      {"no languages", inSection("profile", "primaryLanguages", list({})),
       "tessal pilot primaryLanguages must be non-empty"},
      {"blockingRequirements a list", set("blockingRequirements", list({})),
       "tessal pilot blockingRequirements must be an object"},
      {"routes an object", set("agentReportRoutes", json::Object{}), "tessal pilot agentReportRoutes must be an array"},
      {"route not an object", set("agentReportRoutes", list({"x"})),
       "tessal pilot agent report route must be an object"},
      {"route taskType", route("taskType", "Review Task"), "tessal pilot taskType must be stable rule identifier text"},
      {"route artifactPath", route("artifactPath", "../x"),
       "tessal pilot artifactPath must not escape the repository root"},
      {"route command", route("command", "make && rm"),
       "tessal pilot command must be display-only command text without shell control tokens"},
      {"route expectedUpdatePath", route("expectedUpdatePath", "/abs"),
       "tessal pilot expectedUpdatePath must be a repository-relative POSIX path"},
      {"cacheScheduler missing", erase("cacheScheduler"), "tessal pilot cacheScheduler must be an object"},
      {"parallelGroups empty", inSection("cacheScheduler", "parallelGroups", list({})),
       "parallelGroups must be non-empty"},
      {"timingBudget missing", erase("timingBudget"), "tessal pilot timingBudget must be an object"},
      {"reportArtifactPath", inSection("timingBudget", "reportArtifactPath", nullptr),
       "timing reportArtifactPath must be non-empty text"},
      {"infrastructureBudget missing", erase("infrastructureBudget"),
       "tessal pilot infrastructureBudget must be an object"},
      {"custom rule not an object", inSection("infrastructureBudget", "customRules", list({"x"})),
       "tessal pilot custom rule must be an object"},
      {"custom rule id", rule("ruleId", "Bad Rule"), "custom rule ruleId must be stable rule identifier text"},
      {"custom rule owner", rule("owner", 1), "custom rule owner must be non-empty text"},
      {"falsePositiveBudget missing", erase("falsePositiveBudget"),
       "tessal pilot falsePositiveBudget must be an object"},
      {"dispositionOwner", inSection("falsePositiveBudget", "dispositionOwner", ""),
       "false-positive dispositionOwner must be non-empty text"},
      {"rollback missing", erase("rollback"), "tessal pilot rollback must be an object"},
      {"rollback extra key", inSection("rollback", "extra", 1),
       "tessal pilot rollback has unsupported field(s): extra"},
      {"rollback command", inSection("rollback", "rollbackCommand", "git revert; rm -rf"),
       "rollback command must be display-only command text without shell control tokens"},
      {"rollback owner", inSection("rollback", "owner", nullptr), "rollback owner must be non-empty text"},
      {"impactDemo null", both(erase("impactDemos"), set("impactDemo", nullptr)),
       "tessal pilot impact demo must be an object"},
      {"demo id", inDemo("demoId", "Demo One"), "impact demo demoId must be stable rule identifier text"},
      {"demo impactInput missing", inDemo("impactInput", nullptr), "tessal pilot impactInput must be an object"},
      {"demo impactInput malformed", inDemo("impactInput", json::Object{{"schemaVersion", num("1")}}),
       "proof impact report schemaVersion must be 2"},
      {"stackDiversity a list", set("stackDiversity", list({})), "tessal pilot stackDiversity must be an object"},
      {"baselinePilotId", set("stackDiversity", json::Object{{"dimensions", json::List{}}}),
       "stack diversity baselinePilotId must be stable rule identifier text"},
      {"dimensions missing", set("stackDiversity", json::Object{{"baselinePilotId", "p"}}),
       "stack diversity dimensions must be an array"},
      {"dimension not an object",
       set("stackDiversity", json::Object{{"baselinePilotId", "p"}, {"dimensions", list({"x"})}}),
       "stack diversity dimension must be an object"},
      {"dimension baseline",
       set("stackDiversity",
           json::Object{{"baselinePilotId", "p"}, {"dimensions", json::List{dimension("docs_spec_layout", " ")}}}),
       "stack diversity baseline must be non-empty text"},
      {"cache checks an object", set("cacheNegativeChecks", json::Object{}), "cache negative checks must be an array"},
      {"cache check id", set("cacheNegativeChecks", json::List{check("Bad Id", "source")}),
       "cache negative checkId must be stable rule identifier text"},
      {"cache evidence",
       set("cacheNegativeChecks",
           json::List{json::Object{{"checkId", "c"}, {"invalidatedInputClass", "source"}, {"evidence", 3}}}),
       "cache negative evidence must be non-empty text"},
      {"nonClaims empty", set("nonClaims", list({})), "tessal pilot nonClaims must be non-empty"},
      {"nonClaims repeat", set("nonClaims", list({"a", " a"})), "tessal pilot nonClaims must be unique"},
  };
  for (const Case& c : cases) {
    json::Value in = pilot();
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// Each case records pilot failures; the report is still made.
TEST(PilotAdmission, PilotFailures) {
  auto blocking = [](const char* key, json::Value v) { return inSection("blockingRequirements", key, v); };
  auto requirements = [](json::List items) { return inSection("blockingRequirements", "requirements", items); };
  auto cache = [](json::List items) { return set("cacheNegativeChecks", items); };
  auto diversity = [](json::List dims) {
    return set("stackDiversity", json::Object{{"baselinePilotId", "pilot.first"}, {"dimensions", dims}});
  };
  auto demos = [](json::List items) { return set("impactDemos", items); };
  json::Value failing = demo("demo.failing", "impact_requirement_only.json");
  failing.AsObject()["impactInput"].AsObject()["preexistingFailures"] = list({"Upstream check is red."});
  json::Value noObligation = demo("demo.none");
  noObligation.AsObject()["impactInput"].AsObject()["changedRequirementIds"] = list({});
  noObligation.AsObject()["impactInput"].AsObject()["changedBindingRecordIds"] = list({});
  noObligation.AsObject()["impactInput"].AsObject()["changedWitnessPathCoverage"] = list({});
  noObligation.AsObject()["impactInput"].AsObject()["proofLikePaths"] = list({});
  json::Value absentAndMirror = demo("demo.paths");
  absentAndMirror.AsObject()["sourceOwnedChangedPaths"] = list({"gen/loans.pb.go"});
  // Paths are compared trimmed: the padded texts stand for src/loans.go and
  // gen/loans.pb.go.
  json::Value padded = demo("demo.padded");
  padded.AsObject()["sourceOwnedChangedPaths"] = list({"gen/loans.pb.go ", " src/loans.go"});
  padded.AsObject()["generatedMirrorPaths"] = list({" gen/loans.pb.go"});
  json::Value paddedRepeat = demo("demo.repeat");
  paddedRepeat.AsObject()["sourceOwnedChangedPaths"] = list({"src/loans.go ", " src/loans.go"});
  json::Value noId = demo(nullptr);

  struct Case {
    const char* name;
    Mutation mutate;
    std::vector<std::string> want;
    const Options* options = &kFirst;
  };
  const std::vector<Case> cases = {
      {"metrics is never read", set("metrics", list({"password=hunter2hunter2"})), {}},
      {"profile rules in order",
       [](json::Value& in) {
         json::Object& p = section(in, "profile");
         p["structuredWitnessCommands"] = "true";
         p["customRuleBoundary"] = "shared";
         p["verifierCodeCopied"] = nullptr;
         p["commandMatcherBridge"] = "full";
       },
       {"profile must require structuredWitnessCommands", "profile customRuleBoundary must be profile_only",
        "profile must not copy repository-specific verifier code",
        "profile commandMatcherBridge must be compatibility_adapter_only or none"}},
      {"blocking extra key", blocking("extra", 1), {"blocking disposition has unsupported field(s): extra"}},
      {"blocking policy", blocking("dispositionPolicy", "all"),
       {"blocking disposition policy must require witnessed or explicitly deferred blocking requirements"}},
      {"total 3", blocking("totalBlockingRequirements", num("3")),
       {"totalBlockingRequirements must match exact blocking requirement records",
        "blocking disposition counts must exactly cover totalBlockingRequirements"}},
      {"integer forms", both(blocking("unmappedRequirements", num("-0")), blocking("witnessBackedRequirements", num("1.0"))),
       {"witnessBackedRequirements must be an integer >= 0",
        "witnessBackedRequirements must match exact witness_backed requirement records",
        "blocking disposition counts must exactly cover totalBlockingRequirements"}},
      {"unmapped", blocking("unmappedRequirements", num("1")),
       {"blocking disposition must not leave unmapped requirements"}},
      {"requirements not a list",
       both(blocking("requirements", "x"),
            both(blocking("totalBlockingRequirements", num("0")),
                 both(blocking("witnessBackedRequirements", num("0")),
                      blocking("explicitlyDeferredRequirements", num("0"))))),
       {"blocking disposition must declare requirements array",
        "blocking disposition must cover at least one blocking requirement",
        "blocking disposition must list exact blocking requirement records"}},
      {"repeated requirement id",
       requirements({requirement("REQ.a", "witness_backed"), requirement("REQ.a", "explicitly_deferred")}),
       {"blocking requirement requirementId must be sorted and unique"}},
      {"requirement without id",
       requirements({json::Object{{"status", "witness_backed"}, {"owner", "o"}, {"evidence", "e"}},
                     requirement("REQ.b", "explicitly_deferred")}),
       {"blocking requirement requirementId must be non-empty text",
        "blocking requirement requirementId must be stable rule identifier text"}},
      {"requirement not an object and bad status",
       requirements({"x", requirement("REQ.b", "deferred")}),
       {"blocking requirement must be an object",
        "blocking requirement status must be witness_backed or explicitly_deferred",
        "witnessBackedRequirements must match exact witness_backed requirement records",
        "explicitlyDeferredRequirements must match exact explicitly_deferred requirement records"}},
      {"requirement extra key and blank owner",
       requirements({json::Object{{"requirementId", "REQ.a"}, {"status", "witness_backed"}, {"owner", " "},
                                  {"evidence", "e"}, {"note", "n"}},
                     requirement("REQ.b", "explicitly_deferred")}),
       {"blocking requirement has unsupported field(s): note", "blocking requirement owner must be non-empty text"}},
      {"no routes", set("agentReportRoutes", json::List{}), {"pilot must define at least one agent report route"}},
      {"route extra key and repeated task type",
       [](json::Value& in) {
         json::List& routes = in.AsObject()["agentReportRoutes"].AsList();
         routes[0].AsObject()["note"] = "x";
         routes.push_back(routes[0]);
       },
       {"tessal pilot agent report route has unsupported field(s): note",
        "tessal pilot agent report route has unsupported field(s): note",
        "pilot agent report route taskType must be sorted and unique"}},
      {"scheduler",
       [](json::Value& in) {
         json::Object& s = section(in, "cacheScheduler");
         s["schedulerPolicy"] = "unbounded";
         s["destructiveConcurrencyAllowed"] = true;
         s["cacheKeyInputs"] = list({"../go.sum", "x"});
         s["invalidationInputs"] = list({"b", "a", "b"});
         s["maxParallelGroups"] = num("0");
         s["extra"] = 1;
       },
       {"tessal pilot cacheScheduler has unsupported field(s): extra",
        "cache scheduler policy must be bounded_parallel_groups",
        "cache scheduler must not allow destructive concurrency", "cacheKeyInputs must not escape the repository root",
        "invalidationInputs must be sorted and unique", "maxParallelGroups must be an integer >= 1"}},
      {"scheduler path lists", both(inSection("cacheScheduler", "cacheKeyInputs", "go.sum"),
                                    inSection("cacheScheduler", "invalidationInputs", list({}))),
       {"cacheKeyInputs must be an array", "invalidationInputs must be non-empty"}},
      {"timing",
       [](json::Value& in) {
         json::Object& t = section(in, "timingBudget");
         t["measuredSeparately"] = "true";
         t["trackedFixtureAsBaseline"] = true;
         t["maxAddedSeconds"] = num("-1");
         t["extra"] = 1;
       },
       {"tessal pilot timingBudget has unsupported field(s): extra", "timing budget must be measured separately",
        "tracked fixtures must not be timing baselines", "maxAddedSeconds must be a finite number >= 0"}},
      {"maxAddedSeconds out of range", inSection("timingBudget", "maxAddedSeconds", num("1e400")),
       {"maxAddedSeconds must be a finite number >= 0"}},
      {"infrastructure limits",
       [](json::Value& in) {
         json::Object& b = section(in, "infrastructureBudget");
         b["customRules"] = json::List{};
         b["customRuleCount"] = num("1");
         b["maxCustomRuleCount"] = num("0");
         b["profileLines"] = num("81");
         b["manualTruthSurfaceCount"] = num("2");
         b["manualUpdateStepCount"] = num("2");
         b["copiedVerifierFileCount"] = num("1");
       },
       {"profileLines must not exceed maxProfileLines", "customRuleCount must not exceed maxCustomRuleCount",
        "customRuleCount must match exact customRules records",
        "manualTruthSurfaceCount must not exceed maxManualTruthSurfaceCount",
        "manualUpdateStepCount must not exceed maxManualUpdateStepCount", "copiedVerifierFileCount must be zero"}},
      {"custom rules not a list", both(inSection("infrastructureBudget", "customRules", nullptr),
                                       inSection("infrastructureBudget", "customRuleCount", num("0"))),
       {"infrastructure budget must declare customRules array"}},
      {"custom rule downgrades and repeats",
       [](json::Value& in) {
         json::Object& b = section(in, "infrastructureBudget");
         json::List& rules = b["customRules"].AsList();
         rules[0].AsObject()["downgradeGenericFailures"] = true;
         rules.push_back(rules[0]);
         b["customRuleCount"] = num("2");
       },
       {"custom rules must not downgrade generic tessal failures",
        "custom rules must not downgrade generic tessal failures", "custom rule ruleId must be sorted and unique"}},
      {"false positive",
       [](json::Value& in) {
         json::Object& f = section(in, "falsePositiveBudget");
         f["enforcementMode"] = "blocking";
         f["sampleWindowRuns"] = num("0");
         f["maxAllowedFalsePositiveCount"] = "1";
       },
       {"false-positive budget enforcement must stay non_blocking", "sampleWindowRuns must be an integer >= 1",
        "maxAllowedFalsePositiveCount must be an integer >= 0"}},
      {"no demos even with impactDemo", both(set("impactDemos", json::List{}), set("impactDemo", demo("d"))),
       {"pilot admission must declare at least one impact demo"}},
      {"no demo at all", erase("impactDemos"), {"pilot admission must declare at least one impact demo"}},
      {"single impactDemo", both(erase("impactDemos"), set("impactDemo", demo(nullptr))), {}},
      {"fallback ids and a repeat", demos({noId, noId, demo("impact-demo-001")}),
       {"impact demo demoId must be sorted and unique"}},
      {"demo paths", demos({absentAndMirror}),
       {"impact demo source-owned path is absent from changedPaths: gen/loans.pb.go",
        "impact demo source-owned path must not be a generated mirror: gen/loans.pb.go"}},
      {"demo paths trimmed", demos({padded}),
       {"impact demo source-owned path is absent from changedPaths: gen/loans.pb.go",
        "impact demo source-owned path must not be a generated mirror: gen/loans.pb.go"}},
      {"demo paths repeated once trimmed", demos({paddedRepeat}), {"sourceOwnedChangedPaths must be sorted and unique"}},
      {"demo empty path lists", both(inDemo("sourceOwnedChangedPaths", list({})), inDemo("generatedMirrorPaths", list({}))),
       {"sourceOwnedChangedPaths must be non-empty", "generatedMirrorPaths must be non-empty",
        "impact demo must declare source-owned changed paths"}},
      {"demo extra key", inDemo("note", "x"), {"tessal pilot impact demo has unsupported field(s): note"}},
      {"failing demo", demos({failing}), {"impact demo failed: Upstream check is red."}},
      {"demo without obligations", demos({noObligation}),
       {"impact demo must route at least one changed proof input to an obligation"}},
      {"first pilot dimension checks", diversity({dimension("build_tool"), dimension("docs_spec_layout", "x", "x")}),
       {"unsupported stack diversity dimension: build_tool",
        "stack diversity dimension must differ from baseline: docs_spec_layout"}},
      {"repeated dimension and extra key",
       [diversity](json::Value& in) {
         json::Value d = dimension("docs_spec_layout");
         d.AsObject()["note"] = 1;
         diversity({d, dimension("docs_spec_layout")})(in);
         section(in, "stackDiversity")["note"] = 1;
       },
       {"tessal pilot stackDiversity has unsupported field(s): note",
        "stack diversity dimension has unsupported field(s): note", "stack diversity dimension must be sorted and unique"}},
      {"first pilot cache outcome", cache({[] {
         json::Value c = check("c", "package_version");
         c.AsObject()["expectedOutcome"] = "invalidate_cache";
         return c;
       }()}),
       {"cache negative check expectedOutcome must be invalidate_output"}},
      {"cache live, extra key, repeat, unsupported",
       [cache](json::Value& in) {
         json::Value c = check("c", "weather");
         c.AsObject()["liveOrCredentialedCacheable"] = true;
         c.AsObject()["note"] = 1;
         cache({c, check("c", "source")})(in);
       },
       {"cache negative check has unsupported field(s): note",
        "cache negative checks must keep live or credentialed proof non-cacheable", "cache negative checkId must be sorted and unique",
        "unsupported cache invalidation input class: weather"}},
      {"top-level contract values",
       both(set("pilotMode", num("1")), both(set("rolloutClaim", "false"), set("packageVersionRef", "  "))),
       {"pilotMode must be non_blocking", "rolloutClaim must be false for pilot admission",
        "packageVersionRef must be non-empty"}},
      {"pilot mode with a trailing blank", set("pilotMode", "non_blocking "), {"pilotMode must be non_blocking"}},
      {"secret-like packageVersionRef keeps its wording", set("packageVersionRef", "password=hunter2hunter2"),
       {"packageVersionRef must be non-empty"}},
      {"stack-diverse without sections", both(erase("stackDiversity"), erase("cacheNegativeChecks")),
       {"stack-diverse pilot must declare stackDiversity",
        "stack-diverse pilot missing cache invalidation check for package_version",
        "stack-diverse pilot missing cache invalidation check for profile",
        "stack-diverse pilot missing cache invalidation check for schema",
        "stack-diverse pilot missing cache invalidation check for source"},
       &kStackDiverse},
      {"stack-diverse missing one dimension",
       diversity({dimension("docs_spec_layout"), dimension("generated_artifact_policy"),
                  dimension("language_runtime_test_shape"), dimension("repository_topology")}),
       {"stack-diverse pilot missing required dimension: proof_environment_classes"},
       &kStackDiverse},
      {"stack-diverse unsupported before missing",
       diversity({dimension("build_tool")}),
       {"unsupported stack diversity dimension: build_tool",
        "stack-diverse pilot missing required dimension: docs_spec_layout",
        "stack-diverse pilot missing required dimension: generated_artifact_policy",
        "stack-diverse pilot missing required dimension: language_runtime_test_shape",
        "stack-diverse pilot missing required dimension: proof_environment_classes",
        "stack-diverse pilot missing required dimension: repository_topology"},
       &kStackDiverse},
      {"stack-diverse cache missing before unsupported",
       cache({check("c.a", "weather"), check("c.b", "profile"), check("c.c", "schema"), check("c.d", "source")}),
       {"stack-diverse pilot missing cache invalidation check for package_version",
        "unsupported cache invalidation input class: weather"},
       &kStackDiverse},
      {"stack-diverse change reasons", demos({demo("d", "impact_requirement_only.json")}),
       {"stack-diverse pilot missing impact demo for proof_binding_changed",
        "stack-diverse pilot missing impact demo for proof_witness_changed"},
       &kStackDiverse},
  };
  for (const Case& c : cases) {
    json::Value in = c.options == &kStackDiverse ? stackDiversePilot() : pilot();
    c.mutate(in);
    std::vector<std::string> got;
    try {
      got = failuresOf(in, *c.options);
    } catch (const errors::Error& e) {
      ADD_FAILURE() << c.name << ": " << e.message();
      continue;
    }
    EXPECT_THAT(got, ElementsAreArray(c.want)) << c.name;
  }
}

// Two faults in one document: the admission order decides which one is
// reported. An admission error ends admission wherever it stands, so a pilot
// failure recorded before it is never seen.
TEST(PilotAdmission, TwoFaultsWhichIsReported) {
  struct Case {
    const char* name;
    Mutation first;
    Mutation second;
    std::string want;
  };
  const Case cases[] = {
      {"unknown top-level key before schemaVersion", set("schemaVersion", num("3")), set("extra", 1),
       "tessal pilot admission input has unsupported field(s): extra"},
      {"schemaVersion before pilotId", set("pilotId", "Bad Id"), set("schemaVersion", num("3")),
       "tessal pilot admission schemaVersion must be 2"},
      {"pilotId before profile", erase("profile"), set("pilotId", 1),
       "tessal pilot pilotId must be stable rule identifier text"},
      {"profile keys before repositoryId", inSection("profile", "repositoryId", 1), inSection("profile", "x", 1),
       "tessal pilot profile has unsupported field(s): x"},
      {"profile before blocking section", set("blockingRequirements", 1), inSection("profile", "repositoryClass", ""),
       "tessal pilot repositoryClass must be non-empty text"},
      {"blocking section before routes", set("agentReportRoutes", 1), set("blockingRequirements", 1),
       "tessal pilot blockingRequirements must be an object"},
      {"routes before cache scheduler", erase("cacheScheduler"), set("agentReportRoutes", 1),
       "tessal pilot agentReportRoutes must be an array"},
      {"cache scheduler before timing", erase("timingBudget"), inSection("cacheScheduler", "parallelGroups", 1),
       "parallelGroups must be an array"},
      {"timing before infrastructure", erase("infrastructureBudget"),
       inSection("timingBudget", "reportArtifactPath", ""), "timing reportArtifactPath must be non-empty text"},
      {"infrastructure before false positive", erase("falsePositiveBudget"),
       inSection("infrastructureBudget", "customRules", list({"x"})), "tessal pilot custom rule must be an object"},
      {"false positive before rollback", erase("rollback"), inSection("falsePositiveBudget", "dispositionOwner", 1),
       "false-positive dispositionOwner must be non-empty text"},
      {"rollback before demos", inDemo("impactInput", 1), inSection("rollback", "versionPin", ""),
       "rollback versionPin must be non-empty text"},
      {"demos before stack diversity", set("stackDiversity", 1), inDemo("demoId", "Bad Id"),
       "impact demo demoId must be stable rule identifier text"},
      {"stack diversity before cache checks", set("cacheNegativeChecks", 1), set("stackDiversity", 1),
       "tessal pilot stackDiversity must be an object"},
      {"cache checks before nonClaims", set("nonClaims", list({})), set("cacheNegativeChecks", 1),
       "cache negative checks must be an array"},
      {"a recorded failure does not stop a later error", set("pilotMode", "blocking"), set("nonClaims", list({})),
       "tessal pilot nonClaims must be non-empty"},
      {"an earlier failure, a later error in the same section", inSection("rollback", "owner", 1),
       inSection("timingBudget", "measuredSeparately", false), "rollback owner must be non-empty text"},
  };
  for (const Case& c : cases) {
    json::Value in = pilot();
    c.first(in);
    c.second(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }

  // Two pilot failures: both are recorded, in admission order, whichever the
  // document mentions first.
  struct FailureCase {
    const char* name;
    Mutation later;
    Mutation earlier;
    std::vector<std::string> want;
  };
  const FailureCase failureCases[] = {
      {"profile before blocking",
       inSection("blockingRequirements", "unmappedRequirements", num("1")),
       inSection("profile", "verifierCodeCopied", true),
       {"profile must not copy repository-specific verifier code",
        "blocking disposition must not leave unmapped requirements"}},
      {"routes before scheduler",
       inSection("cacheScheduler", "maxParallelGroups", num("0")),
       set("agentReportRoutes", json::List{}),
       {"pilot must define at least one agent report route", "maxParallelGroups must be an integer >= 1"}},
      {"timing before infrastructure",
       inSection("infrastructureBudget", "copiedVerifierFileCount", num("2")),
       inSection("timingBudget", "measuredSeparately", false),
       {"timing budget must be measured separately", "copiedVerifierFileCount must be zero"}},
      {"false positive before demos",
       inDemo("sourceOwnedChangedPaths", list({"src/other.go"})),
       inSection("falsePositiveBudget", "enforcementMode", "blocking"),
       {"false-positive budget enforcement must stay non_blocking",
        "impact demo source-owned path is absent from changedPaths: src/other.go"}},
      {"demos before cache checks",
       set("cacheNegativeChecks", json::List{check("c", "weather")}),
       inDemo("generatedMirrorPaths", "x"),
       {"generatedMirrorPaths must be an array", "unsupported cache invalidation input class: weather"}},
      {"cache checks before top-level values",
       set("rolloutClaim", true),
       set("cacheNegativeChecks", json::List{check("c", "weather")}),
       {"unsupported cache invalidation input class: weather", "rolloutClaim must be false for pilot admission"}},
  };
  for (const FailureCase& c : failureCases) {
    json::Value in = pilot();
    c.later(in);
    c.earlier(in);
    EXPECT_THAT(failuresOf(in), ElementsAreArray(c.want)) << c.name;
  }
}

// One check, two kinds of fault: an unknown key is an admission error at the
// top level, in the profile, in the rollback, but a pilot failure in every
// other section.
TEST(PilotAdmission, UnknownKeyByPlace) {
  auto demoKey = [](json::Value& in) { in.AsObject()["impactDemos"].AsList()[0].AsObject()["x"] = 1; };
  struct Case {
    const char* name;
    Mutation mutate;
    std::string error;    // an admission error, or
    std::string failure;  // the one pilot failure
  };
  const Case cases[] = {
      {"top level", set("x", 1), "tessal pilot admission input has unsupported field(s): x", ""},
      {"profile", inSection("profile", "x", 1), "tessal pilot profile has unsupported field(s): x", ""},
      {"rollback", inSection("rollback", "x", 1), "tessal pilot rollback has unsupported field(s): x", ""},
      {"blocking", inSection("blockingRequirements", "x", 1), "", "blocking disposition has unsupported field(s): x"},
      {"cache scheduler", inSection("cacheScheduler", "x", 1), "",
       "tessal pilot cacheScheduler has unsupported field(s): x"},
      {"timing", inSection("timingBudget", "x", 1), "", "tessal pilot timingBudget has unsupported field(s): x"},
      {"infrastructure", inSection("infrastructureBudget", "x", 1), "",
       "tessal pilot infrastructureBudget has unsupported field(s): x"},
      {"false positive", inSection("falsePositiveBudget", "x", 1), "",
       "tessal pilot falsePositiveBudget has unsupported field(s): x"},
      {"demo", demoKey, "", "tessal pilot impact demo has unsupported field(s): x"},
  };
  for (const Case& c : cases) {
    json::Value in = pilot();
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_THAT(failuresOf(in), ElementsAre(c.failure)) << c.name;
    }
  }
}

// A document that trips many sections at once: every failure is recorded, in
// admission order, under contiguous rule ids.
TEST(PilotAdmission, ManySectionsAtOnce) {
  json::Value in = stackDiversePilot();
  section(in, "profile")["customRuleBoundary"] = "shared";
  section(in, "blockingRequirements")["extra"] = 1;
  section(in, "blockingRequirements")["unmappedRequirements"] = num("2");
  in.AsObject()["agentReportRoutes"] = json::List{};
  section(in, "cacheScheduler")["extra"] = 1;
  section(in, "timingBudget")["maxAddedSeconds"] = "fast";
  section(in, "infrastructureBudget")["copiedVerifierFileCount"] = num("3");
  section(in, "falsePositiveBudget")["sampleWindowRuns"] = num("0");
  in.AsObject()["impactDemos"] = json::List{demo("d", "impact_requirement_only.json")};
  section(in, "stackDiversity")["dimensions"].AsList().pop_back();
  in.AsObject()["cacheNegativeChecks"].AsList().pop_back();
  in.AsObject()["pilotMode"] = "blocking";
  in.AsObject()["rolloutClaim"] = true;
  in.AsObject()["packageVersionRef"] = "";
  auto [r, exitCode] = Build(in, kStackDiverse);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(r.State, report::RecordState::failed);
  const std::vector<std::string> want = {
      "profile customRuleBoundary must be profile_only",
      "blocking disposition has unsupported field(s): extra",
      "blocking disposition must not leave unmapped requirements",
      "pilot must define at least one agent report route",
      "tessal pilot cacheScheduler has unsupported field(s): extra",
      "maxAddedSeconds must be a finite number >= 0",
      "copiedVerifierFileCount must be zero",
      "sampleWindowRuns must be an integer >= 1",
      "stack-diverse pilot missing required dimension: proof_environment_classes",
      "stack-diverse pilot missing cache invalidation check for package_version",
      "pilotMode must be non_blocking",
      "rolloutClaim must be false for pilot admission",
      "packageVersionRef must be non-empty",
      "stack-diverse pilot missing impact demo for proof_binding_changed",
      "stack-diverse pilot missing impact demo for proof_witness_changed",
  };
  ASSERT_EQ(r.RuleResults.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.RuleResults[i].RuleID, errors::Format("tessal.pilot-admission.failure.%03d", {i + 1}));
    EXPECT_EQ(r.RuleResults[i].Status, "failed");
    EXPECT_EQ(r.RuleResults[i].Message, want[i]);
    EXPECT_TRUE(r.RuleResults[i].Diagnostics.empty());
  }
  EXPECT_EQ(r.Summary.at("maxAddedSeconds"), json::Value(int64_t{0}));
  EXPECT_EQ(r.Summary.at("falsePositiveSampleWindowRuns"), json::Value(int64_t{0}));
  EXPECT_EQ(r.Summary.at("pilotMode").AsString(), "blocking");
}

// The streamed report is Build's, byte for byte, passed or failed, in both
// layouts, from a document handed over or an envelope section.
TEST(PilotAdmission, StreamedReportIsBuildsReport) {
  json::Value failing = stackDiversePilot();
  section(failing, "timingBudget")["maxAddedSeconds"] = "fast";
  failing.AsObject()["pilotMode"] = "blocking";
  const json::Value envelope(json::Object{{"schema", "tessal.pilot-admission.v2"}, {"input", failing}});
  for (const auto& [doc, options] : {std::pair{pilot(), kFirst}, std::pair{stackDiversePilot(), kStackDiverse},
                                     std::pair{failing, kStackDiverse}, std::pair{failing, kFirst}}) {
    const auto [record, exitCode] = Build(doc, options);
    for (const stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      const std::string want = stablejson::MarshalLayout(record.JSONValue(), layout);
      std::string streamed;
      Report r = Admit(json::Value(doc), options);
      EXPECT_EQ(r.ExitCode, exitCode);
      WriteReport(std::move(r), layout, [&](std::string_view piece) { streamed += piece; });
      EXPECT_EQ(streamed, want);
    }
  }
  const auto [record, exitCode] = BuildFromContractEnvelope(envelope, "input", kFirst);
  EXPECT_EQ(exitCode, 1);
  const auto [handedOver, handedOverExitCode] = BuildFromContractEnvelope(json::Value(envelope), "input", kFirst);
  EXPECT_EQ(handedOverExitCode, 1);
  EXPECT_EQ(stablejson::Marshal(handedOver.JSONValue()), stablejson::Marshal(record.JSONValue()));
  std::string streamed;
  WriteReport(AdmitFromContractEnvelope(json::Value(envelope), "input", kFirst), stablejson::kLayoutPretty,
              [&](std::string_view piece) { streamed += piece; });
  EXPECT_EQ(streamed, stablejson::Marshal(record.JSONValue()));
}

// The log gives back every text as recorded, whatever head it shares with the
// one before it, and a rewind forgets exactly what came after its mark.
TEST(PilotAdmission, FailureLogGivesBackEveryText) {
  const std::string longHead(1500, 'x');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pushed;  // head, tail
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"runs that differ at the end",
       {{"path absent: ", "a"}, {"path absent: ", "a0"}, {"path absent: ", "b"}, {"other", ""}}},
      {"repeats and empty texts", {{"same", ""}, {"same", ""}, {"", ""}, {"", "same"}, {"sam", "e"}}},
      {"a shorter text after a longer one", {{"abcdef", "gh"}, {"abc", ""}, {"abcdefgh", "ij"}}},
      {"heads past the shared bound",
       {{longHead, "1"}, {longHead, "2"}, {longHead.substr(0, 1100), ""}, {"", longHead + "3"}}},
      {"long texts kept whole between short ones",
       {{"x", ""},
        {"x" + std::string(5000, 'y'), "1"},
        {"x" + std::string(5000, 'y'), "2"},
        {"xy", ""},
        {"x" + std::string(6000, 'y'), ""},
        {longHead + "4", ""}}},
  };
  for (const Case& c : cases) {
    FailureLog log;
    std::vector<std::string> want;
    for (const auto& [head, tail] : c.pushed) {
      // A text handed over whole is kept whole past a length; its neighbours
      // still share heads with it.
      if (head.size() % 2 == 0) {
        log.push_back(head, tail);
      } else {
        log.Take({head, tail});
      }
      want.push_back(head + tail);
    }
    std::vector<std::string> got;
    log.ForEach([&](std::string_view text) { got.emplace_back(text); });
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(log.size(), want.size()) << c.name;
  }

  FailureLog log;
  log.push_back("impact demo failed: ", "one");
  const FailureLog::Mark mark = log.Here();
  log.push_back("impact demo failed: ", "two");
  log.Take({std::string(3000, 't'), std::string(3000, 'u')});
  log.Rewind(mark);
  log.push_back("impact demo failed: o", "nce more");
  std::vector<std::string> got;
  log.ForEach([&](std::string_view text) { got.emplace_back(text); });
  EXPECT_THAT(got, ElementsAre("impact demo failed: one", "impact demo failed: once more"));
}

// A report read as a value and read from its bytes gives the same facts, the
// same marks and the same failures, whichever reading the input's size picks.
TEST(PilotAdmission, BothReadingsOfAnImpactReportAgree) {
  const auto variant = [](std::string_view fixture, const std::function<void(json::Object&)>& edit) {
    json::Value in = impactInput(fixture);
    edit(in.AsObject());
    return in;
  };
  const std::vector<std::pair<std::string, json::Value>> inputs = {
      {"all reasons", impactInput("impact_all_reasons.json")},
      {"requirement only", impactInput("impact_requirement_only.json")},
      {"failed with escapes",
       variant("impact_requirement_only.json",
               [](json::Object& in) {
                 // Sorted, as the report lists them; the last is longer than
                 // one part of a text being read, an escape on each side of a cut.
                 in["preexistingFailures"] = json::List{
                     json::Value("a\u2028line"), json::Value("b \"quoted\""), json::Value("c\\ tag \xf3\xa0\x80\x81"),
                     json::Value(std::string(65516, 'd') + "\"\n" + std::string(70000, 'e') + "\\")};
               })},
      {"no obligation", variant("impact_all_reasons.json",
                                [](json::Object& in) {
                                  in["changedRequirementIds"] = list({});
                                  in["changedBindingRecordIds"] = list({});
                                  in["changedWitnessPathCoverage"] = list({});
                                  in["proofLikePaths"] = list({});
                                })},
  };
  const std::vector<std::string_view> sourceOwned = {"gen/loans.pb.go", "src/loans.go", "src/loans.go",
                                                     "tests/none.go"};
  for (const auto& [name, in] : inputs) {
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<bool>> marks;
    std::vector<std::string> facts;
    for (const impactReading reading : {impactReading::value, impactReading::bytes}) {
      FailureLog failures;
      failures.push_back("an earlier failure");
      std::vector<bool> changed;
      const impactReportFacts f = evaluateImpact(json::Value(in), sourceOwned, changed, failures, reading);
      std::vector<std::string>& got = texts.emplace_back();
      failures.ForEach([&](std::string_view text) { got.emplace_back(text); });
      marks.push_back(changed);
      facts.push_back(
          stablejson::MarshalLayout(json::Object{{"entries", f.ObligationEntries},
                                                 {"objects", f.ObligationObjects},
                                                 {"reasons", admit::StringSliceToAny(f.ChangeReasons)},
                                                 {"requirements", admit::StringSliceToAny(f.RequirementIDs)},
                                                 {"state", f.ImpactState}},
                                    stablejson::kLayoutCompact));
    }
    EXPECT_EQ(texts[0], texts[1]) << name;
    EXPECT_EQ(marks[0], marks[1]) << name;
    EXPECT_EQ(facts[0], facts[1]) << name;
  }
  // The fixtures are small: the pilot reads them as values.
  EXPECT_EQ(readingFor(impactInput("impact_all_reasons.json")), impactReading::value);
}

// The impact report's texts reach the pilot's failures as they were given,
// whatever the report's writer escaped in them.
TEST(PilotAdmission, ImpactFailureTextsKeepEscapedCharacters) {
  const std::vector<std::string> texts = {
      "quote \" and backslash \\ here",
      "line\nbreak and\ttab",
      "separator \xe2\x80\xa8 and soft \xc2\xad hyphen",
      "wide \xf0\x9f\x98\x80 scalar",
      "language tag \xf3\xa0\x80\x81 past the basic plane",
      // Longer than one part of a text being read, an escape on each side of a cut.
      std::string(65516, 'a') + "\"\n" + std::string(70000, 'b') + "\\",
  };
  for (const std::string& text : texts) {
    json::Value in = pilot();
    json::Value failing = demo("demo.failing", "impact_requirement_only.json");
    failing.AsObject()["impactInput"].AsObject()["preexistingFailures"] = json::List{json::Value(text)};
    in.AsObject()["impactDemos"] = json::List{failing};
    std::vector<std::string> got;
    try {
      got = failuresOf(in);
    } catch (const errors::Error& e) {
      ADD_FAILURE() << text.substr(0, 40) << ": " << e.message();
      continue;
    }
    EXPECT_THAT(got, ElementsAre("impact demo failed: " + text)) << text.substr(0, 40);
  }
}

const json::Value& diagnostic(const report::Record& r, std::string_view key) {
  for (const report::Diagnostic& d : r.Diagnostics) {
    if (d.Key == key) return d.Value;
  }
  static const json::Value none;
  return none;
}

// Values kept as given reach the report: vocabulary members as they are, other
// safe texts too, anything unsafe to show redacted. Declared true flags that
// must be false are shown as false.
TEST(PilotAdmission, GivenValuesInTheReport) {
  const std::string secret = "password=hunter2hunter2";
  const std::string redacted(admit::redactedDiagnosticValue);
  struct Case {
    json::Value pilotMode;
    json::Value shown;
  };
  const Case modes[] = {
      {"non_blocking", "non_blocking"},
      {num("1"), num("1")},
      {"warn", "warn"},
      {secret, redacted},
      {list({"a"}), list({"a"})},
      {json::List{json::Object{{"k", secret}}}, redacted},
      {json::Object{{secret, 1}}, redacted},
      {nullptr, nullptr},
  };
  for (const Case& c : modes) {
    json::Value in = pilot();
    in.AsObject()["pilotMode"] = c.pilotMode;
    EXPECT_EQ(Build(in, kFirst).first.Summary.at("pilotMode"), c.shown) << stablejson::Marshal(c.pilotMode);
  }
  {
    json::Value in = pilot();
    in.AsObject().erase("pilotMode");
    EXPECT_TRUE(Build(in, kFirst).first.Summary.at("pilotMode").IsNull());
  }

  json::Value in = pilot();
  json::Value badCheck = check("c.secret", "weather");
  badCheck.AsObject()["invalidatedInputClass"] = secret;
  badCheck.AsObject()["expectedOutcome"] = secret;
  badCheck.AsObject()["liveOrCredentialedCacheable"] = true;
  json::Value otherCheck = check("c.other", "weather");
  otherCheck.AsObject()["expectedOutcome"] = num("5");
  in.AsObject()["cacheNegativeChecks"] = json::List{badCheck, otherCheck};
  in.AsObject()["stackDiversity"] =
      json::Object{{"baselinePilotId", "p"},
                   {"dimensions", json::List{dimension(secret.c_str()), dimension("build_tool", "x", "x")}}};
  section(in, "blockingRequirements")["requirements"] =
      json::List{requirement("REQ.a", secret.c_str()), requirement("REQ.b", "explicitly_deferred")};
  section(in, "infrastructureBudget")["customRules"].AsList()[0].AsObject()["downgradeGenericFailures"] = true;
  in.AsObject()["packageVersionRef"] = secret;

  auto [r, exitCode] = Build(in, kFirst);
  EXPECT_EQ(exitCode, 1);
  const std::string all = stablejson::Marshal(r.JSONValue());
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
  std::vector<std::string> failures;
  for (const report::RuleResult& rr : r.RuleResults) failures.push_back(rr.Message);
  EXPECT_THAT(failures, testing::IsSupersetOf(std::vector<std::string>{
                            "unsupported stack diversity dimension: build_tool",
                            "unsupported stack diversity dimension: " + redacted,
                            "stack diversity dimension must differ from baseline: build_tool",
                            "unsupported cache invalidation input class: weather",
                            "unsupported cache invalidation input class: " + redacted,
                            "packageVersionRef must be non-empty",
                        }));
  const json::List& checks = diagnostic(r, "cacheNegativeChecks").AsList();
  EXPECT_EQ(checks[0].AsObject().at("expectedOutcome").AsString(), "");  // c.other: not a text
  EXPECT_EQ(checks[1].AsObject().at("expectedOutcome").AsString(), redacted);
  EXPECT_EQ(checks[1].AsObject().at("invalidatedInputClass").AsString(), redacted);
  EXPECT_EQ(checks[1].AsObject().at("liveOrCredentialedCacheable"), json::Value(false));
  EXPECT_EQ(checks[0].AsObject().at("invalidatedInputClass").AsString(), "weather");
  const json::List& dims = diagnostic(r, "stackDiversity").AsList();
  EXPECT_EQ(dims[0].AsObject().at("dimension").AsString(), "build_tool");
  EXPECT_EQ(dims[1].AsObject().at("dimension").AsString(), redacted);
  EXPECT_EQ(diagnostic(r, "blockingRequirements").AsList()[0].AsObject().at("status").AsString(), redacted);
  EXPECT_EQ(diagnostic(r, "customRules").AsList()[0].AsObject().at("downgradeGenericFailures"), json::Value(false));
  EXPECT_EQ(diagnostic(r, "packageVersionRef").AsString(), "");
}

TEST(PilotAdmission, ContractEnvelopes) {
  auto envelope = [](std::initializer_list<const char*> sections, json::Value schema = "tessal.pilot-admission.v2") {
    json::Object env{{"schema", std::move(schema)}};
    for (const char* s : sections) env[s] = std::string_view(s) == "input" ? pilot() : stackDiversePilot();
    return json::Value(std::move(env));
  };
  const json::Value bothSections = envelope({"input", "stackDiverseInput"});
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string want;
  };
  const Case cases[] = {
      {"first from its envelope", [&] { BuildFromContractEnvelope(envelope({"input"}), "input", kFirst); }, ""},
      {"first refuses the other section", [&] { BuildFromContractEnvelope(bothSections, "input", kFirst); },
       "pilot admission contract envelope has unsupported field(s): stackDiverseInput"},
      {"stack-diverse refuses the other section",
       [&] { BuildFromContractEnvelope(bothSections, "stackDiverseInput", kStackDiverse); },
       "pilot admission contract envelope has unsupported field(s): input"},
      {"not an object", [&] { BuildFromContractEnvelope(json::Value(1), "input", kFirst); },
       "pilot admission contract envelope must be an object"},
      {"schema drift",
       [&] { BuildFromContractEnvelope(envelope({"input"}, "tessal.pilot-admission.v1"), "input", kFirst); },
       "pilot admission contract envelope schema drift"},
      {"schema missing",
       [&] {
         json::Value env = envelope({"input"});
         env.AsObject().erase("schema");
         BuildFromContractEnvelope(env, "input", kFirst);
       },
       "pilot admission contract envelope schema drift"},
      {"section missing", [&] { BuildFromContractEnvelope(envelope({}), "input", kFirst); },
       "pilot admission contract envelope must declare object input"},
      {"all needs both sections", [&] { BuildAllFromContractEnvelope(envelope({"input"})); },
       "pilot admission contract envelope must declare object stackDiverseInput"},
      {"all reports the first pilot's error first",
       [&] {
         json::Value env = bothSections;
         env.AsObject()["input"].AsObject()["pilotId"] = 1;
         env.AsObject()["stackDiverseInput"].AsObject()["schemaVersion"] = 1;
         BuildAllFromContractEnvelope(env);
       },
       "tessal pilot pilotId must be stable rule identifier text"},
  };
  for (const Case& c : cases) EXPECT_EQ(errors::MessageOf(c.run), c.want) << c.name;

  PilotPair pair = BuildAllFromContractEnvelope(bothSections);
  EXPECT_EQ(pair.FirstExitCode, 0);
  EXPECT_EQ(pair.StackDiverseExitCode, 0);
  // The same section admitted as the stack-diverse pilot must show the stack.
  json::Value swapped = bothSections;
  swapped.AsObject()["stackDiverseInput"] = pilot();
  pair = BuildAllFromContractEnvelope(swapped);
  EXPECT_EQ(pair.FirstExitCode, 0);
  EXPECT_EQ(pair.StackDiverseExitCode, 1);
  EXPECT_EQ(pair.StackDiverse.RuleResults.front().Message, "stack-diverse pilot must declare stackDiversity");
  // Handed over, the envelope gives the same records and refusals.
  PilotPair handedOver = BuildAllFromContractEnvelope(json::Value(swapped));
  EXPECT_EQ(handedOver.StackDiverseExitCode, 1);
  EXPECT_EQ(stablejson::Marshal(handedOver.First.JSONValue()), stablejson::Marshal(pair.First.JSONValue()));
  EXPECT_EQ(stablejson::Marshal(handedOver.StackDiverse.JSONValue()),
            stablejson::Marshal(pair.StackDiverse.JSONValue()));
  json::Value bothWrong = bothSections;
  bothWrong.AsObject()["input"].AsObject()["pilotId"] = 1;
  bothWrong.AsObject()["stackDiverseInput"].AsObject()["schemaVersion"] = 1;
  EXPECT_EQ(errors::MessageOf([&] { BuildAllFromContractEnvelope(std::move(bothWrong)); }),
            "tessal pilot pilotId must be stable rule identifier text");
}

// Texts the secret-like detector flags, one of each family.
const std::vector<std::string> kSecrets = {
    "ghp_abcdefghijklmnopqrstuvwxyz0123456789",
    "sk-proj-abcdefghijklmnop",
    "\\u0074oken=abcdef",
    "-----BEGIN RSA PRIVATE KEY-----",
    "https://deploy:hunter2hunter2@example.com/repo",
    "Authorization: Bearer abcdefghijklmnopqrstuvwxyz",
};

// Demo impact inputs are the impact builder's own concern and are left as they are.
void forEachPlace(const json::Value& doc, const std::string& secret,
                  const std::function<void(const json::Value&)>& visit) {
  admit::ForEachSecretPlace(doc, secret, visit, {.skippedKeys = {"impactInput"}});
}

TEST(PilotAdmission, SecretLikeTextIsNeverShown) {
  json::Value in = stackDiversePilot();
  int places = 0;
  for (const std::string& secret : kSecrets) {
    ASSERT_TRUE(admit::ContainsSecretLikeValue(secret)) << secret;
    const std::string escaped = stablejson::Marshal(json::Value(secret));
    forEachPlace(in, secret, [&](const json::Value& doc) {
      ++places;
      std::string shown;
      for (const Options& options : {kFirst, kStackDiverse}) {
        try {
          shown += stablejson::Marshal(Build(doc, options).first.JSONValue());
        } catch (const errors::Error& e) {
          shown += e.message();
        }
      }
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
      EXPECT_EQ(shown.find(escaped.substr(1, escaped.size() - 2)), std::string::npos) << shown;
    });
  }
  EXPECT_GT(places, 500);
}

}  // namespace
}  // namespace corvane::pilotadmission
