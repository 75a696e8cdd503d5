/*
 * Runs Build on small JSON documents and compares exact error texts, failure lists, summary values
 * and serialized bytes. A change and a receipt are built from the same tuple fields, so they match
 * until a test edits one of them, and a test can provoke or avoid a self-proof with a single
 * assignment. Refusals are read from the thrown error, while policy failures are read from the
 * report of an input that was admitted. The last test checks that the order of the two input lists
 * leaves no trace in the report.
 */
#include "internal/command/producerpolicyselfproof/producerpolicyselfproof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::producerpolicyselfproof {
namespace {

// Two well-formed digests that differ. With kA as the baseline and kB as the proposal the policy
// counts as changed; a test that needs an unchanged policy sets the proposal to kA.
const std::string kA = "sha256:" + std::string(64, 'a');
const std::string kB = "sha256:" + std::string(64, 'b');

// The seven tuple parts that a change and a receipt spell alike. The admission level is left out
// because each builder sets it under a key of its own: toAdmissionLevel in a change,
// producerAdmissionClass in a receipt.
json::Object tupleFields() {
  return json::Object{{"producerId", "producer.ci"},
                      {"producerClass", "hosted"},
                      {"proofClass", "native"},
                      {"receiptKind", "native_test"},
                      {"environmentClass", "ci.linux"},
                      {"provenanceRuleRef", "policy/prov"},
                      {"artifactRetentionRuleRef", "policy/keep"}};
}

// `from` is a JSON value and not text so that a test can pass null, the starting level of an
// add_producer change; the target level is always text.
json::Value change(std::string_view id, std::string_view kind, json::Value from, std::string_view to) {
  json::Object c = tupleFields();
  c["changeId"] = id;
  c["changeKind"] = kind;
  c["fromAdmissionLevel"] = std::move(from);
  c["toAdmissionLevel"] = to;
  // One entry is needed here, since an empty evidence list is refused at admission; nonClaimRefs
  // may be empty.
  c["evidenceRefs"] = json::List{"policy/review"};
  c["nonClaimRefs"] = json::List{};
  c["nonClaim"] = "n";
  return json::Value(std::move(c));
}

json::Value receipt(std::string_view id) {
  json::Object r = tupleFields();
  // Must equal the policyChangeId that inputOf writes, or admission refuses the receipt before any
  // failure is worked out.
  r["usedForPolicyChangeId"] = "change.a";
  // Together with the merge_satisfying class and the passed status below, this makes a receipt
  // that causes no failure by itself, so a reported failure comes from the change or from the
  // test's edit.
  r["satisfiesMergeObligation"] = true;
  r["receiptId"] = id;
  r["producerAdmissionClass"] = "merge_satisfying";
  r["receiptStatus"] = "passed";
  r["proofReceiptRef"] = "r/" + std::string(id);
  r["proofReceiptDigest"] = kA;
  r["evidenceRef"] = "e/" + std::string(id);
  r["nonClaimRefs"] = json::List{};
  r["nonClaim"] = "n";
  return json::Value(std::move(r));
}

json::Value inputOf(json::List changes, json::List receipts) {
  // The number is given as text because its spelling counts: 1 is admitted and 1.0 is refused.
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"guardId", "guard.main"},
                      {"policyId", "policy.p"},
                      {"policyChangeId", "change.a"},
                      {"policyOwner", "team"},
                      {"policySurfaceRefs", json::List{"policy/p.json"}},
                      {"baselinePolicyDigest", kA},
                      {"proposedPolicyDigest", kB},
                      {"policyChangeDigest", kB},
                      {"admissionChanges", std::move(changes)},
                      {"mergeObligationReceiptRefs", std::move(receipts)},
                      {"nonClaimRefs", json::List{}},
                      {"nonClaims", json::List{}}};
}

// The smallest document with an entry in both lists, so that an edit can reach index 0 of either
// one.
json::Value simple() { return inputOf({change("c.a", "add_producer", nullptr, "advisory")}, {receipt("r.a")}); }
// Returns a reference into `v`, so assignments change the document in place. The list must already
// hold an entry at `i`.
json::Object& at(json::Value& v, const char* list, size_t i) { return v.AsObject()[list].AsList()[i].AsObject(); }

std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Needs an admissible input, as a refusal would throw out of Build. The failures are the first
// diagnostic, and their order is kept, so expectations check order as well as text.
std::vector<std::string> failuresOf(const json::Value& input) {
  const report::Record record = Build(input).first;
  std::vector<std::string> out;
  for (const auto& f : record.Diagnostics[0].Value.AsList()) out.push_back(f.AsString());
  return out;
}

// Each row spoils an otherwise admissible document and expects the whole message of the first
// refusal.
TEST(ProducerPolicySelfProof, RefusalsInAdmissionOrder) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
    std::string message;
  };
  const std::string c = "producer policy self-proof ";
  const Case cases[] = {
      {"not object", [](json::Value& v) { v = json::List{}; }, c + "input must be an object"},
      {"unknown key", [](json::Value& v) { v.AsObject()["x"] = 1; }, c + "input has unsupported field(s): x"},
      {"schema 1.0", [](json::Value& v) { v.AsObject()["schemaVersion"] = json::Value::Number("1.0"); },
       c + "schemaVersion must be 1"},
      {"change id before lists",
       [](json::Value& v) {
         // Two fields are broken at once to pin the order: the message names policyChangeId, so it
         // is admitted before the lists. Read the other way round, the document would give the
         // array message of the next row.
         v.AsObject()["policyChangeId"] = nullptr;
         v.AsObject()["admissionChanges"] = 1;
       },
       c + "policyChangeId must be stable rule identifier text"},
      {"changes not array", [](json::Value& v) { v.AsObject()["admissionChanges"] = 1; },
       c + "admissionChanges must be an array"},
      {"change key", [](json::Value& v) { at(v, "admissionChanges", 0)["x"] = 1; },
       c + "admission change has unsupported field(s): x"},
      {"change kind", [](json::Value& v) { at(v, "admissionChanges", 0)["changeKind"] = "drop"; },
       c + "admissionChange.changeKind must be one of: add_producer, expand_environment_class, expand_receipt_kind, "
           "promote_to_merge_satisfying"},
      {"from absent", [](json::Value& v) { at(v, "admissionChanges", 0).erase("fromAdmissionLevel"); },
       c + "admissionChange.fromAdmissionLevel must be one of: advisory, merge_satisfying"},
      {"evidence empty", [](json::Value& v) { at(v, "admissionChanges", 0)["evidenceRefs"] = json::List{}; },
       c + "admissionChange.evidenceRefs must be non-empty"},
      {"other change",
       [](json::Value& v) { at(v, "mergeObligationReceiptRefs", 0)["usedForPolicyChangeId"] = "change.b"; },
       c + "receipt.usedForPolicyChangeId must match policyChangeId"},
      {"receipt key", [](json::Value& v) { at(v, "mergeObligationReceiptRefs", 0)["y"] = 1; },
       c + "receipt ref has unsupported field(s): y"},
      {"receipt digest",
       [](json::Value& v) { at(v, "mergeObligationReceiptRefs", 0)["proofReceiptDigest"] = "sha256:AB"; },
       c + "receipt.proofReceiptDigest must be sha256:<64 lowercase hex>"},
      {"change ids",
       [](json::Value& v) {
         // The added change is admissible alone and repeats only the id c.a, so the refusal can
         // come only from comparing the entries with each other.
         v.AsObject()["admissionChanges"].AsList().push_back(change("c.a", "add_producer", nullptr, "advisory"));
       },
       c + "admission change ids must be unique"},
      {"receipt ids",
       [](json::Value& v) { v.AsObject()["mergeObligationReceiptRefs"].AsList().push_back(receipt("r.a")); },
       c + "receipt ids must be unique"},
      {"surface empty", [](json::Value& v) { v.AsObject()["policySurfaceRefs"] = json::List{}; },
       c + "policySurfaceRefs must be non-empty"},
      {"baseline digest", [](json::Value& v) { v.AsObject()["baselinePolicyDigest"] = nullptr; },
       c + "baselinePolicyDigest must be sha256:<64 lowercase hex>"},
      {"nonClaims unsorted",
       [](json::Value& v) {
         v.AsObject()["nonClaims"] = json::List{"b", "a"};
       },
       c + "nonClaims must be sorted and unique"},
  };
  for (const Case& tc : cases) {
    // Built anew for each row, so no edit carries over into the next.
    json::Value input = simple();
    tc.edit(input);
    EXPECT_EQ(errorOf(input), tc.message) << tc.name;
  }
}

// Every row is admitted and lists all the failures it expects, in order; an empty list means that
// nothing may be reported.
TEST(ProducerPolicySelfProof, Failures) {
  // The tuple as failure texts print it: the seven shared parts in this order, then the admission
  // level.
  const std::string key = "producer.ci|hosted|native|native_test|ci.linux|policy/prov|policy/keep|merge_satisfying";
  struct Case {
    const char* name;
    json::List changes;
    std::function<void(json::Object&)> editReceipt;
    std::vector<std::string> failures;
  };
  // In the first row c.p lifts the tuple to merge_satisfying and r.a carries the same eight parts,
  // giving one failure. Changing only the environment to ci.mac breaks the match. An expansion
  // that starts and ends at merge_satisfying still counts as a new admission, though its level
  // does not move.
  const Case cases[] = {
      {"promotion proves itself",
       {change("c.p", "promote_to_merge_satisfying", "advisory", "merge_satisfying")},
       [](json::Object&) {},
       {"merge-obligation receipt r.a uses newly admitted producer tuple: " + key}},
      {"other environment",
       {change("c.p", "promote_to_merge_satisfying", "advisory", "merge_satisfying")},
       [](json::Object& r) { r["environmentClass"] = "ci.mac"; },
       {}},
      {"expansion to merge counts",
       {change("c.e", "expand_receipt_kind", "merge_satisfying", "merge_satisfying")},
       [](json::Object&) {},
       {"merge-obligation receipt r.a uses newly admitted producer tuple: " + key}},
      {"not a merge claim",
       {change("c.p", "promote_to_merge_satisfying", "advisory", "merge_satisfying")},
       [](json::Object& r) {
         // Without the merge claim, neither the failed status nor the advisory class is reported.
         // The "blocked advisory" row keeps the claim and gets a failure for each.
         r["satisfiesMergeObligation"] = false;
         r["receiptStatus"] = "failed";
         r["producerAdmissionClass"] = "advisory";
       },
       {}},
      {"blocked advisory",
       {},
       [](json::Object& r) {
         r["receiptStatus"] = "blocked";
         r["producerAdmissionClass"] = "advisory";
       },
       {"merge-obligation receipt r.a does not use a merge_satisfying producer class",
        "merge-obligation receipt r.a is not passed"}},
      {"add with a level",
       {change("c.a", "add_producer", "advisory", "advisory")},
       [](json::Object&) {},
       {"admission change c.a add_producer must start without an admission level"}},
      {"promotion to advisory",
       {change("c.p", "promote_to_merge_satisfying", "advisory", "advisory")},
       [](json::Object&) {},
       {"admission change c.p does not change admission level",
        "admission change c.p promotion does not target merge_satisfying"}},
      // Joined with "|", the change's and the receipt's tuples read the same, yet
      // they differ in two fields: no self-proof.
      {"joined keys collide",
       {[] {
         json::Value c = change("c.p", "promote_to_merge_satisfying", "advisory", "merge_satisfying");
         // The last two parts join to "policy/a|b|c" here, and so do the receipt's "policy/a" and
         // "b|c". The empty expectation therefore holds only if tuples are compared part by part.
         c.AsObject()["provenanceRuleRef"] = "policy/a|b";
         c.AsObject()["artifactRetentionRuleRef"] = "c";
         return c;
       }()},
       [](json::Object& r) {
         r["provenanceRuleRef"] = "policy/a";
         r["artifactRetentionRuleRef"] = "b|c";
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value input = inputOf(c.changes, {receipt("r.a")});
    c.editReceipt(at(input, "mergeObligationReceiptRefs", 0));
    EXPECT_EQ(failuresOf(input), c.failures) << c.name;
  }
}

TEST(ProducerPolicySelfProof, UnchangedPolicyAndTupleCount) {
  json::Value input = inputOf({change("c.p", "promote_to_merge_satisfying", "advisory", "merge_satisfying"),
                               change("c.q", "expand_environment_class", "merge_satisfying", "merge_satisfying")},
                              {});
  // Equal digests mean an unchanged policy, which contradicts the two declared changes.
  // policyChangeDigest stays at kB and adds no failure.
  input.AsObject()["proposedPolicyDigest"] = kA;
  auto [record, exitCode] = Build(input);
  EXPECT_EQ(exitCode, 1);
  // Both changes end at merge_satisfying with the same seven parts, so they count as one distinct
  // tuple, not two.
  EXPECT_EQ(record.Summary.at("newlyMergeSatisfyingTupleCount").AsInteger(), 1);
  EXPECT_FALSE(record.Summary.at("policyChanged").AsBool());
  EXPECT_EQ(record.Diagnostics[0].Value.AsList(), (json::List{"unchanged producer policy declares admission changes"}));

  json::Value quiet = inputOf({}, {});
  quiet.AsObject()["proposedPolicyDigest"] = kA;
  // Repeats a sentence that the report also adds by itself. The count of 2 below shows that the
  // caller's copy is kept and not merged with it.
  quiet.AsObject()["nonClaims"] = json::List{"Producer policy self-proof guard does not authenticate producers."};
  auto [passed, code] = Build(quiet);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::count(passed.NonClaims.begin(), passed.NonClaims.end(),
                       json::Value("Producer policy self-proof guard does not authenticate producers.")),
            2);
}

TEST(ProducerPolicySelfProof, ShuffledListsGiveIdenticalBytes) {
  json::List changes, receipts;
  for (int i = 0; i < 6; ++i) {
    // Odd entries are promotions from advisory, even ones are additions from null, and every third
    // targets advisory. Entry 3 is thus a promotion to advisory, which fails, while producers 1
    // and 2 become merge-satisfying and match receipts r.1, r.2 and r.5. The report so has several
    // failures whose order could vary.
    json::Value c = change("c." + std::to_string(i), i % 2 ? "promote_to_merge_satisfying" : "add_producer",
                           i % 2 ? json::Value("advisory") : json::Value(), i % 3 ? "merge_satisfying" : "advisory");
    c.AsObject()["producerId"] = "producer." + std::to_string(i % 3);
    changes.push_back(std::move(c));
    json::Value r = receipt("r." + std::to_string(i));
    r.AsObject()["producerId"] = "producer." + std::to_string(i % 4);
    receipts.push_back(std::move(r));
  }
  const json::Value input = inputOf(changes, receipts);
  auto bytes = [](const json::Value& v) {
    return stablejson::MarshalLayout(Build(v).first.JSONValue(), stablejson::kLayoutCompact);
  };
  const std::string want = bytes(input);
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(9);
  for (int round = 0; round < 20; ++round) {
    json::Value shuffled = input;
    for (const char* key : {"admissionChanges", "mergeObligationReceiptRefs"}) {
      auto& list = shuffled.AsObject()[key].AsList();
      std::shuffle(list.begin(), list.end(), rng);
    }
    // Comparing the whole serialized report also catches a reordering in parts that no other test
    // reads.
    ASSERT_EQ(bytes(shuffled), want);
  }
}

}  // namespace
}  // namespace corvane::producerpolicyselfproof
