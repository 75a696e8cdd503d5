#include "internal/kernel/witnesscommand/witnesscommand.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::witnesscommand {
namespace {

constexpr std::string_view kVocabulary = R"({
  "artifactKinds": ["junit", "log"],
  "credentialClasses": ["none", "vault"],
  "environmentClasses": ["ci", "local"],
  "environmentClassPolicies": [
    {"environmentClass": "local", "networkPolicies": ["loopback", "none"], "credentialClasses": ["none"],
     "cachePolicies": ["disabled", "read-only"]},
    {"environmentClass": "ci", "networkPolicies": ["none"], "credentialClasses": ["none", "vault"],
     "cachePolicies": ["disabled", "read-only"]}
  ],
  "nonCacheableCredentialClasses": ["vault"],
  "parallelGroups": ["a", "b"]
})";

constexpr std::string_view kCommand = R"({
  "schemaVersion": 1,
  "id": "unit:tests.smoke",
  "cwd": ".",
  "argv": ["make", "test"],
  "environment": {"inherit": "allowlist", "allowlist": ["HOME", "PATH"], "classes": ["ci"]},
  "timeoutMs": 60000,
  "networkPolicy": "none",
  "credentialClass": "none",
  "cachePolicy": "read-only",
  "expectedArtifacts": [{"kind": "log", "path": "out/b.txt", "required": true},
                        {"kind": "junit", "path": "out/a.txt", "required": false}],
  "parallelGroup": "a",
  "exitCodePolicy": {"kind": "zero", "successCodes": [0]}
})";

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

template <typename F>
std::string failure(F f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

TEST(WitnessVocabulary, Admits) {
  VocabularySnapshot s = AdmitVocabularySnapshot(decode(kVocabulary));
  const Vocabulary& v = s.Vocab;
  ASSERT_EQ(v.EnvironmentClassPolicies.size(), 2u);
  EXPECT_EQ(v.EnvironmentClassPolicies[0].EnvironmentClass, "ci");  // sorted, input listed local first
  EXPECT_EQ(v.MaxTimeoutMs, defaultMaxTimeoutMs);
  EXPECT_EQ(s.Snapshot.Find("maxTimeoutMs"), nullptr);  // the snapshot holds only the keys given

  // Read from the document itself, the vocabulary is the snapshot's.
  const Vocabulary checked = CheckedVocabulary(decode(kVocabulary));
  EXPECT_EQ(checked.ArtifactKinds, v.ArtifactKinds);
  EXPECT_EQ(checked.CredentialClasses, v.CredentialClasses);
  EXPECT_EQ(checked.EnvironmentClasses, v.EnvironmentClasses);
  EXPECT_EQ(checked.NonCacheableCredentialClasses, v.NonCacheableCredentialClasses);
  EXPECT_EQ(checked.ParallelGroups, v.ParallelGroups);
  EXPECT_EQ(checked.MaxTimeoutMs, v.MaxTimeoutMs);
  ASSERT_EQ(checked.EnvironmentClassPolicies.size(), v.EnvironmentClassPolicies.size());
  for (size_t i = 0; i < v.EnvironmentClassPolicies.size(); ++i) {
    EXPECT_EQ(checked.EnvironmentClassPolicies[i].EnvironmentClass, v.EnvironmentClassPolicies[i].EnvironmentClass);
    EXPECT_EQ(checked.EnvironmentClassPolicies[i].CachePolicies, v.EnvironmentClassPolicies[i].CachePolicies);
    EXPECT_EQ(checked.EnvironmentClassPolicies[i].CredentialClasses, v.EnvironmentClassPolicies[i].CredentialClasses);
    EXPECT_EQ(checked.EnvironmentClassPolicies[i].NetworkPolicies, v.EnvironmentClassPolicies[i].NetworkPolicies);
  }

  // Read in place, the lists are the document's own and hold the same texts.
  const json::Value document = decode(kVocabulary);
  const VocabularyView view = CheckedVocabularyView(document);
  const auto texts = [](const SortedTexts& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
    return out;
  };
  EXPECT_EQ(view.ArtifactKinds[0].data(), document.Find("artifactKinds")->AsList()[0].AsString().data());
  EXPECT_EQ(texts(view.ArtifactKinds), v.ArtifactKinds);
  EXPECT_EQ(texts(view.CredentialClasses), v.CredentialClasses);
  EXPECT_EQ(texts(view.EnvironmentClasses), v.EnvironmentClasses);
  EXPECT_EQ(texts(view.NonCacheableCredentialClasses), v.NonCacheableCredentialClasses);
  EXPECT_EQ(texts(view.ParallelGroups), v.ParallelGroups);
  EXPECT_EQ(view.MaxTimeoutMs, v.MaxTimeoutMs);
  EXPECT_EQ(view.EnvironmentClassPolicies.size(), v.EnvironmentClassPolicies.size());

  Vocabulary minimal =
      AdmitVocabulary(decode(R"({"artifactKinds":[],"credentialClasses":[],"environmentClasses":[]})"));
  EXPECT_TRUE(minimal.EnvironmentClassPolicies.empty());
  EXPECT_TRUE(minimal.ParallelGroups.empty());
  EXPECT_EQ(minimal.MaxTimeoutMs, 3600000);
  EXPECT_EQ(AdmitVocabulary(decode(R"({"artifactKinds":[],"credentialClasses":[],"environmentClasses":[],
                                       "maxTimeoutMs":null})"))
                .MaxTimeoutMs,
            3600000);
}

TEST(WitnessVocabulary, Failures) {
  using mutation = std::function<void(json::Object&)>;
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;
  };
  auto policy = [](json::Object& v, size_t i) -> json::Object& {
    return v["environmentClassPolicies"].AsList()[i].AsObject();
  };
  const Case cases[] = {
      {"extra key", [](json::Object& v) { v["zzz"] = 1; }, "witness vocabulary contains an unsupported field"},
      {"missing kinds", [](json::Object& v) { v.erase("artifactKinds"); },
       "witness vocabulary.artifactKinds is required"},
      {"timeout text", [](json::Object& v) { v["maxTimeoutMs"] = "5"; },
       "witness vocabulary.maxTimeoutMs must be a JSON number"},
      {"timeout zero", [](json::Object& v) { v["maxTimeoutMs"] = json::Value::Number("0"); },
       "witness vocabulary maxTimeoutMs must be a positive integer"},
      {"timeout fraction", [](json::Object& v) { v["maxTimeoutMs"] = json::Value::Number("1.5"); },
       "witness vocabulary maxTimeoutMs must be a positive integer"},
      {"timeout exponent", [](json::Object& v) { v["maxTimeoutMs"] = json::Value::Number("1e3"); },
       "witness vocabulary maxTimeoutMs must be a positive integer"},
      {"unsorted",
       [](json::Object& v) {
         v["credentialClasses"] = json::List{"vault", "none"};
       },
       "witness vocabulary credentialClasses must be sorted and unique"},
      {"empty entry",
       [](json::Object& v) {
         v["credentialClasses"] = json::List{"", "none"};
       },
       "witness vocabulary credentialClasses must be a string array"},
      {"element not text",
       [](json::Object& v) {
         v["environmentClasses"] = json::List{"a", "b", 3};
       },
       "witness vocabulary.environmentClasses[2] must be a string"},
      {"two ci policies", [&](json::Object& v) { policy(v, 0)["environmentClass"] = "ci"; },
       "witness vocabulary environmentClassPolicies.environmentClass must be sorted and unique"},
      {"undeclared policy class", [&](json::Object& v) { policy(v, 1)["environmentClass"] = "gpu"; },
       "witness vocabulary environmentClassPolicies[1].environmentClass must be an admitted value"},
      {"unknown network policy", [&](json::Object& v) { policy(v, 0)["networkPolicies"] = json::List{"internet"}; },
       "witness vocabulary environmentClassPolicies[0].networkPolicies must be one of: external, loopback, none"},
      {"policy credential outside", [&](json::Object& v) { policy(v, 0)["credentialClasses"] = json::List{"root"}; },
       "witness vocabulary environmentClassPolicies[0].credentialClasses contains unsupported value(s): root"},
      {"non-cacheable outside",
       [](json::Object& v) {
         v["nonCacheableCredentialClasses"] = json::List{"signing", "vault"};
       },
       "witness vocabulary nonCacheableCredentialClasses contains unsupported value(s): signing"},
      {"policy missing member", [&](json::Object& v) { policy(v, 0).erase("networkPolicies"); },
       "witness vocabulary.environmentClassPolicies[0].networkPolicies is required"},
  };
  for (const Case& c : cases) {
    json::Value v = decode(kVocabulary);
    c.mutate(v.AsObject());
    EXPECT_EQ(failure([&] { AdmitVocabulary(v); }), c.want) << c.name;
    // Read from the document itself, the vocabulary is refused alike.
    EXPECT_EQ(failure([&] { CheckedVocabulary(v); }), c.want) << c.name;
    EXPECT_EQ(failure([&] { CheckedVocabularyView(v); }), c.want) << c.name;
  }
  // An empty network policy list is admitted; no command of that class can be.
  json::Value v = decode(kVocabulary);
  policy(v.AsObject(), 1)["networkPolicies"] = json::List{};
  EXPECT_EQ(failure([&] { AdmitVocabulary(v); }), "");
}

TEST(WitnessCommand, NormalizedExecutableName) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"C:\\Tools\\BASH.EXE", "bash"},
      {"/usr/bin/bash", "bash"},
      {"sh.com.exe", "sh"},
      {"zsh.exe.exe", "zsh"},
      {"pwsh.exe. ", "pwsh"},
      {"/usr/bin/env", "env"},
      {"make", "make"},
      {"./run-tests", "run-tests"},
      {"bash-5", "bash-5"},
      {" sh", " sh"},
      {"", ""},
      {"///", "/"},
      {"dir/", "dir"},
      {"ÇMD.EXE", "çmd"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedExecutableName(c.in), c.want) << c.in;
}

TEST(WitnessCommand, AdmitsAndWritesCanonicalForm) {
  Vocabulary v = AdmitVocabulary(decode(kVocabulary));
  Command c = AdmitWithVocabulary(decode(kCommand), v);
  ASSERT_EQ(c.ExpectedArtifacts.size(), 2u);
  EXPECT_EQ(c.ExpectedArtifacts[0].Path, "out/a.txt");  // sorted by path
  json::Value canonical = c.JSONValue();
  EXPECT_EQ(canonical.AsObject().size(), 12u);
  // The canonical form admits again to the same record.
  EXPECT_EQ(stablejson::Marshal(AdmitWithVocabulary(canonical, v).JSONValue()), stablejson::Marshal(canonical));
  EXPECT_EQ(stablejson::MarshalLayout(*canonical.Find("exitCodePolicy"), "compact"),
            "{\"kind\":\"zero\",\"successCodes\":[0]}\n");
}

TEST(WitnessCommand, Failures) {
  using mutation = std::function<void(json::Object&)>;
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;  // empty: admitted
  };
  auto set = [](std::string key, json::Value value) -> mutation {
    return [key, value](json::Object& c) { c[key] = value; };
  };
  auto env = [](std::string key, json::Value value) -> mutation {
    return [key, value](json::Object& c) { c["environment"].AsObject()[key] = value; };
  };
  auto codes = [](std::string kind, std::vector<std::string> list) -> mutation {
    return [kind, list](json::Object& c) {
      json::List l;
      for (const auto& n : list) l.push_back(json::Value::Number(n));
      c["exitCodePolicy"] = json::Object{{"kind", kind}, {"successCodes", l}};
    };
  };
  const Case cases[] = {
      {"thirteenth key", set("extra", 1), "witness command has unsupported field(s): extra"},
      {"schema 2", set("schemaVersion", json::Value::Number("2")), "witness command schemaVersion must be 1"},
      {"schema text", set("schemaVersion", "1"), "witness command schemaVersion must be 1"},
      {"id digit first", set("id", "0-smoke"), ""},
      {"id upper", set("id", "Unit-Tests"), "witness command id must be lowercase stable identifier text"},
      {"id dash first", set("id", "-smoke"), "witness command id must be lowercase stable identifier text"},
      {"id blank", set("id", "unit tests"), "witness command id must be lowercase stable identifier text"},
      {"cwd dot slash", set("cwd", "./pkg"), "witness cwd must not escape the repository root"},
      {"cwd trailing", set("cwd", "pkg/"), "witness cwd must not escape the repository root"},
      {"cwd dotdot", set("cwd", "a/../b"), "witness cwd must not escape the repository root"},
      {"cwd absolute", set("cwd", "/abs"), "witness cwd must be a repository-relative POSIX path"},
      {"cwd path", set("cwd", "pkg/sub"), ""},
      {"argv sh", set("argv", json::List{"/bin/sh", "-c", "x"}), "witness argv must not use shell executables"},
      {"argv cmd", set("argv", json::List{"C:\\Windows\\System32\\cmd.exe"}),
       "witness argv must not use shell executables"},
      {"argv ENV", set("argv", json::List{"ENV", "make"}), "witness argv must not use command dispatch wrappers"},
      {"argv bash second", set("argv", json::List{"make", "bash"}), ""},
      {"argv empty", set("argv", json::List{}), "witness argv must be non-empty"},
      {"argv empty item", set("argv", json::List{"make", ""}), "witness argv must be a string array"},
      {"argv credential", set("argv", json::List{"make", "password=hunter2hunter2"}),
       "witness argv must be a string array"},
      {"timeout max", set("timeoutMs", json::Value::Number("3600000")), ""},
      {"timeout over", set("timeoutMs", json::Value::Number("3600001")),
       "witness timeoutMs must be an integer between 1 and 3600000"},
      {"timeout zero", set("timeoutMs", json::Value::Number("0")),
       "witness timeoutMs must be an integer between 1 and 3600000"},
      {"timeout fraction", set("timeoutMs", json::Value::Number("1.5")),
       "witness timeoutMs must be an integer between 1 and 3600000"},
      {"inherit none with list", env("inherit", "none"),
       "witness environment with inherit=none must declare an empty allowlist"},
      {"allowlist empty", env("allowlist", json::List{}),
       "witness environment with inherit=allowlist must declare allowed variables"},
      {"allowlist lower", env("allowlist", json::List{"PATH", "lower"}),
       "witness environment allowlist must contain environment variable names"},
      {"allowlist missing", [](json::Object& c) { c["environment"].AsObject().erase("allowlist"); },
       "witness environment allowlist must be a string array"},
      {"classes empty", env("classes", json::List{}), "witness environment classes must be non-empty"},
      {"class outside vocabulary", env("classes", json::List{"gpu"}),
       "witness environment classes contains unsupported value(s): gpu"},
      {"classes outside vocabulary among admitted ones", env("classes", json::List{"arm", "ci", "gpu"}),
       "witness environment classes contains unsupported value(s): arm, gpu"},
      {"unsorted classes before unsupported ones", env("classes", json::List{"gpu", "arm"}),
       "witness environment classes must be sorted and unique"},
      {"network outside", set("networkPolicy", "internet"),
       "witness networkPolicy must be one of: external, loopback, none"},
      {"network not admitted by class", set("networkPolicy", "loopback"),
       "witness environment class ci does not admit networkPolicy"},
      {"credential unknown", set("credentialClass", "root"), "witness credentialClass must be an admitted value"},
      {"non-cacheable credential cached", set("credentialClass", "vault"),
       "witness command with non-cacheable credentials must disable cache"},
      {"cache write-local not admitted", set("cachePolicy", "write-local"),
       "witness environment class ci does not admit cachePolicy"},
      {"group unknown", set("parallelGroup", "z"), "witness parallelGroup must be an admitted value"},
      {"codes unsorted", codes("listed", {"0", "2", "1"}),
       "witness exitCodePolicy successCodes must be sorted and unique"},
      {"codes 256", codes("listed", {"256"}),
       "witness exitCodePolicy successCodes must be non-empty integer exit codes between 0 and 255"},
      {"codes negative", codes("listed", {"-1"}),
       "witness exitCodePolicy successCodes must be non-empty integer exit codes between 0 and 255"},
      {"codes empty", codes("listed", {}),
       "witness exitCodePolicy successCodes must be non-empty integer exit codes between 0 and 255"},
      {"zero with 1", codes("zero", {"0", "1"}), "witness exitCodePolicy zero must declare successCodes [0]"},
      {"listed", codes("listed", {"0", "3"}), ""},
      {"artifact twice",
       set("expectedArtifacts", json::List{json::Object{{"kind", "log"}, {"path", "a"}, {"required", true}},
                                           json::Object{{"kind", "log"}, {"path", "a"}, {"required", false}}}),
       "witness expectedArtifacts must be sorted and unique"},
      {"artifact same path two kinds",
       set("expectedArtifacts", json::List{json::Object{{"kind", "log"}, {"path", "a"}, {"required", true}},
                                           json::Object{{"kind", "junit"}, {"path", "a"}, {"required", true}}}),
       ""},
      {"artifact dot path",
       set("expectedArtifacts", json::List{json::Object{{"kind", "log"}, {"path", "."}, {"required", true}}}),
       "witness expectedArtifacts[0].path must not escape the repository root"},
      {"artifact required text",
       set("expectedArtifacts", json::List{json::Object{{"kind", "log"}, {"path", "a"}, {"required", "yes"}}}),
       "witness expectedArtifacts[0].required must be boolean"},
  };
  const Vocabulary v = AdmitVocabulary(decode(kVocabulary));
  const json::Value vocabularyDocument = decode(kVocabulary);
  const VocabularyView view = CheckedVocabularyView(vocabularyDocument);
  for (const Case& c : cases) {
    json::Value raw = decode(kCommand);
    c.mutate(raw.AsObject());
    EXPECT_EQ(failure([&] { AdmitWithVocabulary(raw, v); }), c.want) << c.name;
    // Against the vocabulary read in place, the record is refused alike.
    EXPECT_EQ(failure([&] { AdmitWithVocabulary(raw, view); }), c.want) << c.name;
  }
  EXPECT_EQ(stablejson::Marshal(AdmitWithVocabulary(decode(kCommand), view).JSONValue()),
            stablejson::Marshal(AdmitWithVocabulary(decode(kCommand), v).JSONValue()));
  // With the cache disabled, the non-cacheable credential is admitted.
  json::Value raw = decode(kCommand);
  raw.AsObject()["credentialClass"] = "vault";
  raw.AsObject()["cachePolicy"] = "disabled";
  EXPECT_EQ(failure([&] { AdmitWithVocabulary(raw, v); }), "");
  // A class without a policy admits no command.
  json::Value vocab = decode(kVocabulary);
  vocab.AsObject()["environmentClassPolicies"].AsList().pop_back();
  EXPECT_EQ(failure([&] { AdmitWithVocabulary(decode(kCommand), AdmitVocabulary(vocab)); }),
            "witness environment class ci must declare an environmentClassPolicy");
}

TEST(WitnessPlan, OrdersAndGroups) {
  const Vocabulary v = AdmitVocabulary(decode(kVocabulary));
  auto command = [&](std::string id, std::string group) {
    json::Value raw = decode(kCommand);
    raw.AsObject()["id"] = id;
    raw.AsObject()["parallelGroup"] = group;
    return AdmitWithVocabulary(raw, v);
  };
  Plan plan = PlanCommands({command("z", "b"), command("a", "b"), command("m", "a")});
  ASSERT_EQ(plan.Commands.size(), 3u);
  EXPECT_EQ(plan.Commands[0].ID, "a");
  EXPECT_EQ(plan.Commands[1].ID, "m");
  EXPECT_EQ(plan.Commands[2].ID, "z");
  std::string groups = stablejson::MarshalLayout(*plan.JSONValue().Find("parallelGroups"), "compact");
  EXPECT_EQ(
      groups,
      "[{\"commandIds\":[\"m\"],\"parallelGroup\":\"a\"},{\"commandIds\":[\"a\",\"z\"],\"parallelGroup\":\"b\"}]\n");

  EXPECT_EQ(stablejson::MarshalLayout(PlanCommands({}).JSONValue(), "compact"),
            "{\"commands\":[],\"parallelGroups\":[]}\n");
  EXPECT_EQ(failure([&] {
              PlanCommands({command("a", "a"), command("a", "b")});
            }),
            "witness command ids must be sorted and unique");
  EXPECT_EQ(failure([&] {
              PlanParallelGroups({command("a", "a"), command("a", "b")});
            }),
            "witness command ids must be sorted and unique");
}

// The forms that take the commands over write the bytes of the copying forms,
// and the groups alone are the plan's groups.
TEST(WitnessPlan, MovingFormsWriteTheSameBytes) {
  const Vocabulary v = AdmitVocabulary(decode(kVocabulary));
  json::Value raw = decode(kCommand);
  std::vector<Command> commands;
  for (const char* id : {"z", "a", "m"}) {
    raw.AsObject()["id"] = id;
    commands.push_back(AdmitWithVocabulary(raw, v));
  }
  const Plan copied = PlanCommands(commands);
  const std::string want = stablejson::MarshalLayout(copied.JSONValue(), "compact");
  std::vector<PlanGroup> groups = PlanParallelGroups(commands);
  ASSERT_EQ(groups.size(), copied.ParallelGroups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].ParallelGroup, copied.ParallelGroups[i].ParallelGroup);
    EXPECT_EQ(groups[i].CommandIDs, copied.ParallelGroups[i].CommandIDs);
  }
  EXPECT_EQ(stablejson::MarshalLayout(Command(commands[0]).JSONValue(), "compact"),
            stablejson::MarshalLayout(commands[0].JSONValue(), "compact"));
  EXPECT_EQ(stablejson::MarshalLayout(PlanCommands(std::move(commands)).JSONValue(), "compact"), want);
}

}  // namespace
}  // namespace corvane::witnesscommand
