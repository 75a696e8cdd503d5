/*
 * Runs Build on small documents made from one valid template and compares the report, or the first
 * error message, with fixed text. The ref and inputOf helpers supply a document that is admitted
 * as it stands, so a case changes only what it is about. Reports are compared as compact JSON,
 * errors as whole messages, which makes the wording and the member order part of what is tested.
 * BranchName is also called directly for the names it accepts.
 */
#include "internal/command/branchauthority/branchauthority.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::branchauthority {
namespace {

// The evidenceRef is padded and the nonClaims are out of order, so a report built from this also
// exercises trimming and sorting.
json::Value ref(std::string_view id, std::string_view observed, std::string_view expected, bool required) {
  return json::Object{{"refId", id},
                      {"refKind", "ci_push"},
                      {"observedBranch", observed},
                      {"expectedBranch", expected},
                      {"required", required},
                      {"evidenceRef", " workflows/ci "},
                      {"nonClaims", json::List{"b", "a"}}};
}

// Without a second argument the failures list is present but empty, which is admitted and counts
// as zero.
json::Value inputOf(json::List refs, json::List failures = {}) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"reportId", "branch.report"},
                      {"branchRefs", std::move(refs)},
                      {"preexistingFailures", std::move(failures)},
                      {"nonClaims", json::List{"Caller sentence."}}};
}

// Drops a final line feed so that the result can be compared with a literal.
std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Build takes its document by value, so the const input is copied and the caller's case stays
// intact although admission empties lists.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// The result refers into the record, which must outlive it. ADD_FAILURE marks the test as failed
// but lets it go on, so a missing key needs something valid to return; the static null value
// serves for that.
const json::Value& diagnostic(const report::Record& r, std::string_view key) {
  for (const report::Diagnostic& d : r.Diagnostics) {
    if (d.Key == key) return d.Value;
  }
  ADD_FAILURE() << "no diagnostic " << key;
  static const json::Value none;
  return none;
}

TEST(BranchAuthority, StatesFromDriftAndPreexistingFailures) {
  struct Case {
    const char* name;
    json::Value input;
    const char* state;
    int exit;
    const char* advisory;
    const char* preexisting;
    const char* required;
    const char* advisoryIds;
    const char* requiredIds;
  };
  // The advisory case drifts on an optional reference beside an aligned required one and still
  // expects exit code 0. The required case differs only in the capital of "Main". The last case
  // has no drift at all and fails on the caller's failure list alone.
  const Case cases[] = {
      {"aligned", inputOf({ref("a", "main", "main", true)}), "passed", 0, "passed", "passed", "passed", "[]", "[]"},
      {"advisory drift", inputOf({ref("a", "main", "dev", false), ref("b", "x", "x", true)}), "passed", 0, "warning",
       "passed", "passed", R"(["a"])", "[]"},
      {"required drift by case", inputOf({ref("z", "main", "Main", true), ref("a", "main", "main", true)}), "failed", 1,
       "passed", "passed", "failed", "[]", R"(["z"])"},
      {"preexisting failure", inputOf({ref("a", "main", "main", true)}, {"known breakage"}), "failed", 1, "passed",
       "failed", "passed", "[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [record, exitCode] = Build(c.input);
    EXPECT_EQ(report::StateText(record.State), c.state);
    EXPECT_EQ(exitCode, c.exit);
    // An assertion rather than an expectation, because the lines below index three results and
    // would read past the end of a shorter list.
    ASSERT_EQ(record.RuleResults.size(), 3u);
    EXPECT_EQ(record.RuleResults[0].Status, c.advisory);
    EXPECT_EQ(record.RuleResults[1].Status, c.preexisting);
    EXPECT_EQ(record.RuleResults[2].Status, c.required);
    EXPECT_EQ(compact(diagnostic(record, "advisoryDriftRefIds")), c.advisoryIds);
    EXPECT_EQ(compact(diagnostic(record, "requiredDriftRefIds")), c.requiredIds);
  }
}

TEST(BranchAuthority, RefsComeBackInIdOrderWithTheirAlignment) {
  // The references go in as b.ref, a.ref and are expected back as a.ref, b.ref.
  auto [record, exitCode] = Build(inputOf({ref("b.ref", "dev", "main", false), ref("a.ref", "main", "main", true)}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(compact(diagnostic(record, "branchRefs")),
            R"([{"alignment":"aligned","evidenceRef":"workflows/ci","expectedBranch":"main","nonClaims":["a","b"],)"
            R"("observedBranch":"main","refId":"a.ref","refKind":"ci_push","required":true},)"
            R"({"alignment":"drifted","evidenceRef":"workflows/ci","expectedBranch":"main","nonClaims":["a","b"],)"
            R"("observedBranch":"dev","refId":"b.ref","refKind":"ci_push","required":false}])");
  EXPECT_EQ(compact(record.JSONValue().AsObject().at("summary")),
            R"({"advisoryDriftCount":1,"branchRefCount":2,"requiredDriftCount":0})");
  // Five fixed sentences and the one from inputOf.
  EXPECT_EQ(record.NonClaims.size(), 6u);
}

TEST(BranchAuthority, SafeBranchNames) {
  // Covers the whole-name, per-part and per-byte rules. The two padded forms of "main" at the end
  // contain a space only at the edge, which trimming would hide without BranchName's comparison
  // with the raw text.
  const char* refused[] = {"HEAD",       "-topic", "topic.", "a..b", "a//b", "/a", "a/", "main@{1}", "feature/.hidden",
                           "topic.lock", "a b",    "a:b",    "a~1",  "a^",   "a?", "a*", "a[b",      "a\\b",
                           "a\x7f",      "a\tb",   " main",  "main "};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // The name goes through Build, so the expected message also proves that the error carries the
    // refId and the field.
    EXPECT_EQ(errorOf(inputOf({ref("a", name, "main", true)})),
              "branch authority ref a observedBranch must be a safe branch ref");
  }
  // Near misses of the refused shapes: lower-case "head", a suffix that only begins like ".lock",
  // an "@" without a brace, and a two-byte UTF-8 letter whose bytes lie above the ASCII range.
  const char* accepted[] = {"head", "refs/heads/main", "release/1.2", "topic.locked", "user@host", "caf\xc3\xa9"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_EQ(BranchName(json::Value(name), "branch"), name);
  }
  // Empty text is refused by NonEmptyText before the shape is looked at, hence the different
  // message.
  EXPECT_EQ(errorOf(inputOf({ref("a", "main", "", true)})),
            "branch authority ref a expectedBranch must be non-empty text");
}

TEST(BranchAuthority, RefusalsInAdmissionOrder) {
  // Replaces one top-level member of a valid document. A null value removes the member instead, so
  // this helper tests absence and cannot put a JSON null into the document.
  auto with = [](std::string_view key, json::Value v) {
    json::Value in = inputOf({ref("a", "main", "main", true)});
    if (v.IsNull()) {
      in.AsObject().erase(key);
    } else {
      in.AsObject()[key] = std::move(v);
    }
    return in;
  };
  // Changes a member of the only reference; errors past the refId therefore name "ref a".
  auto refWith = [](std::string_view key, json::Value v) {
    json::Value r = ref("a", "main", "main", true);
    r.AsObject()[key] = std::move(v);
    return inputOf({r});
  };
  json::Value extra = inputOf({ref("a", "main", "main", true)});
  extra.AsObject()["token"] = "x";
  struct Case {
    json::Value input;
    const char* message;
  };
  // Both the number spelled 01 and the string "1" are refused as schemaVersion. The repeated id is
  // found although the two references differ in branches and required flag. The last case pads one
  // of the report's own sentences with spaces, which shows that uniqueness is judged on trimmed
  // text and across both sources.
  const Case cases[] = {
      {json::List{}, "branch authority input must be an object"},
      {extra, "branch authority input has unsupported field(s): token"},
      {with("schemaVersion", json::Value::Number("01")), "branch authority schemaVersion must be 1"},
      {with("schemaVersion", "1"), "branch authority schemaVersion must be 1"},
      {with("reportId", "report.2024-01-02"),
       "branch authority reportId must not contain timestamp-like identity components"},
      {with("branchRefs", json::List{}), "branch authority branchRefs must be a non-empty array"},
      {with("branchRefs", json::List{ref("a", "main", "main", true), "x"}), "branch authority ref 2 must be an object"},
      {with("branchRefs", json::List{ref("a", "main", "main", true), ref("a", "x", "x", false)}),
       "branch authority ref ids must be sorted and unique"},
      {refWith("refKind", "ci"),
       "branch authority ref a refKind must be one of branch_protection, ci_push, consumer_fixture, "
       "manual_workflow_guard, package_source, publish_guard, release_source, repository_default, review_base"},
      {refWith("required", "true"), "branch authority ref a required must be boolean"},
      {refWith("nonClaims", json::List{}), "branch authority ref a nonClaims must be non-empty"},
      {refWith("nonClaims", json::List{"x", " x"}), "branch authority ref a nonClaims must be unique"},
      {refWith("refId", "a b"), "branch authority ref 1 refId must be stable rule identifier text"},
      {with("preexistingFailures", json::Value()), "branch authority preexistingFailures must be an array"},
      {with("nonClaims", json::List{}), "branch authority nonClaims must be non-empty"},
      {with("nonClaims", json::List{" Branch authority reports do not parse workflow files. "}),
       "branch authority nonClaims must be unique"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
}

}  // namespace
}  // namespace corvane::branchauthority
