/*
 * Checks Build and Write of the witness-plan command on both input forms, holding ids, compact
 * bytes and error messages to exact text. Each failure table starts from an input that is
 * admitted, applies one mutation and passes it to failure, which turns a thrown errors::Error into
 * its message and a returned plan into "". An expected "" therefore means success. The fixtures
 * depend on each other: the projected command in kBindings is admitted only while the groups and
 * class policies of kVocabulary fit it.
 */
#include "internal/command/witnessplan/witnessplan.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::witnessplan {
namespace {

// The single parallel group matters to the projected form: a command in a bindings document names
// no group, so the projection needs exactly one to choose from. Both classes admit networkPolicy
// none and cachePolicy disabled, which the projection asks of each class a command lists. The
// order of the policies counts too, since cases reach them by index: 0 is ci, 1 is local.
constexpr std::string_view kVocabulary = R"({
  "artifactKinds": [], "credentialClasses": ["none"], "environmentClasses": ["ci", "local"],
  "environmentClassPolicies": [
    {"environmentClass": "ci", "networkPolicies": ["none"], "credentialClasses": ["none"], "cachePolicies": ["disabled"]},
    {"environmentClass": "local", "networkPolicies": ["none"], "credentialClasses": ["none"], "cachePolicies": ["disabled"]}
  ],
  "parallelGroups": ["unit"]
})";

// The command text separates its words by two spaces and by a tab, so the three-word argv expected
// in ProjectedInput also shows that a run of blanks splits once. The id "unit" stands both in the
// binding's commandIds and in witnessCommands, and a case that renames it changes both.
constexpr std::string_view kBindings = R"({
  "schemaVersion": 1, "bindingId": "demo.bindings",
  "requirements": [{"requirementId": "REQ_login", "ownerId": "team.auth", "specPath": "spec/login.md",
                    "claimLevel": "blocking", "proofState": "witness_backed", "nonClaims": []}],
  "bindings": [{"requirementId": "REQ_login", "scenarioId": "login_ok", "witnessId": "login_test",
                "witnessKind": "contract", "witnessPath": "tests/login_test.cpp", "commandIds": ["unit"],
                "environmentClasses": ["ci", "local"]}],
  "witnessCommands": [{"commandId": "unit", "command": "make  test\tFILTER=login", "environmentClasses": ["ci", "local"]}],
  "nonClaims": []
})";

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// Gives a record that is admitted under directInput's vocabulary as long as group is "a" or "b".
// The text leaves out id and parallelGroup, and the two assignments add them, so callers vary
// nothing else.
json::Value command(std::string id, std::string group) {
  json::Value c = decode(R"({"schemaVersion": 1, "cwd": ".", "argv": ["make", "test"],
    "environment": {"inherit": "none", "allowlist": [], "classes": ["ci"]}, "timeoutMs": 1000,
    "networkPolicy": "none", "credentialClass": "none", "cachePolicy": "disabled", "expectedArtifacts": [],
    "exitCodePolicy": {"kind": "zero", "successCodes": [0]}})");
  c.AsObject()["id"] = id;
  c.AsObject()["parallelGroup"] = group;
  return c;
}

// Swaps the vocabulary's one group for "a" and "b" so that commands can be spread over two. It
// sets no schemaVersion, which the direct form lets an input omit.
json::Value directInput(json::List commands) {
  json::Value v = decode(kVocabulary);
  v.AsObject()["parallelGroups"] = json::List{"a", "b"};
  return json::Value(json::Object{{"vocabulary", v}, {"commands", std::move(commands)}});
}

// Here schemaVersion has to be present, unlike in the direct form: the "schema absent" case below
// expects a refusal.
json::Value projectionInput() {
  json::Object o;
  o.emplace("projection", "requirement-bindings");
  o.emplace("schemaVersion", json::Value::Number("1"));
  o.emplace("requirementProofBinding", decode(kBindings));
  o.emplace("vocabulary", decode(kVocabulary));
  return json::Value(std::move(o));
}

// Build takes its argument by value, so the caller's input is copied and stays usable. An
// exception of another type is not turned into text and fails the test.
std::string failure(const json::Value& input) {
  try {
    Build(input);
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// The commands arrive as z, a, m and must leave as a, m, z.
TEST(WitnessPlan, DirectInput) {
  json::Value plan = Build(directInput({command("z", "b"), command("a", "b"), command("m", "a")}));
  std::string ids;
  for (const auto& c : plan.Find("commands")->AsList()) ids += c.Find("id")->AsString();
  EXPECT_EQ(ids, "amz");
  // After sorting, a, m and z hold positions 0, 1 and 2. Group "a" keeps position 1 and group "b"
  // keeps 0 and 2, which are written back as the ids m and a, z.
  EXPECT_EQ(
      stablejson::MarshalLayout(*plan.Find("parallelGroups"), "compact"),
      "[{\"commandIds\":[\"m\"],\"parallelGroup\":\"a\"},{\"commandIds\":[\"a\",\"z\"],\"parallelGroup\":\"b\"}]\n");
  // An empty catalogue is a valid plan. Groups come from the commands, not from the vocabulary, so
  // the declared but unused "a" and "b" do not appear.
  EXPECT_EQ(stablejson::MarshalLayout(Build(directInput({})), "compact"), "{\"commands\":[],\"parallelGroups\":[]}\n");
}

TEST(WitnessPlan, DirectInputFailures) {
  using mutation = std::function<void(json::Object&)>;
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;
  };
  const Case cases[] = {
      {"schema absent", [](json::Object&) {}, ""},
      {"schema 1", [](json::Object& in) { in["schemaVersion"] = json::Value::Number("1"); }, ""},
      {"schema 2", [](json::Object& in) { in["schemaVersion"] = json::Value::Number("2"); },
       "witness-plan input schemaVersion must be 1"},
      {"vocabulary array", [](json::Object& in) { in["vocabulary"] = json::List{}; },
       "witness-plan input must include object vocabulary"},
      {"commands missing", [](json::Object& in) { in.erase("commands"); },
       "witness-plan input must include commands array"},
      {"extra key", [](json::Object& in) { in["extra"] = 1; }, "witness-plan input has unsupported field(s): extra"},
      {"same id twice",
       [](json::Object& in) {
         // The two commands sit in different groups, which shows that ids must be unique over the
         // whole catalogue and not just within a group.
         in["commands"] = json::List{command("a", "a"), command("a", "b")};
       },
       "witness command ids must be sorted and unique"},
      {"third command fails alone",
       [](json::Object& in) {
         // Two good commands come first, so this shows that one refused command anywhere in the
         // list refuses the whole plan.
         json::Value bad = command("c", "a");
         bad.AsObject()["argv"] = json::List{"bash", "-c", "make"};
         in["commands"] = json::List{command("a", "a"), command("b", "a"), bad};
       },
       "witness argv must not use shell executables"},
  };
  for (const Case& c : cases) {
    // A fresh input for each case keeps one mutation from leaking into the next.
    json::Value input = directInput({command("a", "a")});
    c.mutate(input.AsObject());
    EXPECT_EQ(failure(input), c.want) << c.name;
  }
  // A list has no "projection" key, so it takes the direct path and gets that path's message.
  EXPECT_EQ(failure(json::Value(json::List{})), "witness-plan input must be an object");
}

TEST(WitnessPlan, ProjectedInput) {
  json::Value plan = Build(projectionInput());
  const json::List& commands = plan.Find("commands")->AsList();
  ASSERT_EQ(commands.size(), 1u);
  // The bindings document supplies just the id, the command text and the classes. The other values
  // are filled in by the projection, such as cwd "." and a timeout of 3600000 ms, one hour, while
  // the group is the vocabulary's only one. Keys ascend at both levels, and a newline ends the
  // text.
  EXPECT_EQ(stablejson::MarshalLayout(commands[0], "compact"),
            "{\"argv\":[\"make\",\"test\",\"FILTER=login\"],\"cachePolicy\":\"disabled\",\"credentialClass\":\"none\","
            "\"cwd\":\".\",\"environment\":{\"allowlist\":[],\"classes\":[\"ci\",\"local\"],\"inherit\":\"none\"},"
            "\"exitCodePolicy\":{\"kind\":\"zero\",\"successCodes\":[0]},\"expectedArtifacts\":[],\"id\":\"unit\","
            "\"networkPolicy\":\"none\",\"parallelGroup\":\"unit\",\"schemaVersion\":1,\"timeoutMs\":3600000}\n");
}

TEST(WitnessPlan, ProjectedInputFailures) {
  using mutation = std::function<void(json::Object&)>;
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;
  };
  auto bindingCommand = [](json::Object& in) -> json::Object& {
    return in["requirementProofBinding"].AsObject()["witnessCommands"].AsList()[0].AsObject();
  };
  // Index 0 is the ci policy and index 1 the local one, as ordered in kVocabulary.
  auto policy = [](json::Object& in, size_t i) -> json::Object& {
    return in["vocabulary"].AsObject()["environmentClassPolicies"].AsList()[i].AsObject();
  };
  const Case cases[] = {
      {"projection null", [](json::Object& in) { in["projection"] = nullptr; },
       "witness-plan projection must be one of requirement-bindings"},
      {"projection other", [](json::Object& in) { in["projection"] = "coverage"; },
       "witness-plan projection must be one of requirement-bindings"},
      {"schema absent", [](json::Object& in) { in.erase("schemaVersion"); },
       "witness-plan projection input schemaVersion must be 1"},
      {"extra key", [](json::Object& in) { in["commands"] = json::List{}; },
       "witness-plan projection input has unsupported field(s): commands"},
      {"binding input structural error", [](json::Object& in) { in["requirementProofBinding"] = json::List{}; },
       "requirement proof binding input must be an object"},
      {"repeated command id",
       [&](json::Object& in) {
         // The bindings projection itself refuses the repeat, so the message is its own and not
         // the "sorted and unique" one of the direct form.
         json::List& list = in["requirementProofBinding"].AsObject()["witnessCommands"].AsList();
         list.push_back(list[0]);
       },
       "cannot project witness-plan input from failed requirement proof bindings: duplicate commandId: unit"},
      {"two groups",
       [](json::Object& in) {
         in["vocabulary"].AsObject()["parallelGroups"] = json::List{"a", "b"};
       },
       "binding-derived witness-plan projection requires exactly one parallelGroup; provide an explicit witness-plan "
       "command catalog"},
      {"quoted argument", [&](json::Object& in) { bindingCommand(in)["command"] = "make test FILTER='login'"; },
       "witness command unit cannot be projected to argv: display command contains quoting or escaping; provide an "
       "explicit witness-plan command catalog"},
      {"network none missing", [&](json::Object& in) { policy(in, 1)["networkPolicies"] = json::List{"loopback"}; },
       "witness command unit policy projection failed: environment class local must admit networkPolicy none for "
       "binding-derived projection"},
      {"cache disabled missing", [&](json::Object& in) { policy(in, 0)["cachePolicies"] = json::List{"read-only"}; },
       "witness command unit policy projection failed: environment class ci must admit cachePolicy disabled for "
       "binding-derived projection"},
      {"class without policy",
       [&](json::Object& in) { in["vocabulary"].AsObject()["environmentClassPolicies"].AsList().pop_back(); },
       "witness command unit policy projection failed: environment class local must declare a policy"},
      {"starts with sh", [&](json::Object& in) { bindingCommand(in)["command"] = "sh run-tests"; },
       "witness argv must not use shell executables"},
      {"later projection failure before an earlier admission failure",
       [&](json::Object& in) {
         // "unit" will fail admission because it starts with sh, and "zz" will fail projection
         // because of its quotes. Although "unit" comes first, its error is held back until the
         // projection has gone through all commands, so the error of "zz" is the one reported.
         bindingCommand(in)["command"] = "sh run-tests";
         json::Object& binding = in["requirementProofBinding"].AsObject();
         json::Value later = binding["witnessCommands"].AsList()[0];
         // "zz" sorts after "unit", so appending it keeps the command list ascending.
         later.AsObject()["commandId"] = "zz";
         later.AsObject()["command"] = "make 'x'";
         binding["witnessCommands"].AsList().push_back(std::move(later));
         binding["bindings"].AsList()[0].AsObject()["commandIds"] = json::List{"unit", "zz"};
       },
       "witness command zz cannot be projected to argv: display command contains quoting or escaping; provide an "
       "explicit witness-plan command catalog"},
      {"upper-case command id",
       [&](json::Object& in) {
         // The id changes in the binding as well, so that the reference still resolves and the
         // refusal comes from admitting the command.
         bindingCommand(in)["commandId"] = "Unit.Tests";
         in["requirementProofBinding"].AsObject()["bindings"].AsList()[0].AsObject()["commandIds"] =
             json::List{"Unit.Tests"};
       },
       "witness command id must be lowercase stable identifier text"},
  };
  for (const Case& c : cases) {
    json::Value input = projectionInput();
    c.mutate(input.AsObject());
    EXPECT_EQ(failure(input), c.want) << c.name;
  }
  // Without witness commands the group count does not matter.
  json::Value input = projectionInput();
  // Two groups were refused above, yet they pass here because there is no command to place in one.
  input.AsObject()["vocabulary"].AsObject()["parallelGroups"] = json::List{"a", "b"};
  json::Object& binding = input.AsObject()["requirementProofBinding"].AsObject();
  // The three lists are emptied together, since the binding names both the command and the
  // requirement.
  binding["witnessCommands"] = json::List{};
  binding["bindings"] = json::List{};
  binding["requirements"] = json::List{};
  EXPECT_EQ(failure(input), "");
}

// Build collects a value and Write streams text through another emitter, so this guards against
// the two drifting apart. The inputs cover the direct and the projected path.
TEST(WitnessPlan, WrittenPlanIsTheBuiltPlan) {
  const json::Value inputs[] = {directInput({command("z", "b"), command("a", "b"), command("m", "a")}),
                                projectionInput()};
  for (const json::Value& input : inputs) {
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // Pieces are joined in the order they arrive, and the test does not depend on where the text
      // is cut.
      const std::function<void(std::string_view)> write = [&](std::string_view piece) { written.append(piece); };
      // Write receives a copy, so the same input can still be given to Build on the next line.
      Write(input, layout, write);
      EXPECT_EQ(written, stablejson::MarshalLayout(Build(input), layout)) << layout;
    }
  }
}

}  // namespace
}  // namespace corvane::witnessplan
