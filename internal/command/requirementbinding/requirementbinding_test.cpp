/*
 * Exercises admission, checking and reporting of requirement proof bindings by editing one passing
 * JSON document and comparing exact results. Most tests decode a fresh copy of that document,
 * apply a small mutation and pass it to Build or a narrower entry point. Input that breaks
 * admission throws errors::Error, whereas input that is admitted but inconsistent comes back as a
 * failed record with sorted messages. Build serves as the reference: the leaner paths, such as
 * Check, BuildReport, BuildCheckedGraph and the streaming writers, are held to its answers. The
 * last tests cover selection, selection fragments and the resolver's command line.
 */
#include "internal/command/requirementbinding/requirementbinding.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbinding {
namespace {

// A passing document: a blocking requirement proven by one binding, and an
// advisory requirement that is not bound.
constexpr std::string_view kBindings = R"({
  "schemaVersion": 1,
  "bindingId": "demo.bindings",
  "requirements": [
    {"requirementId": "REQ_login", "ownerId": "team.auth", "specPath": "spec/login.md", "claimLevel": "blocking",
     "proofState": "witness_backed", "nonClaims": []},
    {"requirementId": "REQ_audit", "ownerId": "team.ops", "specPath": "spec/audit.md", "claimLevel": "advisory",
     "proofState": "not_bound", "nonClaims": ["Audit wording only."]}
  ],
  "bindings": [
    {"requirementId": "REQ_login", "scenarioId": "login_ok", "witnessId": "login_test", "witnessKind": "contract",
     "witnessPath": "tests/login_test.cpp", "commandIds": ["unit"], "environmentClasses": ["ci"],
     "witnessSelectors": [{"command": "make test FILTER=login_ok", "selector": "login_ok"}]}
  ],
  "witnessCommands": [{"commandId": "unit", "command": "make test", "environmentClass": "ci"}],
  "nonClaims": []
})";

// Returns a new tree on each call, so a case can edit its document freely without the change
// reaching the next case.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

using mutation = std::function<void(json::Object&)>;

// Returns a reference into doc, so assignments through it edit the document in place. The index is
// not checked here: kBindings has two requirements but a single binding and a single command, so
// index 1 is valid only for requirements until a case appends more.
json::Object& at(json::Object& doc, std::string_view list, size_t i) {
  return doc[std::string(list)].AsList()[i].AsObject();
}

// Turns a throw into a comparable string. An empty result means that f did not throw an
// errors::Error; other exception types are not caught, so they escape to the test framework
// instead of passing for a message.
template <typename F>
std::string failure(F f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// Keeps the record's own order, which the callers compare exactly. The accepted result of a
// passing record is skipped, so such a record gives an empty vector.
std::vector<std::string> failedMessages(const Result& r) {
  std::vector<std::string> out;
  for (const auto& rr : r.Record.RuleResults) {
    if (rr.Status == "failed") out.push_back(rr.Message);
  }
  return out;
}

TEST(RequirementBinding, PassingDocument) {
  Result r = Build(decode(kBindings));
  EXPECT_EQ(r.Record.State, report::RecordState::passed);
  // A passing record still carries one result, the accepted rule, so an empty RuleResults would
  // not mean success. The ASSERT stops the test before the index below could run past the end.
  ASSERT_EQ(r.Record.RuleResults.size(), 1u);
  EXPECT_EQ(r.Record.RuleResults[0].RuleID, "tessal.requirement-proof-bindings.accepted");
  EXPECT_EQ(r.Input.Requirements[0].RequirementID, "REQ_audit");  // sorted
  // The document's top-level nonClaims list is empty, so all four entries are defaults that Build
  // adds to the admitted input.
  EXPECT_EQ(r.Input.NonClaims.size(), 4u);
  EXPECT_EQ(BuildReport(decode(kBindings)).second, 0);

  // The canonical form admits again to a byte-identical canonical form.
  json::Value canonical = InputValue(r.Input);
  EXPECT_EQ(stablejson::Marshal(InputValue(Build(canonical).Input)), stablejson::Marshal(canonical));
  // The document gave the single form, environmentClass "ci". Admission turns it into a list of
  // one, and the canonical form writes only that list form.
  EXPECT_EQ(canonical.Find("witnessCommands")->AsList()[0].Find("environmentClasses")->AsList().size(), 1u);
}

// Empty lists are valid for all four collections, and with nothing to contradict, the record
// passes instead of reporting missing content.
TEST(RequirementBinding, EmptyDocumentPasses) {
  Result r = Build(decode(R"({"schemaVersion":1,"bindingId":"b","requirements":[],"bindings":[],
                              "witnessCommands":[],"nonClaims":[]})"));
  EXPECT_EQ(r.Record.State, report::RecordState::passed);
  // Pins the exact bytes: keys in sorted order and one trailing newline, even in the compact
  // layout. The zero counts are written out, not dropped.
  EXPECT_EQ(stablejson::MarshalLayout(json::Value(r.Record.Summary), "compact"),
            "{\"bindingCount\":0,\"commandCount\":0,\"omittedRequirementCount\":0,\"requirementCount\":0,"
            "\"selectedRequirementCount\":0}\n");
  // The first diagnostic carries the selection. The document has none, yet the three lists appear
  // as empty arrays, so a reader of the record need not handle a missing member.
  EXPECT_EQ(stablejson::MarshalLayout(r.Record.Diagnostics[0].Value, "compact"),
            "{\"changedPaths\":[],\"ownerIds\":[],\"requirementIds\":[]}\n");
  EXPECT_EQ(stablejson::MarshalLayout(*InputValue(r.Input).Find("selection"), "compact"),
            "{\"changedPaths\":[],\"ownerIds\":[],\"requirementIds\":[]}\n");
}

// These documents must be refused by a throw, not by a failed record. Structural messages start
// with the input's name and a path such as .bindings[0], while messages about the text of a field
// name just the field.
TEST(RequirementBinding, AdmissionErrors) {
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;
  };
  const std::string ctx = "requirement proof binding input";
  // Each want is the complete message, so rewording an error in the library needs a matching
  // change here. Where a case breaks two rules, the want also fixes which of them is reported.
  const Case cases[] = {
      {"schema 2", [](json::Object& d) { d["schemaVersion"] = json::Value::Number("2"); },
       ctx + ".schemaVersion must be canonical integer 1"},
      {"schema 1.0", [](json::Object& d) { d["schemaVersion"] = json::Value::Number("1.0"); },
       ctx + ".schemaVersion must be canonical integer 1"},
      {"top-level key", [](json::Object& d) { d["extra"] = true; }, ctx + " contains an unsupported field"},
      {"binding key", [](json::Object& d) { at(d, "bindings", 0)["extra"] = true; },
       ctx + ".bindings[0] contains an unsupported field"},
      {"witness kind", [](json::Object& d) { at(d, "bindings", 0)["witnessKind"] = "unit"; },
       ctx + ".bindings[0].witnessKind must be a declared enum value"},
      {"both class forms",
       [](json::Object& d) { at(d, "witnessCommands", 0)["environmentClasses"] = json::List{"ci"}; },
       ctx + ".witnessCommands[0] must contain exactly one of the declared alternative fields"},
      {"neither class form", [](json::Object& d) { at(d, "witnessCommands", 0).erase("environmentClass"); },
       ctx + ".witnessCommands[0] must contain exactly one of the declared alternative fields"},
      {"empty command classes",
       [](json::Object& d) {
         // The single form has to go first. With both members present the "exactly one" rule would
         // fire, and the empty list would never be reached.
         at(d, "witnessCommands", 0).erase("environmentClass");
         at(d, "witnessCommands", 0)["environmentClasses"] = json::List{};
       },
       ctx + ".witnessCommands[0].environmentClasses must be non-empty"},
      {"empty selectors", [](json::Object& d) { at(d, "bindings", 0)["witnessSelectors"] = json::List{}; },
       ctx + ".bindings[0].witnessSelectors must be non-empty"},
      {"structure before fields",
       [](json::Object& d) {
         // The bad id is a field error and the extra member a structural one. The structure of the
         // document is judged first, so the extra member wins although bindingId is also wrong.
         d["bindingId"] = "bad id";
         d["extra"] = 1;
       },
       ctx + " contains an unsupported field"},
      {"bindingId grammar first",
       [](json::Object& d) {
         // Both values break the same identifier grammar, so this case fixes the order among field
         // errors: bindingId is reported ahead of anything in the requirements.
         d["bindingId"] = "bad id";
         at(d, "requirements", 1)["ownerId"] = "bad owner";
       },
       "requirement proof bindingId must be stable rule identifier text"},
      {"bindingId date", [](json::Object& d) { d["bindingId"] = "bindings.20250101"; },
       "requirement proof bindingId must not contain timestamp-like identity components"},
      {"scoped scenario", [](json::Object& d) { at(d, "bindings", 0)["scenarioId"] = "api::login"; },
       "scenarioId must be stable rule identifier text"},
      {"witness path escapes", [](json::Object& d) { at(d, "bindings", 0)["witnessPath"] = "tests/../x.cpp"; },
       "witnessPath must not escape the repository root"},
      {"witness path absolute", [](json::Object& d) { at(d, "bindings", 0)["witnessPath"] = "/x.cpp"; },
       "witnessPath must be a repository-relative POSIX path"},
      {"command id twice",
       [](json::Object& d) {
         // It is the repeat that is refused. Ids that are merely out of order are admitted, as the
         // "unknown commands in order" case further down shows with zz, unit, b, y.
         at(d, "bindings", 0)["commandIds"] = json::List{"unit", "unit"};
       },
       "commandIds must be sorted and unique"},
      {"default non-claim",
       [](json::Object& d) {
         // A list of one cannot clash with itself. The error arises because the defaults are
         // joined to the document's own claims, so repeating a default makes a duplicate.
         d["nonClaims"] = json::List{"Evidence graphs and proof slices are lookup projections only."};
       },
       "nonClaims must be sorted and unique"},
      {"selector blank",
       [](json::Object& d) {
         // The command contains the selector text "login ok", so the containment rule holds and
         // whitespace is the one thing left to complain about.
         at(d, "bindings", 0)["witnessSelectors"] =
             json::List{json::Object{{"command", "make login ok"}, {"selector", "login ok"}}};
       },
       "witness selector selector must not contain whitespace"},
      {"selector not in command",
       [](json::Object& d) {
         // The reverse of the case above: the selector has valid text, but "make test" does not
         // contain "login_ok".
         at(d, "bindings", 0)["witnessSelectors"] =
             json::List{json::Object{{"command", "make test"}, {"selector", "login_ok"}}};
       },
       "witness selector command must contain its selector"},
      {"selector twice",
       [](json::Object& d) {
         // The pair is valid by itself, since its command contains its selector, so only the
         // repetition can cause the failure.
         json::Object s{{"command", "make login_ok"}, {"selector", "login_ok"}};
         at(d, "bindings", 0)["witnessSelectors"] = json::List{s, s};
       },
       "witness selector selectors must be unique"},
      {"shell token", [](json::Object& d) { at(d, "witnessCommands", 0)["command"] = "make && make test"; },
       "command must be display-only command text without shell control tokens"},
      {"selection path",
       [](json::Object& d) {
         // Selection paths obey the same repository-relative rule as witness paths, but the
         // message names the selection so that the two can be told apart.
         d["selection"] = json::Object{{"changedPaths", json::List{"/abs"}}};
       },
       "selection changedPaths must be a repository-relative POSIX path"},
      // An owner or spec path admitted for one requirement does not vouch for
      // another text in the next one.
      {"second spec path escapes", [](json::Object& d) { at(d, "requirements", 1)["specPath"] = "spec/../x.md"; },
       "specPath must not escape the repository root"},
      {"second owner invalid",
       [](json::Object& d) {
         at(d, "requirements", 0)["ownerId"] = "team.auth";
         at(d, "requirements", 1)["ownerId"] = "team auth";
       },
       "ownerId must be stable rule identifier text"},
      // The report admits the witness commands before the bindings; the first
      // violation in document order is still the one reported.
      {"binding before command",
       [](json::Object& d) {
         at(d, "bindings", 0)["witnessPath"] = "/x.cpp";
         at(d, "witnessCommands", 0)["command"] = "make && make test";
       },
       "witnessPath must be a repository-relative POSIX path"},
      {"command before selection",
       [](json::Object& d) {
         // The commands are judged before the selection, so the bad path below stays unreported
         // while the command is also wrong.
         at(d, "witnessCommands", 0)["command"] = "make && make test";
         d["selection"] = json::Object{{"changedPaths", json::List{"/abs"}}};
       },
       "command must be display-only command text without shell control tokens"},
  };
  for (const Case& c : cases) {
    json::Value doc = decode(kBindings);
    c.mutate(doc.AsObject());
    // The three entry points must fail with the same text, although they admit and keep different
    // amounts of the document. If a mutated document were admitted, failure would return an empty
    // string, which matches no want in the table.
    EXPECT_EQ(failure([&] { Build(doc); }), c.want) << c.name;
    EXPECT_EQ(failure([&] { BuildReport(doc); }), c.want) << c.name;
    EXPECT_EQ(failure([&] { CheckLeavingBindingClasses(doc); }), c.want) << c.name;
  }
}

// The text written straight from an input is the canonical writer's text of
// its value, whatever the records hold.
TEST(RequirementBinding, InputTextIsTheCanonicalTextOfInputValue) {
  // Built by hand instead of through Build, so the records can hold text that admission would
  // refuse, such as a binding id with quotes and line breaks. The writer must escape it correctly
  // regardless.
  Input escapes;
  escapes.BindingID = "quote\" backslash\\ line\n tab\t";
  // The values mix control bytes, multi-byte UTF-8 characters and both empty and filled nonClaims,
  // so that escaping and list separators are each exercised.
  escapes.Requirements = {
      {"REQ-a", "team.a", "specs/a/requirements.v2.json", "advisory", "not_bound", {}},
      {"REQ-b\x01",
       "t\x7f",
       "caf\xc3\xa9/\xe2\x80\xa8x",
       "blocking",
       "witness_backed",
       {"one", "two\u00a0", "\xf0\x9f\x99\x82"}},
  };
  // One binding has no selectors and the other has one, which covers both the omitted and the
  // written member. The second also has two command ids and two classes, so separators inside
  // those lists are covered.
  escapes.Bindings = {
      {"REQ-a", "s1", "w1", "contract", "tests/a.cpp", {}, {"unit"}, {"ci"}},
      {"REQ-b", "s2", "w2", "technical", "tests/b.cpp", {{"make test F=s2", "s2"}}, {"unit", "x"}, {"ci", "local"}},
  };
  escapes.WitnessCommands = {{"unit", "make \"test\"", {"ci"}}, {"x", "run", {"ci", "local"}}};
  escapes.Selection = {{"a/b.txt"}, {"team.a", "team.b"}, {"REQ-a"}};
  // Defaults and an own claim are mixed on purpose. InputValue leaves the defaults out, so the
  // direct writer has to leave out the same ones.
  escapes.NonClaims = DefaultNonClaims();
  escapes.NonClaims.push_back("Own claim\r.");
  const std::pair<std::string, Input> cases[] = {
      {"empty", Input{}},
      {"admitted", Build(decode(kBindings)).Input},
      {"escapes and every record", escapes},
  };
  for (const auto& [name, input] : cases) {
    // Compares bytes, not parsed values: a difference in key order, escaping or spacing fails even
    // if the JSON means the same.
    EXPECT_EQ(InputText(input), stablejson::Marshal(InputValue(input))) << name;
  }
  // Written one binding at a time at any depth, the text (and so any digest
  // of it) is the canonical writer's; each binding is checked before the rest.
  for (const auto& [name, input] : cases) {
    // A depth above zero stands for an input nested inside a larger document, where each line
    // needs extra indentation.
    for (int depth : {0, 2}) {
      std::string streamed;
      std::vector<std::string> checked;
      WriteInputPrettyAt(
          input, depth, [&](std::string_view piece) { streamed.append(piece); },
          [&](size_t i, const json::Value& v) {
            // The check callback gets a binding's index, or npos for the remainder of the input.
            // The label keeps the two kinds apart and records the order in which the calls arrive.
            checked.push_back((i == std::string::npos ? "rest " : "binding ") + stablejson::Marshal(v));
          });
      std::string whole;
      stablejson::WritePrettyAt(InputValue(input), depth, [&](std::string_view piece) { whole.append(piece); });
      EXPECT_EQ(streamed, whole) << name << " at depth " << depth;
      // Derives the expected calls from the whole value. The hand-built input has two bindings, so
      // it expects two "binding" entries followed by one "rest"; the empty input expects "rest"
      // alone.
      json::Value rest = InputValue(input);
      std::vector<std::string> want;
      // Takes each binding by value, so emptying its lists below leaves the source value
      // unchanged.
      for (json::Value b : rest.AsObject()["bindings"].AsList()) {
        // The callback is shown bindings with commandIds and environmentClasses emptied, so a
        // check made through it cannot examine the contents of those two lists.
        b.AsObject()["commandIds"] = json::List{};
        b.AsObject()["environmentClasses"] = json::List{};
        want.push_back("binding " + stablejson::Marshal(b));
      }
      // By the time the remainder is checked, the bindings have been handed over one by one, so
      // their list is empty in it.
      rest.AsObject()["bindings"] = json::List{};
      want.push_back("rest " + stablejson::Marshal(rest));
      EXPECT_EQ(checked, want) << name;
    }
  }
  Input invalid;
  // The byte 0xff never occurs in valid UTF-8, so neither writer can encode this path and both
  // must fail alike.
  invalid.Requirements = {{"REQ-a", "team.a", "bad\xff", "advisory", "not_bound", {}}};
  EXPECT_EQ(failure([&] { InputText(invalid); }), failure([&] { stablejson::Marshal(InputValue(invalid)); }));
  // Without this line the comparison above would also hold if neither writer threw, since both
  // sides would then be empty strings.
  EXPECT_NE(failure([&] { InputText(invalid); }), "");
}

// A null or absent optional member is the same as not giving it. An empty selection object is fine
// too, unlike an empty witnessSelectors list, which admission refuses.
TEST(RequirementBinding, AcceptedForms) {
  const std::pair<std::string, mutation> cases[] = {
      {"selection null", [](json::Object& d) { d["selection"] = nullptr; }},
      {"selection empty", [](json::Object& d) { d["selection"] = json::Object{}; }},
      {"selection member null",
       [](json::Object& d) {
         d["selection"] = json::Object{{"changedPaths", nullptr}};
       }},
      {"selectors null", [](json::Object& d) { at(d, "bindings", 0)["witnessSelectors"] = nullptr; }},
      {"selectors absent", [](json::Object& d) { at(d, "bindings", 0).erase("witnessSelectors"); }},
  };
  for (const auto& [name, mutate] : cases) {
    json::Value doc = decode(kBindings);
    mutate(doc.AsObject());
    // Two checks in one: the inner one looks at the state, and the outer one turns an admission
    // error into a readable mismatch that still carries the case's name.
    EXPECT_EQ(failure([&] { EXPECT_EQ(Build(doc).Record.State, report::RecordState::passed) << name; }), "") << name;
  }
  json::Value doc = decode(kBindings);
  at(doc.AsObject(), "bindings", 0)["witnessSelectors"] = nullptr;
  at(doc.AsObject(), "bindings", 0)["commandIds"] = json::List{"unit"};
  doc.AsObject()["nonClaims"] = json::List{"  Padded claim. "};
  Result r = Build(doc);
  // Null selectors must vanish from the canonical form. Written as an empty list instead, they
  // would be refused when that form is admitted again.
  EXPECT_EQ(InputValue(r.Input).Find("bindings")->AsList()[0].Find("witnessSelectors"), nullptr);
  // Index 1 is REQ_login because the graph lists requirements in sorted order, with REQ_audit
  // first, although the document has them the other way round.
  EXPECT_EQ(r.Graph.Find("requirements")->AsList()[1].Find("scenarios")->AsList()[0].Find("witnessSelectors"), nullptr);
  // Surrounding blanks are trimmed, and the defaults added to Input.NonClaims are not written. If
  // they were, admitting the canonical form again would meet them as duplicates, as the "default
  // non-claim" case above shows.
  EXPECT_EQ(stablejson::MarshalLayout(*InputValue(r.Input).Find("nonClaims"), "compact"), "[\"Padded claim.\"]\n");
}

// These documents are well formed but their records disagree with one another, so Build returns
// normally and the problems appear in the record. Several can be reported at once, unlike
// admission errors, which stop at the first.
TEST(RequirementBinding, SemanticFailures) {
  struct Case {
    std::string name;
    mutation mutate;
    // The complete list in byte order, with equal texts merged. An empty list means that the
    // document must pass.
    std::vector<std::string> want;
  };
  // Makes a mutation that sets one text field of requirement i. The capture is by value because
  // the returned function runs in the loop below, long after these parameters are gone.
  auto requirement = [](size_t i, std::string key, std::string value) -> mutation {
    return [=](json::Object& d) { at(d, "requirements", i)[key] = value; };
  };
  const Case cases[] = {
      {"not_bound with binding",
       requirement(1, "requirementId", "REQ_login"),
       {"duplicate requirementId: REQ_login", "not_bound requirement must not have bindings: REQ_login"}},
      {"deferred with binding",
       [](json::Object& d) { at(d, "requirements", 0)["proofState"] = "explicitly_deferred"; },
       {"explicitly_deferred requirement must not have bindings: REQ_login"}},
      {"blocking not bound",
       requirement(1, "claimLevel", "blocking"),
       {"blocking requirement is not bound: REQ_audit"}},
      {"deferred claim not bound", requirement(1, "claimLevel", "deferred"), {}},
      {"omitted class",
       [](json::Object& d) {
         // The binding covers only ci while its command now needs local and ci, so local is the
         // one class reported. The command's list is unsorted, which is allowed.
         at(d, "witnessCommands", 0).erase("environmentClass");
         at(d, "witnessCommands", 0)["environmentClasses"] = json::List{"local", "ci"};
       },
       {"binding login_ok omits command environmentClass=local"}},
      // Runs of omitted classes from two commands and two bindings, one
      // scenario id a prefix of the other, merge in byte order with the other
      // failures, a class two commands share named once.
      {"omitted classes in order",
       [](json::Object& d) {
         // Scenario login_ok covers ci and local. Its commands unit and lint together need a, b,
         // ci, gpu, local and z, which leaves a, b, gpu and z, with gpu named once. Scenario login
         // covers only ci and cites unit alone, so it lacks a, gpu, local and z.
         at(d, "witnessCommands", 0).erase("environmentClass");
         at(d, "witnessCommands", 0)["environmentClasses"] = json::List{"a", "ci", "gpu", "local", "z"};
         d["witnessCommands"].AsList().push_back(
             decode(R"({"commandId": "lint", "command": "make lint", "environmentClasses": ["b", "gpu"]})"));
         at(d, "bindings", 0)["commandIds"] = json::List{"lint", "unit", "zzz"};
         at(d, "bindings", 0)["environmentClasses"] = json::List{"ci", "local"};
         // Copied after the edits above, then given its own scenario, commands and classes. In the
         // sorted messages "login " precedes "login_ok" because a space sorts before an
         // underscore.
         json::Value second = d["bindings"].AsList()[0];
         second.AsObject()["scenarioId"] = "login";
         second.AsObject()["commandIds"] = json::List{"unit"};
         second.AsObject()["environmentClasses"] = json::List{"ci"};
         d["bindings"].AsList().push_back(second);
       },
       {"binding login omits command environmentClass=a", "binding login omits command environmentClass=gpu",
        "binding login omits command environmentClass=local", "binding login omits command environmentClass=z",
        "binding login_ok omits command environmentClass=a", "binding login_ok omits command environmentClass=b",
        "binding login_ok omits command environmentClass=gpu", "binding login_ok omits command environmentClass=z",
        "binding login_ok references unknown commandId=zzz"}},
      {"extra binding class is fine",
       [](json::Object& d) {
         // The comparison runs one way: a binding must cover what its commands need, but it may
         // list more.
         at(d, "bindings", 0)["environmentClasses"] = json::List{"ci", "gpu"};
       },
       {}},
      {"binding classes out of order",
       [](json::Object& d) {
         // The needed class ci sits in the middle of an unsorted list, so a lookup that relied on
         // the listed order could miss it and report a false omission.
         at(d, "bindings", 0)["environmentClasses"] = json::List{"gpu", "ci", "arm"};
       },
       {}},
      {"uncited command",
       [](json::Object& d) {
         d["witnessCommands"].AsList().push_back(
             decode(R"({"commandId": "lint", "command": "make lint", "environmentClass": "ci"})"));
       },
       {"witness command is not referenced by any binding commandId: lint"}},
      {"empty command ids",
       [](json::Object& d) { at(d, "bindings", 0)["commandIds"] = json::List{}; },
       {"binding login_ok must cite at least one commandId",
        "witness command is not referenced by any binding commandId: unit"}},
      {"unknown command",
       [](json::Object& d) {
         at(d, "bindings", 0)["commandIds"] = json::List{"unit", "zzz"};
       },
       {"binding login_ok references unknown commandId=zzz"}},
      // Unknown ids cited out of order among known ones, by two bindings of
      // one scenario (an id both cite named once) and one of a scenario that
      // is a prefix of it, merge in byte order with the omitted classes.
      {"unknown commands in order",
       [](json::Object& d) {
         at(d, "witnessCommands", 0)["environmentClass"] = "local";
         at(d, "bindings", 0)["commandIds"] = json::List{"zz", "unit", "b", "y"};
         json::Value again = d["bindings"].AsList()[0];
         // The new witness id keeps this binding distinct from the first. With the same scenario
         // and witness it would add a duplicate-binding failure to the list.
         again.AsObject()["witnessId"] = "login_test2";
         again.AsObject()["commandIds"] = json::List{"y", "a"};
         d["bindings"].AsList().push_back(again);
         json::Value prefix = d["bindings"].AsList()[0];
         prefix.AsObject()["scenarioId"] = "login";
         // Citing unit gives this scenario an omission of local as well as the unknown id c. The
         // binding before it cites only unknown ids, so it adds no omission of its own.
         prefix.AsObject()["commandIds"] = json::List{"c", "unit"};
         d["bindings"].AsList().push_back(prefix);
       },
       {"binding login omits command environmentClass=local", "binding login references unknown commandId=c",
        "binding login_ok omits command environmentClass=local", "binding login_ok references unknown commandId=a",
        "binding login_ok references unknown commandId=b", "binding login_ok references unknown commandId=y",
        "binding login_ok references unknown commandId=zz"}},
      // An unknown requirement still cites its commands; numbering follows the sorted texts.
      {"unknown requirement",
       [](json::Object& d) { at(d, "bindings", 0)["requirementId"] = "REQ_other"; },
       {"binding references unknown requirementId=REQ_other", "witness_backed requirement has no binding: REQ_login"}},
      {"merged equal failures",
       [](json::Object& d) {
         // Both bindings cite unit, and neither covers its class local once the last line has
         // changed it. Their messages name the scenario but not the witness, so the two texts are
         // equal and must appear once.
         json::Value second = d["bindings"].AsList()[0];
         second.AsObject()["witnessId"] = "login_test2";
         d["bindings"].AsList().push_back(second);
         at(d, "witnessCommands", 0)["environmentClass"] = "local";
       },
       {"binding login_ok omits command environmentClass=local"}},
      {"bindings out of order",
       [](json::Object& d) {
         // login_a sorts before login_ok but is appended after it. Documents may list bindings in
         // any order, and this must not cause a failure.
         json::Value b = d["bindings"].AsList()[0];
         b.AsObject()["scenarioId"] = "login_a";
         d["bindings"].AsList().push_back(b);
       },
       {}},
      {"binding classes out of order",
       [](json::Object& d) {
         at(d, "bindings", 0)["environmentClasses"] = json::List{"local", "ci"};
         json::Value b = d["bindings"].AsList()[0];
         b.AsObject()["scenarioId"] = "login_a";
         d["bindings"].AsList().push_back(b);
         at(d, "witnessCommands", 0).erase("environmentClass");
         at(d, "witnessCommands", 0)["environmentClasses"] = json::List{"ci", "local"};
       },
       {}},
      {"repeated binding after others",
       [](json::Object& d) {
         // Copies are taken before the list grows. The repeat ends up with login_z between it and
         // the first, so comparing only neighbours in document order would miss it. The message
         // joins the key parts with NUL bytes, which is why the expected text is assembled from a
         // std::string: a plain literal would be cut at the first one.
         json::Value b = d["bindings"].AsList()[0];
         json::Value other = b;
         other.AsObject()["scenarioId"] = "login_z";
         d["bindings"].AsList().push_back(other);
         d["bindings"].AsList().push_back(b);
       },
       {std::string("duplicate binding scenario/witness: REQ_login") + '\0' + "login_ok" + '\0' + "login_test"}},
      {"three equal binding keys",
       [](json::Object& d) {
         // Three bindings with one key give one message, not one for each extra copy.
         json::Value b = d["bindings"].AsList()[0];
         d["bindings"].AsList().push_back(b);
         d["bindings"].AsList().push_back(b);
       },
       {std::string("duplicate binding scenario/witness: REQ_login") + '\0' + "login_ok" + '\0' + "login_test"}},
      {"unknown selection id",
       [](json::Object& d) {
         // Only the unknown requirement id is a failure. An owner or changed path that matches
         // nothing is accepted and selects nothing.
         d["selection"] = json::Object{{"requirementIds", json::List{"REQ_zzz"}},
                                       {"ownerIds", json::List{"nobody"}},
                                       {"changedPaths", json::List{"nowhere.md"}}};
       },
       {"selection references unknown requirementId=REQ_zzz"}},
  };
  for (const Case& c : cases) {
    json::Value doc = decode(kBindings);
    c.mutate(doc.AsObject());
    Result r = Build(doc);
    // Exact equality, so an extra, missing, repeated or misplaced message fails the case.
    EXPECT_EQ(failedMessages(r), c.want) << c.name;
    EXPECT_EQ(report::StateText(r.Record.State), c.want.empty() ? "passed" : "failed") << c.name;
    EXPECT_EQ(Check(doc).Passed, c.want.empty()) << c.name;
    // A document given up to the check gives the same answer and admitted input.
    const Checked given = Check(json::Value(doc));
    EXPECT_EQ(given.Passed, c.want.empty()) << c.name;
    EXPECT_EQ(InputText(given.Input), InputText(Check(doc).Input)) << c.name;
    // Leaving the bindings' classes in the document gives the same answer,
    // and the same canonical text from the classes it points at.
    const CheckedLeavingClasses leaving = CheckLeavingBindingClasses(doc);
    EXPECT_EQ(leaving.Passed, c.want.empty()) << c.name;
    // The class lists run parallel to the admitted bindings, one for each. This is an ASSERT
    // because the writer and the fragment below are given both together.
    ASSERT_EQ(leaving.BindingClasses.size(), leaving.Input.Bindings.size()) << c.name;
    for (const Binding& b : leaving.Input.Bindings) EXPECT_TRUE(b.EnvironmentClasses.empty()) << c.name;
    std::string kept, left;
    // The writer asks for a check callback, but only the text matters here.
    const auto ignore = [](size_t, const json::Value&) {};
    WriteInputPrettyAt(
        Check(doc).Input, 2, [&](std::string_view piece) { kept.append(piece); }, ignore);
    // BindingClasses holds pointers to the class lists, which stay in doc, so doc must outlive
    // this result and must not be changed while it is in use.
    WriteInputPrettyAt(
        leaving.Input, leaving.BindingClasses, 2, [&](std::string_view piece) { left.append(piece); }, ignore);
    EXPECT_EQ(left, kept) << c.name;
    // A selection fragment that takes the document's class lists is the one
    // made from the admitted classes, with every requirement and with the first.
    const Input admitted = Check(doc).Input;
    // The sets hold each id once, so a document with a repeated requirementId still asks for it a
    // single time.
    std::set<std::string> every, first;
    for (const Requirement& req : admitted.Requirements) every.insert(req.RequirementID);
    if (!admitted.Requirements.empty()) first.insert(admitted.Requirements.front().RequirementID);
    for (const std::set<std::string>& ids : {every, first}) {
      std::vector<json::Value> lists;
      // The lists and the input are copied in each round because the call below consumes what it
      // is given, and the other id set still needs them.
      for (const json::Value* list : leaving.BindingClasses) lists.push_back(*list);
      Input taken = leaving.Input;
      EXPECT_EQ(SelectionFragmentValue(ids, std::move(taken), std::move(lists)), SelectionFragmentValue(ids, admitted))
          << c.name;
    }
    // The graph and state alone are Build's.
    CheckedGraph checked = BuildCheckedGraph(doc);
    EXPECT_EQ(checked.Passed, c.want.empty()) << c.name;
    // Holds for failing documents too: this path returns the graph along with the verdict, whereas
    // BuildEvidenceGraph throws when the bindings have failed.
    EXPECT_EQ(checked.Graph, r.Graph) << c.name;
    // The report, which keeps no binding, is the report of the whole input.
    auto [record, exitCode] = BuildReport(doc);
    EXPECT_EQ(record.JSONValue(), r.Record.JSONValue()) << c.name;
    EXPECT_EQ(exitCode, c.want.empty() ? 0 : 1) << c.name;
    // Written as it is made, it is the same record.
    std::string written;
    // The streaming path returns the same exit code, 0 for passed and 1 for failed. The text it
    // collects is complete only once the call has returned, so it is compared afterwards.
    EXPECT_EQ(WriteReport(json::Value(doc), "pretty", [&](std::string_view piece) { written += piece; }), exitCode)
        << c.name;
    EXPECT_EQ(written, stablejson::MarshalLayout(record.JSONValue(), "pretty")) << c.name;
  }
}

TEST(RequirementBinding, FailedReportNumbersAndCounts) {
  json::Value doc = decode(kBindings);
  at(doc.AsObject(), "bindings", 0)["requirementId"] = "REQ_other";
  // Appends a second REQ_audit. Together with the unknown requirement above this gives three
  // failures: the stray binding, the duplicate id, and REQ_login, which has lost its only binding.
  doc.AsObject()["requirements"].AsList().push_back(doc.AsObject()["requirements"].AsList()[1]);
  auto [record, exitCode] = BuildReport(doc);
  EXPECT_EQ(exitCode, 1);
  ASSERT_EQ(record.RuleResults.size(), 3u);
  // Numbers are given after sorting, have three digits and start at 001. They therefore depend on
  // the other failures present and do not identify a particular kind of failure.
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.requirement-proof-bindings.failure.001");
  EXPECT_EQ(record.RuleResults[0].Message, "binding references unknown requirementId=REQ_other");
  EXPECT_EQ(record.RuleResults[1].Message, "duplicate requirementId: REQ_audit");
  EXPECT_EQ(record.RuleResults[2].RuleID, "tessal.requirement-proof-bindings.failure.003");
  // Repeated requirements are counted, not merged: two from the base document plus the copy make
  // 3.
  EXPECT_EQ(record.Summary.at("requirementCount"), json::Value::Number("3"));

  // Unlike Build, the graph builder throws on a failed document. It joins the messages with "; "
  // in the order in which the record numbers them.
  EXPECT_EQ(failure([&] { BuildEvidenceGraph(doc); }),
            "cannot build evidence graph from failed requirement proof bindings: binding references unknown "
            "requirementId=REQ_other; duplicate requirementId: REQ_audit; witness_backed requirement has no binding: "
            "REQ_login");
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the joined failures to the test above.
  EXPECT_EQ(failure([&] {
              BuildProofSlice(doc);
            }).rfind("cannot build proof slice from failed requirement proof bindings: ", 0),
            0u);
}

TEST(RequirementBinding, ProofSliceSelection) {
  struct Case {
    std::string name;
    json::Object selection;
    std::string wantSelected;  // requirement ids, comma-joined
    std::string wantCommands;
  };
  // An empty selection picks everything, but one that matches nothing picks nothing. Paths match
  // whole: "spec" does not select spec/audit.md. REQ_audit has no binding, so choosing it alone
  // brings in no command.
  const Case cases[] = {
      {"none", json::Object{}, "REQ_audit,REQ_login", "unit"},
      {"witness path", json::Object{{"changedPaths", json::List{"tests/login_test.cpp"}}}, "REQ_login", "unit"},
      {"spec path", json::Object{{"changedPaths", json::List{"spec/audit.md"}}}, "REQ_audit", ""},
      {"parent folder", json::Object{{"changedPaths", json::List{"spec", "tests"}}}, "", ""},
      {"owner", json::Object{{"ownerIds", json::List{"team.ops"}}}, "REQ_audit", ""},
      {"requirement", json::Object{{"requirementIds", json::List{"REQ_login"}}}, "REQ_login", "unit"},
  };
  for (const Case& c : cases) {
    json::Value doc = decode(kBindings);
    doc.AsObject()["selection"] = c.selection;
    json::Value slice = Build(doc).Slice;
    std::string selected, commands;
    for (const auto& n : slice.Find("selectedRequirements")->AsList()) {
      selected += (selected.empty() ? "" : ",") + n.Find("requirementId")->AsString();
    }
    // Joined without a separator, which is enough here because the document has just one command.
    for (const auto& id : slice.Find("selectedCommandIds")->AsList()) commands += id.AsString();
    EXPECT_EQ(selected, c.wantSelected) << c.name;
    EXPECT_EQ(commands, c.wantCommands) << c.name;
    // JSON numbers are kept as text, hence the conversion. Selected and omitted must add up to the
    // two requirements, for example 1 + 1 for the owner case and 0 + 2 for the parent folder.
    const int64_t total = std::stoll(std::string(slice.Find("selectedRequirementCount")->AsNumber())) +
                          std::stoll(std::string(slice.Find("omittedRequirementCount")->AsNumber()));
    EXPECT_EQ(total, 2) << c.name;
    // The selection without a slice picks the same requirements.
    Input input = Check(doc).Input;
    // Returns one flag for each admitted requirement, in the same sorted order, so the flags are
    // only meaningful next to this input.
    std::vector<bool> picked = SelectedRequirements(input);
    ASSERT_EQ(picked.size(), input.Requirements.size()) << c.name;
    std::string pickedIDs;
    for (size_t i = 0; i < picked.size(); ++i) {
      if (picked[i]) pickedIDs += (pickedIDs.empty() ? "" : ",") + input.Requirements[i].RequirementID;
    }
    EXPECT_EQ(pickedIDs, c.wantSelected) << c.name;
    EXPECT_EQ(BuildReport(doc).first.JSONValue(), Build(doc).Record.JSONValue()) << c.name;
  }
}

TEST(RequirementBinding, SelectionFragment) {
  Input input = Build(decode(kBindings)).Input;
  // Ids that the input lacks are dropped silently: REQ_absent leaves only REQ_login in the
  // fragment, and no error is raised.
  const std::pair<std::set<std::string>, std::string> cases[] = {
      {{"REQ_login", "REQ_absent"}, "[\"REQ_login\"]\n"},
      {{}, "[]\n"},
  };
  for (const auto& [ids, wantIDs] : cases) {
    json::Value fragment = SelectionFragmentValue(ids, input);
    // A fragment must fit its own published shape, even when no requirement was chosen.
    EXPECT_EQ(failure([&] { SelectionFragmentShape().Admit(fragment, "fragment"); }), "");
    // A fragment names the bindings it was cut from under sourceBindingId and carries no
    // bindingId, so it cannot be mistaken for a full document.
    EXPECT_EQ(fragment.Find("bindingId"), nullptr);
    EXPECT_EQ(fragment.Find("sourceBindingId")->AsString(), "demo.bindings");
    EXPECT_EQ(stablejson::MarshalLayout(*fragment.Find("selection")->Find("requirementIds"), "compact"), wantIDs);
    EXPECT_EQ(fragment.Find("nonClaims")->AsList().size(), 0u);  // defaults are left out
  }
  json::Value empty = SelectionFragmentValue({}, input);
  EXPECT_TRUE(empty.Find("witnessCommands")->AsList().empty());
  // Commands follow the chosen requirements: unit comes along because the binding of REQ_login
  // cites it, while the empty choice above brings none.
  EXPECT_EQ(SelectionFragmentValue({"REQ_login"}, input).Find("witnessCommands")->AsList().size(), 1u);
}

TEST(RequirementBinding, ResolverArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // error, or the admitted classes joined by ","
  };
  // Repeated local classes keep the order given, so b then a gives "b,a". A second --input draws
  // the same message as a missing one, and naming a class conflicts with the flag for an empty
  // policy, although one of the two is required.
  const Case cases[] = {
      {{"--input", "c.json", "--local-environment-class", "b", "--local-environment-class", "a"}, "b,a"},
      {{"--input", "-", "--empty-local-environment-policy", "--input-pointer", ""}, ""},
      {{"--local-environment-class", "ci"}, "requirement-proof-resolver requires --input <path|->"},
      {{"--input", "", "--empty-local-environment-policy"}, "requirement-proof-resolver requires --input <path|->"},
      {{"--input", "a", "--input", "b"}, "requirement-proof-resolver requires --input <path|->"},
      {{"--input", "a", "--input-pointer"}, "--input-pointer requires a JSON pointer"},
      {{"--input", "a", "--local-environment-class", ""}, "--local-environment-class requires an id"},
      {{"--input", "a", "--local-environment-class", "1ci"},
       "compact requirement proof local environment class must be stable rule identifier text"},
      {{"--input", "a", "--format", "json"}, "unsupported argument for requirement-proof-resolver: --format"},
      {{"--input", "a"},
       "requirement-proof-resolver requires --local-environment-class or --empty-local-environment-policy"},
      {{"--input", "a", "--local-environment-class", "ci", "--empty-local-environment-policy"},
       "--local-environment-class and --empty-local-environment-policy are mutually exclusive"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      // Success and failure both end up in got, so one column of the table can hold either the
      // joined classes or the error text.
      RequirementProofResolverArgs a = ParseRequirementProofResolverArgs(c.args);
      for (const auto& cls : a.LocalEnvironmentClasses) got += (got.empty() ? "" : ",") + cls;
    } catch (const errors::Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.want) << c.args.size();
  }
}

}  // namespace
}  // namespace corvane::requirementbinding
