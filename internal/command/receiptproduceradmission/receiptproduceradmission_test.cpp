/*
 * Exercises the admission entry points on small decoded policies, comparing exact error messages,
 * report members and output bytes. Most tests take the document from base, which has no failures,
 * change it in place through the reference helpers, and then evaluate it, so a result can be put
 * down to the edit. Evaluate supplies the value-based expectations, while Judgement and Write are
 * checked against those same values, keeping the streamed and in-memory reports equal. Steps that
 * grow a list copy the item first, and steps that empty a judgement come after the readings they
 * are compared with.
 */
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::receiptproduceradmission {
namespace {

// Documents are written as JSON text and decoded when a test runs, so a slip in a literal shows up
// as a test error and not at compile time.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 32 << 20); }

// Gives a fresh document that is admitted with no failures, because the two producers together
// cover both kinds and both environment classes. The second receipt has status failed and no
// provenanceRef, yet raises nothing since it does not claim a merge obligation. Tests rely on
// positions: index 0 is producer.ci and receipt.a, index 1 is producer.local and receipt.b. Adding
// a vocabulary value here without a producer for it would add a coverage failure to other tests.
json::Value base() {
  return decode(R"({"schemaVersion": 1, "policyId": "policy.main",
    "receiptKinds": ["lint", "native_test"], "environmentClasses": ["ci.linux", "local.dev"],
    "producers": [
      {"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
       "receiptKinds": ["native_test"], "environmentClasses": ["ci.linux"], "evidenceRefs": [], "nonClaim": "n"},
      {"producerId": "producer.local", "owner": "team.dev", "admissionLevel": "advisory",
       "receiptKinds": ["lint"], "environmentClasses": ["local.dev"], "evidenceRefs": ["a/b"], "nonClaim": "n"}],
    "receipts": [
      {"receiptId": "receipt.a", "producerId": "producer.ci", "receiptKind": "native_test",
       "environmentClass": "ci.linux", "status": "passed", "subjectRef": "cmd.a", "evidenceRef": "out/a.log",
       "provenanceRef": "out/a.prov", "artifactRefs": ["out/x"], "satisfiesMergeObligation": true, "nonClaim": "n"},
      {"receiptId": "receipt.b", "producerId": "producer.local", "receiptKind": "lint",
       "environmentClass": "local.dev", "status": "failed", "subjectRef": "cmd.b", "evidenceRef": "out/b.log",
       "artifactRefs": [], "satisfiesMergeObligation": false, "nonClaim": "n"}],
    "nonClaims": ["Caller sentence."]})");
}

// Returns a reference into v, so assigning through it edits the document in place, and assigning
// to a key that is not there adds the field.
json::Object& obj(json::Value& v) { return v.AsObject(); }
// The index must name an existing item, and it counts in document order, not in the id order of
// the admitted lists.
json::Object& producerAt(json::Value& v, size_t i) { return obj(v)["producers"].AsList()[i].AsObject(); }
json::Object& receiptAt(json::Value& v, size_t i) { return obj(v)["receipts"].AsList()[i].AsObject(); }

// Only the refusal matters here, so the result of Evaluate is dropped. Policy failures do not
// throw and cannot be observed through this helper.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Evaluate(input); });
}

// Compact canonical bytes make two reports comparable as one string, including the order of their
// lists.
std::string canonical(const Result& r) { return stablejson::MarshalLayout(r.Report, stablejson::kLayoutCompact); }

// Reads with at, which works on a const value and cannot add a missing key the way operator[]
// does. The result refers into v, so v must outlive it.
const json::Value& member(const json::Value& v, std::string_view key) { return v.AsObject().at(std::string(key)); }
// Rules are addressed by position, so reordering ruleResults in the report breaks the callers.
// Index 2 is the rule whose diagnostics list the failures.
const json::Value& ruleAt(const Result& r, size_t i) { return member(r.Report, "ruleResults").AsList()[i]; }

// Each case makes one edit to a fresh base and expects one full message. Precedence between two
// checks is pinned only where the edit breaks both, as in the duplicate producers case.
TEST(ReceiptProducerAdmission, RefusalsInAdmissionOrder) {
  struct Case {
    const char* name;
    // Takes the whole document by reference, so a case can replace it outright, as the first one
    // does with a list.
    std::function<void(json::Value&)> edit;
    std::string message;
  };
  const std::string c = "receipt producer admission ";
  const Case cases[] = {
      {"not object", [](json::Value& v) { v = json::List{}; }, c + "input must be an object"},
      {"unknown key", [](json::Value& v) { obj(v)["extra"] = 1; }, c + "input has unsupported field(s): extra"},
      {"schema text", [](json::Value& v) { obj(v)["schemaVersion"] = "1"; }, c + "schemaVersion must be 1"},
      {"schema 1.0", [](json::Value& v) { obj(v)["schemaVersion"] = json::Value::Number("1.0"); },
       c + "schemaVersion must be 1"},
      {"schema absent", [](json::Value& v) { obj(v).erase("schemaVersion"); }, c + "schemaVersion must be 1"},
      {"kinds unsorted",
       [](json::Value& v) {
         // The producers still name native_test, which this list no longer declares, so the case
         // also shows that the vocabulary's own order is checked before references to it.
         obj(v)["receiptKinds"] = json::List{"z", "a"};
       },
       c + "receiptKinds must be sorted and unique"},
      {"kinds repeat",
       [](json::Value& v) {
         // Equal neighbours are refused with the same message as descending ones: the order must
         // be strictly ascending.
         obj(v)["receiptKinds"] = json::List{"a", "a"};
       },
       c + "receiptKinds must be sorted and unique"},
      {"kinds absent", [](json::Value& v) { obj(v).erase("receiptKinds"); },
       c + "receiptKinds must be a sorted unique string array"},
      {"classes bad id", [](json::Value& v) { obj(v)["environmentClasses"] = json::List{"9x"}; },
       c + "environmentClasses must be stable rule identifier text"},
      {"producers absent", [](json::Value& v) { obj(v).erase("producers"); }, c + "producers must be an array"},
      {"third producer a string",
       [](json::Value& v) {
         // The new item lands at index 2, after the two producers of base, which is the index the
         // message must carry.
         obj(v)["producers"].AsList().push_back("x");
         producerAt(v, 0)["owner"] = "";  // not reached: every item must be an object first
       },
       c + "producers[2] must be an object"},
      {"producer key", [](json::Value& v) { producerAt(v, 0)["why"] = 1; },
       c + "producer has unsupported field(s): why"},
      {"owner blank", [](json::Value& v) { producerAt(v, 0)["owner"] = "  "; },
       c + "producer.owner must be non-empty text"},
      {"level", [](json::Value& v) { producerAt(v, 0)["admissionLevel"] = "gold"; },
       c + "producer.admissionLevel must be one of: advisory, merge_satisfying"},
      {"level absent", [](json::Value& v) { producerAt(v, 0).erase("admissionLevel"); },
       c + "producer.admissionLevel must be one of: advisory, merge_satisfying"},
      {"producer kinds outside",
       [](json::Value& v) {
         // The list is itself sorted and unique, so it reaches the vocabulary check. Both
         // undeclared values are named together, and the declared native_test between them is left
         // out.
         producerAt(v, 0)["receiptKinds"] = json::List{"a", "native_test", "z"};
       },
       c + "producer.receiptKinds must reference declared vocabulary values: a, z"},
      {"evidence escapes", [](json::Value& v) { producerAt(v, 0)["evidenceRefs"] = json::List{"../x"}; },
       c + "producer.evidenceRefs must not escape the repository root"},
      {"receipt merge flag", [](json::Value& v) { receiptAt(v, 0).erase("satisfiesMergeObligation"); },
       c + "receipt.satisfiesMergeObligation must be boolean"},
      {"receipt kind undeclared", [](json::Value& v) { receiptAt(v, 0)["receiptKind"] = "smoke"; },
       c + "receipt.receiptKind must reference declared vocabulary value"},
      {"status", [](json::Value& v) { receiptAt(v, 0)["status"] = 1; },
       c + "receipt.status must be one of: blocked, failed, not_run, passed"},
      {"provenance empty", [](json::Value& v) { receiptAt(v, 0)["provenanceRef"] = ""; },
       c + "receipt.provenanceRef must be non-empty text"},
      {"duplicate producers",
       [](json::Value& v) {
         // The explicit json::Value copies the producer before the list grows, so the pushed item
         // does not depend on a reference into that same list.
         obj(v)["producers"].AsList().push_back(json::Value(producerAt(v, 0)));
         receiptAt(v, 0)["receiptId"] = "receipt.b";  // receipt ids are checked after producer ids
       },
       c + "producer ids must be unique"},
      {"duplicate receipts", [](json::Value& v) { receiptAt(v, 0)["receiptId"] = "receipt.b"; },
       c + "receipt ids must be unique"},
      {"policy id timestamp", [](json::Value& v) { obj(v)["policyId"] = "policy.2024-01-02"; },
       c + "policyId must not contain timestamp-like identity components"},
      {"nonClaims empty", [](json::Value& v) { obj(v)["nonClaims"] = json::List{}; },
       c + "nonClaims must be non-empty"},
      {"nonClaims unsorted",
       [](json::Value& v) {
         // A leading space sorts before any letter, so " a" after "b" is descending.
         obj(v)["nonClaims"] = json::List{"b", " a"};
       },
       c + "nonClaims must be sorted and unique"},
  };
  for (const Case& tc : cases) {
    // Rebuilt for every case, so one edit cannot leak into the next.
    json::Value input = base();
    tc.edit(input);
    EXPECT_EQ(errorOf(input), tc.message) << tc.name;
  }
}

// Empty vocabularies leave nothing to cover, so no producer is needed. nonClaims still holds one
// sentence because an empty list is refused at admission.
TEST(ReceiptProducerAdmission, EmptyPolicyPasses) {
  Result r = Evaluate(decode(R"({"schemaVersion": 1, "policyId": "p", "receiptKinds": [], "environmentClasses": [],
    "producers": [], "receipts": [], "nonClaims": ["n"]})"));
  EXPECT_EQ(member(r.Report, "state").AsString(), "passed");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Projection.Receipts.empty());
  // Walks every summary member, so a count added to the report later must also be an integer that
  // is 0 for an empty policy.
  for (const auto& [key, value] : member(r.Report, "summary").AsObject()) EXPECT_EQ(value.AsInteger(), 0) << key;
  for (const auto& rule : member(r.Report, "ruleResults").AsList())
    EXPECT_EQ(member(rule, "status").AsString(), "passed");
}

TEST(ReceiptProducerAdmission, ProjectionAndCoverageFailure) {
  json::Value input = base();
  // No producer lists smoke, which makes it the one uncovered value.
  obj(input)["receiptKinds"] = json::List{"lint", "native_test", "smoke"};
  receiptAt(input, 1)["producerId"] = "producer.ghost";
  // The receipt now claims a merge obligation with status failed and no provenance, yet only its
  // unknown producer is reported below: without a producer, the remaining claim checks add
  // nothing.
  receiptAt(input, 1)["satisfiesMergeObligation"] = true;
  Result r = Evaluate(input);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(member(ruleAt(r, 1), "status").AsString(), "failed");
  EXPECT_EQ(member(ruleAt(r, 2), "status").AsString(), "failed");
  const json::List& diagnostics = member(ruleAt(r, 2), "diagnostics").AsList();
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(member(diagnostics[0], "key").AsString(), "failure.001");
  EXPECT_EQ(member(diagnostics[0], "value").AsString(), "no producer admits receipt kind: smoke");
  EXPECT_EQ(member(diagnostics[1], "value").AsString(),
            "receipt receipt.b references unknown producer: producer.ghost");
  ASSERT_EQ(r.Projection.Receipts.size(), 2u);
  EXPECT_EQ(r.Projection.Receipts[0].ProducerAdmissionClass, "merge_satisfying");
  EXPECT_EQ(r.Projection.Receipts[0].ProvenanceRef, "out/a.prov");
  // The receipt stays in the projection despite its failure, and the empty class is how a reader
  // recognises an undeclared producer.
  EXPECT_EQ(r.Projection.Receipts[1].ProducerAdmissionClass, "");
  // Counts claims, not justified ones: receipt.a and the failing receipt.b give 2.
  EXPECT_EQ(member(member(r.Report, "summary"), "mergeSatisfyingReceiptCount").AsInteger(), 2);
}

// Taking the projection moves the artifact refs out of the judgement: it must
// give what Projection gives, and leave the report and failures as they were.
TEST(ReceiptProducerAdmission, TakenProjectionLeavesTheReportAndFailures) {
  json::Value input = base();
  receiptAt(input, 1)["producerId"] = "producer.ghost";
  receiptAt(input, 1)["artifactRefs"] = json::List{"out/y", "out/z"};
  // The copy is a temporary, so the constructor that takes over the document is chosen. Braces
  // matter: with parentheses the line would declare a function.
  Judgement j{json::Value(input)};
  // Must be read before TakeProjection, which leaves the artifact refs in the judgement empty.
  const Projection viewed = j.Projection();
  const json::Value report = j.Report();
  // Only the unknown producer counts, since this receipt makes no merge claim.
  ASSERT_EQ(j.FailureCount(), 1u);
  const std::string failure = j.FailureText(0);

  const Projection taken = j.TakeProjection();
  EXPECT_EQ(taken.PolicyID, viewed.PolicyID);
  EXPECT_EQ(taken.Receipts, viewed.Receipts);
  ASSERT_EQ(taken.Receipts.size(), 2u);
  EXPECT_EQ(taken.Receipts[1].ArtifactRefs, (std::vector<std::string>{"out/y", "out/z"}));
  EXPECT_EQ(j.Report(), report);
  EXPECT_EQ(j.FailureText(0), failure);
  std::string written;
  j.WriteReport("compact", [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, stablejson::MarshalLayout(report, stablejson::kLayoutCompact));
  // The receipts themselves are still listed on a second call; only their artifact refs are gone.
  EXPECT_TRUE(j.TakeProjection().Receipts[1].ArtifactRefs.empty());
}

// The caller's sentences are added to the report's own without removing duplicates, so a sentence
// present in both is counted twice.
TEST(ReceiptProducerAdmission, BoundaryNonClaimRepeatedByCallerStandsTwice) {
  json::Value input = base();
  obj(input)["nonClaims"] = json::List{"Receipt producer admission does not prove receipt freshness."};
  Result r = Evaluate(input);
  const json::List& nonClaims = member(r.Report, "nonClaims").AsList();
  EXPECT_EQ(std::count(nonClaims.begin(), nonClaims.end(),
                       json::Value("Receipt producer admission does not prove receipt freshness.")),
            2);
}

// Producers and receipts are order-free lists: every order gives the same bytes.
TEST(ReceiptProducerAdmission, ShuffledListsGiveIdenticalBytes) {
  json::Value input = base();
  for (int i = 0; i < 6; ++i) {
    json::Value r = json::Value(receiptAt(input, 0));
    r.AsObject()["receiptId"] = "receipt.c" + std::to_string(i);
    // The copies belong to producer.ci, which admits only native_test, so c1, c3 and c5 each raise
    // a failure. The order of the failures is therefore compared too, not just that of the
    // receipts.
    r.AsObject()["receiptKind"] = i % 2 ? "lint" : "native_test";
    obj(input)["receipts"].AsList().push_back(std::move(r));
  }
  const std::string want = canonical(Evaluate(input));
  // A fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    json::Value shuffled = input;
    std::shuffle(obj(shuffled)["producers"].AsList().begin(), obj(shuffled)["producers"].AsList().end(), rng);
    std::shuffle(obj(shuffled)["receipts"].AsList().begin(), obj(shuffled)["receipts"].AsList().end(), rng);
    ASSERT_EQ(canonical(Evaluate(shuffled)), want);
  }
}

// The failures are listed in text order without being sorted as texts: every
// kind of failure, on receipt ids that begin one another, must still come out
// ascending, the same in the failures list, the rule's diagnostics and the
// judgement, and the streamed report must be the value's bytes.
TEST(ReceiptProducerAdmission, EveryFailureKindListsInTextOrder) {
  json::Value input = base();
  obj(input)["receiptKinds"] = json::List{"lint", "native_test", "smoke", "smoke.a"};
  obj(input)["environmentClasses"] = json::List{"ci.linux", "ci.mac", "local.dev"};
  // Copies receipt.b, whose failed status and absent provenance become failures once a merge claim
  // is set. It is copied before the loop appends to the list it comes from.
  const json::Value first = json::Value(receiptAt(input, 1));
  const struct {
    const char* id;
    const char* producer;
    const char* kind;
    // The ids r, r-a, r.a and r.a0 test the prefix cases: in the failure text a space follows the
    // id, and space sorts before '-', '.' and '0', so all texts of r come before those of r-a, and
    // r.a before r.a0.
    const char* environment;
  } extra[] = {{"r", "producer.local", "native_test", "ci.linux"},
               {"r-a", "producer.ci", "lint", "ci.linux"},
               {"r.a", "producer.ghost", "lint", "ci.linux"},
               {"r.a0", "producer.local", "lint", "ci.linux"}};
  for (const auto& x : extra) {
    json::Value r = first;
    r.AsObject()["receiptId"] = x.id;
    r.AsObject()["producerId"] = x.producer;
    r.AsObject()["receiptKind"] = x.kind;
    r.AsObject()["environmentClass"] = x.environment;
    r.AsObject()["satisfiesMergeObligation"] = true;
    obj(input)["receipts"].AsList().push_back(std::move(r));
  }
  const Result r = Evaluate(input);
  const json::List& failures = member(member(r.Report, "diagnostics").AsList()[1], "value").AsList();
  // Three coverage failures (ci.mac, smoke, smoke.a), then five for r, three for r-a, one for r.a
  // and four for r.a0 make 16.
  ASSERT_EQ(failures.size(), 16u);
  EXPECT_TRUE(std::is_sorted(failures.begin(), failures.end(),
                             [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); }));
  EXPECT_EQ(failures[0].AsString(), "no producer admits environment class: ci.mac");
  // Index 3 is the first text after the three coverage failures.
  EXPECT_EQ(failures[3].AsString(), "receipt r claims merge obligation with advisory producer: producer.local");
  // A named document is viewed, not taken over, so input must stay alive and unchanged while j is
  // used.
  const Judgement j(input);
  const json::List& diagnostics = member(ruleAt(r, 2), "diagnostics").AsList();
  ASSERT_EQ(j.FailureCount(), failures.size());
  ASSERT_EQ(diagnostics.size(), failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(j.FailureText(i), failures[i].AsString()) << i;
    EXPECT_EQ(member(diagnostics[i], "value"), failures[i]) << i;
  }
  for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
    std::string streamed;
    // Pieces are appended because one report may arrive over several calls.
    const std::function<void(std::string_view)> sink = [&](std::string_view piece) { streamed.append(piece); };
    // Write takes its document over, so each layout gets its own copy and input remains intact for
    // j and the next round. It returns 1 because the report has failures.
    EXPECT_EQ(Write(json::Value(input), layout, sink), 1);
    EXPECT_EQ(streamed, stablejson::MarshalLayout(r.Report, layout)) << layout;
  }
}

}  // namespace
}  // namespace corvane::receiptproduceradmission
