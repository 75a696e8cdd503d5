/*
 * Checks admission and reporting through the public functions Build and Write, on documents
 * assembled in memory. `record` and `inputOf` make an admissible document, and each test changes
 * the part it is about. The tests cover the findings of single records, ordering and counts over
 * several records, byte equality of the streamed and the built report, and the exact text of
 * refusals. Findings show up in a returned report, while refusals are thrown and read back with
 * `errorOf`.
 */
#include "internal/command/migrationparityadmission/migrationparityadmission.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::migrationparityadmission {
namespace {

// Two well-formed digests that differ: passing the same one twice makes the sides equal, and
// passing both makes them differ. No real content is hashed, as the code under test only compares
// the strings.
const std::string digestA = "sha256:" + std::string(64, 'a');
const std::string digestB = "sha256:" + std::string(64, 'b');

// Builds a record that is admissible whatever valid status and digests are passed in. Two fields
// are deliberately not in their final form: the padded legacySubjectRef comes out trimmed and the
// evidenceRefs, given as b then a, come out sorted, which the multi-record test asserts.
json::Value record(std::string_view id, std::string_view status, const std::string& legacy, const std::string& tessal,
                   std::string_view owner = "owner.a", std::string_view target = "target.a") {
  return json::Object{{"evidenceId", id},
                      {"sourceOwnerId", owner},
                      {"targetId", target},
                      {"equivalenceKind", "report_summary_projection"},
                      {"legacySubjectRef", " legacy/report "},
                      {"tessalSubjectRef", "tessal/report"},
                      {"legacyDigest", legacy},
                      {"tessalDigest", tessal},
                      {"status", status},
                      {"evidenceRefs", json::List{"evidence/b.json", "evidence/a.json"}},
                      {"receiptRefs", json::List{}},
                      {"reason", "same summary"},
                      {"nonClaims", json::List{"n"}}};
}

// Declares exactly one owner and one target, with the ids that `record` uses by default. A record
// therefore resolves unless a test passes other ids.
json::Value inputOf(json::List records, json::List nonClaims = {}) {
  return json::Object{
      {"schemaVersion", json::Value::Number("1")},
      {"paritySetId", "parity.set"},
      {"sourceProofOwners",
       json::List{json::Object{{"ownerId", "owner.a"}, {"ownerKind", "local_script"}, {"path", "scripts/check"}}}},
      {"targetTessalRefs",
       json::List{json::Object{{"targetId", "target.a"}, {"targetKind", "tessal_report"}, {"path", "reports/a"}}}},
      {"parityRecords", std::move(records)},
      {"nonClaims", std::move(nonClaims)}};
}

// Drops the final line feed that the layout ends with, so that expectations can be written as bare
// JSON literals.
std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Build takes its argument by value, so `input` is copied and the caller's document stays as it
// was.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// One record per document, so the exit code, the state, the rule result and the failures all
// follow from that record's findings. An empty `findings` in a case stands for an admitted record,
// and every other expectation is derived from it.
TEST(MigrationParityAdmission, FindingsPerRecord) {
  struct Case {
    const char* name;
    json::Value record;
    std::vector<std::string> findings;
  };
  // Covers each status, both ways a declaration can contradict the digests, and references that do
  // not resolve. Findings are listed in sorted order, because the comparison below is sensitive to
  // order.
  const Case cases[] = {
      {"consistent match", record("r", "caller_declared_match", digestA, digestA), {}},
      {"match with differing digests",
       record("r", "caller_declared_match", digestA, digestB),
       {"migration parity record r declares a match but digests differ"}},
      {"mismatch with equal digests",
       record("r", "caller_declared_mismatch", digestA, digestA),
       {"migration parity record r declares a mismatch but digests are equal",
        "migration parity record r is not admitted: caller_declared_mismatch"}},
      {"consistent mismatch",
       record("r", "caller_declared_mismatch", digestA, digestB),
       {"migration parity record r is not admitted: caller_declared_mismatch"}},
      {"not comparable",
       record("r", "caller_declared_not_comparable", digestA, digestA),
       {"migration parity record r is not admitted: caller_declared_not_comparable"}},
      {"not run",
       record("r", "caller_declared_not_run", digestA, digestB),
       {"migration parity record r is not admitted: caller_declared_not_run"}},
      {"unknown owner and target",
       record("r", "caller_declared_match", digestA, digestA, "owner.x", "target.x"),
       {"migration parity record r references unknown source owner: owner.x",
        "migration parity record r references unknown target: target.x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unknown owner and target also get through Build without a throw: references that do not
    // resolve are findings, not refusals.
    auto [report, exitCode] = Build(inputOf({c.record}));
    EXPECT_EQ(exitCode, c.findings.empty() ? 0 : 1);
    EXPECT_EQ(report::StateText(report.State), c.findings.empty() ? "passed" : "failed");
    // An assertion that ends the test, since the next line indexes the first element.
    ASSERT_EQ(report.RuleResults.size(), 1u);
    const report::RuleResult& rule = report.RuleResults[0];
    EXPECT_EQ(rule.RuleID, "tessal.migration-parity-admission.record.r");
    EXPECT_EQ(rule.Status, c.findings.empty() ? "passed" : "failed");
    // Diagnostics are read by position: 0 holds the admitted claim references, 1 the failures and
    // 2 the full records. The single record is either the one admitted claim or absent from the
    // list.
    EXPECT_EQ(report.Diagnostics[0].Value.AsList().size(), c.findings.empty() ? 1u : 0u);
    std::vector<std::string> failures;
    for (const json::Value& f : report.Diagnostics[1].Value.AsList()) failures.push_back(f.AsString());
    EXPECT_EQ(failures, c.findings);
    if (!c.findings.empty()) {
      ASSERT_EQ(rule.Diagnostics.size(), 1u);
      EXPECT_EQ(rule.Diagnostics[0].Key, "findings");
      EXPECT_EQ(rule.Message, "caller-declared migration parity claim is not admitted");
    } else {
      EXPECT_TRUE(rule.Diagnostics.empty());
      EXPECT_EQ(rule.Message, "caller-declared migration parity claim is admitted");
    }
  }
}

TEST(MigrationParityAdmission, FailuresFollowRecordOrderAndNonClaimsKeepRepeats) {
  auto [report, exitCode] = Build(inputOf({record("z.rec", "caller_declared_match", digestA, digestB),
                                           record("a.rec", "caller_declared_mismatch", digestA, digestA),
                                           record("m.rec", "caller_declared_match", digestA, digestA)},
                                          {"Migration parity admission does not authenticate parity evidence."}));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(compact(report.Diagnostics[1].Value),
            R"(["migration parity record a.rec declares a mismatch but digests are equal",)"
            R"("migration parity record a.rec is not admitted: caller_declared_mismatch",)"
            R"("migration parity record z.rec declares a match but digests differ"])");
  EXPECT_EQ(compact(report.Diagnostics[0].Value),
            R"([{"equivalenceKind":"report_summary_projection","evidenceId":"m.rec",)"
            R"("evidenceRefs":["evidence/a.json","evidence/b.json"],"receiptRefs":[],"sourceOwnerId":"owner.a",)"
            R"("targetId":"target.a"}])");
  EXPECT_EQ(report.RuleResults[0].RuleID, "tessal.migration-parity-admission.record.a.rec");
  EXPECT_EQ(report.RuleResults[2].RuleID, "tessal.migration-parity-admission.record.z.rec");
  // The counts can be traced to the three records: two declare a match, but one of these has
  // differing digests, so one claim is admitted. The three failures are two from a.rec and one
  // from z.rec.
  EXPECT_EQ(compact(report.JSONValue().AsObject().at("summary")),
            R"({"admittedParityClaimCount":1,"callerDeclaredMatchCount":2,"callerDeclaredMismatchCount":1,)"
            R"("callerDeclaredNotComparableCount":0,"callerDeclaredNotRunCount":0,"failureCount":3,)"
            R"("parityRecordCount":3,"sourceProofOwnerCount":1,"targetTessalRefCount":1})");
  // The six fixed statements plus the caller's one, which repeats a fixed statement word for word
  // and is still kept.
  ASSERT_EQ(report.NonClaims.size(), 7u);
  // The list is sorted, so the repeats are neighbours. They stand at 1 and 2 because "does not
  // approve" sorts before "does not authenticate".
  EXPECT_EQ(report.NonClaims[1], report.NonClaims[2]);
  // The first record in id order, a.rec. It is not admitted but appears here in full.
  const json::Value& first = report.Diagnostics[2].Value.AsList()[0];
  EXPECT_EQ(first.AsObject().at("legacySubjectRef").AsString(), "legacy/report");
  // The thirteen input fields and the computed findings.
  EXPECT_EQ(first.AsObject().size(), 14u);
}

// Holds Write to its contract: the same exit code and the same bytes as marshalling the built
// report. This is the test that notices when the streamed lists drift from the built ones, for
// example after a key is added in only one place or out of order.
TEST(MigrationParityAdmission, WrittenReportIsTheBuiltRecordInBothLayouts) {
  const json::Value inputs[] = {
      inputOf({record("z.rec", "caller_declared_match", digestA, digestB),
               record("a.rec", "caller_declared_mismatch", digestA, digestA),
               record("m.rec", "caller_declared_match", digestA, digestA)},
              {"Migration parity admission does not authenticate parity evidence."}),
      inputOf({record("m.rec", "caller_declared_match", digestA, digestA)}),
  };
  for (const json::Value& input : inputs) {
    auto [report, exitCode] = Build(input);
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // Joins the pieces in the order they arrive, so the comparison does not depend on where the
      // writer splits its output.
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // Write consumes its argument, so each layout gets a fresh copy of the document.
      EXPECT_EQ(Write(json::Value(input), layout, sink), exitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(report.JSONValue(), layout));
    }
  }
}

// Compares complete messages, which pins the wording, the field context and the order of the enum
// members. Each case spoils one part of an otherwise admissible document, so no other check can
// fail first.
TEST(MigrationParityAdmission, RefusalsInAdmissionOrder) {
  const json::Value good = record("r", "caller_declared_match", digestA, digestA);
  // Sets one top-level field, or removes it when given a null. The cases that pass `json::Value()`
  // thus test an absent field, not one that is present and null.
  auto doc = [&](std::string_view key, json::Value v) {
    json::Value in = inputOf({good});
    if (v.IsNull()) {
      in.AsObject().erase(key);
    } else {
      in.AsObject()[key] = std::move(v);
    }
    return in;
  };
  // Changes one field of the only record, whose id is "r"; hence the "migration parity r" prefix
  // in the messages expected for fields that are checked after the id.
  auto rec = [&](std::string_view key, json::Value v) {
    json::Value r = good;
    r.AsObject()[key] = std::move(v);
    return inputOf({r});
  };
  // Replaces the owner list with a single owner in which one field is changed or added.
  auto owner = [&](std::string_view key, json::Value v) {
    json::Object o{{"ownerId", "owner.a"}, {"ownerKind", "local_script"}, {"path", "scripts/check"}};
    o[key] = std::move(v);
    return doc("sourceProofOwners", json::List{o});
  };
  struct Case {
    json::Value input;
    const char* message;
  };
  // The version must be the number written as 1: the text "1", the number 1.0 and an absent field
  // are all refused alike. Non-claims may be an empty list at the top level, as the default
  // document shows, but not absent, and in a record they may not be empty either.
  const Case cases[] = {
      {json::Value(), "migration parity input must be an object"},
      {doc("more", 1), "migration parity input has unsupported field(s): more"},
      {doc("schemaVersion", json::Value::Number("1.0")), "migration parity schemaVersion must be 1"},
      {doc("schemaVersion", "1"), "migration parity schemaVersion must be 1"},
      {doc("schemaVersion", json::Value::Number("2")), "migration parity schemaVersion must be 1"},
      {doc("schemaVersion", json::Value()), "migration parity schemaVersion must be 1"},
      {doc("sourceProofOwners", json::List{}), "migration parity sourceProofOwners must be a non-empty array"},
      {owner("ownerKind", "remote"),
       "migration parity source ownerKind must be one of: local_doc, local_manifest, local_script, local_test, other"},
      {owner("path", "../x"), "migration parity source owner path must not escape the repository root"},
      {owner("extra", 1), "migration parity source proof owner has unsupported field(s): extra"},
      {doc("sourceProofOwners", json::List{json::Object{{"ownerId", "o"}, {"ownerKind", "other"}, {"path", "a"}},
                                           json::Object{{"ownerId", "o"}, {"ownerKind", "local_doc"}, {"path", "b"}}}),
       "migration parity source owner ids must be sorted and unique"},
      {doc("targetTessalRefs",
           json::List{json::Object{{"targetId", "t"}, {"targetKind", "tessal_cli"}, {"path", "a"}}}),
       "migration parity targetKind must be one of: tessal_input, tessal_profile, tessal_report, tessal_view"},
      {doc("parityRecords", json::List{}), "migration parity parityRecords must be a non-empty array"},
      {doc("parityRecords", json::List{good, json::Value::Number("3")}),
       "migration parity parityRecords must contain objects"},
      {doc("parityRecords", json::List{good, good}), "migration parity evidence ids must be sorted and unique"},
      {rec("equivalenceKind", "x"),
       "migration parity equivalenceKind must be one of: agent_envelope_projection, command_ref_projection, "
       "generated_view_projection, receipt_shape_projection, report_summary_projection, "
       "requirement_binding_projection"},
      {rec("tessalSubjectRef", " "), "migration parity r tessalSubjectRef must be non-empty text"},
      {rec("legacyDigest", "sha256:" + std::string(64, 'A')),
       "migration parity r legacyDigest must be sha256:<64 lowercase hex>"},
      {rec("tessalDigest", std::string(64, 'a')), "migration parity r tessalDigest must be sha256:<64 lowercase hex>"},
      {rec("tessalDigest", " " + digestA), "migration parity r tessalDigest must be sha256:<64 lowercase hex>"},
      {rec("status", "matched"),
       "migration parity r status must be one of: caller_declared_match, caller_declared_mismatch, "
       "caller_declared_not_comparable, caller_declared_not_run"},
      {rec("evidenceRefs", json::List{}), "migration parity r evidenceRefs must be non-empty"},
      {rec("evidenceRefs", json::List{"a", "a"}), "migration parity r evidenceRefs must be unique"},
      {rec("evidenceRefs", "a"), "migration parity r evidenceRefs must be a string array"},
      {rec("receiptRefs", json::List{"not an id"}),
       "migration parity r receiptRefs must be stable rule identifier text"},
      {rec("nonClaims", json::List{}), "migration parity r nonClaims must be non-empty"},
      {doc("nonClaims", json::Value()), "migration parity nonClaims must be a string array"},
  };
  // A non-fatal expectation, so one wrong message does not hide the results of the remaining
  // cases.
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
}

}  // namespace
}  // namespace corvane::migrationparityadmission
