/*
 * Runs Build and Write end to end on small JSON documents. Helpers make one admissible criterion
 * and wrap it in an admissible input, and the tests then vary class, status, order or a single
 * member. Accepted inputs are judged by the returned record and exit code, refused ones by the
 * exact error text. Records are compared as canonical JSON text, so member order is pinned along
 * with the values. Write is held against the marshalled record of Build, which makes Build the
 * reference for the streamed form.
 */
#include "internal/command/completioncriteria/completioncriteria.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::completioncriteria {
namespace {

// The defaults satisfy the rules shared by all statuses: evidence, a proof and a fail condition
// are present. The evidence refs are out of order and the criterion text is padded with spaces on
// purpose, so a test of the report can see the sorting and the trimming.
json::Value criterionOf(std::string_view id, std::string_view cls, std::string_view status) {
  json::Object c{{"criterionId", id},
                 {"criterionClass", cls},
                 {"status", status},
                 {"evidenceRefs", json::List{"ev/2", "ev/1"}},
                 {"validatorRefs", json::List{}},
                 {"proofRefs", json::List{"proof/a"}},
                 {"failsWhen", json::List{"tests fail"}},
                 {"criterion", " The thing works. "},
                 {"owner", "team"},
                 {"structuredDecisionRefs", json::List{}},
                 {"nonClaims", json::List{"n"}}};
  // A blocker is required with this status and refused with the others, so it is added for this
  // one alone; otherwise the default criterion would be inadmissible.
  if (status == "blocked_missing_precondition") c["blocker"] = "waiting on infra";
  return c;
}

// The version is given as number text rather than as an int, the form in which the refusal cases
// also spell "1.0" and "01".
json::Value inputOf(json::List criteria) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"completionId", "work.item"},
                      {"criteria", std::move(criteria)},
                      {"nonClaims", json::List{"Caller sentence."}}};
}

// Drops the final line feed so that expected values can be written as plain literals. The empty
// check comes first because back() on an empty string is undefined.
std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Build takes its document by value, so the const input is copied and the case keeps its own.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// A null member means "remove this key", which gives the cases for absent fields. The blocker is
// the exception: an explicit null is stored there, because a null blocker is itself an input under
// test. The value is taken as a copy, so a shared base such as `good` stays unchanged.
json::Value withMember(json::Value v, std::string_view key, json::Value member) {
  if (member.IsNull() && key != "blocker") {
    v.AsObject().erase(key);
  } else {
    v.AsObject()[key] = std::move(member);
  }
  return v;
}

// Satisfied and not_applicable pass. Any other status listed here fails the rule for a blocking
// criterion, while for the other classes it is a warning, or skipped when the status is the
// class's own. Only a failed rule fails the report: rows with warning or skipped still expect
// state "passed" and exit code 0.
TEST(CompletionCriteria, RuleStatusPerClassAndStatus) {
  struct Case {
    const char* cls;
    const char* status;
    const char* ruleStatus;
    const char* message;
    const char* state;
  };
  const Case cases[] = {
      {"blocking", "satisfied", "passed", "completion criterion c is satisfied", "passed"},
      {"blocking", "not_applicable", "passed", "completion criterion c is not_applicable", "passed"},
      {"blocking", "failed", "failed", "blocking completion criterion c is failed", "failed"},
      {"blocking", "blocked_missing_precondition", "failed",
       "blocking completion criterion c is blocked_missing_precondition", "failed"},
      {"advisory", "failed", "warning", "completion criterion c is failed", "passed"},
      {"advisory", "missing_evidence", "warning", "completion criterion c is missing_evidence", "passed"},
      {"deferred", "blocked_missing_precondition", "warning", "completion criterion c is blocked_missing_precondition",
       "passed"},
      {"advisory", "advisory_skipped", "skipped", "completion criterion c is advisory_skipped", "passed"},
      {"deferred", "deferred_admitted", "skipped", "completion criterion c is deferred_admitted", "passed"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since the expectations below have the same source position for
    // each row.
    SCOPED_TRACE(std::string(c.cls) + " " + c.status);
    auto [record, exitCode] = Build(inputOf({criterionOf("c", c.cls, c.status)}));
    EXPECT_EQ(report::StateText(record.State), c.state);
    // The exit code is derived from the expected state, so a row cannot state a pair that
    // disagrees.
    EXPECT_EQ(exitCode, std::string(c.state) == "passed" ? 0 : 1);
    // ASSERT, not EXPECT: the lines below index element 0, which must exist.
    ASSERT_EQ(record.RuleResults.size(), 1u);
    EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.completion-criteria.c");
    EXPECT_EQ(record.RuleResults[0].Status, c.ruleStatus);
    EXPECT_EQ(record.RuleResults[0].Message, c.message);
  }
}

// One criterion per class, given in the order b, a, B. The unsorted input is accepted and the
// report lists B, a, b, since the order is by byte and an upper-case letter comes before the
// lower-case ones.
TEST(CompletionCriteria, ReportOrderSummaryAndRecords) {
  auto [record, exitCode] =
      Build(inputOf({criterionOf("b", "blocking", "failed"), criterionOf("a", "advisory", "satisfied"),
                     criterionOf("B", "deferred", "deferred_admitted")}));
  EXPECT_EQ(exitCode, 1);
  ASSERT_EQ(record.RuleResults.size(), 3u);
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.completion-criteria.B");
  EXPECT_EQ(record.RuleResults[1].RuleID, "tessal.completion-criteria.a");
  EXPECT_EQ(record.RuleResults[2].RuleID, "tessal.completion-criteria.b");
  // Statuses that do not occur are still listed with a zero. The three that do occur add up to
  // criterionCount: 1 + 1 + 1 = 3. Only b is both blocking and unsatisfied.
  EXPECT_EQ(compact(record.JSONValue().AsObject().at("summary")),
            R"({"advisoryCriterionCount":1,"blockingCriterionCount":1,"blockingUnsatisfiedCount":1,)"
            R"("criterionCount":3,"deferredCriterionCount":1,"statusCounts":{"advisory_skipped":0,)"
            R"("blocked_missing_precondition":0,"deferred_admitted":1,"failed":1,"missing_evidence":0,)"
            R"("not_applicable":0,"satisfied":1}})");
  ASSERT_EQ(record.Diagnostics.size(), 2u);
  EXPECT_EQ(record.Diagnostics[0].Key, "blockingUnsatisfiedCriterionIds");
  EXPECT_EQ(compact(record.Diagnostics[0].Value), R"(["b"])");
  EXPECT_EQ(record.Diagnostics[1].Key, "criteria");
  // Index 1 is criterion a in report order. Its refs come out as ev/1, ev/2 and its text without
  // the outer spaces, and the undeclared blocker is written as null rather than left out.
  EXPECT_EQ(compact(record.Diagnostics[1].Value.AsList()[1]),
            R"({"blocker":null,"blocksCompletion":false,"criterion":"The thing works.","criterionClass":"advisory",)"
            R"("criterionId":"a","evidenceRefs":["ev/1","ev/2"],"failsWhen":["tests fail"],"nonClaims":["n"],)"
            R"("owner":"team","proofRefs":["proof/a"],"status":"satisfied","structuredDecisionRefs":[],)"
            R"("validatorRefs":[]})");
  // A criterion's record appears both in its rule result and in the criteria list; index 2 is b in
  // both.
  EXPECT_EQ(compact(record.RuleResults[2].Diagnostics[0].Value), compact(record.Diagnostics[1].Value.AsList()[2]));
  // The input declares a single document-level non-claim, so the others do not come from that
  // list.
  EXPECT_EQ(record.NonClaims.size(), 6u);
}

// The first input fails, is unsorted and includes a criterion with blocker text; the second
// passes. Together they cover both exit codes and both a null and a filled blocker.
TEST(CompletionCriteria, WrittenReportIsTheBuiltRecordInBothLayouts) {
  const json::Value inputs[] = {
      inputOf({criterionOf("b", "blocking", "failed"), criterionOf("a", "advisory", "satisfied"),
               criterionOf("w", "blocking", "blocked_missing_precondition")}),
      inputOf({criterionOf("a", "advisory", "satisfied")}),
  };
  for (const json::Value& input : inputs) {
    auto [record, exitCode] = Build(input);
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // Pieces are appended as they come, so the test does not depend on where Write cuts its
      // output.
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // Write consumes its document, so each layout gets a fresh copy of the const input.
      EXPECT_EQ(Write(json::Value(input), layout, sink), exitCode);
      // Compared without `compact`, so the final line feed counts as well.
      EXPECT_EQ(written, stablejson::MarshalLayout(record.JSONValue(), layout));
    }
  }
}

TEST(CompletionCriteria, RefusalsInAdmissionOrder) {
  const json::Value good = criterionOf("c", "blocking", "satisfied");
  // `crit` changes one member of the only criterion, `doc` one member of the document around it.
  // Both start from the same admissible base, so the changed member is what causes the refusal.
  auto crit = [&](std::string_view key, json::Value v) { return inputOf({withMember(good, key, std::move(v))}); };
  auto doc = [&](std::string_view key, json::Value v) { return withMember(inputOf({good}), key, std::move(v)); };
  struct Case {
    json::Value input;
    const char* message;
  };
  // Some rows pin finer rules. "1.0" and "01" are refused, so the version is matched by its
  // spelling. "e" and "e " collide once trimmed. A repeated id with an empty owner reports the
  // owner, so ids are compared after the criteria are admitted. The last row repeats, after
  // trimming, a sentence the report itself contributes.
  const Case cases[] = {
      {"x", "completion criteria input must be an object"},
      {doc("extra", 1), "completion criteria input has unsupported field(s): extra"},
      {doc("schemaVersion", "1"), "completion criteria schemaVersion must be 1"},
      {doc("schemaVersion", json::Value::Number("1.0")), "completion criteria schemaVersion must be 1"},
      {doc("schemaVersion", json::Value::Number("01")), "completion criteria schemaVersion must be 1"},
      {doc("completionId", json::Value()), "completion criteria completionId must be stable rule identifier text"},
      {doc("criteria", json::List{}), "completion criteria criteria must be a non-empty array"},
      {doc("criteria", json::List{"x"}), "completion criterion must be an object"},
      {crit("extra", 1), "completion criterion has unsupported field(s): extra"},
      {crit("criterionClass", "optional"),
       "completion criterion criterionClass must be one of advisory, blocking, deferred"},
      {crit("status", "done"),
       "completion criterion status must be one of advisory_skipped, blocked_missing_precondition, "
       "deferred_admitted, failed, missing_evidence, not_applicable, satisfied"},
      {crit("evidenceRefs", json::List{"e", "e "}), "completion criterion evidenceRefs must be unique"},
      {crit("blocker", " "), "completion criterion blocker must be non-empty text"},
      {crit("blocker", "waiting"), "non-blocked completion criteria must not declare blocker text"},
      {withMember(inputOf({withMember(criterionOf("c", "blocking", "blocked_missing_precondition"), "blocker",
                                      json::Value())}),
                  "schemaVersion", json::Value::Number("1")),
       "blocked completion criteria must declare blocker text"},
      {crit("evidenceRefs", json::List{}),
       "satisfied or not-applicable completion criteria must declare evidence refs"},
      {inputOf({criterionOf("c", "blocking", "deferred_admitted")}),
       "deferred_admitted completion criteria must use deferred criterionClass"},
      {inputOf({withMember(criterionOf("c", "deferred", "deferred_admitted"), "evidenceRefs", json::List{})}),
       "deferred_admitted completion criteria must declare admission evidence refs"},
      {inputOf({criterionOf("c", "deferred", "advisory_skipped")}),
       "advisory_skipped completion criteria must use advisory criterionClass"},
      {crit("proofRefs", json::List{}), "completion criterion must declare at least one validatorRef or proofRef"},
      {crit("failsWhen", json::List{}), "completion criterion failsWhen must be non-empty"},
      {crit("criterionId", "c 1"), "completion criterion criterionId must be stable rule identifier text"},
      {crit("criterion", json::Value()), "completion criterion criterion must be non-empty text"},
      {crit("owner", "password=hunter2hunter2"), "completion criterion owner must not contain secret-like values"},
      {crit("structuredDecisionRefs", "x"), "completion criterion structuredDecisionRefs must be an array"},
      {crit("nonClaims", json::List{}), "completion criterion nonClaims must be non-empty"},
      {doc("criteria", json::List{good, withMember(good, "owner", "")}),
       "completion criterion owner must be non-empty text"},
      {doc("criteria", json::List{good, good}), "completion criterion ids must be sorted and unique"},
      {doc("nonClaims", json::List{}), "completion criteria nonClaims must be non-empty"},
      {doc("nonClaims", json::List{" Completion criteria reports do not compute proof freshness."}),
       "completion criteria nonClaims must be unique"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
}

// An explicit null blocker on a satisfied criterion counts as none declared. Either kind of
// reference is enough: proofRefs is emptied here and one validator ref stands in for it.
TEST(CompletionCriteria, NullBlockerIsNoBlockerAndValidatorAloneSuffices) {
  json::Value c = withMember(criterionOf("c", "blocking", "satisfied"), "blocker", json::Value());
  c = withMember(c, "proofRefs", json::List{});
  c = withMember(c, "validatorRefs", json::List{"validator/x"});
  auto [record, exitCode] = Build(inputOf({c}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
}

}  // namespace
}  // namespace corvane::completioncriteria
