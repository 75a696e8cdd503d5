/*
 * Starts from one well-formed document, changes it and checks what Evaluate throws or reports.
 * receiptOf and inputOf build the baseline, and receiptAt hands out one receipt for editing in
 * place. errorOf and failuresOf then separate the two kinds of outcome: the message of a thrown
 * admission error, and the failure list of a report that was returned. The table tests depend on
 * the baseline being admitted without failures, so that a message can be traced to the edit of its
 * case. The later tests compare serialized reports byte for byte, across input orders and across
 * the two forms of Evaluate.
 */
#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::proofreceiptadmission {
namespace {

// Has the shape the digest refusals ask for; the "digest upper case" case departs from it in
// letter case alone.
const std::string kDigest = "sha256:" + std::string(64, 'b');

// Returns a receipt that is admitted and reports no failure: it finishes one second after it
// starts, pairs passed with exit code 0 and is advisory, so it needs no provenanceRef. The
// optional dependencyDigest and provenanceRef are left out, and the tests that need them add them.
json::Value receiptOf(std::string_view id) {
  json::Object r;
  for (const char* key : {"proofBindingDigest", "commandDigest", "environmentDigest", "preconditionDigest",
                          "witnessSelectorDigest", "toolchainDigest"}) {
    r[key] = kDigest;
  }
  r["receiptId"] = id;
  r["receiptKind"] = "cmd.unit";
  r["sourceRevision"] = "rev";
  r["proofPlanId"] = "plan.main";
  r["environmentClass"] = "ci.linux";
  r["witnessSelectors"] = json::List{"REQ-A"};
  r["runnerIdentity"] = "runner.one";
  r["runnerClass"] = "ci";
  r["producerId"] = "producer.ci";
  r["producerAdmissionClass"] = "advisory";
  r["startedAt"] = "2024-01-01T10:00:00Z";
  r["finishedAt"] = "2024-01-01T10:00:01Z";
  r["status"] = "passed";
  r["exitCode"] = json::Value::Number("0");
  r["artifactRefs"] = json::List{json::Object{{"kind", "log"}, {"path", "out/a.log"}, {"sha256", kDigest}}};
  r["evidenceRefs"] = json::List{"out/run.log"};
  // An empty list is admitted here, but it counts as having no proof-scope non-claims, which the
  // not_run case below relies on.
  r["nonClaims"] = json::List{};
  return json::Value(std::move(r));
}

// Keeps the receipts in the order given, so a test can pass them out of id order and check the
// sorting.
json::Value inputOf(json::List receipts) {
  return json::Value(json::Object{{"schemaVersion", json::Value::Number("1")},
                                  {"receiptSetId", "receipts.main"},
                                  {"receipts", std::move(receipts)},
                                  {"nonClaims", json::List{}}});
}

// The index is the position in the document, not the rank by receipt id: with r.b and r.a passed
// in that order, index 0 is r.b although the projection lists r.a first.
json::Object& receiptAt(json::Value& v, size_t i) { return v.AsObject()["receipts"].AsList()[i].AsObject(); }

// The const reference selects the overload that keeps the document.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Evaluate(input); });
}

// Reads the failure texts from the first diagnostic of the record, which must be a list even when
// nothing failed. An admission error is not caught here, so a case that is refused instead of
// reported fails its test by exception.
std::vector<std::string> failuresOf(const json::Value& input) {
  Result r = Evaluate(input);
  std::vector<std::string> out;
  for (const auto& item : r.Record.Diagnostics[0].Value.AsList()) out.push_back(item.AsString());
  return out;
}

// Messages are compared whole, so the wording and the field context in front of it are both fixed
// by this table.
TEST(ProofReceiptAdmission, RefusalsInAdmissionOrder) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
    std::string message;
  };
  const std::string c = "proof receipt admission ";
  // Prefix for the fields of a receipt. Refusals about the receipt as a whole, such as an
  // unsupported key or repeated artifacts, and the one about an artifact's kind use the shorter
  // prefix.
  const std::string r = c + "receipt.";
  // Captures key and value by copy because the returned edit runs in the loop below, long after
  // the arguments of this call are gone.
  auto set = [](const char* key, json::Value value) {
    return [key, value](json::Value& v) { receiptAt(v, 0)[key] = value; };
  };
  // Takes the number as text so that its spelling survives: 1.0 and 1e0 equal 1 but are refused,
  // and 9223372036854775808 is one more than an int64_t can hold.
  auto num = [](const char* text) { return json::Value::Number(text); };
  // Timestamps are refused with two different messages. 2023-02-29 has the right form but names a
  // day that does not exist, so the text says "valid"; an offset, a lower-case z or ten fraction
  // digits break the form itself.
  const Case cases[] = {
      {"not object", [](json::Value& v) { v = "x"; }, c + "input must be an object"},
      {"unknown key", [](json::Value& v) { v.AsObject()["zeta"] = 1; }, c + "input has unsupported field(s): zeta"},
      {"schema 1.0", [&](json::Value& v) { v.AsObject()["schemaVersion"] = num("1.0"); },
       c + "schemaVersion must be 1"},
      {"schema 2", [&](json::Value& v) { v.AsObject()["schemaVersion"] = num("2"); }, c + "schemaVersion must be 1"},
      {"receipts absent", [](json::Value& v) { v.AsObject().erase("receipts"); }, c + "receipts must be an array"},
      {"receipts empty", [](json::Value& v) { v.AsObject()["receipts"] = json::List{}; },
       c + "receipts must be non-empty"},
      {"receipt not object", [](json::Value& v) { v.AsObject()["receipts"].AsList().push_back(1); },
       c + "receipts[1] must be an object"},
      {"receipt ids repeat", [](json::Value& v) { v.AsObject()["receipts"].AsList().push_back(receiptOf("r.a")); },
       c + "receipt ids must be unique"},
      {"set id", [](json::Value& v) { v.AsObject()["receiptSetId"] = "set.12345678"; },
       c + "receiptSetId must not contain timestamp-like identity components"},
      {"nonClaims absent", [](json::Value& v) { v.AsObject().erase("nonClaims"); },
       c + "nonClaims must be a sorted unique string array"},
      {"receipt key", set("extra", 1), c + "receipt has unsupported field(s): extra"},
      {"artifact not object", set("artifactRefs", json::List{1}), r + "artifactRefs[0] must be an object"},
      {"artifact kind",
       set("artifactRefs", json::List{json::Object{{"kind", "x"}, {"path", "a"}, {"sha256", kDigest}}}),
       c + "artifactRef.kind must be one of: artifact, log, report"},
      {"artifact repeat",
       set("artifactRefs", json::List{json::Object{{"kind", "log"}, {"path", "a"}, {"sha256", kDigest}},
                                      json::Object{{"kind", "log"}, {"path", "a"}, {"sha256", kDigest}}}),
       c + "receipt artifact refs must be unique"},
      {"command digest null", set("commandDigest", nullptr), r + "commandDigest must be sha256:<64 lowercase hex>"},
      {"digest upper case", set("toolchainDigest", "sha256:" + std::string(64, 'B')),
       r + "toolchainDigest must be sha256:<64 lowercase hex>"},
      {"selectors unsorted", set("witnessSelectors", json::List{"b", "a"}),
       r + "witnessSelectors must be sorted and unique"},
      {"selectors empty", set("witnessSelectors", json::List{}), r + "witnessSelectors must be non-empty"},
      {"class", set("producerAdmissionClass", "gold"),
       r + "producerAdmissionClass must be one of: advisory, merge_satisfying"},
      {"2024-02-30", set("startedAt", "2024-02-30T10:00:00Z"), r + "startedAt must be a valid RFC3339 UTC timestamp"},
      {"2023-02-29", set("startedAt", "2023-02-29T10:00:00Z"), r + "startedAt must be a valid RFC3339 UTC timestamp"},
      {"offset", set("startedAt", "2024-01-01T10:00:00+01:00"), r + "startedAt must be an RFC3339 UTC timestamp"},
      {"lower-case z", set("startedAt", "2024-01-01T10:00:00z"), r + "startedAt must be an RFC3339 UTC timestamp"},
      {"ten digits", set("finishedAt", "2024-01-01T10:00:00.0123456789Z"),
       r + "finishedAt must be an RFC3339 UTC timestamp"},
      {"status", set("status", nullptr), r + "status must be one of: blocked, failed, not_run, passed"},
      {"exit 256", set("exitCode", num("256")), r + "exitCode must be null or an integer between 0 and 255"},
      {"exit -1", set("exitCode", num("-1")), r + "exitCode must be null or an integer between 0 and 255"},
      {"exit 1.0", set("exitCode", num("1.0")), r + "exitCode must be null or an integer between 0 and 255"},
      {"exit 1e0", set("exitCode", num("1e0")), r + "exitCode must be null or an integer between 0 and 255"},
      {"exit 2^63", set("exitCode", num("9223372036854775808")),
       r + "exitCode must be null or an integer between 0 and 255"},
      {"exit text", set("exitCode", "0"), r + "exitCode must be null or an integer between 0 and 255"},
      {"evidence empty", set("evidenceRefs", json::List{}), r + "evidenceRefs must be non-empty"},
      {"evidence escapes", set("evidenceRefs", json::List{"../a"}),
       r + "evidenceRefs must not escape the repository root"},
      {"receipt nonClaims blank", set("nonClaims", json::List{" "}), r + "nonClaims must be non-empty text"},
  };
  for (const Case& tc : cases) {
    // A fresh document for each case keeps one edit from leaking into the next.
    json::Value input = inputOf({receiptOf("r.a")});
    tc.edit(input);
    EXPECT_EQ(errorOf(input), tc.message) << tc.name;
  }
}

TEST(ProofReceiptAdmission, ExitCodesAndOptionalFields) {
  struct Case {
    json::Value exitCode;
    int64_t want;
  };
  // Covers both ends of the accepted range. "-0" is admitted as well and counts as zero, since a
  // passed receipt with a non-zero code would not give a passed report.
  const Case cases[] = {
      {json::Value::Number("0"), 0}, {json::Value::Number("-0"), 0}, {json::Value::Number("255"), 255}};
  for (const Case& c : cases) {
    json::Value input = inputOf({receiptOf("r.a")});
    receiptAt(input, 0)["exitCode"] = c.exitCode;
    // The status has to follow the code: 255 recorded as passed would be a receipt failure and
    // hide whether the number itself was admitted.
    receiptAt(input, 0)["status"] = c.want == 0 ? "passed" : "failed";
    // Null is admitted for this optional digest, whereas a null commandDigest is refused in the
    // table above.
    receiptAt(input, 0)["dependencyDigest"] = nullptr;
    EXPECT_EQ(Evaluate(input).Record.State, report::RecordState::passed) << c.want;
  }
}

// These documents are all admitted; what is wrong with them shows up in the report. The whole list
// is compared, so an additional failure or a different order breaks a case too.
TEST(ProofReceiptAdmission, ReceiptFailures) {
  struct Case {
    const char* name;
    std::function<void(json::Object&)> edit;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"equal instants by value",
       [](json::Object& r) {
         // Both texts mean half a second past, so the instants are equal. Comparing the strings
         // would go wrong: after the shared ".5" comes "0" against "Z", and "0" sorts first, which
         // would put the finish before the start.
         r["startedAt"] = "2024-01-01T10:00:00.5Z";
         r["finishedAt"] = "2024-01-01T10:00:00.50Z";
       },
       {}},
      {"one nanosecond early",
       [](json::Object& r) {
         // The ninth fraction digit is the finest one admitted. Rounding to microseconds would
         // make the two instants equal and lose the failure.
         r["startedAt"] = "2024-01-01T10:00:00.000000001Z";
         r["finishedAt"] = "2024-01-01T10:00:00Z";
       },
       {"receipt r.a finished before it started"}},
      {"passed exit 3",
       [](json::Object& r) { r["exitCode"] = json::Value::Number("3"); },
       {"receipt r.a records passed with non-zero exitCode"}},
      {"passed no exit", [](json::Object& r) { r.erase("exitCode"); }, {"receipt r.a records passed without exitCode"}},
      {"not_run exit 0",
       [](json::Object& r) {
         // Exit code 0 and the empty nonClaims stay from the baseline, so this one status change
         // causes two failures, expected in this order.
         r["status"] = "not_run";
         // An empty artifact list is admitted, unlike an empty witnessSelectors or evidenceRefs.
         r["artifactRefs"] = json::List{};
       },
       {"receipt r.a records not_run with exitCode", "receipt r.a records not_run without proof-scope non-claims"}},
      {"merge without provenance",
       [](json::Object& r) { r["producerAdmissionClass"] = "merge_satisfying"; },
       {"receipt r.a records merge_satisfying producer admission without provenanceRef"}},
      {"merge with provenance",
       [](json::Object& r) {
         r["producerAdmissionClass"] = "merge_satisfying";
         r["provenanceRef"] = "out/p.json";
       },
       {}},
      {"same path two kinds",
       [](json::Object& r) {
         // The kind is part of what makes an artifact unique, so one path may appear as report and
         // as log. Listing report before log also shows that artifacts, unlike witnessSelectors,
         // may arrive unsorted.
         r["artifactRefs"] = json::List{json::Object{{"kind", "report"}, {"path", "a"}, {"sha256", kDigest}},
                                        json::Object{{"kind", "log"}, {"path", "a"}, {"sha256", kDigest}}};
       },
       {}},
  };
  for (const Case& c : cases) {
    json::Value input = inputOf({receiptOf("r.a")});
    c.edit(receiptAt(input, 0));
    EXPECT_EQ(failuresOf(input), c.failures) << c.name;
  }
}

TEST(ProofReceiptAdmission, FailedReportKeepsProjectionAndRepeatsBoundaryNonClaim) {
  json::Value input = inputOf({receiptOf("r.b"), receiptOf("r.a")});
  // Index 0 is r.b. A null exit code is admissible, but together with passed it is a receipt
  // failure, so the report fails without an exception.
  receiptAt(input, 0)["exitCode"] = nullptr;
  // The same sentence is one the report adds by itself; the count of 2 below shows that the
  // caller's copy is kept beside it and not merged.
  input.AsObject()["nonClaims"] = json::List{"Proof receipt admission does not compute receipt freshness."};
  Result r = Evaluate(input);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Record.State, report::RecordState::failed);
  // A failing receipt stays in the projection, so its presence there does not mean it passed;
  // ExitCode and State tell that.
  ASSERT_EQ(r.Projection.Receipts.size(), 2u);
  EXPECT_EQ(r.Projection.Receipts[0].ReceiptID, "r.a");
  EXPECT_EQ(r.Record.RuleResults[1].Diagnostics[0].Key, "failure.001");
  EXPECT_EQ(std::count(r.Record.NonClaims.begin(), r.Record.NonClaims.end(),
                       json::Value("Proof receipt admission does not compute receipt freshness.")),
            2);
}

TEST(ProofReceiptAdmission, ShuffledListsGiveIdenticalBytes) {
  json::List receipts;
  for (int i = 0; i < 8; ++i) {
    json::Value r = receiptOf("r." + std::to_string(i));
    // Two artifacts share the path b and two share the kind log, so sorting by path alone or by
    // kind alone would leave ties that could follow the input order.
    r.AsObject()["artifactRefs"] = json::List{json::Object{{"kind", "report"}, {"path", "b"}, {"sha256", kDigest}},
                                              json::Object{{"kind", "log"}, {"path", "b"}, {"sha256", kDigest}},
                                              json::Object{{"kind", "log"}, {"path", "a"}, {"sha256", kDigest}}};
    // Receipts 0, 3 and 6 record passed with exit code 4, so the report also carries several
    // failure texts whose order must not depend on the input.
    if (i % 3 == 0) r.AsObject()["exitCode"] = json::Value::Number("4");
    receipts.push_back(std::move(r));
  }
  const json::Value input = inputOf(receipts);
  const std::string want = stablejson::MarshalLayout(Evaluate(input).Record.JSONValue(), stablejson::kLayoutCompact);
  // The fixed seed makes the run repeatable with the same standard library.
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    // Shuffles a copy, so each round starts from the same document that produced the expected
    // bytes.
    json::Value shuffled = input;
    auto& list = shuffled.AsObject()["receipts"].AsList();
    std::shuffle(list.begin(), list.end(), rng);
    for (auto& r : list)
      std::shuffle(r.AsObject()["artifactRefs"].AsList().begin(), r.AsObject()["artifactRefs"].AsList().end(), rng);
    ASSERT_EQ(stablejson::MarshalLayout(Evaluate(shuffled).Record.JSONValue(), stablejson::kLayoutCompact), want);
  }
}

// The form that releases the document moves each receipt's selectors into the
// projection: every receipt keeps its own selectors, in order, and the report
// is the same as the form that keeps the document.
TEST(ProofReceiptAdmission, ReleasingFormKeepsEachReceiptsSelectors) {
  // The document order b, a, c differs from the projection order a, b, c, so selectors matched by
  // document position would land in the wrong receipt.
  json::Value input = inputOf({receiptOf("r.b"), receiptOf("r.a"), receiptOf("r.c")});
  receiptAt(input, 0)["witnessSelectors"] = json::List{"REQ-B1", "REQ-B2"};
  // Index 1 is r.a. Its missing exit code makes the report fail, so the two forms are compared on
  // a report that contains a failure.
  receiptAt(input, 1)["exitCode"] = nullptr;
  receiptAt(input, 2)["witnessSelectors"] = json::List{"REQ-C"};
  const Result kept = Evaluate(input);
  // The explicit copy is a temporary and selects the rvalue overload. Passing input itself would
  // select the const one, and the test would compare that form with itself.
  Result released = Evaluate(json::Value(input));
  ASSERT_EQ(released.Projection.Receipts.size(), 3u);
  EXPECT_EQ(released.Projection.Receipts[0].WitnessSelectors, std::vector<std::string>{"REQ-A"});
  EXPECT_EQ(released.Projection.Receipts[1].WitnessSelectors, (std::vector<std::string>{"REQ-B1", "REQ-B2"}));
  EXPECT_EQ(released.Projection.Receipts[2].WitnessSelectors, std::vector<std::string>{"REQ-C"});
  EXPECT_EQ(released.Projection.Receipts, kept.Projection.Receipts);
  EXPECT_EQ(released.Projection.ReceiptSetID, "receipts.main");
  EXPECT_EQ(released.ExitCode, 1);
  EXPECT_EQ(stablejson::MarshalLayout(std::move(released.Record).JSONValue(), stablejson::kLayoutCompact),
            stablejson::MarshalLayout(kept.Record.JSONValue(), stablejson::kLayoutCompact));
}

TEST(ProofReceiptAdmission, InputGuideTitleAndCommandLine) {
  const std::string guide = InputGuide(cliexec::Renderer());
  // Takes the launcher text from an equal default renderer, so the test does not depend on how the
  // command is spelled.
  const std::string cli = cliexec::Renderer().DisplayCommand({});
  EXPECT_TRUE(guide.starts_with("Proof receipt input guide:\n"));
  EXPECT_NE(guide.find("  " + cli + " proof-receipt-admission --input <"), std::string::npos);
  // Finding no placeholder at all means that every occurrence was replaced, not just the first.
  EXPECT_EQ(guide.find("{{cli}}"), std::string::npos);
}

}  // namespace
}  // namespace corvane::proofreceiptadmission
