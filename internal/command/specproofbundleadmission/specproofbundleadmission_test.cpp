/*
 * Checks bundle admission on three levels: whole JSON documents go through `Build`, hand-built
 * pieces go straight to `linkageFailures`, and `Write` is compared with the report `Build` gives
 * for the same input. The whole-document tests start from one consistent bundle, whose bindings,
 * scheduler plan and receipt name the same command, environment class, requirement and plan, and
 * then edit a fresh copy. A recorded child has to be made by its real owner again after its
 * receipts change, since an edit alone ends in a thrown admission error. Broken links between
 * admitted pieces do not throw; they become rule results and exit code 1.
 */
#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/specproofbundleadmission/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::specproofbundleadmission {
namespace {

json::Value parse(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// The ids here are shared with the two constants below: `unit.fast` and class `ci` must also be in
// the scheduler plan, and the receipt selects `REQ_login`. Renaming one in a single place turns
// the passing bundle into a failing one.
constexpr std::string_view kBindings = R"({"schemaVersion": 1, "bindingId": "shelf.bindings",
  "requirements": [{"requirementId": "REQ_login", "ownerId": "team.auth", "specPath": "spec/login.md",
    "claimLevel": "blocking", "proofState": "witness_backed", "nonClaims": []}],
  "bindings": [{"requirementId": "REQ_login", "scenarioId": "login_ok", "witnessId": "login_test",
    "witnessKind": "contract", "witnessPath": "tests/login_test.cpp", "commandIds": ["unit.fast"],
    "environmentClasses": ["ci"], "witnessSelectors": [{"command": "make unit FILTER=login_ok", "selector": "login_ok"}]}],
  "witnessCommands": [{"commandId": "unit.fast", "command": "make unit", "environmentClasses": ["ci"]}],
  "nonClaims": ["Login wording belongs to the auth team."]})";

// Holds exactly the one command that the bindings use. A further command here would be reported as
// not referenced by the requirement bindings, and a further environment class on `unit.fast` as
// omitted by the scenario.
constexpr std::string_view kScheduler = R"({"schemaVersion": 1, "schedulerPlanId": "sched.main",
  "vocabulary": {"artifactKinds": ["log"], "credentialClasses": ["none"], "environmentClasses": ["ci"],
    "environmentClassPolicies": [{"environmentClass": "ci", "networkPolicies": ["none"], "credentialClasses": ["none"],
      "cachePolicies": ["read-only"]}], "parallelGroups": ["fast"]},
  "commands": [{"schemaVersion": 1, "id": "unit.fast", "cwd": ".", "argv": ["make", "unit"],
    "environment": {"inherit": "none", "allowlist": [], "classes": ["ci"]}, "timeoutMs": 60000,
    "networkPolicy": "none", "credentialClass": "none", "cachePolicy": "read-only",
    "expectedArtifacts": [{"kind": "log", "path": "out/unit.log", "required": true}], "parallelGroup": "fast",
    "exitCodePolicy": {"kind": "zero", "successCodes": [0]}}],
  "policies": [{"commandId": "unit.fast", "inputSelectors": ["src/**"], "outputSelectors": ["out/unit.log"],
    "resourceReads": [], "resourceWrites": [], "exclusiveLocks": [], "sideEffectClass": "none",
    "deterministicOutput": true, "cacheAdmissionRefs": ["cache/unit.json"],
    "retryPolicy": {"kind": "bounded", "maxAttempts": 2}, "cancellationPolicy": {"kind": "cooperative", "graceMs": 500},
    "timeoutPolicy": {"kind": "bounded", "timeoutMs": 60000}, "nonClaims": ["Unit tests only."]}],
  "nonClaims": ["Caller does not claim CI capacity."]})";

// `proofPlanId` repeats the scheduler's `schedulerPlanId`, and `receiptKind` is a command id,
// which has to be one that the selected requirement or scenario runs. The producer class is
// `advisory`, so the bundle can pass without a producer child; a `merge_satisfying` receipt would
// need one.
constexpr std::string_view kReceipt = R"({"receiptId": "receipt.a", "receiptKind": "unit.fast",
  "sourceRevision": "rev-abc", "proofPlanId": "sched.main",
  "proofBindingDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "commandDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "environmentClass": "ci",
  "environmentDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "preconditionDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "witnessSelectors": ["REQ_login"],
  "witnessSelectorDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "toolchainDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dependencyDigest": null,
  "runnerIdentity": "runner.one", "runnerClass": "ci", "producerId": "producer.ci", "producerAdmissionClass": "advisory",
  "startedAt": "2024-02-29T10:00:00Z", "finishedAt": "2024-02-29T10:01:00Z", "status": "passed", "exitCode": 0,
  "artifactRefs": [{"kind": "log", "path": "out/unit.log",
    "sha256": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}],
  "evidenceRefs": ["out/run.log"], "nonClaims": []})";

// The receipt admission child exactly as the guide tells a caller to record it.
json::Value receiptChild(const json::List& receipts) {
  // The non-claims and receipts given to the owner must be the same as those recorded in the child
  // below, because admission rebuilds this input from the child and compares the resulting report
  // byte for byte.
  json::Object input{{"schemaVersion", json::Value::Number("1")},
                     {"receiptSetId", "receipts.main"},
                     {"receipts", receipts},
                     {"nonClaims", json::List{"The caller ran these."}}};
  proofreceiptadmission::Result owner = proofreceiptadmission::Evaluate(json::Value(input));
  json::Value report = owner.Record.JSONValue();
  // Stays an empty list when the owner reports no `failures` diagnostic, so that the child still
  // carries the array it must have.
  json::List failures;
  for (const report::Diagnostic& d : owner.Record.Diagnostics) {
    if (d.Key == "failures") failures = d.Value.AsList();
  }
  // The exit code is written as the text `0` or `1`, the only two spellings accepted. `producers`
  // is recorded although it is empty, since a child without that array is refused.
  return json::Object{{"report", report},          {"exitCode", json::Value::Number(owner.ExitCode == 0 ? "0" : "1")},
                      {"receipts", receipts},      {"nonClaims", json::List{"The caller ran these."}},
                      {"producers", json::List{}}, {"failures", std::move(failures)}};
}

// Each call builds a new document, so a test may edit its copy freely. No producer child is
// attached and no receipt is required for merge. The one non-claim deliberately has the wording of
// a fixed one, which the passing test relies on.
json::Value bundle() {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"bundleId", "bundle.main"},
                      {"mergeRequiredReceiptIds", json::List{}},
                      {"nonClaims", json::List{"Spec proof bundle admission does not compute receipt freshness."}},
                      {"requirementBindings", parse(kBindings)},
                      {"witnessPlan", parse(kScheduler)},
                      {"receiptAdmission", receiptChild({parse(kReceipt)})}};
}

// `Build` takes its document by value, so the caller's input is copied here and remains usable
// afterwards.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Returns a reference into `in`, so that edits made through it change the document itself.
json::Object& child(json::Value& in) { return in.AsObject()["receiptAdmission"].AsObject(); }

TEST(Bundle, ConsistentChainPasses) {
  auto [record, exitCode] = Build(bundle());
  ASSERT_EQ(record.RuleResults.size(), 1u) << record.RuleResults[0].Message;
  EXPECT_EQ(exitCode, 0);
  // A passing report has this single `accepted` rule result, where a failing one has a numbered
  // result for each failure.
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.spec-proof-bundle-admission.accepted");
  EXPECT_EQ(record.ReportID, "bundle.main");
  EXPECT_EQ(record.Summary.at("receiptCount"), json::Value(int64_t{1}));
  EXPECT_EQ(record.Summary.at("bindingCommandCount"), json::Value(int64_t{1}));
  EXPECT_EQ(record.Summary.at("receiptProducerAttached"), json::Value(false));
  // A caller non-claim equal to a fixed one is listed twice.
  ASSERT_EQ(record.NonClaims.size(), 7u);
  // The equal entries stand next to each other and both remain, which is why the expected size is
  // 7 and not 6.
  EXPECT_EQ(record.NonClaims[2], record.NonClaims[3]);
  // The missing producer child shows in two places that must agree: `false` in the summary and
  // `not_attached` in the first diagnostic.
  EXPECT_EQ(record.Diagnostics[0].Value.AsObject().at("receiptProducerAdmissionState"), json::Value("not_attached"));
}

// Every case breaks one thing in a bundle that otherwise passes and expects an exception, not a
// failed report. State and exit code are also checked against each other: `passed` with 1 and
// `failed` with 0 are each refused with a message of their own.
TEST(Bundle, RecordedChildrenAreCheckedAgainstTheirOwner) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> edit;
    // Only the start of the expected error. The case where the owner refuses the input ends in a
    // colon and a blank, after which the owner's own message follows.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"child without report", [](json::Value& in) { child(in).erase("report"); },
       "spec proof bundle receipt admission must be a receipt admission report"},
      {"unsupported child key", [](json::Value& in) { child(in)["receiptKinds"] = json::List{}; },
       "spec proof bundle receipt admission has unsupported field(s): receiptKinds"},
      {"report kind",
       [](json::Value& in) { child(in)["report"].AsObject()["reportKind"] = json::Value("tessal.other"); },
       "spec proof bundle receipt admission.reportKind must be tessal.proof-receipt-admission"},
      {"exit code as 1.0", [](json::Value& in) { child(in)["exitCode"] = json::Value::Number("1.0"); },
       "spec proof bundle receipt admission.exitCode must be 0 or 1"},
      {"passed with exit 1", [](json::Value& in) { child(in)["exitCode"] = json::Value::Number("1"); },
       "spec proof bundle receipt admission records passed with non-zero exitCode"},
      {"failed with exit 0", [](json::Value& in) { child(in)["report"].AsObject()["state"] = json::Value("failed"); },
       "spec proof bundle receipt admission records failed with zero exitCode"},
      {"missing arrays", [](json::Value& in) { child(in)["producers"] = json::Value(); },
       "spec proof bundle receipt admission must include producer, receipt, and failure arrays"},
      {"owner refuses the rebuilt input",
       [](json::Value& in) { child(in)["receipts"].AsList()[0].AsObject()["status"] = json::Value("great"); },
       "spec proof bundle receipt admission is not admitted by owner validator: "},
      {"edited rule message",
       [](json::Value& in) {
         // State, exit code and arrays still agree after this edit, so only the comparison with
         // the report rebuilt by the owner can notice it.
         child(in)["report"].AsObject()["ruleResults"].AsList()[0].AsObject()["message"] = json::Value("fine");
       },
       "spec proof bundle receipt admission report body does not match owner validator result"},
      {"repeated merge id",
       [](json::Value& in) {
         // A repeated id is refused, not collapsed, even though `receipt.a` exists: the list has
         // to ascend strictly.
         in.AsObject()["mergeRequiredReceiptIds"] = json::List{"receipt.a", "receipt.a"};
       },
       "spec proof bundle admission mergeRequiredReceiptIds must be sorted and unique"},
  };
  for (const Case& c : cases) {
    json::Value in = bundle();
    c.edit(in);
    const std::string message = errorOf(in);
    // `substr` shortens the message to the length of the expected prefix; a message that is
    // shorter than that is compared whole and simply fails to match.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.name << ": " << message;
  }
}

TEST(Bundle, LinkageFailuresAreSortedAndNumbered) {
  json::Value in = bundle();
  json::Object& receipt = child(in)["receipts"].AsList()[0].AsObject();
  receipt["proofPlanId"] = json::Value("sched.other");
  receipt["witnessSelectors"] = json::List{"REQ_login", "REQ_missing"};
  // Runs the owner again on the edited receipts. Without this the recorded report would no longer
  // match its rebuilt counterpart and `Build` would throw before any linkage is checked. `receipt`
  // refers into the child replaced here, so it must not be used from this line on.
  child(in) = receiptChild(child(in)["receipts"].AsList()).AsObject();
  // The two ids fail for different reasons: `receipt.z` has no receipt at all, while `receipt.a`
  // is present but has only an `advisory` producer class.
  in.AsObject()["mergeRequiredReceiptIds"] = json::List{"receipt.a", "receipt.z"};
  auto [record, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  std::vector<std::string> messages;
  for (const auto& r : record.RuleResults) messages.push_back(r.Message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "merge-required receipt is missing from receiptAdmission: receipt.z",
                          "merge-required receipt must use merge_satisfying producer admission: receipt.a",
                          "receipt receipt.a proofPlanId does not match witness scheduler plan",
                          "receipt receipt.a witness selector is not a requirement or scenario id: REQ_missing",
                      }));
  // Numbers follow the sorted messages, start at one and are padded to three digits, so index 3
  // becomes `004`.
  EXPECT_EQ(record.RuleResults[3].RuleID, "tessal.spec-proof-bundle-admission.failure.004");
}

// Calls `linkageFailures` without the admission steps, so that pieces can hold combinations made
// to break several links at once.
TEST(Bundle, LinkageOverHandBuiltPieces) {
  admittedBundle b;
  // Traced against the commands below: `s1` declares `a` and `b`, but its `cmd.x` has only `a`, so
  // `b` is on none of its commands. `s2` declares only `a`, while `cmd.y` also needs `c`. The bare
  // `7` is no requirement object and must be skipped without an error, and `REQ_b` repeats `s1` to
  // produce the same texts again.
  b.BindingGraph = parse(R"({"requirements": [
    {"requirementId": "REQ_a", "scenarios": [
      {"scenarioId": "s1", "environmentClasses": ["a", "b"], "commandIds": ["cmd.x"]},
      {"scenarioId": "s2", "environmentClasses": ["a"], "commandIds": ["cmd.y", "cmd.gone"]}]},
    7,
    {"requirementId": "REQ_b", "scenarios": [{"scenarioId": "s1", "environmentClasses": ["a", "b"], "commandIds": ["cmd.x"]}]}]})");
  b.Scheduler.SchedulerPlanID = "plan";
  // Each entry gives the environment classes first and the command id second.
  b.Scheduler.Commands = {{{"a"}, "cmd.x"}, {{"a", "c"}, "cmd.y"}, {{"a"}, "cmd.unused"}};
  childReport receipts;
  proofreceiptadmission::ReceiptProjection r;
  r.ReceiptID = "r1";
  r.ProofPlanID = "plan";
  r.ReceiptKind = "cmd.y";
  r.EnvironmentClass = "a";
  r.ProducerAdmissionClass = "merge_satisfying";
  r.Status = "passed";
  // `REQ_a` covers kind `cmd.y` through its scenario `s2`, so it gives no failure. `s1` runs only
  // `cmd.x`, so selecting it with this kind does.
  r.WitnessSelectors = {"REQ_a", "s1"};
  receipts.Receipts = {r};
  b.ReceiptAdmission = receipts;
  std::vector<std::string> failures = linkageFailures(b);
  // Sorting has to come first because `unique` drops only neighbouring repeats. This test
  // therefore says nothing about the order of the returned list; the two tests that follow compare
  // it as it is.
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "binding command lacks witness-plan command: cmd.gone",
                          "binding scenario s1 declares environment b not present on any witness-plan command",
                          "binding scenario s2 omits witness-plan command cmd.y environment c",
                          "merge_satisfying receipts require an attached receiptProducerAdmission report",
                          "receipt r1 receiptKind cmd.y does not cover witness selector s1",
                          "witness-plan command is not referenced by requirement bindings: cmd.unused",
                      }));
  // Counts distinct ids named in the graph, whether or not the scheduler knows them: `cmd.x`
  // appears twice but counts once, `cmd.gone` counts, and `cmd.unused` does not.
  EXPECT_EQ(graphCommandCount(b.BindingGraph), 3);

  // With a producer child, the merge-satisfying receipt is compared field by field.
  childReport producers;
  // Has the same receipt id, producer id and environment class as `r`, but kind `cmd.x` against
  // `cmd.y` and status `failed` against `passed`.
  receiptproduceradmission::ReceiptProjection p;
  p.ReceiptID = "r1";
  p.ProducerID = r.ProducerID;
  p.ReceiptKind = "cmd.x";
  p.EnvironmentClass = "a";
  p.Status = "failed";
  producers.ProducerReceipts = {p};
  b.ProducerAdmission = producers;
  failures = linkageFailures(b);
  // The prefix also fits the message that asks for an attached producer report, so that one would
  // be counted too if it were still returned.
  EXPECT_EQ(std::count_if(failures.begin(), failures.end(),
                          [](const std::string& f) { return f.starts_with("merge_satisfying receipt"); }),
            3);
  EXPECT_NE(std::find(failures.begin(), failures.end(),
                      "merge_satisfying receipt receiptKind does not match producer admission row: r1"),
            failures.end());
}

// A receipt's selectors are read where they lie when they ascend, as admitted,
// and viewed sorted when a hand-built projection gives them in another order:
// both give the same failures.
TEST(Bundle, ReceiptSelectorFailuresDoNotDependOnTheirOrder) {
  admittedBundle b;
  b.BindingGraph = parse(R"({"requirements": [{"requirementId": "REQ_a", "scenarios": [
      {"scenarioId": "s1", "environmentClasses": ["a"], "commandIds": ["cmd.x"]},
      {"scenarioId": "s2", "environmentClasses": ["a"], "commandIds": ["cmd.y"]}]}]})");
  b.Scheduler.SchedulerPlanID = "plan";
  b.Scheduler.Commands = {{{"a"}, "cmd.x"}, {{"a"}, "cmd.y"}};
  // `REQ_` is only the beginning of `REQ_a`, so ids must match in full. `s2` runs `cmd.y` and
  // `REQ_a` contains `s2`, so neither appears here, while `s1` runs only `cmd.x`.
  const std::vector<std::string> want = {
      "receipt r1 receiptKind cmd.y does not cover witness selector s1",
      "receipt r1 witness selector is not a requirement or scenario id: REQ_",
      "receipt r1 witness selector is not a requirement or scenario id: zz",
  };
  // The first list ascends by bytes, with capitals before small letters; the second holds the same
  // five selectors out of order.
  for (const std::vector<std::string>& selectors : std::vector<std::vector<std::string>>{
           {"REQ_", "REQ_a", "s1", "s2", "zz"}, {"zz", "s1", "REQ_a", "s2", "REQ_"}}) {
    proofreceiptadmission::ReceiptProjection r;
    r.ReceiptID = "r1";
    r.ProofPlanID = "plan";
    r.ReceiptKind = "cmd.y";
    r.EnvironmentClass = "a";
    r.Status = "passed";
    r.WitnessSelectors = selectors;
    childReport receipts;
    receipts.Receipts = {r};
    b.ReceiptAdmission = receipts;
    // Compared without sorting first, so the function itself must return the texts in order and
    // without repeats.
    EXPECT_EQ(linkageFailures(b), want) << selectors.front();
  }
}

// Items that the failure texts follow with a tail sort by the texts: an item
// that begins another, followed by a byte below the tail's blank, comes after.
TEST(Bundle, FailureRunsFollowTheirTexts) {
  admittedBundle b;
  // The raw string leaves `\t` to the JSON decoder, which turns it into a real tab. `b` is on
  // `cmd.x`, so for `s` only the other two classes are reported as undeclared by its commands.
  // `gone` is named by both scenarios but yields one failure.
  b.BindingGraph = parse(R"({"requirements": [{"requirementId": "REQ_a", "scenarios": [
      {"scenarioId": "s", "environmentClasses": ["a", "a\t", "b"], "commandIds": ["cmd.x", "cmd.y", "gone"]},
      {"scenarioId": "t", "environmentClasses": [], "commandIds": ["gone", "cmd.x"]}]}]})");
  // With no receipt admission set, just the bindings and the commands are compared. Scenario `t`
  // declares no class, so all three of `cmd.x` are reported as omitted.
  b.Scheduler.Commands = {{{"b", "c", "d"}, "cmd.x"}, {{"c"}, "cmd.y"}};
  // A tab sorts below a blank, so the text for the class with the tab precedes the one for plain
  // `a`, although `a` alone is the smaller item. Sorting by item instead of by finished text would
  // swap these two lines.
  EXPECT_EQ(linkageFailures(b),
            (std::vector<std::string>{
                "binding command lacks witness-plan command: gone",
                "binding scenario s declares environment a\t not present on any witness-plan command",
                "binding scenario s declares environment a not present on any witness-plan command",
                "binding scenario s omits witness-plan command cmd.x environment c",
                "binding scenario s omits witness-plan command cmd.x environment d",
                "binding scenario s omits witness-plan command cmd.y environment c",
                "binding scenario t omits witness-plan command cmd.x environment b",
                "binding scenario t omits witness-plan command cmd.x environment c",
                "binding scenario t omits witness-plan command cmd.x environment d",
            }));
}

// The report written as it is made is the built one, byte for byte, whether it
// passes or fails by the bindings, the linkage or the receipts.
TEST(Bundle, WrittenReportIsTheBuiltOne) {
  const std::vector<std::pair<std::string, std::function<void(json::Value&)>>> cases = {
      {"passing", [](json::Value&) {}},
      {"unknown and extra binding items",
       [](json::Value& in) {
         json::Object& binding = in.AsObject()["requirementBindings"].AsObject()["bindings"].AsList()[0].AsObject();
         // `alpha` and `zeta` are in neither the witness commands nor the scheduler plan, and they
         // are given in descending order.
         binding["commandIds"] = json::List{"unit.fast", "zeta", "alpha"};
         binding["environmentClasses"] = json::List{"ci", "gpu", "arm"};
       }},
      {"receipt selectors",
       [](json::Value& in) {
         json::Object& receipt = child(in)["receipts"].AsList()[0].AsObject();
         // The unknown selectors `REQ_gone` and `REQ_missing` are placed around the known
         // `REQ_login`, so failing and accepted items alternate within one receipt.
         receipt["witnessSelectors"] = json::List{"REQ_gone", "REQ_login", "REQ_missing", "login_ok"};
         child(in) = receiptChild(child(in)["receipts"].AsList()).AsObject();
         in.AsObject()["mergeRequiredReceiptIds"] = json::List{"receipt.z"};
       }},
  };
  for (const auto& [name, edit] : cases) {
    json::Value in = bundle();
    edit(in);
    auto [record, exitCode] = Build(in);
    std::string written;
    // `Write` consumes its argument, so it is given a copy. The pieces are only joined, as where
    // one ends is not part of what is checked.
    EXPECT_EQ(Write(json::Value(in), "pretty", [&](std::string_view piece) { written += piece; }), exitCode) << name;
    EXPECT_EQ(written, stablejson::MarshalLayout(record.JSONValue(), "pretty")) << name;
    // Makes sure the edits really lead to failing reports; otherwise the comparison above could
    // hold for passing ones alone.
    EXPECT_EQ(exitCode, name == "passing" ? 0 : 1) << name;
  }
}

TEST(Bundle, InputGuideNamesTheLauncher) {
  const std::string guide = InputGuide(cliexec::Renderer());
  EXPECT_TRUE(guide.starts_with("Spec proof bundle input guide:\n"));
  // Searches the whole guide, so one placeholder left unreplaced anywhere fails the test.
  EXPECT_EQ(guide.find("{{cli}}"), std::string::npos);
  EXPECT_NE(guide.find(cliexec::Renderer().DisplayCommand({"spec-proof-bundle-admission", "--input", "-"})),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::specproofbundleadmission
