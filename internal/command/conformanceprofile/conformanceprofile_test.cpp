#include "internal/command/conformanceprofile/conformanceprofile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/command/conformanceprofile/model.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::conformanceprofile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

json::List texts(std::initializer_list<std::string_view> items) {
  json::List out;
  for (std::string_view t : items) out.emplace_back(t);
  return out;
}

// One binding of the fixture contract; ids are computed from its identity.
struct bindingSpec {
  std::string requirement, surface, anchor;
  std::vector<std::string> envs = {"local"};
  std::vector<std::string> witnessEnvs = {"local"};
  std::string blocking = "blocking";
};

json::Value witness(const std::string& recordID, const std::string& role, const std::string& selector,
                    const std::vector<std::string>& envs) {
  return json::Object{{"environmentClasses", json::List(envs.begin(), envs.end())},
                      {"resolutionOrderIndex", json::Value::Number(role == "positive" ? "1" : "0")},
                      {"role", role},
                      {"selector", selector},
                      {"verifyCommands", texts({"npm test"})},
                      {"witnessRouteId", compactproofcontract::WitnessRouteID(recordID, role, selector)}};
}

json::Value binding(const bindingSpec& b) {
  const std::string scenario = b.surface + "::" + b.anchor;
  const std::string id = compactproofcontract::BindingRecordID({b.requirement, scenario, b.surface});
  const std::string selector = "tests/" + b.anchor + ".test.ts::" + b.anchor;
  return json::Object{
      {"bindingRecordId", id},
      {"blockingStatus", b.blocking},
      {"declaredMutationResistanceClaimId", "claim.none"},
      {"invariantRole", "primary"},
      {"ownedInvariant", "inv." + b.anchor},
      {"requiredEnvironmentClasses", json::List(b.envs.begin(), b.envs.end())},
      {"requirementId", b.requirement},
      {"scenarioId", scenario},
      {"surfaceId", b.surface},
      {"verifyCommands", texts({"npm run check"})},
      {"witnessRefs", json::List{witness(id, "falsification", selector + "_no", b.witnessEnvs),
                                 witness(id, "positive", selector, b.witnessEnvs)}},
  };
}

json::Value surface(std::string_view id, std::initializer_list<std::string_view> preconditioned = {}) {
  return json::Object{{"preconditionedEnvironmentClasses", texts(preconditioned)},
                      {"requiredEnvironmentClasses", texts({"local"})},
                      {"surfaceId", id}};
}

json::Value profile(std::string_view id, std::initializer_list<std::string_view> required,
                    std::initializer_list<std::string_view> optional = {},
                    std::initializer_list<std::string_view> allowed = {"local"},
                    std::string_view policy = "allow_preconditioned") {
  return json::Object{{"allowedEnvironmentClasses", texts(allowed)},
                      {"nonClaims", texts({"Profile scope is caller-declared."})},
                      {"optionalSurfaceIds", texts(optional)},
                      {"preconditionPolicy", policy},
                      {"profileId", id},
                      {"purpose", "Checks the API surface."},
                      {"requiredSurfaceIds", texts(required)}};
}

json::Object identity() {
  return json::Object{{"authorityState", "owner_reviewed"},
                      {"contractId", "demo.contract"},
                      {"contractKind", "tessal.conformance-manifest"},
                      {"nonClaims", texts({"Profiles do not run commands."})},
                      {"normalizationProfile", "nfc"},
                      {"sourceContract", "demo.source"}};
}

// A valid document: surfaces api and cli, three bindings, one profile "core".
json::Value document(json::List profiles = {}, json::List surfaces = {}, json::List bindings = {}) {
  if (profiles.empty()) profiles.push_back(profile("core", {"api"}, {"cli"}));
  if (surfaces.empty()) surfaces = json::List{surface("api"), surface("cli")};
  if (bindings.empty()) {
    bindings = json::List{binding({"REQ-1", "api", "login"}), binding({"REQ-1", "cli", "login"}),
                          binding({"REQ-2", "api", "logout"})};
  }
  json::Object manifest = identity();
  manifest["schemaVersion"] = json::Value::Number("1");
  manifest["profiles"] = std::move(profiles);
  return json::Object{
      {"manifest", std::move(manifest)},
      {"policy", json::Object{{"blockingStatuses", texts({"blocking"})},
                              {"expectedManifest", identity()},
                              {"knownEnvironmentClasses", texts({"ci", "local"})},
                              {"localEnvironmentClasses", texts({"local"})}}},
      {"proofContract", json::Object{{"bindings", std::move(bindings)},
                                     {"contractId", "demo.contract"},
                                     {"declarationKind", "tessal.requirement-proof-route-declaration"},
                                     {"schemaVersion", json::Value::Number("2")},
                                     {"surfaces", std::move(surfaces)}}},
      {"schemaVersion", json::Value::Number("2")},
  };
}

json::Object& at(json::Value& doc, std::initializer_list<std::string_view> path) {
  json::Value* v = &doc;
  for (std::string_view key : path) v = &v->AsObject()[key];
  return v->AsObject();
}

json::Object& firstWitness(json::Value& doc, size_t i = 0) {
  return at(doc, {"proofContract"})["bindings"].AsList()[0].AsObject()["witnessRefs"].AsList()[i].AsObject();
}

// ---------------------------------------------------------------------------
// Admission

TEST(Admission, AcceptsTheFixture) {
  Input in = admitInput(document());
  EXPECT_EQ(in.Manifest.Profiles.size(), 1u);
  EXPECT_EQ(in.ProofContract.Bindings.size(), 3u);
  EXPECT_TRUE(in.Policy.FailOnUnusedAllowedEnvironment);
  EXPECT_EQ(in.ProfileID, "");
  EXPECT_EQ(in.ProofContract.Bindings[0].WitnessRefs[0].Role, "falsification");
}

TEST(Admission, RefusesWithTheFieldFirst) {
  using edit = std::function<void(json::Value&)>;
  struct Case {
    std::string name;
    edit change;
    std::string want;
  } cases[] = {
      {"not an object", [](json::Value& d) { d = json::List{}; }, "tessal conformance profile input must be an object"},
      {"extra key", [](json::Value& d) { d.AsObject()["extra"] = 1; },
       "tessal conformance profile input has unsupported field(s): extra"},
      {"schema as text", [](json::Value& d) { d.AsObject()["schemaVersion"] = "2"; },
       "tessal conformance profile input schemaVersion must be 2"},
      {"no schema", [](json::Value& d) { d.AsObject().erase("schemaVersion"); },
       "tessal conformance profile input schemaVersion must be 2"},
      {"no policy", [](json::Value& d) { d.AsObject().erase("policy"); },
       "conformance profile policy must be an object"},
      {"blank profileId", [](json::Value& d) { d.AsObject()["profileId"] = "  "; },
       "conformance profile input profileId must be non-empty text"},
      {"secret-like profileId", [](json::Value& d) { d.AsObject()["profileId"] = "password=hunter2hunter2"; },
       "conformance profile input profileId must not contain secret-like values"},
      {"NUL in a purpose",
       [](json::Value& d) {
         at(d, {"manifest"})["profiles"].AsList()[0].AsObject()["purpose"] = std::string("a\0b", 3);
       },
       "conformance profile #0 purpose must not contain NUL bytes"},
      {"fail flag null",
       [](json::Value& d) { at(d, {"policy"})["failOnUnusedAllowedEnvironmentClass"] = json::Value(); },
       "conformance profile policy failOnUnusedAllowedEnvironmentClass must be boolean"},
      {"fail flag text", [](json::Value& d) { at(d, {"policy"})["failOnUnusedAllowedEnvironmentClass"] = "false"; },
       "conformance profile policy failOnUnusedAllowedEnvironmentClass must be boolean"},
      {"local not known",
       [](json::Value& d) {
         at(d, {"policy"})["localEnvironmentClasses"] = texts({"dev", "edge"});
       },
       "local environment class dev is not in knownEnvironmentClasses"},
      {"known with repeats",
       [](json::Value& d) {
         at(d, {"policy"})["knownEnvironmentClasses"] = texts({"local", "ci", "ci"});
       },
       "conformance profile policy knownEnvironmentClasses must be sorted and unique"},
      // Compared element by element: joined with line feeds, these two would pass.
      {"unsorted once joined",
       [](json::Value& d) {
         at(d, {"policy"})["knownEnvironmentClasses"] = texts({"local\nlocal", "local"});
       },
       "conformance profile policy knownEnvironmentClasses must be sorted and unique"},
      {"empty known", [](json::Value& d) { at(d, {"policy"})["knownEnvironmentClasses"] = json::List{}; },
       "conformance profile policy knownEnvironmentClasses must be a non-empty string array"},
      {"known not a list", [](json::Value& d) { at(d, {"policy"})["knownEnvironmentClasses"] = "ci"; },
       "conformance profile policy knownEnvironmentClasses must be a string array"},
      {"source contract drift", [](json::Value& d) { at(d, {"manifest"})["sourceContract"] = "other"; },
       "conformance profile manifest sourceContract drift"},
      {"first drift wins",
       [](json::Value& d) {
         at(d, {"manifest"})["sourceContract"] = "other";
         at(d, {"manifest"})["contractKind"] = "other";
       },
       "conformance profile manifest contractKind drift"},
      {"non-claims drift", [](json::Value& d) { at(d, {"manifest"})["nonClaims"] = texts({"Other."}); },
       "conformance profile manifest nonClaims drift"},
      // One non-claim holding a line feed is not the two non-claims it joins to.
      {"non-claims drift across a line feed",
       [](json::Value& d) {
         at(d, {"policy", "expectedManifest"})["nonClaims"] = texts({"a\nb"});
         at(d, {"manifest"})["nonClaims"] = texts({"a", "b"});
       },
       "conformance profile manifest nonClaims drift"},
      {"manifest schema", [](json::Value& d) { at(d, {"manifest"})["schemaVersion"] = json::Value::Number("1.0"); },
       "conformance profile manifest schemaVersion must be 1"},
      {"profiles not a list", [](json::Value& d) { at(d, {"manifest"})["profiles"] = json::Object{}; },
       "conformance profile manifest profiles must be an array"},
      {"profile id case", [](json::Value& d) { d = document(json::List{profile("Core", {"api"})}); },
       "profile Core must use a lowercase stable id"},
      {"profile id underscore", [](json::Value& d) { d = document(json::List{profile("core_2", {"api"})}); },
       "profile core_2 must use a lowercase stable id"},
      {"profile id dot", [](json::Value& d) { d = document(json::List{profile("core.2", {"api"})}); },
       "profile core.2 must use a lowercase stable id"},
      {"profile policy",
       [](json::Value& d) { d = document(json::List{profile("core", {"api"}, {}, {"local"}, "remote")}); },
       "conformance profile #0 has unsupported preconditionPolicy"},
      {"overlap",
       [](json::Value& d) {
         d = document(json::List{profile("p", {"a", "b", "c"}, {"b", "c"})});
       },
       "profile p required and optional surfaces overlap: b, c"},
      {"no required surfaces", [](json::Value& d) { d = document(json::List{profile("p", {})}); },
       "conformance profile #0 requiredSurfaceIds must be a non-empty string array"},
      {"second profile",
       [](json::Value& d) {
         d = document(json::List{profile("a", {"api"}), json::Value(1)});
       },
       "conformance profile #1 must be an object"},
      {"contract kind", [](json::Value& d) { at(d, {"proofContract"})["declarationKind"] = "other"; },
       "conformance proof contract declarationKind must be tessal.requirement-proof-route-declaration"},
      {"no bindings list", [](json::Value& d) { at(d, {"proofContract"}).erase("bindings"); },
       "conformance proof contract must declare surfaces and bindings arrays"},
      {"surfaces out of order",
       [](json::Value& d) {
         d = document({}, json::List{surface("cli"), surface("api")});
       },
       "conformance proof contract surfaceIds must be sorted and unique"},
      {"bindings out of order",
       [](json::Value& d) {
         d = document({}, {}, json::List{binding({"REQ-1", "cli", "a"}), binding({"REQ-1", "api", "a"})});
       },
       "conformance proof contract binding identities must be sorted and unique"},
      {"unknown surface",
       [](json::Value& d) {
         d = document({}, {}, json::List{binding({"REQ-1", "web", "a"})});
       },
       "conformance proof binding REQ-1 references unknown surfaceId web"},
      {"scenario elsewhere",
       [](json::Value& d) { at(d, {"proofContract"})["bindings"].AsList()[0].AsObject()["scenarioId"] = "cli::login"; },
       "conformance proof binding REQ-1 scenarioId must be scoped under surfaceId api"},
      {"tampered binding id",
       [](json::Value& d) {
         at(d, {"proofContract"})["bindings"].AsList()[0].AsObject()["bindingRecordId"] =
             "sha256:" + std::string(64, '0');
         firstWitness(d) = json::Object{};  // never read: the id check comes first
       },
       "conformance proof binding REQ-1 bindingRecordId does not match its requirement, surface, and scenario "
       "identity"},
      {"tampered route id",
       [](json::Value& d) { firstWitness(d, 1)["witnessRouteId"] = "sha256:" + std::string(64, '0'); },
       "conformance proof binding REQ-1 witnessRef positive route id does not match its binding, role, and selector "
       "identity"},
      {"tampered selector", [](json::Value& d) { firstWitness(d, 1)["selector"] = "tests/other.test.ts::login"; },
       "conformance proof binding REQ-1 witnessRef positive route id does not match its binding, role, and selector "
       "identity"},
      {"one route",
       [](json::Value& d) {
         at(d, {"proofContract"})["bindings"].AsList()[0].AsObject()["witnessRefs"].AsList().pop_back();
       },
       "conformance proof binding REQ-1 witnessRefs must contain exactly positive and falsification routes"},
      {"index 2^53",
       [](json::Value& d) { firstWitness(d)["resolutionOrderIndex"] = json::Value::Number("9007199254740992"); },
       "conformance proof binding REQ-1 witnessRef resolutionOrderIndex must be a JSON-safe non-negative integer"},
      {"index -1", [](json::Value& d) { firstWitness(d)["resolutionOrderIndex"] = json::Value::Number("-1"); },
       "conformance proof binding REQ-1 witnessRef resolutionOrderIndex must be a JSON-safe non-negative integer"},
      {"index 1.0", [](json::Value& d) { firstWitness(d)["resolutionOrderIndex"] = json::Value::Number("1.0"); },
       "conformance proof binding REQ-1 witnessRef resolutionOrderIndex must be a JSON-safe non-negative integer"},
      {"role", [](json::Value& d) { firstWitness(d)["role"] = "negative"; },
       "conformance proof binding REQ-1 witnessRef role must be positive or falsification"},
      {"shell command", [](json::Value& d) { firstWitness(d)["verifyCommands"] = texts({"npm test | tee log"}); },
       "conformance proof binding REQ-1 witnessRef verifyCommands must be display-only command text without shell "
       "control tokens"},
      {"secret-like command",
       [](json::Value& d) {
         at(d, {"proofContract"})["bindings"].AsList()[0].AsObject()["verifyCommands"] =
             texts({"run --token=ghp_abcdefghijklmnopqrstuvwxyz0123456789"});
       },
       "conformance proof binding REQ-1 verifyCommands must not contain secret-like values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value doc = document();
    c.change(doc);
    EXPECT_EQ(errors::MessageOf([&] { admitInput(std::move(doc)); }), c.want);
  }
}

TEST(Admission, WitnessRouteOrderAndPairs) {
  const std::string id = compactproofcontract::BindingRecordID({"REQ-1", "api::login", "api"});
  auto withRoutes = [&](json::List routes) {
    json::Value doc = document();
    at(doc, {"proofContract"})["bindings"].AsList()[0].AsObject()["witnessRefs"] = std::move(routes);
    return doc;
  };
  // Given positive first, stored falsification first.
  json::Value swapped = withRoutes(json::List{witness(id, "positive", "t/a.ts::a", {"local"}),
                                              witness(id, "falsification", "t/b.ts::b", {"local"})});
  Input in = admitInput(std::move(swapped));
  EXPECT_EQ(in.ProofContract.Bindings[0].WitnessRefs[0].Role, "falsification");
  EXPECT_EQ(in.ProofContract.Bindings[0].WitnessRefs[1].Selector, "t/a.ts::a");

  EXPECT_EQ(errors::MessageOf([&] {
              admitInput(withRoutes(json::List{witness(id, "positive", "t/a.ts::a", {"local"}),
                                               witness(id, "positive", "t/b.ts::b", {"local"})}));
            }),
            "conformance proof binding REQ-1 witnessRefs must contain exactly positive and falsification roles");
  EXPECT_EQ(errors::MessageOf([&] {
              admitInput(withRoutes(json::List{witness(id, "positive", "t/a.ts::a", {"local"}),
                                               witness(id, "positive", "t/a.ts::a", {"local"})}));
            }),
            "conformance proof binding REQ-1 witnessRefs must be sorted and unique");

  json::Value largest = document();
  firstWitness(largest)["resolutionOrderIndex"] = json::Value::Number("9007199254740991");
  EXPECT_EQ(admitInput(std::move(largest)).ProofContract.Bindings[0].WitnessRefs[0].ResolutionOrderIndex,
            9007199254740991);
}

TEST(Admission, UnsortedListsAreStoredAscending) {
  json::Value doc = document();
  at(doc, {"proofContract"})["surfaces"].AsList()[0].AsObject()["requiredEnvironmentClasses"] =
      texts({"local", "ci", "ci"});
  EXPECT_THAT(admitInput(std::move(doc)).ProofContract.Surfaces[0].RequiredEnvironmentClasses,
              ElementsAre("ci", "ci", "local"));
  // Classes are trimmed where they lie in the list, before it is sorted.
  json::Value padded = document();
  firstWitness(padded)["environmentClasses"] = texts({" local", "ci\t"});
  EXPECT_THAT(admitInput(std::move(padded)).ProofContract.Bindings[0].WitnessRefs[0].EnvironmentClasses,
              ElementsAre("ci", "local"));
  json::Value off = document();
  at(off, {"policy"})["failOnUnusedAllowedEnvironmentClass"] = false;
  EXPECT_FALSE(admitInput(std::move(off)).Policy.FailOnUnusedAllowedEnvironment);
}

// ---------------------------------------------------------------------------
// Resolution and validation

std::string recordID(std::string_view req, std::string_view surface, std::string_view anchor) {
  return compactproofcontract::BindingRecordID(
      {std::string(req), std::string(surface) + "::" + std::string(anchor), std::string(surface)});
}

TEST(Profile, ResolvesTheFixture) {
  Result r = BuildProfile(document(), "core");
  EXPECT_EQ(r.ExitCode, 0);
  const ProfileReport& p = r.ProfileReport;
  EXPECT_EQ(p.ProfileResolutionState, "resolved");
  EXPECT_EQ(p.BindingCount, 3);
  EXPECT_EQ(p.WitnessMappingCount, 6);
  EXPECT_EQ(p.RequirementCount, 2);
  EXPECT_EQ(p.ScenarioCount, 3);
  EXPECT_THAT(p.Surfaces, ElementsAre("api", "cli"));
  EXPECT_THAT(p.VerifyCommands, ElementsAre("npm run check", "npm test"));
  EXPECT_EQ(p.CommandCount, 2);
  EXPECT_EQ(p.JSONValue().AsObject().size(), 19u);
  EXPECT_EQ(r.Report.ReportID, "tessal.conformance-profile.core");
  EXPECT_EQ(r.Report.State, report::RecordState::passed);
  ASSERT_EQ(r.Report.RuleResults.size(), 1u);
  EXPECT_EQ(r.Report.RuleResults[0].RuleID, "tessal.conformance-profile.resolved");
}

TEST(Profile, FailuresOfOneProfile) {
  const std::string api1 = recordID("REQ-1", "api", "a");
  struct Case {
    std::string name;
    json::Value doc;
    std::vector<std::string> failures;
    int64_t preconditioned = 0;
  } cases[] = {
      {"unknown required surface",
       document(json::List{profile("p", {"api", "web"})}, {}, json::List{binding({"REQ-1", "api", "a"})}),
       {"profile p references unknown surface web", "profile p required surface web has no bindings"}},
      {"optional surface without bindings is fine",
       document(json::List{profile("p", {"api"}, {"cli"})}, {}, json::List{binding({"REQ-1", "api", "a"})}),
       {}},
      {"unknown and unused classes",
       document(json::List{profile("p", {"api"}, {}, {"gpu", "local"})}, {},
                json::List{binding({"REQ-1", "api", "a"})}),
       {"profile p declares unknown environment class gpu", "profile p declares unused environment class gpu"}},
      {"unallowed blocking status and environment",
       document(json::List{profile("p", {"api"})}, {},
                json::List{binding({"REQ-1", "api", "a", {"ci"}, {"ci"}, "advisory"})}),
       {"profile p binding " + api1 + " has unallowed blocking status advisory",
        "profile p binding " + api1 + " uses unallowed environment ci",
        "profile p binding " + api1 + " uses unallowed environment ci",
        "profile p binding " + api1 + " uses unallowed environment ci",
        "profile p declares unused environment class local"},
       1},
      {"local-only on a preconditioned surface",
       document(json::List{profile("p", {"api"}, {}, {"local"}, "local_only")}, json::List{surface("api", {"ci"})},
                json::List{binding({"REQ-1", "api", "a"}), binding({"REQ-1", "api", "b"})}),
       {"profile p local-only profile selects preconditioned surface api",
        "profile p local-only profile selects preconditioned surface api"},
       2},
      {"allow_preconditioned only counts",
       document(json::List{profile("p", {"api"})}, json::List{surface("api", {"ci"})},
                json::List{binding({"REQ-1", "api", "a"}), binding({"REQ-1", "api", "b"})}),
       {},
       2},
      {"local-only with a remote class",
       document(json::List{profile("p", {"api"}, {}, {"ci", "local"}, "local_only")}, {},
                json::List{binding({"REQ-1", "api", "a", {"local"}, {"ci"}})}),
       {"profile p local-only profile selects preconditioned binding " + api1},
       1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = BuildProfile(c.doc, "p");
    EXPECT_EQ(r.ProfileReport.Failures, c.failures);
    EXPECT_EQ(r.ProfileReport.PreconditionedBindingCount, c.preconditioned);
    EXPECT_EQ(r.ExitCode, c.failures.empty() ? 0 : 1);
    EXPECT_EQ(report::StateText(r.Report.State), c.failures.empty() ? "passed" : "failed");
    EXPECT_EQ(r.ProfileReport.ProfileResolutionState, c.failures.empty() ? "resolved" : "invalid");
    // The streamed report reads its classes and commands from the admitted
    // input; its bytes are those of the report's value made apart.
    for (std::string_view layout : {"pretty", "compact"}) {
      std::string streamed, marshalled;
      EXPECT_EQ(WriteProfileReport(c.doc, "p", layout, [&](std::string_view b) { streamed += b; }), r.ExitCode);
      stablejson::MarshalLayoutTo(ProfileReport(r.ProfileReport).JSONValue(), layout,
                                  [&](std::string_view b) { marshalled += b; });
      EXPECT_EQ(streamed, marshalled) << layout;
    }
  }
  json::Value off =
      document(json::List{profile("p", {"api"}, {}, {"ci", "local"})}, {}, json::List{binding({"REQ-1", "api", "a"})});
  at(off, {"policy"})["failOnUnusedAllowedEnvironmentClass"] = false;
  EXPECT_TRUE(BuildProfile(off, "p").ProfileReport.Failures.empty());
}

TEST(Profile, SelectsEachBindingOfItsSurfacesOnce) {
  // Bindings of three surfaces interleaved in contract order; each profile picks
  // the bindings of its required and optional surfaces, none twice, none of the rest.
  const json::Value doc = document(
      json::List{profile("both", {"api"}, {"cli"}), profile("one", {"web"}), profile("all", {"api", "cli", "web"}),
                 profile("none", {"cli"}, {"gone"})},
      json::List{surface("api"), surface("cli"), surface("web", {"ci"})},
      json::List{binding({"REQ-1", "api", "a"}), binding({"REQ-1", "cli", "a"}), binding({"REQ-1", "web", "a"}),
                 binding({"REQ-2", "api", "b"}), binding({"REQ-2", "cli", "b"}), binding({"REQ-3", "web", "c"})});
  struct Case {
    std::string profile;
    int64_t bindings, requirements, preconditioned;
    std::vector<std::string> surfaces;
  } cases[] = {
      {"both", 4, 2, 0, {"api", "cli"}},
      {"one", 2, 2, 2, {"web"}},
      {"all", 6, 3, 2, {"api", "cli", "web"}},
      {"none", 2, 2, 0, {"cli"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const ProfileReport p = BuildProfile(doc, c.profile).ProfileReport;
    EXPECT_EQ(p.BindingCount, c.bindings);
    EXPECT_EQ(p.WitnessMappingCount, 2 * c.bindings);
    EXPECT_EQ(p.ScenarioCount, c.bindings);
    EXPECT_EQ(p.RequirementCount, c.requirements);
    EXPECT_EQ(p.PreconditionedBindingCount, c.preconditioned);
    EXPECT_EQ(p.Surfaces, c.surfaces);
  }
  EXPECT_THAT(BuildProfile(doc, "none").ProfileReport.Failures,
              ElementsAre("profile none references unknown surface gone"));
}

TEST(Profile, LookupErrors) {
  json::Value dup = document(json::List{profile("a", {"api"}), profile("a", {"api"})});
  EXPECT_EQ(errors::MessageOf([&] { BuildProfile(dup, "a"); }), "duplicate conformance profile a");
  EXPECT_EQ(errors::MessageOf([&] { BuildProfile(document(), "zz"); }), "unknown conformance profile zz");
  EXPECT_EQ(errors::MessageOf([&] { BuildProfile(document(), ""); }), "unknown conformance profile ");
  json::Value named = document();
  named.AsObject()["profileId"] = "core";
  EXPECT_EQ(BuildProfile(named, "").ProfileReport.ProfileID, "core");
}

TEST(Verification, DuplicatesAndInterleavedFailures) {
  json::Value doc =
      document(json::List{profile("b", {"web"}), profile("a", {"web"}), profile("b", {"web"}), profile("b", {"web"})});
  Verification v = BuildVerification(doc);
  EXPECT_EQ(v.ExitCode, 1);
  EXPECT_EQ(v.Record.State, report::RecordState::failed);
  std::vector<std::string> messages;
  for (const report::RuleResult& r : v.Record.RuleResults) messages.push_back(r.RuleID + " " + r.Message);
  // The duplicate comes first, then both profiles' failures by byte order, each once.
  EXPECT_THAT(messages,
              ElementsAre("tessal.conformance-profile.failure.001 duplicate profileId=b",
                          "tessal.conformance-profile.failure.002 profile a declares unused environment class local",
                          "tessal.conformance-profile.failure.003 profile a references unknown surface web",
                          "tessal.conformance-profile.failure.004 profile a required surface web has no bindings",
                          "tessal.conformance-profile.failure.005 profile b declares unused environment class local",
                          "tessal.conformance-profile.failure.006 profile b references unknown surface web",
                          "tessal.conformance-profile.failure.007 profile b required surface web has no bindings"));
  EXPECT_EQ(v.Record.Summary.at("profileCount").AsInteger(), 4);
  EXPECT_THAT(List(doc), ElementsAre("a", "b", "b", "b"));
}

TEST(Verification, EmptyManifestAndRefusedInput) {
  json::Value empty = document();
  at(empty, {"manifest"})["profiles"] = json::List{};
  Verification v = BuildVerification(empty);
  EXPECT_EQ(v.ExitCode, 0);
  ASSERT_EQ(v.Record.RuleResults.size(), 1u);
  EXPECT_EQ(v.Record.RuleResults[0].RuleID, "tessal.conformance-profile.resolved");
  EXPECT_EQ(v.Record.NonClaims.size(), 1u);
  EXPECT_TRUE(List(empty).empty());

  Verification refused = BuildVerification(json::Value("x"));
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Record.Summary.at("profileCount").AsInteger(), 0);
  EXPECT_TRUE(refused.Record.NonClaims.empty());
  ASSERT_EQ(refused.Record.RuleResults.size(), 1u);
  EXPECT_EQ(refused.Record.RuleResults[0].RuleID, "tessal.conformance-profile.failure.001");
  EXPECT_EQ(refused.Record.RuleResults[0].Message, "tessal conformance profile input must be an object");
}

TEST(Verification, ThousandthFailureHasFourDigits) {
  json::List profiles;
  for (int i = 0; i < 1000; ++i) {
    json::Value p = profile("p" + std::to_string(1000 + i), {"api"});
    p.AsObject()["requiredSurfaceIds"] = texts({"zz"});
    profiles.push_back(std::move(p));
  }
  // Each profile fails three times: an unknown surface, a surface without
  // bindings and an allowed class that nothing uses.
  Verification v = BuildVerification(document(std::move(profiles)));
  ASSERT_EQ(v.Record.RuleResults.size(), 3000u);
  EXPECT_EQ(v.Record.RuleResults[999].RuleID, "tessal.conformance-profile.failure.1000");
}

// ---------------------------------------------------------------------------
// Markdown

TEST(Markdown, EscapesLabelsAndKeepsTheLayout) {
  ProfileReport r;
  r.ProfileID = "core";
  r.ProfileResolutionState = "resolved";
  r.Purpose = "Check <script>alert('x')</script> | `tick` \"q\" a_b";
  r.NonClaims = {"No *merge* approval."};
  r.EnvironmentClasses = {"ci", "local"};
  std::string md = Markdown(r);
  EXPECT_THAT(md, HasSubstr("\n## Verify Commands\n\n\n## Non-Claims\n\n- No \\*merge\\* approval\\.\n\n"));
  EXPECT_TRUE(md.ends_with("approval\\.\n\n"));
  EXPECT_THAT(md, HasSubstr("\nCheck &lt;script&gt;alert\\('x'\\)&lt;/script&gt; \\| \\`tick\\` \"q\" a\\_b\n"));
  EXPECT_THAT(md, ::testing::Not(HasSubstr("<script>")));
  EXPECT_THAT(md, HasSubstr("\n- Environment classes: ci, local\n"));

  r.VerifyCommands = {"npm test `x`"};
  EXPECT_THAT(Markdown(r), HasSubstr("\n## Verify Commands\n\n- ``npm test `x```\n\n## Non-Claims\n"));
}

TEST(Markdown, WholeTextOfAResolvedProfile) {
  std::string md = Markdown(BuildProfile(document(), "core").ProfileReport);
  EXPECT_EQ(md,
            "# Conformance Profile: core\n\nScope resolution: resolved\nCommand execution: not run by this report.\n\n"
            "Checks the API surface\\.\n\n## Scope\n\n- Surfaces: 2\n- Bindings: 3\n- Requirements: 2\n- Scenarios: "
            "3\n- Witness mappings: 6\n- Commands: 2\n- Preconditioned bindings: 0\n- Environment classes: local\n\n"
            "## Verify Commands\n\n- `npm run check`\n- `npm test`\n\n## Non-Claims\n\n- Profile scope is "
            "caller\\-declared\\.\n\n");
}

}  // namespace
}  // namespace corvane::conformanceprofile
