/*
 * Exercises the evidence judge, both report writers, the obligation-decision projection and the
 * agent envelope, mostly by building one passing JSON document and changing it. `evidenceDoc`
 * joins a plan from the real planner with two receipts and a producer admission; `projectionDoc`
 * embeds that evidence and adds routes and verdicts. Tests address entries by position, and the
 * orders differ: selective receipts and routes hold the secret scan at 0 and lint at 1, while
 * producer receipts and verdicts hold lint at 0 and the scan at 1. Reordering a fixture list
 * therefore silently redirects many cases. The envelope tests mostly fill a `Result` by hand, so
 * they can reach list sizes and combinations directly.
 */
#include "internal/command/selectivegateevidence/selectivegateevidence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/command/obligationdecision/obligationdecision.h"
#include "internal/command/selectivegateevidence/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateevidence {
namespace {

using mutation = std::function<void(json::Object&)>;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// A plan whose required commands are the given base commands and the secret
// scan ("secret-scan :: corvane secret-scan --input -").
json::Value planWith(std::string_view baseCommands) {
  // `baseCommands` is spliced in as raw JSON, so it must be a complete array. The other command
  // sources are empty lists or `touched: false`, which leaves the scan obligation as the one
  // command the plan adds to the caller's.
  std::string text = R"({"schemaVersion": 1, "changedPaths": [], "preexistingFailures": [], "baseCommands": )" +
                     std::string(baseCommands) + R"(,
    "packageCommands": [], "privatePathPrefixes": [],
    "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                       "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped", "reason": "secret_scan",
                       "required": true},
    "dependencyFreshness": {"command": "make deps", "paths": []},
    "publicApi": {"command": "make api", "touched": false},
    "requirementImpact": {"command": "make impact", "touched": false},
    "generatedArtifactRules": [], "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
    "archiveOrBinaryPathPatterns": [], "ignoredProofLikePaths": [], "proofLikePathPatterns": [],
    "nonClaims": ["Caller owns policy."]})";
  // The planner itself makes the plan, so these tests consume the form it really writes; the
  // evidence reads just the first member of the pair.
  return selectivegateplan::Build(decode(text)).first;
}

// The plan is built on the first call and shared from then on. It is handed out as const, so a
// test that wants to alter a plan works on the one inside its own evidence document, as the plan
// hash test does.
const json::Value& defaultPlan() {
  static const json::Value plan = planWith(R"([{"id": "lint", "command": "make lint", "reason": "always"}])");
  return plan;
}

// The producer admission vouching for both passed receipts of the evidence.
constexpr std::string_view kProducer = R"({
  "schemaVersion": 1, "policyId": "policy.ci", "receiptKinds": ["lint", "scan"], "environmentClasses": ["ci.linux"],
  "producers": [{"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
                 "receiptKinds": ["lint", "scan"], "environmentClasses": ["ci.linux"], "evidenceRefs": [],
                 "nonClaim": "Declared, not authenticated."}],
  "receipts": [
    {"receiptId": "receipt.lint", "producerId": "producer.ci", "receiptKind": "lint", "environmentClass": "ci.linux",
     "status": "passed", "subjectRef": "lint", "evidenceRef": "out/lint.log", "provenanceRef": "out/lint.prov",
     "artifactRefs": ["out/lint.sarif"], "satisfiesMergeObligation": true, "nonClaim": "Caller-supplied."},
    {"receiptId": "receipt.scan", "producerId": "producer.ci", "receiptKind": "scan", "environmentClass": "ci.linux",
     "status": "passed", "subjectRef": "secret-scan", "evidenceRef": "out/scan.json", "provenanceRef": "out/scan.prov",
     "artifactRefs": [], "satisfiesMergeObligation": true, "nonClaim": "Caller-supplied."}],
  "nonClaims": ["The caller reviewed the policy."]})";

// Answers the base command of `defaultPlan`. Its id, evidenceRef and artifactRefs must agree with
// `receipt.lint` in `kProducer`: a difference in one of them is a binding failure, and the
// document no longer passes.
json::Value lintReceipt() {
  return decode(R"({"id": "lint", "command": "make lint", "status": "passed", "exitCode": 0,
    "evidenceRef": "out/lint.log", "artifactRefs": ["out/lint.sarif"], "producerReceiptId": "receipt.lint"})");
}

// The command text must equal the one in `planWith`'s scan obligation to the letter, because
// receipts match on the whole key. The empty artifact list mirrors that of `receipt.scan`.
json::Value scanReceipt() {
  return decode(R"({"id": "secret-scan", "command": "corvane secret-scan --input -", "status": "passed",
    "exitCode": 0, "evidenceRef": "out/scan.json", "artifactRefs": [], "producerReceiptId": "receipt.scan"})");
}

// Merge-satisfying evidence that passes: both planned commands answered once,
// both receipts bound to the producer admission.
json::Value evidenceDoc() {
  // The class is `merge_satisfying`, the stricter one: a case that erases the producer admission
  // has to switch to `advisory` as well, unless it wants the failure that the absence causes.
  json::Value doc = decode(R"({"schemaVersion": 1, "evidenceId": "tessal.evidence.one",
    "evidenceClass": "merge_satisfying", "preexistingFailures": [], "nonClaims": ["Caller ran the commands."]})");
  json::Object& o = doc.AsObject();
  o["plan"] = defaultPlan();
  // The scan stands before lint, the reverse of key order, so results that come out lint first
  // show that the receipts were sorted. Index 0 is the scan and index 1 is lint in every test that
  // uses `receiptAt`.
  o["receipts"] = json::List{scanReceipt(), lintReceipt()};
  o["producerAdmission"] = decode(kProducer);
  return doc;
}

// Both helpers return references into the caller's document, so writes through them change that
// document and nothing else.
json::List& receiptsOf(json::Object& evidence) { return evidence.at("receipts").AsList(); }
json::Object& receiptAt(json::Object& evidence, size_t i) { return receiptsOf(evidence).at(i).AsObject(); }

// Collects the messages in the order of the report's rules. Failure ids carry a three-digit number
// and rules sort as text, so up to failure.999 this is also the order in which the failures were
// numbered.
std::vector<std::string> failureTexts(const Result& r) {
  std::vector<std::string> out;
  for (const report::RuleResult& rule : r.Report.RuleResults) {
    if (rule.RuleID.starts_with("tessal.selective-gate-evidence.failure.")) out.push_back(rule.Message);
  }
  return out;
}

// The returned reference points into `r`, so the result must outlive it; a temporary `Result`
// would leave it dangling.
const report::RuleResult& ruleNamed(const Result& r, std::string_view name) {
  for (const report::RuleResult& rule : r.Report.RuleResults) {
    if (rule.RuleID == "tessal.selective-gate-evidence." + std::string(name)) return rule;
  }
  // A missing rule throws instead of returning a placeholder, so a test that names a rule the
  // report lacks fails with that name in the message.
  throw errors::Error("no rule " + std::string(name));
}

// Each case makes one change to an otherwise passing document, so the message can only come from
// that change. The whole text is compared, which also pins which of two possible checks speaks
// first.
TEST(Build, RefusesInadmissibleEvidence) {
  // The closures keep `key` as a view, which holds because the cases pass string literals. The
  // value is captured by copy and outlives the call that made the closure.
  auto setReceipt = [](std::string_view key, json::Value v) {
    return [key, v](json::Object& e) { receiptAt(e, 0)[key] = v; };
  };
  // Status and exit code are set together because admission judges them as a pair: zero for
  // passed, non-zero for failed, null for blocked and not_run.
  auto setStatus = [](std::string_view status, json::Value code) {
    return [status, code](json::Object& e) {
      receiptAt(e, 0)["status"] = status;
      receiptAt(e, 0)["exitCode"] = code;
    };
  };
  // Six cases share this text: null, the string "0", 1.5, 1e2, -1 and 9223372036854775808. The
  // spelling counts, so 1e2 is refused although it equals 100, and the last number is one more
  // than the largest int64_t, 9223372036854775807.
  const std::string exitText = "passed and failed receipts must declare a non-negative integer exitCode";
  // The version must be the number 1 written as an integer: the string "1", the literal 1.0 and
  // the number 2 all end in the same message. `json::Value::Number` keeps such a literal's
  // spelling, which a C++ double could not.
  const std::pair<mutation, std::string> cases[] = {
      {[](json::Object& e) { e["extra"] = true; }, "selective gate evidence input has unsupported field(s): extra"},
      {[](json::Object& e) { e["schemaVersion"] = "1"; }, "selective gate evidence schemaVersion must be 1"},
      {[](json::Object& e) { e["schemaVersion"] = json::Value::Number("1.0"); },
       "selective gate evidence schemaVersion must be 1"},
      {[](json::Object& e) { e["schemaVersion"] = json::Value::Number("2"); },
       "selective gate evidence schemaVersion must be 1"},
      {[](json::Object& e) { e["evidenceId"] = "2026-01-01"; },
       "selective gate evidenceId must be stable rule identifier text"},
      {[](json::Object& e) { e["evidenceClass"] = "strict"; },
       "selective gate evidence evidenceClass must be one of advisory, merge_satisfying"},
      {[](json::Object& e) { e["plan"] = json::List{}; }, "selective gate plan output must be an object"},
      {[](json::Object& e) { e["receipts"] = json::Object{}; }, "selective gate receipts must be an array"},
      {[](json::Object& e) { receiptsOf(e).push_back("r"); }, "selective gate receipts must contain objects"},
      {setReceipt("extra", 1), "selective gate receipt has unsupported field(s): extra"},
      {setReceipt("sourcePath", nullptr), "receipt sourcePath must be a repository-relative POSIX path"},
      {setReceipt("producerReceiptId", nullptr), "receipt producerReceiptId must be stable rule identifier text"},
      {setReceipt("evidenceRef", json::Value::Number("1")),
       "receipt evidenceRef must be a repository-relative POSIX path"},
      {setReceipt("artifactRefs", json::List{" ../x"}), "receipt artifactRefs must not escape the repository root"},
      {setReceipt("artifactRefs", json::List{"a", " a"}), "receipt artifactRefs must be unique"},
      {setReceipt("command", "make lint && rm -rf x"),
       "receipt command must be display-only command text without shell control tokens"},
      {setReceipt("status", "skipped"), "receipt status must be one of blocked, failed, not_run, passed"},
      {setStatus("passed", json::Value::Number("3")), "passed receipts must declare zero exitCode"},
      {setStatus("failed", json::Value::Number("0")), "failed receipts must declare non-zero exitCode"},
      {setStatus("blocked", json::Value::Number("0")), "blocked and not_run receipts must use null exitCode"},
      {setStatus("not_run", "0"), "blocked and not_run receipts must use null exitCode"},
      {setStatus("passed", nullptr), exitText},
      {setStatus("passed", "0"), exitText},
      {setStatus("failed", json::Value::Number("1.5")), exitText},
      {setStatus("failed", json::Value::Number("1e2")), exitText},
      {setStatus("failed", json::Value::Number("-1")), exitText},
      {setStatus("failed", json::Value::Number("9223372036854775808")), exitText},
      {[](json::Object& e) {
         // Both entries are valid text on their own, so the uniqueness check alone can refuse the
         // list.
         e["preexistingFailures"] = json::List{"x", "x"};
       },
       "selective gate evidence preexistingFailures must be unique"},
      {[](json::Object& e) { e["nonClaims"] = json::List{}; }, "selective gate evidence nonClaims must be non-empty"},
      {[](json::Object& e) {
         // The two texts differ by surrounding blanks only. They count as duplicates because
         // uniqueness is judged after trimming.
         e["nonClaims"] = json::List{"b", " b "};
       },
       "selective gate evidence nonClaims must be unique"},
      {[](json::Object& e) { e.at("producerAdmission").AsObject().erase("policyId"); },
       "receipt producer admission policyId must be stable rule identifier text"},
  };
  for (const auto& [change, message] : cases) {
    // Every case starts from a fresh document, so no change leaks into the next one.
    json::Value input = evidenceDoc();
    change(input.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { Build(input); }), message);
  }
  // The mutations need an object to work on, so an input of another type is checked apart from the
  // table.
  EXPECT_EQ(errors::MessageOf([] { Build(json::List{}); }), "selective gate evidence input must be an object");
}

// Goes through `admitEvidenceInput` rather than `Build`, because the order and the admitted values
// of the receipts are visible there before any judging.
TEST(Build, AdmitsReceiptsInReceiptOrder) {
  json::Value input = evidenceDoc();
  json::Object& e = input.AsObject();
  e["evidenceClass"] = "advisory";
  e.erase("producerAdmission");
  // A second lint receipt that failed, with an exit code past 255; "-0" is 0.
  json::Value failed = lintReceipt();
  // The copy keeps the key of the passed lint receipt, so the two can be told apart only by status
  // and exit code.
  failed.AsObject()["status"] = "failed";
  failed.AsObject()["exitCode"] = json::Value::Number("300");
  receiptAt(e, 1)["exitCode"] = json::Value::Number("-0");
  receiptsOf(e).push_back(failed);
  e["preexistingFailures"] = json::List{"z", "a"};
  // Document order is scan, lint passed, lint failed. Admission returns lint failed (300), lint
  // passed (0), scan: keys ascend first, and between equal keys "failed" sorts before "passed".
  evidenceInput in = admitEvidenceInput(input);
  ASSERT_EQ(in.Receipts.size(), 3u);
  EXPECT_EQ(in.Receipts[0].Status, "failed");
  EXPECT_EQ(in.Receipts[0].ExitCode, 300);
  EXPECT_EQ(in.Receipts[1].Key.ID, "lint");
  EXPECT_EQ(in.Receipts[1].ExitCode, 0);
  EXPECT_EQ(in.Receipts[2].Key.ID, "secret-scan");
  // Caller failures are sorted on admission too: "z", "a" becomes "a", "z".
  EXPECT_EQ(in.PreexistingFailures, (std::vector<std::string>{"a", "z"}));

  // A null producer admission is the same as none.
  json::Value withNull = evidenceDoc();
  withNull.AsObject()["producerAdmission"] = nullptr;
  json::Value without = evidenceDoc();
  without.AsObject().erase("producerAdmission");
  // The evidence is still merge-satisfying, so both documents fail for want of a producer
  // admission. Comparing the whole reports shows that null changes no field, not just that the
  // state agrees.
  EXPECT_EQ(Build(withNull).Report.JSONValue(), Build(without).Report.JSONValue());
}

// Admissible documents that are judged differently. The expected failures are complete lists, so
// an additional failure breaks a case just as a missing one does.
TEST(Build, JudgesEvidence) {
  // `statusRule` and `producerRule` are the statuses of the two rules that can disagree with the
  // overall state: a missing receipt, for instance, fails the report while both of them pass.
  struct Case {
    std::string name;
    mutation change;
    std::string state;
    std::vector<std::string> failures;
    std::string statusRule;
    std::string producerRule;
  };
  // Indexes the producer's list, where 0 is lint and 1 is the scan, the opposite of `receiptAt`. A
  // case that changes both sides of one receipt must use two different indexes.
  auto producerReceipt = [](json::Object& e, size_t i) -> json::Object& {
    return e.at("producerAdmission").AsObject().at("receipts").AsList().at(i).AsObject();
  };
  const Case cases[] = {
      {"passes", [](json::Object&) {}, "passed", {}, "passed", "passed"},
      {"blocked receipts alone block",
       [](json::Object& e) {
         // Merge-satisfying evidence without a producer admission would fail and hide the blocked
         // state, so the class is lowered along with erasing it. Blocked receipts yield no failure
         // text, yet the exit code is still 1.
         e["evidenceClass"] = "advisory";
         e.erase("producerAdmission");
         for (json::Value& r : receiptsOf(e)) {
           r.AsObject()["status"] = "blocked";
           r.AsObject()["exitCode"] = nullptr;
         }
       },
       "blocked",
       {},
       "skipped",
       "skipped"},
      {"merge-satisfying needs a producer admission",
       [](json::Object& e) { e.erase("producerAdmission"); },
       "failed",
       {"merge_satisfying evidence requires producerAdmission"},
       "passed",
       "failed"},
      {"a source path the plan lacks: unexpected and missing",
       [](json::Object& e) { receiptAt(e, 1)["sourcePath"] = "src"; },
       "failed",
       {"missing receipt for required command: lint :: make lint",
        "unexpected receipt without planned command: lint :: make lint :: src"},
       "passed",
       "passed"},
      {"two receipts for one command: one duplicate, each judged",
       [](json::Object& e) {
         // Lint is now answered by a passed and a failed receipt: one duplicate failure for the
         // key and one for the failed receipt. The producer rule still passes although
         // `receipt.lint` says "passed", since just the passed receipts are compared with their
         // producer receipts.
         json::Value failed = lintReceipt();
         failed.AsObject()["status"] = "failed";
         failed.AsObject()["exitCode"] = json::Value::Number("2");
         receiptsOf(e).push_back(failed);
       },
       "failed",
       {"duplicate receipt for required command: lint :: make lint",
        "failed receipt for planned command: lint :: make lint"},
       "failed",
       "passed"},
      {"an unexpected failed receipt gives two failures",
       [](json::Object& e) {
         // The receipt is judged by its status and by its key independently, hence two failures.
         // Its failure text says "planned command" even though the plan has no docs command.
         json::Value extra = decode(R"({"id": "docs", "command": "make docs", "status": "failed", "exitCode": 1,
           "evidenceRef": "out/docs.log", "artifactRefs": []})");
         // The receipt names no producer receipt, and the producer rule still passes because the
         // receipt did not pass.
         receiptsOf(e).push_back(extra);
       },
       "failed",
       {"failed receipt for planned command: docs :: make docs",
        "unexpected receipt without planned command: docs :: make docs"},
       "failed",
       "passed"},
      {"not run",
       [](json::Object& e) {
         // Index 0 is the scan receipt. The exit code has to become null in the same step, or
         // admission would refuse the document before it is judged.
         receiptAt(e, 0)["status"] = "not_run";
         receiptAt(e, 0)["exitCode"] = nullptr;
       },
       "failed",
       {"not_run receipt for planned command: secret-scan :: corvane secret-scan --input -"},
       "failed",
       "passed"},
      {"a preexisting failure alone fails",
       [](json::Object& e) { e["preexistingFailures"] = json::List{"base branch is red"}; },
       "failed",
       {"base branch is red"},
       "passed",
       "passed"},
      {"a failed producer report gives its own failures, in its order",
       [&](json::Object& e) {
         // Both producer receipts name producers that the policy lacks, so the producer report
         // itself fails. Its failures are taken over with the prefix "producer admission failed:
         // ", and no binding failures are added to them.
         producerReceipt(e, 0)["producerId"] = "producer.x";
         producerReceipt(e, 1)["producerId"] = "producer.y";
       },
       "failed",
       {"producer admission failed: receipt receipt.lint references unknown producer: producer.x",
        "producer admission failed: receipt receipt.scan references unknown producer: producer.y"},
       "passed",
       "failed"},
      {"a producer receipt with another evidenceRef",
       [&](json::Object& e) { producerReceipt(e, 0)["evidenceRef"] = "out/other.log"; },
       "failed",
       {"producer receipt evidenceRef does not match planned receipt: receipt.lint"},
       "passed",
       "failed"},
      {"every binding check names the producer receipt",
       [&](json::Object& e) {
         // Each change to `receipt.lint` trips one binding check, and the failures are all
         // reported together rather than stopping at the first.
         producerReceipt(e, 0)["subjectRef"] = "other";
         producerReceipt(e, 0)["artifactRefs"] = json::List{};
         // With the merge claim withdrawn, the producer admission accepts a receipt without
         // provenance and its report passes, so the binding checks get to run. If the claim
         // stayed, the producer report would fail first and its own failure would replace the four
         // binding ones.
         producerReceipt(e, 0)["satisfiesMergeObligation"] = false;
         producerReceipt(e, 0)["provenanceRef"] = nullptr;
         // The scan receipt now refers to nothing. `receipt.scan` is left without a receipt that
         // uses it, which is no failure by itself.
         receiptAt(e, 0)["producerReceiptId"] = "receipt.unknown";
       },
       "failed",
       {"passed planned receipt references unknown producer receipt: receipt.unknown",
        "producer receipt artifactRefs do not match planned receipt: receipt.lint",
        "producer receipt does not satisfy merge obligation: receipt.lint",
        "producer receipt lacks provenanceRef for merge-satisfying evidence: receipt.lint",
        "producer receipt subjectRef does not match planned command id: receipt.lint"},
       "passed",
       "failed"},
      {"advisory evidence binds the same way",
       [](json::Object& e) {
         // Advisory evidence may omit the producer admission, but one that is present is enforced:
         // the passed lint receipt must still name its producer receipt. The failure shows the
         // command key, as there is no receipt id to show.
         e["evidenceClass"] = "advisory";
         receiptAt(e, 1).erase("producerReceiptId");
       },
       "failed",
       {"passed planned receipt lacks producerReceiptId: lint :: make lint"},
       "passed",
       "failed"},
  };
  for (const Case& c : cases) {
    json::Value input = evidenceDoc();
    c.change(input.AsObject());
    Result r = Build(input);
    EXPECT_EQ(report::StateText(r.Report.State), c.state) << c.name;
    // Blocked and failed share exit code 1, so the code alone cannot tell them apart; the state
    // above does.
    EXPECT_EQ(r.ExitCode, c.state == "passed" ? 0 : 1) << c.name;
    // The report numbers its failures in ascending text order. Sorting the expected list lets a
    // case name them in whatever order reads best.
    std::vector<std::string> want = c.failures;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(failureTexts(r), want) << c.name;
    EXPECT_EQ(ruleNamed(r, "status").Status, c.statusRule) << c.name;
    EXPECT_EQ(ruleNamed(r, "producer-admission").Status, c.producerRule) << c.name;
  }
}

// Looks into the summary, the producer rule and the rule ids of one failing report, which the
// table above compares by state and failure texts only.
TEST(Build, WritesTheReportOfMergeEvidenceWithoutProducer) {
  json::Value input = evidenceDoc();
  input.AsObject().erase("producerAdmission");
  Result r = Build(input);
  const json::Object& summary = r.Report.Summary;
  // "not_provided" is distinct from a failed admission: the merge summary below says required but
  // neither provided nor passed, so a reader can tell absence from refusal.
  EXPECT_EQ(summary.at("producerAdmissionState").AsString(), "not_provided");
  EXPECT_EQ(summary.at("producerAdmittedReceiptCount").AsInteger(), 0);
  EXPECT_EQ(summary.at("plannedCommandCount").AsInteger(), 2);
  const json::Object& merge = summary.at("mergeEvidence").AsObject();
  EXPECT_TRUE(merge.at("producerAdmissionRequired").AsBool());
  EXPECT_FALSE(merge.at("producerAdmissionProvided").AsBool());
  EXPECT_FALSE(merge.at("producerAdmissionPassed").AsBool());
  const report::RuleResult& producer = ruleNamed(r, "producer-admission");
  EXPECT_EQ(producer.Message, "merge-satisfying evidence requires producer admission");
  // The one failure is repeated as a diagnostic of the producer rule under its own numbering,
  // which starts at 001 within the rule.
  ASSERT_EQ(producer.Diagnostics.size(), 1u);
  EXPECT_EQ(producer.Diagnostics[0].Key, "failure.001");
  std::vector<std::string> ids;
  for (const report::RuleResult& rule : r.Report.RuleResults) ids.push_back(rule.RuleID);
  // Six rules are present with or without failures, and each failure adds one. The ids ascend as
  // text, so the failures fall between "duplicates" and "plan".
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "tessal.selective-gate-evidence.coverage", "tessal.selective-gate-evidence.duplicates",
                     "tessal.selective-gate-evidence.failure.001", "tessal.selective-gate-evidence.plan",
                     "tessal.selective-gate-evidence.producer-admission", "tessal.selective-gate-evidence.status",
                     "tessal.selective-gate-evidence.unexpected"}));
  // The input declares a single non-claim, so the others are added while the report is built.
  EXPECT_EQ(r.Report.NonClaims.size(), 5u);
  EXPECT_EQ(r.PlanHash, summary.at("planHash").AsString());
  // 71 characters are 7 for "sha256:" and 64 for the hexadecimal form of 32 bytes.
  EXPECT_TRUE(r.PlanHash.starts_with("sha256:") && r.PlanHash.size() == 71);
}

TEST(Build, NumbersFailuresPast999AndSortsRulesAsText) {
  json::Value input = evidenceDoc();
  json::List failures;
  // Padding to four digits makes text order equal to counting order, so failure 0999 becomes the
  // thousandth and gets the id that ends in "1000".
  for (int i = 0; i < 1000; ++i) failures.push_back(errors::Format("failure %04d", {i}));
  input.AsObject()["preexistingFailures"] = failures;
  Result r = Build(input);
  std::vector<std::string> ids;
  for (const report::RuleResult& rule : r.Report.RuleResults) ids.push_back(rule.RuleID);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  const std::string prefix = "tessal.selective-gate-evidence.failure.";
  // Returns a position in the rule list. An id that is absent gives the list's size, which would
  // not satisfy the neighbour checks below.
  auto at = [&](std::string_view suffix) {
    return std::find(ids.begin(), ids.end(), prefix + std::string(suffix)) - ids.begin();
  };
  // Numbers are padded to three digits, so the thousandth is one digit longer. As text, "100" is a
  // prefix of "1000" and "1000" precedes "101", which puts it directly between them and not after
  // "999". A reader that wants numeric order has to parse the number.
  EXPECT_EQ(at("1000"), at("100") + 1);
  EXPECT_EQ(at("101"), at("1000") + 1);
}

// The report written rule by rule is the report built whole, in both layouts:
// many failures (with text that needs escapes), records in the coverage lists
// and rule diagnostics, empty lists, and a record without rules.
TEST(WriteReport, WritesTheBytesOfTheBuiltReport) {
  // Returns a new result on each call because `WriteReport` takes its argument by rvalue and gives
  // the report up while writing. The 1200 caller failures are joined by one for the failed lint
  // receipt and one for the missing producer admission.
  auto withFailures = [] {
    json::Value input = evidenceDoc();
    json::List failures;
    for (int i = 0; i < 1200; ++i) failures.push_back(errors::Format("failure %04d \"q\" \u00e9 \u2028", {i}));
    input.AsObject()["preexistingFailures"] = failures;
    receiptAt(input.AsObject(), 1)["status"] = "failed";
    receiptAt(input.AsObject(), 1)["exitCode"] = json::Value(int64_t{2});
    input.AsObject().erase("producerAdmission");
    return Build(input);
  };
  // A built report carries its standing rules even when it passes, so the list is emptied by hand
  // to reach the empty-array form in both layouts.
  auto noRules = [] {
    Result r = Build(evidenceDoc());
    r.Report.RuleResults.clear();
    return r;
  };
  const struct {
    const char* name;
    std::function<Result()> result;
  } cases[] = {
      {"passed", [] { return Build(evidenceDoc()); }},
      {"many failures", withFailures},
      {"no rules", noRules},
  };
  for (const auto& c : cases) {
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      // The reference bytes come from one whole JSON value and the canonical writer. A separate
      // result is built for them, since the streamed one is used up.
      const std::string want = stablejson::MarshalLayout(c.result().Report.JSONValue(), layout);
      std::string got;
      size_t pieces = 0;
      // The sink appends each view at once and keeps none of them, so it does not depend on how
      // long the bytes behind a piece stay valid.
      WriteReport(c.result(), layout, [&](std::string_view bytes) {
        got.append(bytes);
        ++pieces;
      });
      EXPECT_EQ(got, want) << c.name << " " << layout;
      EXPECT_GE(pieces, 1u) << c.name;
    }
  }
  // Stays empty because an unknown layout is refused before the first piece, so a caller never has
  // to undo a partial write for that error.
  std::string none;
  EXPECT_EQ(
      errors::MessageOf([&] { WriteReport(Build(evidenceDoc()), "wide", [&](std::string_view b) { none += b; }); }),
      "unsupported JSON layout: wide");
  EXPECT_EQ(none, "");
}

// The report written with its failures made as they are written is the
// report built whole: failures past failure.1000 (whose ids sort as text), a
// failed producer admission's failures merged with the evidence's own where
// their texts fall, and the producer rule's diagnostics.
TEST(Write, GivesTheBuiltReportsBytes) {
  // Combines failures of two sources whose texts interleave, so a writer that simply put one
  // source after the other would produce different bytes.
  auto producerFailing = [] {
    json::Value input = evidenceDoc();
    json::Object& producer = input.AsObject().at("producerAdmission").AsObject();
    json::List kinds;
    // No producer admits k0000 to k1099, so each of these kinds gives one producer failure: 1100
    // in all, enough to pass failure.1000. The kinds "lint" and "scan" are put back because the
    // producer and its receipts use them.
    for (int i = 0; i < 1100; ++i) kinds.push_back(errors::Format("k%04d", {i}));
    kinds.push_back("lint");
    kinds.push_back("scan");
    producer["receiptKinds"] = kinds;
    // "k0500a" sorts after "k0500" and before "k0501", so this caller failure must land in the
    // middle of the producer's. The other two texts fall before and after the whole run.
    input.AsObject()["preexistingFailures"] =
        json::List{"a first", "producer admission failed: no producer admits receipt kind: k0500a", "z last"};
    // Adds a failure that the evidence makes itself, besides the caller's three and the producer's
    // 1100.
    receiptAt(input.AsObject(), 1)["status"] = "failed";
    receiptAt(input.AsObject(), 1)["exitCode"] = json::Value(int64_t{2});
    return input;
  };
  // Here the bulk of the failures is the caller's own. Without a producer admission,
  // merge-satisfying evidence adds one further failure, which has to be sorted in among or after
  // them.
  auto manyOwn = [] {
    json::Value input = evidenceDoc();
    json::List failures;
    for (int i = 0; i < 1200; ++i) failures.push_back(errors::Format("failure %04d \"q\" \u00e9", {i}));
    input.AsObject()["preexistingFailures"] = failures;
    input.AsObject().erase("producerAdmission");
    return input;
  };
  // Every coverage list filled: the scan receipt missing, lint answered twice
  // (failed and not run), and a blocked receipt of no planned command.
  auto everyCoverageList = [] {
    json::Value input = evidenceDoc();
    json::Value failed = lintReceipt();
    failed.AsObject()["status"] = "failed";
    failed.AsObject()["exitCode"] = json::Value(int64_t{2});
    json::Value notRun = lintReceipt();
    notRun.AsObject()["status"] = "not_run";
    notRun.AsObject()["exitCode"] = nullptr;
    // The command text is still "make lint"; the changed id alone makes the key unknown to the
    // plan.
    json::Value stray = lintReceipt();
    stray.AsObject()["id"] = "stray";
    stray.AsObject()["status"] = "blocked";
    stray.AsObject()["exitCode"] = nullptr;
    // Replacing the list leaves the scan without a receipt. The lint pair fills the duplicate,
    // failed and not-run lists with one entry each, and the stray receipt appears in both the
    // blocked and the unexpected list.
    input.AsObject()["receipts"] = json::List{failed, notRun, stray};
    input.AsObject().erase("producerAdmission");
    input.AsObject()["evidenceClass"] = "advisory";
    return input;
  };
  const struct {
    const char* name;
    std::function<json::Value()> input;
  } cases[] = {{"passed", evidenceDoc},
               {"many own failures", manyOwn},
               {"producer failing", producerFailing},
               {"every coverage list", everyCoverageList}};
  for (const auto& c : cases) {
    // One built result serves both layouts, as `JSONValue` is read from a const object. `Write`
    // consumes its document, so that one is made anew for each call.
    const Result built = Build(c.input());
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string got;
      const std::function<void(std::string_view)> sink = [&](std::string_view bytes) { got.append(bytes); };
      // The exit code is compared too, because `Write` returns nothing else from which a caller
      // could learn the state.
      EXPECT_EQ(Write(c.input(), layout, sink), built.ExitCode) << c.name;
      EXPECT_EQ(got, stablejson::MarshalLayout(built.Report.JSONValue(), layout)) << c.name << " " << layout;
    }
  }
  // Six standing rules and 1104 failures: 1100 producer kinds, three caller texts and the failed
  // lint receipt.
  EXPECT_EQ(Build(producerFailing()).Report.RuleResults.size(), 6u + 1104u);
  // Six entries over six lists, from three receipts and one missing command. The sum would also
  // come out right if one list were empty and another held two, so it is a check on the fixture
  // rather than on each list.
  const Result covered = Build(everyCoverageList());
  EXPECT_EQ(covered.MissingReceipts.size() + covered.DuplicateReceipts.size() + covered.FailedReceipts.size() +
                covered.NotRunReceipts.size() + covered.BlockedReceipts.size() + covered.UnexpectedReceipts.size(),
            6u);
}

// Receipts are found and counted by key where they lie once sorted: keys that
// differ only by a source path stay apart, however the caller orders them.
TEST(Build, MissingAndDuplicateReceiptsByWholeKey) {
  json::Value input = evidenceDoc();
  json::Value withPath = lintReceipt();
  withPath.AsObject()["sourcePath"] = "src";
  // The order alternates the two keys. Sorted, they become three receipts for lint and two for
  // lint with path "src", so repeats that never stood side by side in the input are still found.
  receiptsOf(input.AsObject()) = json::List{lintReceipt(), withPath, lintReceipt(), withPath, lintReceipt()};
  const Result r = Build(input);
  // The scan is missing as no receipt has its id. Lint is not, although the plan's key without a
  // path is answered three times.
  EXPECT_EQ(r.MissingReceipts, (std::vector<CommandKey>{{"secret-scan", "corvane secret-scan --input -", {}}}));
  // A key is listed once however often it repeats: three receipts and two receipts each give one
  // entry. The absent path sorts before "src". The second key is not planned, so duplicates are
  // found among unexpected receipts as well.
  EXPECT_EQ(r.DuplicateReceipts,
            (std::vector<CommandKey>{{"lint", "make lint", {}}, {"lint", "make lint", std::string("src")}}));
  EXPECT_EQ(r.UnexpectedReceipts.size(), 2u);
}

TEST(Build, PlanHashIgnoresTheCallersCommandOrder) {
  json::Value reordered = evidenceDoc();
  json::List& required = reordered.AsObject().at("plan").AsObject().at("requiredCommands").AsList();
  // Reverses the list inside this document's own plan. The equal hashes show that the commands are
  // put in order before the plan is hashed.
  std::reverse(required.begin(), required.end());
  EXPECT_EQ(Build(reordered).PlanHash, Build(evidenceDoc()).PlanHash);
}

// Command texts may hold U+0000: a command "a\0b" without source path and a
// command "a" with source path "b" are different keys.
TEST(Build, MatchesKeysFieldByField) {
  // If a key were joined into one text with U+0000 between its fields, both the planned key and
  // the receipt's would read x, a, b and match by mistake.
  json::Value plan = planWith(R"([{"id": "x", "command": "a\u0000b", "reason": "always"}])");
  json::Value input = evidenceDoc();
  json::Object& e = input.AsObject();
  e["plan"] = plan;
  e["evidenceClass"] = "advisory";
  e.erase("producerAdmission");
  json::Value collide = decode(R"({"id": "x", "command": "a", "sourcePath": "b", "status": "passed", "exitCode": 0,
    "evidenceRef": "out/x.log", "artifactRefs": []})");
  // The scan receipt is kept so that the command with the embedded zero is the only one left
  // missing.
  receiptsOf(e) = json::List{scanReceipt(), collide};
  Result r = Build(input);
  ASSERT_EQ(r.MissingReceipts.size(), 1u);
  // The explicit length 3 is needed: built from the literal alone, the string would end at the
  // embedded zero and hold just "a".
  EXPECT_EQ(r.MissingReceipts[0].Command, std::string("a\0b", 3));
  ASSERT_EQ(r.UnexpectedReceipts.size(), 1u);
  EXPECT_EQ(r.UnexpectedReceipts[0].Key.SourcePath, "b");
  EXPECT_EQ(r.Report.State, report::RecordState::failed);
}

// No plan from the planner lacks required commands (the secret scan is always
// one), so the empty plan is judged directly.
TEST(Build, PassesAnEmptyPlanWithNoReceipts) {
  // The input is filled in directly and skips admission, so this test has to supply values that
  // admission would otherwise have checked, such as the non-empty non-claims.
  evidenceInput in;
  in.EvidenceID = "tessal.evidence.empty";
  in.EvidenceClass = "advisory";
  in.Plan.PlanState = "ok";
  in.NonClaims = {"n"};
  Result r = buildEvidence(in);
  EXPECT_EQ(r.Report.State, report::RecordState::passed);
  EXPECT_EQ(r.ExitCode, 0);
  // Walks the whole summary instead of naming fields, so a count added later is covered as well.
  // Values that are not integers, such as states and ids, are passed over.
  for (const auto& [key, value] : r.Report.Summary) {
    if (value.IsInteger()) {
      EXPECT_EQ(value.AsInteger(), 0) << key;
    }
  }
  EXPECT_EQ(ruleNamed(r, "producer-admission").Status, "skipped");

  // The projection of such evidence has no obligations, which
  // obligation-decision refuses.
  json::Object projection{{"commandRoutes", json::List{}}, {"nonClaims", json::List{"n"}}};
  // Calls the step after admission, which takes the already admitted evidence and reads the routes
  // and non-claims from the projection object. With no planned command, no route is needed.
  json::Value out = projectEvidence(projection, "tessal.decision.empty", in);
  EXPECT_TRUE(out.AsObject().at("obligations").AsList().empty());
  // The projection returns an empty obligation list without an error; it is the consumer of the
  // document that refuses to decide on nothing.
  EXPECT_EQ(errors::MessageOf([&] { obligationdecision::Build(out); }),
            "obligation decision obligations must be a non-empty array");
}

// ---------------------------------------------------------------------------
// The obligation-decision input projection.

json::Value route(std::string_view commandID, std::string_view command, std::string_view obligationID,
                  std::string_view cls) {
  // `substr(4)` drops "obl.", so "obl.lint" yields "REQ-lint", "route.lint" and "docs/lint.md".
  // The verdict builders derive their ids in the same way, which is what lets a verdict bind to
  // its route. The blanks around the owner show up later as a trimmed "team".
  return json::Object{{"commandId", commandID},
                      {"command", command},
                      {"obligationId", obligationID},
                      {"requirementId", "REQ-" + std::string(obligationID.substr(4))},
                      {"proofRouteRef", "route." + std::string(obligationID.substr(4))},
                      {"obligationClass", cls},
                      {"owner", " team "},
                      {"reason", "why"},
                      {"evidenceRefs", json::List{"docs/" + std::string(obligationID.substr(4)) + ".md"}},
                      {"nonClaims", json::List{"Route is caller-owned."}}};
}

// A verdict that leaves no state of its own: recorded and current digest are equal, and the scope
// check is admitted for the current scope. Requirement and route ids come from the obligation's
// suffix, so they agree with those made by `route`.
json::Value currentnessFor(std::string_view obligation, std::string_view receipt) {
  const std::string suffix(obligation.substr(4));
  std::string text = R"({"obligationId": ")" + std::string(obligation) + R"(", "requirementId": "REQ-)" + suffix +
                     R"(", "proofRouteRef": "route.)" + suffix + R"(", "receiptId": ")" + std::string(receipt) +
                     R"(", "owner": "team", "reason": "fresh",
    "currentnessChecks": [{"checkId": "c1", "checkClass": "toolchain",
      "recordedDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "currentDigest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "evidenceRefs": ["digests/c1.txt"], "nonClaims": ["n"]}],
    "scopeChecks": [{"checkId": "s1", "scopeClass": "package_scope", "admissionState": "admitted_current_scope",
      "recordedScopeDigest": null, "currentScopeDigest": null, "reason": "reviewed",
      "evidenceRefs": ["scope/s1.txt"], "nonClaims": ["n"]}],
    "evidenceRefs": ["out/currentness.json"], "nonClaims": ["n"]})";
  return decode(text);
}

// Kind, artifacts and provenance are parameters because the binding compares them with the receipt
// that the verdict names; the caller must repeat the values of `lintReceipt`, `scanReceipt` and
// `kProducer`.
json::Value trustFor(std::string_view obligation, std::string_view receipt, std::string_view kind, json::List artifacts,
                     std::string_view provenance) {
  const std::string suffix(obligation.substr(4));
  json::Value v = decode(R"({"proofClassId": "proof.ci", "environmentClass": "ci.linux", "receiptStatus": "passed",
    "producerAdmissionClass": "merge_satisfying", "trustClassId": "trust.ci", "evidenceRefs": ["out/trust.json"],
    "nonClaims": ["n"]})");
  json::Object& o = v.AsObject();
  o["obligationId"] = obligation;
  o["requirementId"] = "REQ-" + suffix;
  o["proofRouteRef"] = "route." + suffix;
  o["receiptId"] = receipt;
  o["receiptKind"] = kind;
  o["artifactRefs"] = std::move(artifacts);
  o["provenanceRef"] = provenance;
  return v;
}

// The passing projection: both commands routed to blocking obligations, both
// receipts with bound currentness and trust verdicts.
json::Value projectionDoc() {
  json::Value currentness = decode(R"({"schemaVersion": 1, "admissionId": "currentness.one", "nonClaims": ["n"]})");
  // Verdicts are listed lint first, in ascending obligation order. Index 0 therefore means lint
  // here and in the trust list, while index 0 of the routes means the scan.
  currentness.AsObject()["obligationReceipts"] =
      json::List{currentnessFor("obl.lint", "receipt.lint"), currentnessFor("obl.scan", "receipt.scan")};
  json::Value trust = decode(R"({"schemaVersion": 1, "policyId": "trust.one", "nonClaims": ["n"],
    "trustClasses": [{"trustClassId": "trust.ci", "rank": 10, "allowedProducerAdmissionLevels": ["merge_satisfying"],
      "allowedReceiptStatuses": ["passed"], "requiresArtifactRefs": false, "requiresProvenanceRef": true,
      "nonClaims": ["n"]}],
    "proofClasses": [{"proofClassId": "proof.ci", "minimumTrustClassId": "trust.ci", "riskClass": "high",
      "allowedReceiptKinds": ["lint", "scan"], "allowedEnvironmentClasses": ["ci.linux"], "owner": "team.qa",
      "rationale": "gates", "nonClaims": ["n"]}]})");
  // The artifacts and provenance repeat those of the receipts exactly, with an empty artifact list
  // for the scan. The binding refuses the projection if one side changes alone.
  trust.AsObject()["obligationReceipts"] =
      json::List{trustFor("obl.lint", "receipt.lint", "lint", {"out/lint.sarif"}, "out/lint.prov"),
                 trustFor("obl.scan", "receipt.scan", "scan", {}, "out/scan.prov")};
  // The schema version is given as a number literal, since the projection refuses the string "1"
  // just as the evidence does.
  return json::Object{
      {"schemaVersion", json::Value::Number("1")},
      {"decisionId", "tessal.decision.one"},
      {"evidence", evidenceDoc()},
      {"commandRoutes", json::List{route("secret-scan", "corvane secret-scan --input -", "obl.scan", "blocking"),
                                   route("lint", "make lint", "obl.lint", "blocking")}},
      {"receiptCurrentnessScopeAdmission", std::move(currentness)},
      {"receiptTrustClassAdmission", std::move(trust)},
      {"nonClaims", json::List{"Caller routed the commands."}}};
}

json::Object& evidenceOf(json::Object& p) { return p.at("evidence").AsObject(); }
json::List& routesOf(json::Object& p) { return p.at("commandRoutes").AsList(); }
// `admission` must be one of the two names below, and that admission must still be in the document
// as an object. Cases that erase an admission or set it to null cannot use this helper afterwards.
json::List& verdicts(json::Object& p, std::string_view admission) {
  return p.at(admission).AsObject().at("obligationReceipts").AsList();
}
constexpr std::string_view kCurrentness = "receiptCurrentnessScopeAdmission";
constexpr std::string_view kTrust = "receiptTrustClassAdmission";

// Drops the verdicts of one obligation from both admissions.
void dropVerdictsOf(json::Object& p, std::string_view obligation) {
  // Needed whenever a case leaves a command with no receipt or with two: a verdict that cannot be
  // anchored to exactly one receipt is refused, and the states would never be derived. Both
  // admissions have to be still present when this runs.
  for (std::string_view admission : {kCurrentness, kTrust}) {
    json::List& list = verdicts(p, admission);
    json::erase_if(list,
                   [&](const json::Value& v) { return v.AsObject().at("obligationId").AsString() == obligation; });
  }
}

// An obligation that is not in the output gives an empty list, which no case expects, so a lost
// obligation shows up as a mismatch.
std::vector<std::string> statesOf(const json::Value& out, std::string_view obligation) {
  for (const json::Value& o : out.AsObject().at("obligations").AsList()) {
    if (o.AsObject().at("obligationId").AsString() == obligation) {
      return admit::AnySliceToString(o.AsObject().at("candidateStates").AsList());
    }
  }
  return {};
}

// Each row gives the complete state list of obl.lint. The order is not alphabetical:
// "invalid_producer" precedes "blocked_missing_precondition", and "satisfied" stands last whenever
// it has company. The first state is thus the one that counts, and "satisfied" in front means that
// nothing speaks against the obligation.
TEST(ProjectObligationDecision, DerivesCandidateStates) {
  struct Case {
    std::string name;
    mutation change;
    std::vector<std::string> lint;  // candidate states of obl.lint
  };
  // Dropping both admissions is part of the change. The trust verdict records the receipt status
  // "passed" and would no longer match, which ends in a refusal. The price is that the rows using
  // this also list "invalid_producer" and "unknown_scope".
  auto lintStatus = [](std::string_view status, json::Value code) {
    return [status, code](json::Object& p) {
      json::Object& r = receiptAt(evidenceOf(p), 1);
      r["status"] = status;
      r["exitCode"] = code;
      p.erase(kCurrentness);
      p.erase(kTrust);
    };
  };
  const Case cases[] = {
      {"bound verdicts without states leave the receipt state", [](json::Object&) {}, {"satisfied"}},
      {"no admissions at all",
       [](json::Object& p) {
         // One admission is erased and the other set to null, so the row covers both ways of
         // leaving one out.
         p.erase(kCurrentness);
         p[kTrust] = nullptr;
       },
       {"invalid_producer", "unknown_scope", "satisfied"}},
      {"no receipt",
       [](json::Object& p) {
         // `begin() + 1` is the lint receipt. The missing receipt is a state of the obligation and
         // not an error, unlike a command without a route.
         receiptsOf(evidenceOf(p)).erase(receiptsOf(evidenceOf(p)).begin() + 1);
         dropVerdictsOf(p, "obl.lint");
       },
       {"invalid_producer", "missing_receipt", "unknown_scope"}},
      {"two receipts",
       [](json::Object& p) {
         // The second receipt is identical to the first and passed, and still neither counts: the
         // state is "invalid_receipt" and no "satisfied" is left beside it.
         receiptsOf(evidenceOf(p)).push_back(lintReceipt());
         dropVerdictsOf(p, "obl.lint");
       },
       {"invalid_producer", "invalid_receipt", "unknown_scope"}},
      {"not run", lintStatus("not_run", nullptr), {"invalid_producer", "missing_receipt", "unknown_scope"}},
      {"blocked",
       lintStatus("blocked", nullptr),
       {"invalid_producer", "blocked_missing_precondition", "unknown_scope"}},
      {"failed", lintStatus("failed", json::Value::Number("1")), {"invalid_producer", "failed", "unknown_scope"}},
      {"a currentness verdict not applicable",
       [](json::Object& p) {
         // Index 0 is the lint verdict. Its scope check contributes "not_applicable", which is put
         // before the receipt's own "satisfied".
         json::Object& scope = verdicts(p, kCurrentness)[0].AsObject().at("scopeChecks").AsList()[0].AsObject();
         scope["admissionState"] = "not_applicable";
       },
       {"not_applicable", "satisfied"}},
  };
  for (const Case& c : cases) {
    json::Value input = projectionDoc();
    json::Object& p = input.AsObject();
    c.change(p);
    json::Value out;
    // The error is captured as text, so a refusal fails the test with the case's name and the
    // message rather than as an unexplained exception.
    const std::string error = errors::MessageOf([&] { out = ProjectObligationDecision(input); });
    ASSERT_EQ(error, "") << c.name;
    EXPECT_EQ(statesOf(out, "obl.lint"), c.lint) << c.name;
  }
}

TEST(ProjectObligationDecision, WritesTheDecisionInput) {
  json::Value out = ProjectObligationDecision(projectionDoc());
  const json::Object& o = out.AsObject();
  EXPECT_EQ(o.at("decisionId").AsString(), "tessal.decision.one");
  const json::List& obligations = o.at("obligations").AsList();
  // The routes were given scan first, so the order of the obligations does not follow them.
  ASSERT_EQ(obligations.size(), 2u);
  // Plan order: lint before secret-scan.
  const json::Object& lint = obligations[0].AsObject();
  EXPECT_EQ(lint.at("obligationId").AsString(), "obl.lint");
  // Pins the number of fields, so one that is added or dropped is noticed even though the others
  // are checked by name.
  EXPECT_EQ(lint.size(), 9u);
  EXPECT_EQ(lint.at("owner").AsString(), "team");
  // Route, receipt, currentness (own, check and scope refs) and trust refs, once each.
  EXPECT_EQ(admit::AnySliceToString(lint.at("evidenceRefs").AsList()),
            (std::vector<std::string>{"digests/c1.txt", "docs/lint.md", "out/currentness.json", "out/lint.log",
                                      "out/lint.prov", "out/lint.sarif", "out/trust.json", "scope/s1.txt"}));
  EXPECT_EQ(o.at("nonClaims").AsList().size(), 10u);

  // Route refs that the receipt and the verdicts give too, standing before,
  // among and after theirs, are listed once.
  json::Value overlapping = projectionDoc();
  // Three of these refs also come from elsewhere: the receipt's log, the scope check and the trust
  // verdict. The list replaces docs/lint.md, so the eight refs from above lose one and gain
  // a/first.md and zz/last.md, which makes nine. The refs are given unsorted, so the merge cannot
  // rely on the caller's order.
  routesOf(overlapping.AsObject())[1].AsObject()["evidenceRefs"] =
      json::List{"zz/last.md", "out/lint.log", "a/first.md", "scope/s1.txt", "out/trust.json"};
  const json::Value merged = ProjectObligationDecision(std::move(overlapping));
  EXPECT_EQ(
      admit::AnySliceToString(merged.AsObject().at("obligations").AsList()[0].AsObject().at("evidenceRefs").AsList()),
      (std::vector<std::string>{"a/first.md", "digests/c1.txt", "out/currentness.json", "out/lint.log", "out/lint.prov",
                                "out/lint.sarif", "out/trust.json", "scope/s1.txt", "zz/last.md"}));

  // The routes in another order and a caller non-claim equal to a fixed one
  // change nothing.
  json::Value reordered = projectionDoc();
  std::reverse(routesOf(reordered.AsObject()).begin(), routesOf(reordered.AsObject()).end());
  reordered.AsObject()["nonClaims"] =
      json::List{"Caller routed the commands.", "Selective evidence obligation projection does not execute commands."};
  // Compares whole documents, which covers the order of the obligations and the merged non-claims
  // at once. The second non-claim equals one that the projection adds itself, and it appears once.
  EXPECT_EQ(ProjectObligationDecision(reordered), out);

  // The document is an admissible obligation-decision input that passes.
  obligationdecision::Result decided = obligationdecision::Build(out);
  EXPECT_EQ(decided.ExitCode, 0);
}

// A route's refs, kept as the document's own list, are refused exactly as the
// admitted paths of any other list are: the same first failure (path text is
// checked for every item before any is checked as a path), and trimmed texts
// when admitted.
TEST(ProjectObligationDecision, RouteRefsAreRefusedAsAdmittedPathListsAre) {
  const std::string context = "selective evidence obligation projection evidenceRefs";
  // All but the last list are refused. Several hold two faults, so the result depends on the order
  // of checking: in "../x" followed by 1, the item that is no text is reported although the bad
  // path comes first.
  const json::Value lists[] = {
      json::Value(1),
      json::List{},
      json::List{json::Value(1)},
      json::List{"../x", json::Value(1)},
      json::List{"", "../x"},
      json::List{"../x", "a/../../y"},
      json::List{"docs/a.md", " docs/a.md"},
      json::List{"b", "../x", "b"},
      json::List{" docs/b.md", "docs/a.md "},
  };
  for (const json::Value& refs : lists) {
    // The list is turned into text up front, so a failing comparison can show which refs were
    // given.
    const std::string given = stablejson::Marshal(refs);
    // The shared path-list admission serves as the reference, so no message is spelled out here
    // and the two cannot drift apart unnoticed. It gives an empty text for an admitted list.
    const std::string want = errors::MessageOf([&] { (void)sortedPathsFromAny(refs, context, false); });
    json::Value input = projectionDoc();
    routesOf(input.AsObject())[1].AsObject()["evidenceRefs"] = refs;
    json::Value out;
    EXPECT_EQ(errors::MessageOf([&] { out = ProjectObligationDecision(std::move(input)); }), want) << given;
    // A refused list produced no output to inspect, so just the admitted one goes on to the checks
    // below.
    if (!want.empty()) continue;
    const json::List& got = out.AsObject().at("obligations").AsList()[0].AsObject().at("evidenceRefs").AsList();
    // Both refs were given with a blank at one end. Finding the trimmed text exactly once shows
    // that the trimmed form was stored and that the raw one was not added beside it.
    EXPECT_EQ(std::count(got.begin(), got.end(), json::Value("docs/a.md")), 1) << given;
    EXPECT_EQ(std::count(got.begin(), got.end(), json::Value("docs/b.md")), 1) << given;
  }
}

TEST(ProjectObligationDecision, RefusesWithTheFirstFailure) {
  // Errors of the projection itself start with this prefix. Errors that come from admitting the
  // embedded evidence keep their own wording, as the case with the evidence's schemaVersion shows.
  const std::string p = "selective evidence obligation projection ";
  // Routes hold lint at 1 and verdicts hold it at 0, hence the two helpers. The cases call them by
  // reference, so they capture with `[&]` and run while both are still in scope.
  auto lintRoute = [](json::Object& d) -> json::Object& { return routesOf(d)[1].AsObject(); };
  auto lintVerdict = [](json::Object& d, std::string_view admission) -> json::Object& {
    return verdicts(d, admission)[0].AsObject();
  };
  const std::pair<mutation, std::string> cases[] = {
      {[](json::Object& d) { d["extra"] = 1; }, p + "input has unsupported field(s): extra"},
      {[](json::Object& d) { d["schemaVersion"] = "1"; }, p + "schemaVersion must be 1"},
      {[](json::Object& d) { d.erase("decisionId"); }, p + "decisionId must be stable rule identifier text"},
      {[](json::Object& d) { evidenceOf(d)["schemaVersion"] = json::Value::Number("2"); },
       "selective gate evidence schemaVersion must be 1"},
      {[](json::Object& d) { d["commandRoutes"] = json::Object{}; }, p + "commandRoutes must be an array"},
      {[](json::Object& d) { routesOf(d).push_back(1); }, p + "commandRoutes must contain objects"},
      {[&](json::Object& d) { lintRoute(d)["extra"] = 1; }, p + "command route has unsupported field(s): extra"},
      {[&](json::Object& d) { lintRoute(d)["sourcePath"] = 1; }, p + "sourcePath must be a repo-relative path or null"},
      {[&](json::Object& d) { lintRoute(d)["obligationClass"] = "optional"; },
       p + "obligationClass must be one of advisory, blocking, deferred"},
      {[&](json::Object& d) { lintRoute(d)["evidenceRefs"] = json::List{}; }, p + "evidenceRefs must be non-empty"},
      {[&](json::Object& d) { lintRoute(d)["evidenceRefs"] = json::List{" ../x"}; },
       p + "evidenceRefs must not escape the repository root"},
      {[&](json::Object& d) { lintRoute(d)["nonClaims"] = json::List{}; }, p + "nonClaims must be non-empty"},
      {[&](json::Object& d) { lintRoute(d)["sourcePath"] = "src"; },
       p + "route does not match a planned command: lint :: make lint :: src"},
      {[&](json::Object& d) { routesOf(d).push_back(routesOf(d)[1]); },
       p + "command route keys must be sorted and unique"},
      {[&](json::Object& d) { lintRoute(d)["obligationId"] = "obl.scan"; }, p + "obligationId values must be unique"},
      {[](json::Object& d) { routesOf(d).pop_back(); },
       p + "receipt currentness-scope diagnostic is unscoped: obl.lint"},
      {[](json::Object& d) {
         // Without its verdicts the lint command is merely unrouted. The case before this one
         // leaves them in, and then the verdict without a route is reported first, so verdicts are
         // bound before the routes are checked for completeness.
         routesOf(d).pop_back();
         dropVerdictsOf(d, "obl.lint");
       },
       p + "missing route for command: lint :: make lint"},
      {[](json::Object& d) { receiptsOf(evidenceOf(d)).push_back(lintReceipt()); },
       p + "receipt currentness-scope diagnostic is not anchorable to exactly one selective receipt: obl.lint"},
      {[](json::Object& d) { receiptsOf(evidenceOf(d)).erase(receiptsOf(evidenceOf(d)).begin() + 1); },
       p + "receipt currentness-scope diagnostic is not anchorable to exactly one selective receipt: obl.lint"},
      {[&](json::Object& d) { lintVerdict(d, kCurrentness)["requirementId"] = "REQ-other"; },
       p + "receipt currentness-scope requirementId mismatch for obligation: obl.lint"},
      {[&](json::Object& d) { lintVerdict(d, kCurrentness)["proofRouteRef"] = "route.other"; },
       p + "receipt currentness-scope proofRouteRef mismatch for obligation: obl.lint"},
      {[&](json::Object& d) { lintVerdict(d, kCurrentness)["receiptId"] = "receipt.other"; },
       p + "receipt currentness-scope receiptId mismatch for obligation: obl.lint"},
      {[&](json::Object& d) { verdicts(d, kCurrentness).erase(verdicts(d, kCurrentness).begin()); },
       p + "missing receipt currentness-scope diagnostics for obligations: obl.lint"},
      {[&](json::Object& d) {
         // The only trust verdict names an obligation that no route declares. That is reported
         // before the two verdicts that are now missing.
         verdicts(d, kTrust).clear();
         verdicts(d, kTrust).push_back(trustFor("obl.other", "receipt.lint", "lint", {}, "out/lint.prov"));
       },
       p + "receipt trust-class diagnostic is unscoped: obl.other"},
      {[&](json::Object& d) { lintVerdict(d, kTrust)["proofRouteRef"] = "route.other"; },
       p + "receipt trust-class proofRouteRef mismatch for obligation: obl.lint"},
      {[&](json::Object& d) { verdicts(d, kTrust).pop_back(); },
       p + "missing receipt trust-class diagnostics for obligations: obl.scan"},
      {[&](json::Object& d) { lintVerdict(d, kTrust)["receiptStatus"] = "failed"; },
       p + "receipt trust-class receiptStatus mismatch for obligation: obl.lint"},
      {[&](json::Object& d) { lintVerdict(d, kTrust)["receiptKind"] = "scan"; },
       p + "receipt trust-class receiptKind mismatch for obligation: obl.lint"},
      // Equal to the producer receipt's artifacts, not the selective receipt's.
      {[&](json::Object& d) {
         // The selective receipt and the producer receipt get the same longer list, so the
         // evidence itself still passes. The trust verdict keeps its single artifact and is the
         // only side that disagrees.
         receiptAt(evidenceOf(d), 1)["artifactRefs"] = json::List{"out/lint.sarif", "out/more.sarif"};
         evidenceOf(d).at("producerAdmission").AsObject().at("receipts").AsList()[0].AsObject()["artifactRefs"] =
             json::List{"out/lint.sarif", "out/more.sarif"};
       },
       p + "receipt trust-class artifactRefs mismatch for obligation: obl.lint"},
      {[&](json::Object& d) {
         // The receipt still claims to satisfy the merge obligation, so the producer admission
         // fails. Such a failure belongs to no single obligation, and the projection stops on it
         // before the verdicts are bound.
         evidenceOf(d).at("producerAdmission").AsObject().at("receipts").AsList()[0].AsObject()["provenanceRef"] =
             nullptr;
       },
       p + "requires explicit obligation decisions for unscoped failures: producer admission failure: producer "
           "admission failed: receipt receipt.lint claims merge obligation without provenanceRef"},
      // Without a producer admission (advisory evidence) nothing vouches for
      // the receipt a verdict names.
      {[](json::Object& d) {
         // All three changes are needed: merge-satisfying evidence would fail without the
         // admission, and only with the id gone from the receipt does the currentness verdict lack
         // something to compare with.
         evidenceOf(d)["evidenceClass"] = "advisory";
         evidenceOf(d).erase("producerAdmission");
         receiptAt(evidenceOf(d), 1).erase("producerReceiptId");
       },
       p + "receipt currentness-scope diagnostic requires producerReceiptId for obligation: obl.lint"},
      {[](json::Object& d) {
         // The lint receipt keeps its producerReceiptId here, which is enough for the currentness
         // verdict. The trust verdict needs the producer receipt itself, so the refusal moves on
         // to that check.
         evidenceOf(d)["evidenceClass"] = "advisory";
         evidenceOf(d).erase("producerAdmission");
       },
       p + "receipt trust-class requires admitted producer receipt for obligation: obl.lint"},
      {[](json::Object& d) { d["nonClaims"] = json::List{}; }, p + "nonClaims must be non-empty"},
      {[](json::Object& d) {
         d["nonClaims"] = json::List{"a", "a"};
       },
       p + "nonClaims must be unique"},
      {[](json::Object& d) {
         // " a " and "a" are equal once trimmed, so they are refused although the raw texts
         // differ.
         d["nonClaims"] = json::List{"b", " a "};
         d["nonClaims"].AsList().push_back("a");
       },
       p + "nonClaims must be unique"},
      {[](json::Object& d) {
         // A blank entry becomes empty text after trimming. The message speaks of the text and so
         // differs from that of an empty list.
         d["nonClaims"] = json::List{"a", " "};
       },
       p + "nonClaims must be non-empty text"},
      {[](json::Object& d) { d.erase("nonClaims"); }, p + "nonClaims must be an array"},
  };
  for (const auto& [change, message] : cases) {
    json::Value input = projectionDoc();
    change(input.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { ProjectObligationDecision(input); }), message);
  }
  // As in the evidence test, an input that is no object cannot go through the mutations and is
  // checked separately.
  EXPECT_EQ(errors::MessageOf([] { ProjectObligationDecision("x"); }), p + "input must be an object");
}

// A producer receipt without provenance never reaches the trust binding (the
// evidence binding fails it first, an unscoped failure), so the provenance
// check is shown with two different references.
TEST(ProjectObligationDecision, TrustBindingComparesProvenance) {
  json::Value input = projectionDoc();
  json::Object& d = input.AsObject();
  // Index 1 is the scan's verdict. Just the verdict changes, so the evidence passes and the
  // comparison with the producer receipt is what refuses.
  verdicts(d, kTrust)[1].AsObject()["provenanceRef"] = "out/other.prov";
  EXPECT_EQ(errors::MessageOf([&] { ProjectObligationDecision(input); }),
            "selective evidence obligation projection receipt trust-class provenanceRef mismatch for obligation: "
            "obl.scan");
}

// Gives receipt `receipt` another status, and its producer receipt and trust
// verdict (at `verdict`) the same, so that both verdicts stay bound.
void bindStatus(json::Object& d, size_t receipt, size_t verdict, std::string_view status, json::Value code) {
  // `receipt` and `verdict` index lists of opposite order: lint is (1, 0) and the scan is (0, 1).
  // Mixing them up would change two different commands and break the binding.
  receiptAt(evidenceOf(d), receipt)["status"] = status;
  receiptAt(evidenceOf(d), receipt)["exitCode"] = code;
  // `verdict` also selects the producer receipt, because the producer's list and the verdict lists
  // both hold lint first.
  json::Object& producer = evidenceOf(d).at("producerAdmission").AsObject().at("receipts").AsList()[verdict].AsObject();
  producer["status"] = status;
  // Withdrawn so that a receipt that did not pass makes no merge claim in the producer admission.
  producer["satisfiesMergeObligation"] = false;
  verdicts(d, kTrust)[verdict].AsObject()["receiptStatus"] = status;
}

// The corpus of the fail-closed properties: the passing projection and
// mutations of its evidence, routes and verdicts that leave it admissible.
std::vector<std::pair<std::string, json::Value>> projectionCorpus() {
  // Every entry must stay admissible, since the tests below call the projection without expecting
  // an error. An entry that disturbs a receipt therefore either drops the verdicts for it or
  // changes them along with it.
  std::vector<std::pair<std::string, mutation>> mutations = {
      {"as is", [](json::Object&) {}},
      {"no currentness", [](json::Object& d) { d.erase(kCurrentness); }},
      {"no trust", [](json::Object& d) { d[kTrust] = nullptr; }},
      {"neither",
       [](json::Object& d) {
         d.erase(kCurrentness);
         d.erase(kTrust);
       }},
      {"lint missing",
       [](json::Object& d) {
         receiptsOf(evidenceOf(d)).erase(receiptsOf(evidenceOf(d)).begin() + 1);
         dropVerdictsOf(d, "obl.lint");
       }},
      {"lint twice",
       [](json::Object& d) {
         receiptsOf(evidenceOf(d)).push_back(lintReceipt());
         dropVerdictsOf(d, "obl.lint");
       }},
      {"lint failed, verdicts bound", [](json::Object& d) { bindStatus(d, 1, 0, "failed", json::Value::Number("2")); }},
      {"scan blocked, verdicts bound", [](json::Object& d) { bindStatus(d, 0, 1, "blocked", nullptr); }},
      {"lint not run, no verdicts",
       [](json::Object& d) {
         // The status is changed without touching the producer receipt, which still says "passed".
         // That is allowed because a receipt that did not run is not bound; both admissions go, as
         // the trust verdict would not match.
         receiptAt(evidenceOf(d), 1)["status"] = "not_run";
         receiptAt(evidenceOf(d), 1)["exitCode"] = nullptr;
         d.erase(kCurrentness);
         d.erase(kTrust);
       }},
      {"scan stale",
       [](json::Object& d) {
         // Just the current digest changes, so it no longer equals the recorded one. The verdict
         // still names the right receipt and stays bound; what changes is its outcome.
         verdicts(d, kCurrentness)[1].AsObject().at("currentnessChecks").AsList()[0].AsObject()["currentDigest"] =
             "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
       }},
      {"scan lacks the artifacts its trust class demands",
       [](json::Object& d) {
         // The demand applies to the one trust class that both verdicts use. Lint declares an
         // artifact and the scan declares none, so only the scan falls short.
         d.at(kTrust).AsObject().at("trustClasses").AsList()[0].AsObject()["requiresArtifactRefs"] = true;
       }},
      {"advisory lint without verdicts",
       [](json::Object& d) {
         // The obligation is as unsettled as in "lint missing", but it does not block. This entry
         // shows whether the decision takes the class into account.
         routesOf(d)[1].AsObject()["obligationClass"] = "advisory";
         receiptsOf(evidenceOf(d)).erase(receiptsOf(evidenceOf(d)).begin() + 1);
         dropVerdictsOf(d, "obl.lint");
       }},
      {"deferred scan", [](json::Object& d) { routesOf(d)[0].AsObject()["obligationClass"] = "deferred"; }},
  };
  std::vector<std::pair<std::string, json::Value>> corpus;
  for (auto& [name, change] : mutations) {
    // A fresh document for each entry keeps the changes apart; the corpus then holds finished
    // documents that tests copy before altering them.
    json::Value doc = projectionDoc();
    change(doc.AsObject());
    corpus.emplace_back(name, std::move(doc));
  }
  return corpus;
}

// Whether `doc` supplies a currentness and a trust verdict for `obligation`
// and the obligation's command has exactly one receipt, which passed.
bool boundToOnePassedReceipt(const json::Value& doc, std::string_view obligation, std::string_view commandID) {
  // Reads the input document and never the projection's output, so it is an independent statement
  // of what "satisfied" requires.
  const json::Object& d = doc.AsObject();
  for (std::string_view admission : {kCurrentness, kTrust}) {
    // An admission that is absent and one that is null both mean that no verdict was supplied.
    auto at = d.find(admission);
    if (at == d.end() || at->second.IsNull()) return false;
    const json::Value* a = &at->second;
    bool found = false;
    for (const json::Value& v : a->AsObject().at("obligationReceipts").AsList()) {
      found = found || v.AsObject().at("obligationId").AsString() == obligation;
    }
    if (!found) return false;
  }
  int passed = 0, total = 0;
  for (const json::Value& r : d.at("evidence").AsObject().at("receipts").AsList()) {
    // Comparing ids is enough here, because in this corpus no two different commands share one.
    if (r.AsObject().at("id").AsString() != commandID) continue;
    ++total;
    passed += r.AsObject().at("status").AsString() == "passed";
  }
  // Both counts are needed: two passed receipts give 2 and 2, and are just as unusable as none.
  return total == 1 && passed == 1;
}

TEST(FailClosed, SatisfiedOnlyWithBothVerdictsBoundToOnePassedReceipt) {
  const std::pair<std::string_view, std::string_view> obligations[] = {{"obl.lint", "lint"},
                                                                       {"obl.scan", "secret-scan"}};
  int satisfiedSeen = 0, unsatisfiedSeen = 0;
  for (const auto& [name, doc] : projectionCorpus()) {
    json::Value out = ProjectObligationDecision(doc);
    for (const auto& [obligation, command] : obligations) {
      const std::vector<std::string> states = statesOf(out, obligation);
      ASSERT_FALSE(states.empty()) << name;
      // The first state decides. The implication runs one way: "satisfied" must be backed by
      // verdicts and a passed receipt, while an obligation that has both may still end
      // unsatisfied, for example because of what a verdict says.
      if (states.front() != "satisfied") {
        ++unsatisfiedSeen;
        continue;
      }
      ++satisfiedSeen;
      EXPECT_TRUE(boundToOnePassedReceipt(doc, obligation, command)) << name << " " << obligation;
    }
  }
  // Without these counts the test would also pass if no obligation were ever satisfied, or if all
  // of them were.
  EXPECT_GT(satisfiedSeen, 0);
  EXPECT_GT(unsatisfiedSeen, 0);
}

TEST(FailClosed, DecisionFailsWhenABlockingObligationIsUnsettled) {
  int failing = 0, passing = 0;
  for (const auto& [name, doc] : projectionCorpus()) {
    json::Value out = ProjectObligationDecision(doc);
    // Computes the expected outcome from the projected document alone: one blocking obligation
    // whose first state is neither "satisfied" nor "not_applicable" is enough. Advisory and
    // deferred obligations do not count.
    bool unsettled = false;
    for (const json::Value& o : out.AsObject().at("obligations").AsList()) {
      const json::Object& ob = o.AsObject();
      const std::string& first = ob.at("candidateStates").AsList()[0].AsString();
      unsettled = unsettled || (ob.at("obligationClass").AsString() == "blocking" && first != "satisfied" &&
                                first != "not_applicable");
    }
    // The decision is made by the real consumer, so this covers the path from evidence to exit
    // code and not just the projected states.
    obligationdecision::Result decided = obligationdecision::Build(out);
    EXPECT_EQ(decided.ExitCode, unsettled ? 1 : 0) << name;
    EXPECT_EQ(report::StateText(decided.Report.State), unsettled ? "failed" : "passed") << name;
    (unsettled ? failing : passing)++;
  }
  // As above, both outcomes must occur, or the comparison would prove little.
  EXPECT_GT(failing, 0);
  EXPECT_GT(passing, 0);
}

// Crosses every corpus document with every kind of failure that no single obligation can carry, 13
// by 6 or 78 pairs. None of them may be projected, whatever the state of routes and verdicts.
TEST(FailClosed, UnscopedEvidenceFailuresAlwaysRefuse) {
  const std::pair<mutation, std::string> unscoped[] = {
      {[](json::Object& e) { e["preexistingFailures"] = json::List{"base is red"}; },
       "preexisting failure: base is red"},
      {[](json::Object& e) {
         // The added receipt passed but answers no planned command and so has no route that could
         // take it up.
         receiptsOf(e).push_back(decode(R"({"id": "docs", "command": "make docs", "status": "passed", "exitCode": 0,
           "evidenceRef": "out/docs.log", "artifactRefs": []})"));
       },
       "unexpected receipt: docs :: make docs"},
      {[](json::Object& e) { e.erase("producerAdmission"); },
       "producer admission failure: merge_satisfying evidence requires producerAdmission"},
      {[](json::Object& e) {
         // The expected line stops after the colon because the corpus differs in which receipts
         // passed: with lint missing or failed, the key that follows is the scan's.
         for (json::Value& r : receiptsOf(e)) r.AsObject().erase("producerReceiptId");
       },
       "producer admission failure: passed planned receipt lacks producerReceiptId: "},
      {[](json::Object& e) {
         e.at("producerAdmission").AsObject().at("receipts").AsList()[0].AsObject()["producerId"] = "producer.x";
       },
       "producer admission failure: producer admission failed: receipt receipt.lint references unknown producer: "
       "producer.x"},
      {[](json::Object& e) {
         json::Object& plan = e.at("plan").AsObject();
         // The state and its failure text are set together, and the expected line holds both,
         // joined by a semicolon.
         plan["planState"] = "fail_closed";
         plan["failures"] = json::List{"unknown edge"};
       },
       "plan failure: unknown edge; plan state is fail_closed"},
  };
  for (const auto& [name, doc] : projectionCorpus()) {
    for (const auto& [change, line] : unscoped) {
      json::Value input = doc;
      // The change is applied to a copy, so the corpus entry is unspoiled for the next kind of
      // failure.
      change(evidenceOf(input.AsObject()));
      const std::string error = errors::MessageOf([&] { ProjectObligationDecision(input); });
      EXPECT_TRUE(error.starts_with(
          "selective evidence obligation projection requires explicit obligation decisions for unscoped failures: "))
          << name << ": " << error;
      // Searches for the line instead of comparing the whole text, since one change can cause
      // several failures and all of them are joined in one message.
      EXPECT_NE(error.find(line), std::string::npos) << name << ": " << error;
    }
  }
}

// ---------------------------------------------------------------------------
// The agent envelope.

CommandKey key(std::string id, std::string command = "make it") {
  // The default command is the same for every id, so tests tell commands apart by id alone.
  return CommandKey{std::move(id), std::move(command), {}};
}

ReceiptSummary receipt(std::string id, std::string status, std::string evidenceRef) {
  // The exit code, artifacts and producer receipt id stay empty; the tests here expect nothing
  // from them.
  ReceiptSummary r;
  r.Key = key(std::move(id));
  r.Status = std::move(status);
  r.EvidenceRef = std::move(evidenceRef);
  return r;
}

// Makes a result without `Build`, so the lists can be of whatever length a cap needs and need not
// agree with each other or with the report. The state is failed unless `fill` changes it.
Result resultWith(const std::function<void(Result&)>& fill) {
  Result r;
  r.Report.SchemaVersion = 1;
  r.Report.ReportKind = "tessal.selective-gate-evidence";
  r.Report.ReportID = "tessal.evidence.one";
  r.Report.State = report::RecordState::failed;
  r.PlanHash = "sha256:" + std::string(64, 'a');
  fill(r);
  return r;
}

// Returns a reference into `env`, so the envelope has to be kept in a variable while its section
// is read.
const json::List& section(const json::Value& env, std::string_view key) { return env.AsObject().at(key).AsList(); }

std::vector<std::string> idsOf(const json::List& records, std::string_view idKey) {
  std::vector<std::string> out;
  for (const json::Value& r : records) out.push_back(r.AsObject().at(idKey).AsString());
  return out;
}

// Checks each cap from the far side, with more entries than fit, and that the bounds section tells
// what was left out.
TEST(AgentEnvelope, NumbersAndCapsItsRecords) {
  const std::string required = "tessal.agent.receipt.required.selective-evidence.";
  const std::string artifact = "tessal.agent.receipt.artifact.selective-evidence.";
  struct Case {
    std::string name;
    std::function<void(Result&)> fill;
    size_t commands, receipts, preconditions;
    std::string firstReceipt, lastReceipt;
    std::vector<std::pair<std::string, int64_t>> omitted;  // omission id and count, as built
    int64_t declaredOmitted;
    std::string fanout;
    std::vector<std::string> violations;
  };
  const Case cases[] = {
      {"nothing to do",
       [](Result& r) { r.Report.State = report::RecordState::passed; },
       0,
       0,
       0,
       "",
       "",
       {},
       0,
       "bounded",
       {}},
      {"thirty missing commands",
       [](Result& r) {
         // Thirty missing commands are cut to 24, and the omission entry counts the other 6. The
         // receipt refs follow the commands that were kept, so there are 24 and they need no
         // omission entry of their own.
         for (int i = 1; i <= 30; ++i) r.MissingReceipts.push_back(key(errors::Format("cmd.%02d", {i})));
       },
       24,
       24,
       0,
       required + "001",
       required + "024",
       {{"tessal.agent.omission.selective-evidence-commands", 6}},
       1,
       "wide_or_full_gate_required",
       {}},
      {"thirty failed receipts of one command",
       [](Result& r) {
         // All thirty receipts share one command id, so there is a single command ref while the
         // receipt refs reach their cap: 24 are kept and 6 are counted as omitted. Two digits in
         // the log names keep text order equal to counting order.
         for (int i = 1; i <= 30; ++i) {
           r.FailedReceipts.push_back(receipt("cmd.one", "failed", errors::Format("out/%02d.log", {i})));
         }
       },
       1,
       24,
       0,
       artifact + "001",
       artifact + "024",
       {{"tessal.agent.omission.selective-evidence-receipts", 6}},
       1,
       "wide_or_full_gate_required",
       {}},
      {"thirteen blocked receipts",
       [](Result& r) {
         // Thirteen stays below the cap of 24 for commands and receipts but passes the one for
         // blocked preconditions, which keeps 12. The declared omission bound is 0 here, and the
         // envelope is expected to name the excess in its own bounds section.
         for (int i = 1; i <= 13; ++i) {
           r.BlockedReceipts.push_back(receipt(errors::Format("cmd.%02d", {i}), "blocked", "out/b.log"));
         }
       },
       13,
       13,
       12,
       artifact + "001",
       artifact + "013",
       {},
       0,
       "wide_or_full_gate_required",
       {"omittedItems exceeds declared bound"}},
  };
  for (const Case& c : cases) {
    json::Value env = AgentEnvelope(resultWith(c.fill));
    EXPECT_EQ(section(env, "commands").size(), c.commands) << c.name;
    const std::vector<std::string> receiptIDs = idsOf(section(env, "receiptRefs"), "receiptRefId");
    ASSERT_EQ(receiptIDs.size(), c.receipts) << c.name;
    // Calling `front()` or `back()` on an empty list is undefined, so the ends are looked at only
    // when there are refs.
    if (c.receipts > 0) {
      EXPECT_EQ(receiptIDs.front(), c.firstReceipt) << c.name;
      EXPECT_EQ(receiptIDs.back(), c.lastReceipt) << c.name;
    }
    EXPECT_EQ(section(env, "blockedPreconditions").size(), c.preconditions) << c.name;
    const json::Object& bounds = env.AsObject().at("bounds").AsObject();
    EXPECT_EQ(bounds.at("fanout").AsString(), c.fanout) << c.name;
    EXPECT_EQ(bounds.at("maxOmittedItems").AsInteger(), c.declaredOmitted) << c.name;
    // The declared maximum is the number of refs actually present, not the cap of 24; with
    // thirteen commands it reads 13.
    EXPECT_EQ(bounds.at("maxCommandRefs").AsInteger(), static_cast<int64_t>(c.commands)) << c.name;
    EXPECT_EQ(bounds.at("maxReceiptRefs").AsInteger(), static_cast<int64_t>(c.receipts)) << c.name;
    const json::List& omitted = section(env, "omitted");
    // A case without listed omissions leaves this section unchecked, so an empty expectation does
    // not claim that the section is empty.
    if (!c.omitted.empty()) {
      ASSERT_EQ(omitted.size(), c.omitted.size()) << c.name;
      for (size_t i = 0; i < omitted.size(); ++i) {
        EXPECT_EQ(omitted[i].AsObject().at("omissionId").AsString(), c.omitted[i].first) << c.name;
        EXPECT_EQ(omitted[i].AsObject().at("omittedCount").AsInteger(), c.omitted[i].second) << c.name;
      }
    }
    // Without a violation the key is absent altogether rather than holding an empty list.
    if (c.violations.empty()) {
      EXPECT_FALSE(bounds.contains("boundsViolations")) << c.name;
    } else {
      EXPECT_EQ(admit::AnySliceToString(bounds.at("boundsViolations").AsList()), c.violations) << c.name;
    }
  }
}

TEST(AgentEnvelope, RoutesGapsByCommand) {
  // A command missing a receipt and named by an unexpected failed receipt of
  // the same id: one command ref with the missing key's command and path.
  json::Value env = AgentEnvelope(resultWith([](Result& r) {
    // The failed receipt below uses the default command "make it", so the text "make lint" in the
    // envelope proves that the missing key supplied it. The two are joined by id only.
    r.MissingReceipts.push_back(CommandKey{"lint", "make lint", "src"});
    r.FailedReceipts.push_back(receipt("lint", "failed", "out/lint.log"));
    r.BlockedReceipts.push_back(receipt("scan", "blocked", "out/scan.log"));
    r.ProducerAdmissionFailures.push_back("producer admission report did not pass");
  }));
  const json::List& commands = section(env, "commands");
  ASSERT_EQ(commands.size(), 2u);
  const json::Object& lint = commands[0].AsObject();
  EXPECT_EQ(lint.at("command").AsString(), "make lint");
  EXPECT_EQ(lint.at("purpose").AsString(),
            "Caller-owned command with selective evidence gap: lint :: make lint :: src");
  EXPECT_EQ(commands[1].AsObject().at("purpose").AsString(),
            "Caller-owned command with selective evidence gap: scan :: make it");
  // The blocked command is no retry; its precondition and the producer failure's are.
  const json::Object& verify = section(env, "actionPlan")[1].AsObject();
  // Index 1 is the second of the two steps. The blocked scan has a command ref but is left out
  // here, as running it again would not remove what blocks it.
  EXPECT_EQ(admit::AnySliceToString(verify.at("commandIds").AsList()), (std::vector<std::string>{"lint"}));
  EXPECT_EQ(idsOf(section(env, "blockedPreconditions"), "preconditionId"),
            (std::vector<std::string>{"tessal.agent.blocked-precondition.selective-evidence.blocked-receipt.001",
                                      "tessal.agent.blocked-precondition.selective-evidence.producer-admission.001"}));
  // The producer failure raises a question for the caller; the blocked receipt gives a
  // precondition but no question.
  EXPECT_EQ(idsOf(section(env, "clarificationQuestions"), "questionId"),
            (std::vector<std::string>{"tessal.agent.clarify.selective-evidence.producer-admission.001"}));
  // The failed and the blocked receipt give artifact refs 001 and 002, and the missing one gives a
  // required ref with numbering of its own. Refs are ordered by id, so "artifact" comes before
  // "required".
  EXPECT_EQ(idsOf(section(env, "receiptRefs"), "receiptRefId"),
            (std::vector<std::string>{"tessal.agent.receipt.artifact.selective-evidence.001",
                                      "tessal.agent.receipt.artifact.selective-evidence.002",
                                      "tessal.agent.receipt.required.selective-evidence.001"}));
}

TEST(AgentEnvelope, PassedEvidenceOnlyPointsAtItsHashes) {
  // The one envelope test that starts from a real result, as it compares the hashes in the
  // envelope with those of the report and plan.
  Result passed = Build(evidenceDoc());
  json::Value env = AgentEnvelope(passed);
  for (std::string_view s : {"commands", "receiptRefs", "blockedPreconditions", "clarificationQuestions"}) {
    EXPECT_TRUE(section(env, s).empty()) << s;
  }
  // Ascending as text: the digits of "001" sort before the letters of "plan". The first stands for
  // the report and the second for the plan.
  const std::vector<std::string> contexts = {"tessal.agent.context.selective-evidence.001",
                                             "tessal.agent.context.selective-evidence.plan"};
  const json::Object& verify = section(env, "actionPlan")[1].AsObject();
  EXPECT_TRUE(verify.at("commandIds").AsList().empty());
  EXPECT_EQ(admit::AnySliceToString(verify.at("evidenceRefs").AsList()), contexts);
  // With no command to run again, the step falls back to its wording for scopes without commands
  // and points at the two context refs instead.
  EXPECT_EQ(verify.at("instruction").AsString(),
            "Resolve non-command evidence blockers before treating this scope as proven.");
  const json::List& refs = section(env, "contextRefs");
  ASSERT_EQ(refs.size(), 2u);
  // Hashing the report here gives the same value, so a consumer can check which report the
  // envelope belongs to. `StableHash` covers the pretty layout with its final line feed, so
  // hashing the compact bytes would not match.
  EXPECT_EQ(refs[0].AsObject().at("ref").AsString(), StableHash(passed.Report.JSONValue()));
  EXPECT_EQ(refs[1].AsObject().at("ref").AsString(), passed.PlanHash);
  EXPECT_TRUE(section(env, "routeQuestions")[1].AsObject().at("evidenceRefs").AsList().empty());
  EXPECT_EQ(env.AsObject().at("bounds").AsObject().at("fanout").AsString(), "bounded");
}

}  // namespace
}  // namespace corvane::selectivegateevidence
