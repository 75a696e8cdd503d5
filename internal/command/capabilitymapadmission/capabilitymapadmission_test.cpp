#include "internal/command/capabilitymapadmission/capabilitymapadmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/secretplacestest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::capabilitymapadmission {
namespace {

using testing::ElementsAre;

json::List list(std::initializer_list<const char*> items) {
  json::List out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

json::Value shape(const char* id, const char* requirement = nullptr) {
  json::Object s{{"scenarioId", id}, {"summary", "A scenario."}};
  if (requirement != nullptr) s["candidateRequirementId"] = requirement;
  return s;
}

json::Value capability(const char* id, json::List shapes) {
  return json::Object{{"capabilityId", id},
                      {"ownerId", "team.a"},
                      {"summary", "A capability."},
                      {"sourcePaths", list({"src/a.ts"})},
                      {"scenarioShapes", std::move(shapes)}};
}

json::Value anchor(const char* scenario, const char* status, json::List refs, bool positive, bool falsification,
                   const char* anchorName = "a") {
  return json::Object{{"scenarioId", scenario},
                      {"selector", std::string("tests/a.test.ts::") + anchorName},
                      {"sourcePath", "tests/a.test.ts"},
                      {"status", status},
                      {"commandRefs", std::move(refs)},
                      {"positiveWitness", positive},
                      {"falsificationWitness", falsification}};
}

json::Value command(const char* id) {
  return json::Object{{"commandId", id}, {"command", "npm test"}, {"environmentClass", "local"}, {"reason", "Runs."}};
}

json::Value mapOf(const char* mode, json::List capabilities, json::List anchors = {}, json::List commands = {}) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"mapId", "map.main"},
                      {"authority", "caller_owned_observation"},
                      {"trustMode", mode},
                      {"repository", json::Object{{"repositoryId", "repo"}}},
                      {"proofScope", json::Object{{"scopeId", "scope"}, {"dirtyState", "clean"}}},
                      {"capabilities", std::move(capabilities)},
                      {"scenarioAnchors", std::move(anchors)},
                      {"requiredVerification", std::move(commands)}};
}

json::Value baseMap() { return mapOf("audit_from_code", {capability("cap.a", {shape("s.one", "REQ.one")})}); }

json::List repeated(size_t n, const std::function<json::Value(size_t)>& make) {
  json::List out;
  for (size_t i = 0; i < n; ++i) out.push_back(make(i));
  return out;
}

std::string id(const char* prefix, size_t i) { return prefix + std::to_string(1000 + i); }

TEST(CapabilityMapAdmission, Refusals) {
  using M = std::function<void(json::Object&)>;
  auto set = [](const char* key, json::Value v) -> M { return [key, v](json::Object& in) { in[key] = v; }; };
  auto cap0 = [](json::Object& in) -> json::Object& { return in["capabilities"].AsList()[0].AsObject(); };
  auto shape0 = [cap0](json::Object& in) -> json::Object& { return cap0(in)["scenarioShapes"].AsList()[0].AsObject(); };
  auto inShape = [shape0](const char* key, json::Value v) -> M {
    return [shape0, key, v](json::Object& in) { shape0(in)[key] = v; };
  };
  auto anchors = [](json::List items) -> M { return [items](json::Object& in) { in["scenarioAnchors"] = items; }; };
  auto commands = [](json::List items) -> M {
    return [items](json::Object& in) { in["requiredVerification"] = items; };
  };
  auto anchorWith = [](const char* key, json::Value v) {
    json::Value a = anchor("s.one", "candidate", {}, false, false);
    a.AsObject()[key] = std::move(v);
    return json::List{a};
  };
  auto capabilities = [](size_t n) -> M {
    return [n](json::Object& in) {
      in["capabilities"] = repeated(n, [](size_t i) { return capability(id("cap.", i).c_str(), {shape("s")}); });
    };
  };
  auto shapes = [](size_t n) -> M {
    return [n](json::Object& in) {
      in["capabilities"] =
          json::List{capability("cap.a", repeated(n, [](size_t i) { return shape(id("s.", i).c_str()); }))};
    };
  };
  auto texts = [](size_t n) {
    json::List out;
    for (size_t i = 0; i < n; ++i) out.emplace_back(id("Text ", i));
    return out;
  };
  struct Case {
    const char* name;
    M mutate;
    std::string want;  // empty: admitted
  };
  const Case cases[] = {
      {"unknown key", set("extra", 1), "capability map input has unsupported field(s): extra"},
      {"schemaVersion text", set("schemaVersion", "1"), "capability map schemaVersion must be 1"},
      {"schemaVersion 1.0", set("schemaVersion", json::Value::Number("1.0")), "capability map schemaVersion must be 1"},
      {"schemaVersion 2", set("schemaVersion", json::Value::Number("2")), "capability map schemaVersion must be 1"},
      {"authority", set("authority", "caller"), "capability map authority must be one of caller_owned_observation"},
      {"trust mode", set("trustMode", "trusted"),
       "capability map trustMode must be one of audit_from_code, code_baseline"},
      {"repository not an object", set("repository", 1), "capability map repository must be an object"},
      {"dirty state", set("proofScope", json::Object{{"scopeId", "s"}, {"dirtyState", "x"}}),
       "capability map proofScope.dirtyState must be one of clean, dirty_excluded, dirty_included, unknown"},
      {"blank headRef", set("proofScope", json::Object{{"scopeId", "s"}, {"dirtyState", "clean"}, {"headRef", " "}}),
       "capability map proofScope.headRef must be non-empty text"},
      {"no capabilities", set("capabilities", json::List{}), "capability map capabilities must be a non-empty array"},
      {"32 capabilities", capabilities(32), ""},
      {"33 capabilities", capabilities(33), "capability map capabilities must contain at most 32 entries"},
      {"16 shapes", shapes(16), ""},
      {"17 shapes", shapes(17), "capability map capabilities[0].scenarioShapes must contain at most 16 entries"},
      {"owner id", [cap0](json::Object& in) { cap0(in)["ownerId"] = "Team A"; },
       "capability map capabilities[0].ownerId must be stable rule identifier text"},
      {"invalid third before repeated id",
       set("capabilities", json::List{capability("cap.a", {shape("s")}), capability("cap.b", {shape("s")}), 3,
                                      capability("cap.a", {shape("s")})}),
       "capability map capabilities[2] must be an object"},
      {"repeated capability id",
       set("capabilities", json::List{capability("cap.a", {shape("s")}), capability("cap.a", {shape("t")})}),
       "capability map capabilityId values must be unique"},
      {"repeated scenario id in one capability",
       set("capabilities", json::List{capability("cap.a", {shape("s"), shape("s")})}),
       "capability map capabilities[0].scenarioShapes scenarioId values must be unique"},
      {"summary 280 runes", inShape("summary", std::string(278, 'x') + "\xc3\xa9\xc3\xa9"), ""},
      {"summary 281 runes", inShape("summary", std::string(281, 'x')),
       "capability map capabilities[0].scenarioShapes[0].summary must contain at most 280 runes"},
      {"summary counted after trimming", inShape("summary", "  " + std::string(280, 'x') + "  "), ""},
      {"risk classes unsorted", [cap0](json::Object& in) { cap0(in)["riskClasses"] = list({"b", "a"}); },
       "capability map capabilities[0].riskClasses must be sorted and unique"},
      {"unsupported evidence", inShape("requiredEvidence", list({"fuzz_test"})),
       "capability map capabilities[0].scenarioShapes[0].requiredEvidence fuzz_test is unsupported"},
      {"nine questions", inShape("ownerQuestions", texts(9)),
       "capability map capabilities[0].scenarioShapes[0].ownerQuestions must contain at most 8 entries"},
      {"seventeen questions", inShape("ownerQuestions", texts(17)),
       "capability map capabilities[0].scenarioShapes[0].ownerQuestions must contain at most 16 entries"},
      {"long question", inShape("ownerQuestions", json::List{std::string(241, 'q')}),
       "capability map capabilities[0].scenarioShapes[0].ownerQuestions[0] must contain at most 240 runes"},
      {"thirteen non-claims", set("nonClaims", texts(13)), "capability map nonClaims must contain at most 12 entries"},
      {"seventeen non-claims", set("nonClaims", texts(17)), "capability map nonClaims must contain at most 16 entries"},
      {"long non-claim", set("nonClaims", json::List{"a", std::string(241, 'n')}),
       "capability map nonClaims[1] must contain at most 240 runes"},
      {"null requirement id is none", inShape("candidateRequirementId", nullptr), ""},
      {"anchors null", set("scenarioAnchors", nullptr), ""},
      {"anchors an object", set("scenarioAnchors", json::Object{}), "capability map scenarioAnchors must be an array"},
      {"256 anchors",
       anchors(
           repeated(256, [](size_t i) { return anchor("s.one", "missing", {}, false, false, id("a", i).c_str()); })),
       ""},
      {"257 anchors",
       anchors(
           repeated(257, [](size_t i) { return anchor("s.one", "missing", {}, false, false, id("a", i).c_str()); })),
       "capability map scenarioAnchors must contain at most 256 entries"},
      {"repeated anchor key despite status",
       anchors({anchor("s.one", "candidate", {}, false, false), anchor("s.one", "retired", {}, false, false)}),
       "capability map scenarioAnchors must be unique by scenarioId, sourcePath, and selector"},
      {"anchors differing in selector",
       anchors(
           {anchor("s.one", "candidate", {}, false, false, "a"), anchor("s.one", "candidate", {}, false, false, "b")}),
       ""},
      {"selector without ::", anchors(anchorWith("selector", "tests/a.test.ts")),
       "capability map scenarioAnchors[0].selector must use source::selector form"},
      {"selector names another file", anchors(anchorWith("selector", "tests/b.test.ts::a")),
       "capability map scenarioAnchors[0].selector sourcePath must match selector path: tests/a.test.ts !== "
       "tests/b.test.ts"},
      {"anchor status", anchors(anchorWith("status", "active")),
       "capability map scenarioAnchors[0].status must be one of admitted, candidate, missing, retired"},
      {"witness text", anchors(anchorWith("positiveWitness", "yes")),
       "capability map scenarioAnchors[0].positiveWitness must be boolean"},
      {"witness null is false", anchors(anchorWith("positiveWitness", nullptr)), ""},
      {"128 commands", commands(repeated(128, [](size_t i) { return command(id("c.", i).c_str()); })), ""},
      {"129 commands", commands(repeated(129, [](size_t i) { return command(id("c.", i).c_str()); })),
       "capability map requiredVerification must contain at most 128 entries"},
      {"repeated command id", commands({command("c"), command("c")}),
       "capability map requiredVerification commandId values must be unique"},
      {"shell command",
       commands({json::Object{
           {"commandId", "c"}, {"command", "npm test && rm"}, {"environmentClass", "l"}, {"reason", "r"}}}),
       "capability map requiredVerification[0].command must be display-only command text without shell control "
       "tokens"},
      {"long command",
       commands({json::Object{
           {"commandId", "c"}, {"command", std::string(241, 'c')}, {"environmentClass", "l"}, {"reason", "r"}}}),
       "capability map requiredVerification[0].command must contain at most 240 runes"},
  };
  for (const Case& c : cases) {
    json::Value in = baseMap();
    c.mutate(in.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { Build(in); }), c.want) << c.name;
  }
  EXPECT_EQ(errors::MessageOf([&] { Build(json::Value(list({}))); }), "capability map input must be an object");
}

// The parts of a record the cases below compare.
struct Outcome {
  std::string state;
  int exitCode = 0;
  std::vector<std::string> failures;
  std::vector<std::string> actions;  // actionId/severity
  size_t requirementSeeds = 0;
  size_t bindingSeeds = 0;
  std::string modeMessage;
};

Outcome outcomeOf(const json::Value& map) {
  auto [r, exitCode] = Build(map);
  Outcome out;
  out.state = report::StateText(r.State);
  out.exitCode = exitCode;
  for (const json::Value& f : r.Diagnostics.at(1).Value.AsList()) out.failures.push_back(f.AsString());
  for (const json::Value& a : r.Diagnostics.at(5).Value.AsList()) {
    out.actions.push_back(a.AsObject().at("actionId").AsString() + "/" + a.AsObject().at("severity").AsString());
  }
  out.requirementSeeds = r.Diagnostics.at(3).Value.AsList().size();
  out.bindingSeeds = r.Diagnostics.at(4).Value.AsList().size();
  out.modeMessage = r.RuleResults.at(1).Message;
  return out;
}

TEST(CapabilityMapAdmission, AuditModeOnlyAdvises) {
  auto [r, exitCode] = Build(baseMap());
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(r.Diagnostics.size(), 6u);
  const json::List& seeds = r.Diagnostics.at(3).Value.AsList();
  ASSERT_EQ(seeds.size(), 1u);
  EXPECT_EQ(seeds[0].AsObject().at("promotionState").AsString(), "owner_review_required");
  EXPECT_EQ(seeds[0].AsObject().size(), 10u);
  EXPECT_TRUE(r.Diagnostics.at(4).Value.AsList().empty());
  EXPECT_EQ(r.RuleResults.at(0).Message, "Capability map structural references are admitted.");
  EXPECT_EQ(r.RuleResults.at(1).RuleID, "tessal.capability-map-admission.trust-mode.audit-from-code");
  EXPECT_EQ(r.RuleResults.at(1).Message,
            "Audit-from-code mode emitted candidate-only guidance without trusting code as stable requirement truth.");
  const Outcome o = outcomeOf(baseMap());
  EXPECT_THAT(o.actions, ElementsAre("tessal.capability-map.s.one.add-anchor/review"));
}

TEST(CapabilityMapAdmission, TrustModeFailures) {
  auto baseline = [](json::List shapes, json::List anchors = {}, json::List commands = {}) {
    return mapOf("code_baseline", {capability("cap.a", std::move(shapes))}, std::move(anchors), std::move(commands));
  };
  auto withEvidence = [](json::Value s, json::List evidence) {
    s.AsObject()["requiredEvidence"] = std::move(evidence);
    return s;
  };
  const char* noAnchor = "scenario s.one must declare an active scenario anchor in code_baseline mode";
  const char* noExecutable =
      "scenario s.one must declare an executable anchor satisfying requiredEvidence in code_baseline mode";
  struct Case {
    const char* name;
    json::Value map;
    std::vector<std::string> failures;
    size_t requirementSeeds;
    size_t bindingSeeds;
  };
  const std::vector<Case> cases = {
      {"no anchor", baseline({shape("s.one", "REQ.one")}), {noAnchor}, 1, 0},
      {"no candidate id but an executable anchor",
       baseline({shape("s.one")}, {anchor("s.one", "admitted", list({"c"}), true, false)}, {command("c")}),
       {"scenario s.one must declare candidateRequirementId in code_baseline mode"},
       0,
       0},
      {"required positive evidence, no anchor",
       baseline({withEvidence(shape("s.one", "REQ.one"), list({"positive_test"}))}),
       {noAnchor, "scenario s.one requiredEvidence positive_test requires an executable positive witness anchor"},
       1,
       0},
      {"retired anchor does not count",
       baseline({shape("s.one", "REQ.one")}, {anchor("s.one", "retired", list({"gone"}), true, true)}),
       {noAnchor},
       1,
       0},
      {"anchor without witness flags is not executable",
       baseline({shape("s.one", "REQ.one")}, {anchor("s.one", "candidate", list({"c"}), false, false)}, {command("c")}),
       {noExecutable},
       1,
       0},
      {"evidence split over two anchors",
       baseline({withEvidence(shape("s.one", "REQ.one"), list({"negative_test", "positive_test"}))},
                {anchor("s.one", "admitted", list({"c"}), true, false, "p"),
                 anchor("s.one", "admitted", list({"c"}), false, true, "f")},
                {command("c")}),
       {noExecutable},
       1,
       0},
      {"passing baseline",
       baseline({withEvidence(shape("s.one", "REQ.one"), list({"negative_test"}))},
                {anchor("s.one", "admitted", list({"c"}), true, true)}, {command("c")}),
       {},
       1,
       1},
      {"unknown command ref and undeclared scenario",
       baseline({shape("s.one", "REQ.one")},
                {anchor("s.one", "admitted", list({"c", "d"}), true, false),
                 anchor("s.zzz", "missing", list({"x"}), false, false)},
                {command("c")}),
       {"scenario anchor s.one commandRef d must reference requiredVerification",
        "scenario anchor s.zzz must reference a declared scenario shape"},
       1,
       1},
  };
  for (const Case& c : cases) {
    const Outcome o = outcomeOf(c.map);
    EXPECT_EQ(o.failures, c.failures) << c.name;
    EXPECT_EQ(o.state, c.failures.empty() ? "passed" : "failed") << c.name;
    EXPECT_EQ(o.exitCode, c.failures.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(o.requirementSeeds, c.requirementSeeds) << c.name;
    EXPECT_EQ(o.bindingSeeds, c.bindingSeeds) << c.name;
    EXPECT_EQ(o.modeMessage, c.failures.empty() ? "Code baseline mode has candidate requirement ids and executable "
                                                  "anchors for admitted scenarios."
                                                : "Capability map mode preconditions are not satisfied.")
        << c.name;
  }
}

TEST(CapabilityMapAdmission, AuditModeFailsOnlyOnCrossReferences) {
  const Outcome o = outcomeOf(mapOf("audit_from_code", {capability("cap.a", {shape("s.one", "REQ.one")})},
                                    {anchor("s.one", "candidate", list({"nope"}), true, false)}));
  EXPECT_THAT(o.failures, ElementsAre("scenario anchor s.one commandRef nope must reference requiredVerification"));
  EXPECT_EQ(o.modeMessage, "Capability map mode preconditions are not satisfied.");
  EXPECT_EQ(o.exitCode, 1);
}

TEST(CapabilityMapAdmission, SeedsActionsAndNonClaims) {
  json::Value s = shape("s.one", "REQ.one");
  s.AsObject()["ownerQuestions"] = list({"Why?"});
  s.AsObject()["nonClaims"] = list({"Shape claim."});
  json::Value cap = capability("cap.b", {s});
  cap.AsObject()["nonClaims"] = list({"Capability claim.", "Shape claim."});
  json::Value map = mapOf("code_baseline", {cap, capability("cap.a", {shape("s.one", "REQ.one")})},
                          {anchor("s.one", "admitted", list({"a", "b"}), true, true, "x"),
                           anchor("s.one", "candidate", list({"b", "c"}), true, false, "y")},
                          {command("a"), command("b"), command("c")});
  map.AsObject()["nonClaims"] =
      list({"Capability map admission does not scan repositories, read code, write files, "
            "execute witnesses, or approve merge."});
  auto [r, exitCode] = Build(map);
  EXPECT_EQ(exitCode, 0);
  // One scenario id in two capabilities: both shapes get the same anchors.
  EXPECT_EQ(r.Diagnostics.at(3).Value.AsList().size(), 2u);
  const json::List& bindings = r.Diagnostics.at(4).Value.AsList();
  ASSERT_EQ(bindings.size(), 4u);
  EXPECT_EQ(bindings[0].AsObject().at("witnessKinds"), json::Value(list({"positive", "falsification"})));
  EXPECT_EQ(bindings[0].AsObject().size(), 12u);
  const json::Object& seed = r.Diagnostics.at(3).Value.AsList()[1].AsObject();
  EXPECT_EQ(seed.at("sourceCapabilityId").AsString(), "cap.b");
  EXPECT_EQ(seed.at("nonClaims"), json::Value(list({"Capability claim.", "Shape claim."})));
  const json::List& actions = r.Diagnostics.at(5).Value.AsList();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].AsObject().at("commandRefs"), json::Value(list({"a", "b", "c"})));
  // The caller's copy of a command non-claim appears once.
  EXPECT_EQ(r.NonClaims.size(), 7u);
  EXPECT_EQ(r.Summary.at("scenarioShapeCount"), json::Value(int64_t{2}));
  EXPECT_EQ(r.Summary.at("scenarioAnchorCount"), json::Value(int64_t{2}));
}

// Two faults in one map: the admission order decides which is reported.
TEST(CapabilityMapAdmission, TwoFaultsWhichIsReported) {
  using M = std::function<void(json::Object&)>;
  auto set = [](const char* key, json::Value v) -> M { return [key, v](json::Object& in) { in[key] = v; }; };
  auto inShape = [](const char* key, json::Value v) -> M {
    return [key, v](json::Object& in) {
      in["capabilities"].AsList()[0].AsObject()["scenarioShapes"].AsList()[0].AsObject()[key] = v;
    };
  };
  struct Case {
    const char* name;
    M later;
    M earlier;
    std::string want;
  };
  const Case cases[] = {
      {"unknown key before schemaVersion", set("schemaVersion", "1"), set("extra", 1),
       "capability map input has unsupported field(s): extra"},
      {"schemaVersion before mapId", set("mapId", 1), set("schemaVersion", "1"),
       "capability map schemaVersion must be 1"},
      {"mapId before authority", set("authority", "x"), set("mapId", 1),
       "capability map mapId must be stable rule identifier text"},
      {"authority before trustMode", set("trustMode", "x"), set("authority", "x"),
       "capability map authority must be one of caller_owned_observation"},
      {"trustMode before repository", set("repository", 1), set("trustMode", "x"),
       "capability map trustMode must be one of audit_from_code, code_baseline"},
      {"repository before proofScope", set("proofScope", 1), set("repository", 1),
       "capability map repository must be an object"},
      {"proofScope before capabilities", set("capabilities", 1), set("proofScope", 1),
       "capability map proofScope must be an object"},
      {"capabilities before anchors", set("scenarioAnchors", 1), set("capabilities", 1),
       "capability map capabilities must be a non-empty array"},
      {"anchors before verification", set("requiredVerification", 1), set("scenarioAnchors", 1),
       "capability map scenarioAnchors must be an array"},
      {"verification before nonClaims", set("nonClaims", 1), set("requiredVerification", 1),
       "capability map requiredVerification must be an array"},
      {"shape summary before requiredEvidence", inShape("requiredEvidence", list({"x"})), inShape("summary", ""),
       "capability map capabilities[0].scenarioShapes[0].summary must be non-empty text"},
      {"requiredEvidence before ownerQuestions", inShape("ownerQuestions", 1), inShape("requiredEvidence", list({"x"})),
       "capability map capabilities[0].scenarioShapes[0].requiredEvidence x is unsupported"},
  };
  for (const Case& c : cases) {
    json::Value in = baseMap();
    c.later(in.AsObject());
    c.earlier(in.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { Build(in); }), c.want) << c.name;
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

TEST(CapabilityMapAdmission, SecretLikeTextIsNeverShown) {
  json::Value map = mapOf("code_baseline", {capability("cap.a", {shape("s.one", "REQ.one")})},
                          {anchor("s.one", "admitted", list({"c"}), true, true)}, {command("c")});
  map.AsObject()["nonClaims"] = list({"Map claim."});
  json::Object& s = map.AsObject()["capabilities"].AsList()[0].AsObject()["scenarioShapes"].AsList()[0].AsObject();
  s["ownerQuestions"] = list({"Why?"});
  s["requiredEvidence"] = list({"positive_test"});
  int places = 0;
  for (const std::string& secret : kSecrets) {
    ASSERT_TRUE(admit::ContainsSecretLikeValue(secret)) << secret;
    forEachPlace(map, secret, [&](const json::Value& doc) {
      ++places;
      std::string shown;
      try {
        shown = stablejson::Marshal(Build(doc).first.JSONValue());
      } catch (const errors::Error& e) {
        shown = e.message();
      }
      // Also as the JSON writer escapes it.
      const std::string escaped = stablejson::Marshal(json::Value(secret));
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
      EXPECT_EQ(shown.find(escaped.substr(1, escaped.size() - 2)), std::string::npos) << shown;
    });
  }
  EXPECT_GT(places, 100);
}

}  // namespace
}  // namespace corvane::capabilitymapadmission
