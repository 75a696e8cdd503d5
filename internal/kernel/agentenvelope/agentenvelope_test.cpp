/*
 * Tests Build and InvalidInput, and the internal sanitising, sorting, omission and reference
 * helpers beneath them, with GoogleTest. Table tests fill an Input, call Build and read the
 * resulting JSON back through the small lookup helpers defined first, so a wrong or missing key
 * shows up as a failed comparison. Two randomised tests build one input twice, once with given
 * records and once with the tail of its lists made on demand, and require equal envelopes. The
 * made lists hold references to the test's own records, which therefore have to stay alive and
 * unchanged until Build returns. The invalid-input envelope is compared byte for byte with a
 * golden file.
 */
#include "internal/kernel/agentenvelope/agentenvelope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "internal/kernel/agentenvelope/envelope_internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::agentenvelope {
namespace {

using json::List;
using json::Object;
using json::Value;
using ::testing::ElementsAre;

// The whole text is replaced by this marker, not just the secret-like part: the envelope id made
// of "tessal.env " and kSecret comes out as the marker alone.
constexpr std::string_view kRedacted = "<redacted-diagnostic-value>";
// A text that redaction treats as secret-like. The tests place it in values, keys, ids,
// references, non-claims and messages to show that redaction reaches each of those places.
constexpr std::string_view kSecret = "password=hunter2";

// Returns the records {idKey: prefix + two-digit index} for indexes [from, to),
// each with the extra members of `extra`.
Records numbered(std::string_view idKey, std::string_view prefix, int from, int to, const Object& extra = {}) {
  Records out;
  for (int i = from; i < to; ++i) {
    // The buffer holds 63 characters and snprintf cuts what is longer, so prefixes have to stay
    // short for the ids to remain distinct.
    char id[64];
    // The precision argument is needed because a string_view need not end in a null byte. The two
    // digits make text order equal to number order for indexes below 100, which the cut tests rely
    // on when they expect the first ids to survive.
    std::snprintf(id, sizeof id, "%.*s%02d", static_cast<int>(prefix.size()), prefix.data(), i);
    Object r = extra;
    // Set after `extra` is copied, so the numbered id wins if `extra` holds the same key.
    r[std::string(idKey)] = id;
    out.push_back(std::move(r));
  }
  return out;
}

// Returns a reference into `v`, so a temporary envelope may be passed only when the result is used
// within the same full expression. A missing key gives a static text value instead of a null
// pointer, so the comparison fails with a readable "<missing>" and the test goes on.
const Value& at(const Value& v, std::string_view key) {
  const Value* m = v.Find(key);
  if (m == nullptr) {
    static const Value missing("<missing>");
    return missing;
  }
  return *m;
}

// Gives one entry per record, in list order, so sizes and positions can be checked too. An id that
// is not text becomes "", while a record without the key yields "<missing>", because `at` returns
// that as a text.
std::vector<std::string> ids(const Value& envelope, std::string_view list, std::string_view idKey) {
  std::vector<std::string> out;
  for (const Value& r : at(envelope, list).AsList())
    out.push_back(at(r, idKey).IsString() ? at(r, idKey).AsString() : "");
  return out;
}

// Expects a list that holds only texts; unlike `ids` it has no substitute for an item of another
// type.
std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  for (const Value& item : v.AsList()) out.push_back(item.AsString());
  return out;
}

// The state "passed" is what lets a test reach a stop reason other than "blocked_precondition", so
// tests of the later choices start from this report.
Object passedReport() { return Object{{"reportId", "r"}, {"state", "passed"}}; }

// ---------------------------------------------------------------------------
// Report-visible values and record operations

TEST(Sanitize, RecordsBecomeReportVisible) {
  struct Case {
    std::string name;
    Object in;
    Object want;
  };
  // A copy as std::string, because the constant is a string_view and the expected values below are
  // built from owned text.
  const std::string marker(unsupportedReportVisibleValue);
  // An argument list follows stricter rules than other values. Its items must be texts, and a bad
  // item is replaced in place so that the positions of the other arguments do not shift: {"a", 1}
  // becomes {"a", marker}. Something that is no list at all becomes the marker as a whole.
  const Case cases[] = {
      {"argv texts pass structural redaction",
       {{"argv", List{"corvane", "--token=" + std::string(kSecret)}}},
       {{"argv", List{"corvane", kRedacted}}}},
      {"argv of one text is the marker", {{"argv", "corvane gate"}}, {{"argv", marker}}},
      {"argv with a number keeps the length", {{"argv", List{"a", 1}}}, {{"argv", List{"a", marker}}}},
      {"argv null is the marker", {{"argv", nullptr}}, {{"argv", marker}}},
      {"nested argv", {{"cmd", Object{{"argv", List{"x", true}}}}}, {{"cmd", Object{{"argv", List{"x", marker}}}}}},
      {"secret-like key", {{std::string(kSecret), "v"}}, {{std::string(kRedacted), "v"}}},
      {"texts redacted at any depth", {{"a", List{List{std::string(kSecret)}}}}, {{"a", List{List{kRedacted}}}}},
      {"tab in text", {{"a", "x\ty"}}, {{"a", kRedacted}}},
      {"scalars unchanged",
       {{"n", Value::Number("1.50")}, {"i", -3}, {"b", false}, {"z", nullptr}},
       {{"n", Value::Number("1.50")}, {"i", -3}, {"b", false}, {"z", nullptr}}},
      // Both keys redact to the same text; the one that sorts first keeps its value.
      {"colliding keys", {{"password=a", "first"}, {"password=b", "second"}}, {{std::string(kRedacted), "first"}}},
  };
  // Compares whole objects, so a key that was added, lost or left unredacted fails the case as
  // well.
  for (const auto& c : cases) EXPECT_EQ(internal::sanitizeMap(c.in), c.want) << c.name;
  // Long text is cut once, also when sanitised twice on its way out.
  std::string longText(600, 'x');
  Value once = internal::sanitizeValue(Value(longText));
  // Of the 600 characters 512 are kept and the suffix is added, which makes the result 537
  // characters long.
  EXPECT_EQ(once.AsString(), std::string(512, 'x') + "...<truncated-diagnostic>");
  // The cut text is itself longer than 512 characters, so a plain length check would shorten it
  // again and add a second suffix. Values may pass through sanitising more than once, hence the
  // result has to be a fixed point.
  EXPECT_EQ(internal::sanitizeValue(once), once);
}

// Covers the helpers that give the envelope its stable order, together with the shape of a
// generated omission record.
TEST(RecordOperations, SortAndUnique) {
  // `n` records the input position, so the test can tell apart records whose sort keys are equal.
  Records records = {Object{{"id", "b"}, {"n", 1}}, Object{{"id", 7}, {"n", 2}}, Object{{"id", "a"}, {"n", 3}},
                     Object{{"n", 4}}, Object{{"id", "b"}, {"n", 5}}};
  // The number 7 and the missing id both count as empty text. They tie and keep their input order,
  // 2 before 4; then comes "a" with 3, and the two "b" records with 1 and 5.
  Records sorted = internal::sortMaps(records, "id");
  std::vector<int64_t> order;
  for (const Object& r : sorted) order.push_back(r.at("n").AsInteger());
  EXPECT_THAT(order, ElementsAre(2, 4, 3, 1, 5));  // missing and non-text ids first; equal ids keep input order
  EXPECT_EQ(records[0].at("n").AsInteger(), 1);    // the input is not reordered

  // The result is ordered as well as free of duplicates: b, a, b becomes a, b.
  EXPECT_THAT(internal::sortedUnique({"b", "a", "b"}), ElementsAre("a", "b"));
  // A negative count is raised to 0, so one omission record cannot lower the total that is summed
  // over the records.
  EXPECT_EQ(internal::omissionRecord("commandRef", "commandId", -4).at("omittedCount"), Value(0));
  // The omissionId is a fixed prefix followed by the kind, so two cuts of the same kind produce
  // records with equal ids. The explanatory texts do not depend on the kind or the count.
  EXPECT_EQ(internal::omissionRecord("commandRef", "commandId", 3),
            (Object{{"escalation",
                     "Inspect the source report for full values before using this envelope as a "
                     "complete proof route."},
                    {"nonClaim",
                     "Omitted envelope values remain in the source report and do not prove proof "
                     "completeness."},
                    {"omissionId", "tessal.agent-envelope.omitted.commandRef"},
                    {"omittedCount", 3},
                    {"omittedKind", "commandRef"},
                    {"reason", "Envelope hard or declared bounds suppressed additional values."},
                    {"sourceField", "commandId"}}));
}

// ---------------------------------------------------------------------------
// Envelope layout, defaults and stop reasons

TEST(Build, EmptyInputGivesDefaults) {
  // An input with nothing set must still give a complete envelope, so readers can rely on the keys
  // being there.
  Value env = Build(Input{});
  std::vector<std::string> keys;
  for (const auto& [k, v] : env.AsObject()) keys.push_back(k);
  // ElementsAre checks the order too: iterating over the object is expected to give the keys
  // sorted by name.
  EXPECT_THAT(keys, ElementsAre("actionPlan", "blockedPreconditions", "bounds", "clarificationQuestions", "commands",
                                "contextRefs", "costContract", "envelopeId", "nonClaims", "omitted", "receiptRefs",
                                "routeQuestions", "schemaVersion", "sourceReport"));
  // Without declared bounds the envelope declares its own item counts, which are 0 here because
  // the lists are empty. No token budget can be derived from counts, so that field is null.
  EXPECT_EQ(
      at(env, "bounds"),
      Value(Object{
          {"escalation",
           "Caller must provide explicit bounds before treating this envelope as token-budgeted guidance."},
          {"fanout", "bounded"},
          {"maxActionItems", 0},
          {"maxCommandRefs", 0},
          {"maxContextRefs", 0},
          {"maxOmittedItems", 0},
          {"maxReceiptRefs", 0},
          {"maxTokenBudget", nullptr},
          {"nonClaim",
           "Compatibility bounds declare item counts only; they do not prove tokenizer-specific budget coverage."},
          {"omittedCount", 0},
      }));
  // The projected fields are written as null when there is no report, rather than left out.
  EXPECT_EQ(at(env, "sourceReport"),
            Value(Object{{"artifactRef", nullptr},
                         {"nonClaim",
                          "Source report is projected because agent guidance envelopes do not carry full "
                          "caller-owned report payloads."},
                         {"reportId", nullptr},
                         {"reportKind", nullptr},
                         {"stableHash", nullptr},
                         {"state", nullptr}}));
  // These five base claims are present whatever the command passes in; its own claims are merged
  // into them in sorted order.
  EXPECT_THAT(texts(at(env, "nonClaims")),
              ElementsAre("Agent guidance envelopes do not approve edits, rollout, or repository policy.",
                          "Agent guidance envelopes do not execute native witnesses.",
                          "Agent guidance envelopes do not prove report freshness.",
                          "Agent guidance envelopes do not replace caller-owned review.",
                          "Agent guidance receipt refs do not prove receipt freshness, producer admission, command "
                          "success, or merge satisfaction."));
  EXPECT_EQ(at(env, "schemaVersion"), Value(1));
  EXPECT_EQ(at(env, "envelopeId"), Value(""));
  const Value& cost = at(env, "costContract");
  EXPECT_EQ(cost.AsObject().size(), 20u);
  // There is no blocked precondition in this input. The reason is chosen because the absent source
  // report has no state "passed".
  EXPECT_EQ(at(cost, "stopReason"), Value("blocked_precondition"));
  // With no references there is nothing left dangling, so the closure counts as preserved.
  EXPECT_EQ(at(cost, "referenceClosurePreserved"), Value(true));
  EXPECT_EQ(at(cost, "prunedLocalReferenceCount"), Value(0));
  // The cost contract carries the same escalation text as the bounds object, so the two cannot
  // give different advice.
  EXPECT_EQ(at(cost, "escalation"), at(at(env, "bounds"), "escalation"));
  // Empty lists must appear as lists and not be missing or null.
  for (std::string_view list : {"actionPlan", "commands", "omitted", "routeQuestions"}) {
    EXPECT_TRUE(at(env, list).IsList() && at(env, list).AsList().empty()) << list;
  }
}

// Two decisions in sequence are tested. Without the exact state "passed", or with a blocked
// precondition present, the reason is "blocked_precondition". Otherwise a declared fanout of
// "bounded" gives "caller_review_required", and a different or absent fanout gives
// "wide_or_full_gate_required".
TEST(Build, StopReason) {
  struct Case {
    std::string name;
    std::optional<Object> source;
    std::optional<Object> bounds;
    Records blocked;
    std::string want;
  };
  // The state is compared by exact text, so "Passed" and the boolean true count as not passed. The
  // row with a blocked precondition uses a passed report and a bounded fanout, which shows that
  // the blocked list takes precedence over both.
  const Case cases[] = {
      {"passed and bounded", passedReport(), Object{{"fanout", "bounded"}}, {}, "caller_review_required"},
      {"passed without fanout", passedReport(), Object{}, {}, "wide_or_full_gate_required"},
      {"passed, other fanout", passedReport(), Object{{"fanout", "wide"}}, {}, "wide_or_full_gate_required"},
      {"passed, blocked precondition",
       passedReport(),
       Object{{"fanout", "bounded"}},
       {Object{{"preconditionId", "p"}}},
       "blocked_precondition"},
      {"state Passed", Object{{"state", "Passed"}}, Object{{"fanout", "bounded"}}, {}, "blocked_precondition"},
      {"state not text", Object{{"state", true}}, Object{{"fanout", "bounded"}}, {}, "blocked_precondition"},
      {"no source report", std::nullopt, Object{{"fanout", "bounded"}}, {}, "blocked_precondition"},
  };
  for (const auto& c : cases) {
    Input in;
    in.SourceReport = c.source;
    in.Bounds = c.bounds;
    in.BlockedPreconditions = c.blocked;
    // The envelope is a temporary that lives until the end of this statement, so the references
    // returned by the nested lookups are still valid when they are compared.
    EXPECT_EQ(at(at(Build(in), "costContract"), "stopReason"), Value(c.want)) << c.name;
  }
}

TEST(Build, ProjectsSourceReportAndRedactsTexts) {
  Input in;
  in.EnvelopeID = "tessal.env " + std::string(kSecret);
  // The report's own nonClaim and the extra key are there to be dropped: the projection has six
  // keys, and its nonClaim is the fixed text.
  in.SourceReport = Object{{"artifactRef", "a"}, {"reportId", std::string(kSecret)},
                           {"reportKind", "k"},  {"stableHash", "sha256:00"},
                           {"state", "passed"},  {"nonClaim", "own"},
                           {"extra", 1}};
  // The claims contain one duplicate, one that equals a base claim and one that redacts, so
  // merging has to redact, deduplicate and sort.
  in.NonClaims = {"Zeta claim.", "Agent guidance envelopes do not prove report freshness.", "Zeta claim.",
                  std::string(kSecret)};
  Value env = Build(in);
  // The secret-like part makes the entire id unusable, including its harmless beginning.
  EXPECT_EQ(at(env, "envelopeId"), Value(kRedacted));
  const Value& src = at(env, "sourceReport");
  EXPECT_EQ(src.AsObject().size(), 6u);
  EXPECT_EQ(at(src, "reportId"), Value(kRedacted));
  EXPECT_EQ(at(src, "artifactRef"), Value("a"));
  EXPECT_THAT(at(src, "nonClaim").AsString(), ::testing::StartsWith("Source report is projected"));
  std::vector<std::string> claims = texts(at(env, "nonClaims"));
  EXPECT_EQ(claims.size(), 7u);  // five base, the redaction marker and "Zeta claim." once
  // The marker comes first because "<" sorts before the letters that begin the other claims.
  EXPECT_EQ(claims.front(), kRedacted);
  EXPECT_EQ(claims.back(), "Zeta claim.");
  // An input handed over gives the same envelope, its non-claims moved in.
  EXPECT_EQ(Build(Input(in)), env);
  // The sets reach different merge paths: no claims, claims that sort before and after the base
  // ones ("A first." comes before "Agent" since a space precedes "g"), and an unsorted set with a
  // repeat and a base claim.
  for (const std::vector<std::string>& nonClaims : std::vector<std::vector<std::string>>{
           {}, {"A first.", "zz last."}, {"zz", "Agent guidance envelopes do not prove report freshness.", "A", "A"}}) {
    in.NonClaims = nonClaims;
    // Input(in) is a temporary copy, which selects the overload that moves the claims out. `in`
    // itself stays intact for the second call and for the next round.
    EXPECT_EQ(Build(Input(in)), Build(in)) << nonClaims.size();
  }
  // The same non-claims given as text values, alone or split between the two
  // forms, give the same envelope, built or handed over.
  in.NonClaims = {"Zeta claim.", "Agent guidance envelopes do not prove report freshness.", "Zeta claim.",
                  std::string(kSecret)};
  // The upper end is included. With four claims the split runs from 0, where all of them are given
  // as values, to 4, where all are given as strings.
  for (size_t split = 0; split <= in.NonClaims.size(); ++split) {
    Input values = in;
    values.NonClaims.assign(in.NonClaims.begin(), in.NonClaims.begin() + static_cast<std::ptrdiff_t>(split));
    // Starting at `split` makes the two parts complementary, so each claim reaches Build through
    // exactly one of the two forms.
    for (size_t i = split; i < in.NonClaims.size(); ++i) values.NonClaimValues.emplace_back(in.NonClaims[i]);
    EXPECT_EQ(Build(values), env) << split;
    EXPECT_EQ(Build(Input(values)), env) << split;
  }
}

// ---------------------------------------------------------------------------
// Bounds and cuts

struct CutCase {
  std::string name;
  Input in;
  // `ids` reads the list as the envelope wrote it, so this vector checks the sorting of the
  // omission records as well as their presence.
  std::vector<std::string> wantOmissionIds;  // sorted
  // The sum of the counts in the omission records, not the number of records: three commands cut
  // at once give one record and a count of 3.
  int64_t wantOmittedCount;
  std::vector<std::string> wantViolations;
  // Separate from the violations, because a list can exceed a declared bound without anything
  // having been cut.
  bool wantTruncated;
};

// Checks the places where a cut leaves traces: the omission records, the bounds object and the
// cost contract have to agree with one another.
void expectCut(const CutCase& c, const Value& env) {
  const Value& bounds = at(env, "bounds");
  EXPECT_EQ(ids(env, "omitted", "omissionId"), c.wantOmissionIds) << c.name;
  EXPECT_EQ(at(bounds, "omittedCount"), Value(c.wantOmittedCount)) << c.name;
  EXPECT_EQ(at(at(env, "costContract"), "omittedEdgeCount"), Value(c.wantOmittedCount)) << c.name;
  if (c.wantViolations.empty()) {
    // With no violation the key is absent, not an empty list.
    EXPECT_EQ(bounds.Find("boundsViolations"), nullptr) << c.name;
  } else {
    EXPECT_EQ(texts(at(bounds, "boundsViolations")), c.wantViolations) << c.name;
    EXPECT_EQ(at(bounds, "boundsViolationCount"), Value(static_cast<int64_t>(c.wantViolations.size()))) << c.name;
  }
  // The flag is written only when something was truncated, so its mere presence is what gets
  // tested.
  EXPECT_EQ(bounds.Find("truncated") != nullptr, c.wantTruncated) << c.name;
  if (c.wantTruncated || !c.wantViolations.empty()) {
    // A cut or a violation overrides the caller's declared fanout, even when that was "bounded",
    // since the envelope then no longer covers everything within its bounds.
    EXPECT_EQ(at(bounds, "fanout"), Value("wide_or_full_gate_required")) << c.name;
  }
}

TEST(Build, CutsListsToTheirBounds) {
  // `fill` runs after the bounds are set and changes the same Input, so a case can state its
  // bounds and its records in one expression.
  auto withBounds = [](Object bounds, auto fill) {
    Input in;
    in.Bounds = std::move(bounds);
    fill(in);
    return in;
  };
  const std::string prefix = "tessal.agent-envelope.omitted.";
  std::vector<CutCase> cases;
  {
    Input in;
    // Exactly hardMaxActionItems records, the largest list that passes without a cut.
    in.ActionPlan = numbered("stepId", "tessal.step.", 0, 24);
    cases.push_back({"24 steps, default bounds", in, {}, 0, {}, false});
  }
  {
    Input in;
    // One record above the hard maximum. The step list itself is not reported as a violation,
    // because it is back within its bound once the cut is done.
    in.ActionPlan = numbered("stepId", "tessal.step.", 0, 25);
    // The default maxOmittedItems is 0, counted before the cut added its record.
    cases.push_back(
        {"25 steps, default bounds", in, {prefix + "actionItem"}, 1, {"omittedItems exceeds declared bound"}, true});
  }
  // Zero is a real limit and not a sign for "no limit": the list ends up empty, and one record
  // accounts for the three commands.
  cases.push_back({"maxCommandRefs 0 cuts every command",
                   withBounds(Object{{"fanout", "bounded"}, {"maxCommandRefs", 0}},
                              [](Input& in) { in.Commands = numbered("commandId", "tessal.cmd.", 0, 3); }),
                   {prefix + "commandRef"},
                   3,
                   {},
                   true});
  // The list has 0 items, and 0 is greater than -1, so the bound is violated although nothing
  // could be cut.
  cases.push_back({"negative bound is ignored by the cut but violated",
                   withBounds(Object{{"fanout", "bounded"}, {"maxCommandRefs", -1}}, [](Input&) {}),
                   {},
                   0,
                   {"commandRefs exceeds declared bound"},
                   false});
  // Value::Number keeps a number by its text and is not read as an integer bound. The limit of 1
  // therefore has no effect, and the three questions fit under the hard maximum of 12.
  cases.push_back({"number text bound counts as absent",
                   withBounds(Object{{"maxRouteQuestions", Value::Number("1")}},
                              [](Input& in) { in.RouteQuestions = numbered("questionId", "tessal.q.", 0, 3); }),
                   {},
                   0,
                   {},
                   false});
  // A declared 50 cannot raise the hard maximum of 12, so one of 13 records is cut. The 12 that
  // remain are below 50, which is why no violation is expected.
  cases.push_back(
      {"hard maximum of blocked preconditions",
       withBounds(Object{{"maxBlockedPreconditions", 50}},
                  [](Input& in) { in.BlockedPreconditions = numbered("preconditionId", "tessal.p.", 0, 13); }),
       {prefix + "blockedPrecondition"},
       1,
       {},
       true});
  // The counts are 3-1, 3-2 and 2-0, which makes 5 omitted values in three records. The bounds
  // declare no limit on omission records, so these records cause no violation.
  cases.push_back({"several cuts add records in cut order",
                   withBounds(Object{{"maxClarificationQuestions", 1}, {"maxRouteQuestions", 2}, {"maxContextRefs", 0}},
                              [](Input& in) {
                                in.ClarificationQuestion = numbered("questionId", "tessal.c.", 0, 3);
                                in.RouteQuestions = numbered("questionId", "tessal.r.", 0, 3);
                                in.ContextRefs = numbered("refId", "tessal.ctx.", 0, 2);
                              }),
                   {prefix + "clarificationQuestion", prefix + "contextRef", prefix + "routeQuestion"},
                   5,
                   {},
                   true});
  for (const auto& c : cases) expectCut(c, Build(c.in));

  Input in;
  in.ActionPlan = numbered("stepId", "tessal.step.", 0, 25);
  // Reversed input shows that the cut goes by id: keeping the first 24 records as given would drop
  // step 00 instead of step 24.
  std::reverse(in.ActionPlan.begin(), in.ActionPlan.end());
  Value env = Build(in);
  std::vector<std::string> kept = ids(env, "actionPlan", "stepId");
  // An assertion that stops the test, because front and back below need a list that is not empty.
  ASSERT_EQ(kept.size(), 24u);
  EXPECT_EQ(kept.front(), "tessal.step.00");
  EXPECT_EQ(kept.back(), "tessal.step.23");  // the largest id is the one cut
  const Value& record = at(env, "omitted").AsList()[0];
  EXPECT_EQ(at(record, "omittedKind"), Value("actionItem"));
  EXPECT_EQ(at(record, "sourceField"), Value("stepId"));
}

// Plain cutting by id would keep commands 00 to 23 and leave the references to 25 through 29
// pointing at nothing. Named targets are therefore kept first and the remaining places are filled
// in id order.
TEST(Build, ReferencedCommandsSurviveTheCut) {
  Input in;
  in.Commands = numbered("commandId", "tessal.cmd.", 0, 30);
  // Five commands at the end of the sort order are named: two by a step's
  // commandIds, two by evidenceRefs of a question, one by an omission record.
  in.ActionPlan = {Object{{"stepId", "tessal.step.a"}, {"commandIds", List{"tessal.cmd.29", "tessal.cmd.28"}}}};
  in.RouteQuestions = {Object{{"questionId", "tessal.q"}, {"evidenceRefs", List{"tessal.cmd.27", "tessal.cmd.26"}}}};
  in.Omitted = {Object{{"omissionId", "tessal.o"}, {"omittedCount", 0}, {"evidenceRefs", List{"tessal.cmd.25"}}}};
  Value env = Build(in);
  std::vector<std::string> kept = ids(env, "commands", "commandId");
  ASSERT_EQ(kept.size(), 24u);
  // Keeping the named commands first must not show in the output, which is sorted again.
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  for (std::string id : {"tessal.cmd.25", "tessal.cmd.26", "tessal.cmd.27", "tessal.cmd.28", "tessal.cmd.29"}) {
    EXPECT_THAT(kept, ::testing::Contains(id));
  }
  EXPECT_EQ(kept.front(), "tessal.cmd.00");
  // Of the 24 places 5 go to named commands, so 19 are left for 00 to 18, and index 18 holds the
  // last of them.
  EXPECT_EQ(kept[18], "tessal.cmd.18");  // the 19 unnamed survivors are the first by id
  // A reference list keeps the caller's order, 29 before 28; only the records are sorted.
  EXPECT_EQ(texts(at(at(env, "actionPlan").AsList()[0], "commandIds")),
            (std::vector<std::string>{"tessal.cmd.29", "tessal.cmd.28"}));
  EXPECT_EQ(at(at(env, "costContract"), "referenceClosurePreserved"), Value(true));
}

TEST(Build, TargetsNamedByOtherTargetsSurviveTheCut) {
  // The target lists are cut before their records are made: the references of
  // the target records themselves, as admitted, still decide what is kept.
  Input in;
  in.Commands = numbered("commandId", "tessal.cmd.", 0, 30);
  // The references cross domains: a command names another command, a context reference and an id
  // that belongs to no target.
  in.Commands[0]["evidenceRefs"] = List{"tessal.cmd.29", "tessal.ctx.59", "tessal.unknown"};
  // The number cannot be a reference. It is removed at admission and must not disturb the text
  // beside it.
  in.Commands[1]["commandIds"] = List{"tessal.cmd.28", 7};
  in.ContextRefs = numbered("refId", "tessal.ctx.", 0, 60);
  in.ContextRefs[0]["evidenceRefs"] = "tessal.cmd.27";  // a lone value is admitted as a list
  Value env = Build(in);
  std::vector<std::string> commands = ids(env, "commands", "commandId");
  ASSERT_EQ(commands.size(), 24u);
  for (std::string id : {"tessal.cmd.27", "tessal.cmd.28", "tessal.cmd.29"}) {
    EXPECT_THAT(commands, ::testing::Contains(id));
  }
  // Three of 24 places are taken by named commands, which leaves 21 for 00 to 20.
  EXPECT_EQ(commands[20], "tessal.cmd.20");  // the 21 unnamed survivors are the first by id
  std::vector<std::string> contexts = ids(env, "contextRefs", "refId");
  ASSERT_EQ(contexts.size(), 48u);
  // Without the reference from command 00, the last of the 48 kept contexts would be number 47.
  EXPECT_EQ(contexts.back(), "tessal.ctx.59");
  // An unknown id stays in evidenceRefs, since evidence may point outside the envelope; in
  // commandIds it would be pruned.
  EXPECT_EQ(texts(at(at(env, "commands").AsList()[0], "evidenceRefs")),
            (std::vector<std::string>{"tessal.cmd.29", "tessal.ctx.59", "tessal.unknown"}));
  EXPECT_EQ(texts(at(at(env, "commands").AsList()[1], "commandIds")), (std::vector<std::string>{"tessal.cmd.28"}));
  EXPECT_EQ(texts(at(at(env, "contextRefs").AsList()[0], "evidenceRefs")), (std::vector<std::string>{"tessal.cmd.27"}));
}

// Omission records are limited too, but dropping one would lose its count. The surplus is
// therefore folded into a single overflow record that carries the sum.
TEST(Build, OmissionOverflowKeepsTheTotal) {
  Input in;
  // Thirty caller records with counts 1..30; none is cut by another bound.
  for (int i = 0; i < 30; ++i) {
    // Starting at 100 gives every kind three digits, so the id order equals the order of the
    // counts 1 to 30.
    Object r = internal::omissionRecord("k" + std::to_string(100 + i), "f", i + 1);
    in.Omitted.push_back(r);
  }
  in.Bounds = Object{{"fanout", "bounded"}};
  Value env = Build(in);
  const List& omitted = at(env, "omitted").AsList();
  ASSERT_EQ(omitted.size(), 24u);
  // A start value that no count can have, so a missing overflow record fails the comparison below.
  int64_t overflow = -1;
  for (const Value& r : omitted) {
    if (at(r, "omissionId") == Value("tessal.agent-envelope.omitted.overflow"))
      overflow = at(r, "omittedCount").AsInteger();
  }
  // The overflow record takes one of the 24 places itself. Hence 23 records stay, and the other
  // seven add up to 189.
  EXPECT_EQ(overflow, 24 + 25 + 26 + 27 + 28 + 29 + 30);  // the 24th to the 30th record
  // The total of 465 is the same as before folding, so the cut of the omission list hides nothing
  // from the sum.
  EXPECT_EQ(at(at(env, "bounds"), "omittedCount"), Value(int64_t{30 * 31 / 2}));
  std::vector<std::string> got = ids(env, "omitted", "omissionId");
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(got.front(), "tessal.agent-envelope.omitted.k100");

  // A declared limit of 0 still leaves one record, the overflow, and is violated.
  in.Bounds = Object{{"maxOmittedItems", 0}};
  env = Build(in);
  EXPECT_THAT(ids(env, "omitted", "omissionId"), ElementsAre("tessal.agent-envelope.omitted.overflow"));
  // With no place for ordinary records the overflow record takes the full sum of 1 to 30.
  EXPECT_EQ(at(at(env, "omitted").AsList()[0], "omittedCount"), Value(int64_t{465}));
  EXPECT_THAT(texts(at(at(env, "bounds"), "boundsViolations")), ElementsAre("omittedItems exceeds declared bound"));
}

// The limit on evidence references is one budget shared by the action steps, spent in step order,
// and not a limit per step.
TEST(Build, ActionEvidenceBudget) {
  auto refs = [](int n) {
    List out;
    for (int i = 0; i < n; ++i) out.emplace_back("artifact." + std::to_string(i));
    return out;
  };
  struct Case {
    std::string name;
    std::optional<Object> bounds;
    // Number of references per step. `wantKept` has one entry per step, while `wantOmitted` has
    // entries only for the steps that lost something.
    std::vector<int> sizes;
    std::vector<size_t> wantKept;
    std::vector<int64_t> wantOmitted;
  };
  // In the default case the steps use 40, 40 and the remaining 16 of 96, and 24 are reported. With
  // a budget of 50 the second step keeps 10 and loses 30, the third loses 5, and the empty fourth
  // step gets no record. A declared 500 is still limited to 96.
  const Case cases[] = {
      {"default budget 96", std::nullopt, {40, 40, 40}, {40, 40, 16}, {24}},
      {"exact fit leaves no record", std::nullopt, {56, 40, 1}, {56, 40, 0}, {1}},
      {"declared budget 50", Object{{"maxActionEvidenceRefs", 50}}, {40, 40, 5, 0}, {40, 10, 0, 0}, {30, 5}},
      {"declared 0 cuts all", Object{{"maxActionEvidenceRefs", 0}}, {2, 1}, {0, 0}, {2, 1}},
      {"declared 96 is the hard maximum", Object{{"maxActionEvidenceRefs", 500}}, {90, 10}, {90, 6}, {4}},
  };
  for (const auto& c : cases) {
    Input in;
    in.Bounds = c.bounds;
    // The step ids end in a single digit, so sorting leaves the steps in the order of `sizes`.
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      in.ActionPlan.push_back(
          Object{{"stepId", "tessal.step." + std::to_string(i)}, {"evidenceRefs", refs(c.sizes[i])}});
    }
    Value env = Build(in);
    std::vector<size_t> kept;
    int64_t total = 0;
    for (const Value& step : at(env, "actionPlan").AsList()) {
      kept.push_back(at(step, "evidenceRefs").AsList().size());
      total += static_cast<int64_t>(kept.back());
    }
    std::vector<int64_t> omitted;
    // The records share one omissionId, so they stay in the order in which they were added, which
    // is the step order that `wantOmitted` lists.
    for (const Value& r : at(env, "omitted").AsList()) {
      EXPECT_EQ(at(r, "omissionId"), Value("tessal.agent-envelope.omitted.actionEvidenceRefs")) << c.name;
      omitted.push_back(at(r, "omittedCount").AsInteger());
    }
    EXPECT_EQ(kept, c.wantKept) << c.name;
    EXPECT_EQ(omitted, c.wantOmitted) << c.name;
    // The cost contract counts the references that were kept, not those given.
    EXPECT_EQ(at(at(env, "costContract"), "actionEvidenceRefCount"), Value(total)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Local references

struct RefCase {
  std::string name;
  Input in;
  std::vector<std::string> wantCommands, wantContexts, wantReceipts;
  std::vector<std::string> wantOmissionIds;
  // The number of references removed. A command dropped for its id does not count here, only the
  // references that named it.
  int64_t wantPruned;
  // False when an identity or a reference could not be admitted. Pruning alone does not make it
  // false, as the case of a cut target shows.
  bool wantClosure;
  std::vector<std::string> wantStepEvidence, wantStepCommandIds;
};

// Each case gives small lists of targets and at most one action step. The expected values separate
// three outcomes: targets that are dropped, references that are removed, and whether that breaks
// the reference closure.
TEST(Build, LocalReferences) {
  const std::string prefix = "tessal.agent-envelope.omitted.";
  // The step has both lists even when they are empty, so the comparison of its reference lists
  // takes place for both keys.
  auto step = [](List evidence, List commandIds) {
    return Object{
        {"stepId", "tessal.step"}, {"evidenceRefs", std::move(evidence)}, {"commandIds", std::move(commandIds)}};
  };
  std::vector<RefCase> cases;
  {
    Input in;
    // Neither of the two equal commands is kept, because a reference to tessal.cmd.a could mean
    // either. The one reference to it goes with them, and the reference to tessal.cmd.b stays.
    in.Commands = {Object{{"commandId", "tessal.cmd.a"}}, Object{{"commandId", "tessal.cmd.a"}},
                   Object{{"commandId", "tessal.cmd.b"}}};
    in.ActionPlan = {step({}, {"tessal.cmd.a", "tessal.cmd.b"})};
    cases.push_back({"duplicate command ids are ambiguous",
                     in,
                     {"tessal.cmd.b"},
                     {},
                     {},
                     {prefix + "ambiguousLocalIdentity"},
                     1,
                     false,
                     {},
                     {"tessal.cmd.b"}});
  }
  {
    Input in;
    in.ContextRefs = {Object{{"refId", "tessal.x"}}};
    // Commands, contexts and receipts share one space of ids. tessal.x is unique within each list
    // but still ambiguous, so both records are dropped.
    in.ReceiptRefs = {Object{{"receiptRefId", "tessal.x"}}, Object{{"receiptRefId", "tessal.r"}}};
    in.ActionPlan = {step({"tessal.x", "tessal.r"}, {})};
    cases.push_back({"one id in two domains",
                     in,
                     {},
                     {},
                     {"tessal.r"},
                     {prefix + "ambiguousLocalIdentity"},
                     1,
                     false,
                     {"tessal.r"},
                     {}});
  }
  {
    Input in;
    // The space makes the id unsafe. It is named once in evidenceRefs and once in commandIds,
    // which gives the pruned count of 2.
    in.Commands = {Object{{"commandId", "tessal cmd"}}, Object{{"commandId", "tessal.cmd.ok"}}};
    // References to the rejected id are removed, but the identity's own omission
    // record explains them: no standalone omission is added.
    in.ActionPlan = {step({"tessal cmd", "report.artifact"}, {"tessal.cmd.ok", "tessal cmd"})};
    cases.push_back({"unsafe identity, and references to it",
                     in,
                     {"tessal.cmd.ok"},
                     {},
                     {},
                     {prefix + "unsafeLocalIdentity"},
                     2,
                     false,
                     {"report.artifact"},
                     {"tessal.cmd.ok"}});
  }
  {
    Input in;
    // A record without an id can be named by nothing, so no reference is pruned, but the closure
    // flag still turns false because a target was rejected.
    in.Commands = {Object{{"commandId", "tessal.cmd.ok"}}, Object{{"argv", List{"x"}}}};
    cases.push_back(
        {"target without id", in, {"tessal.cmd.ok"}, {}, {}, {prefix + "unsafeLocalIdentity"}, 0, false, {}, {}});
  }
  {
    Input in;
    in.ActionPlan = {Object{{"stepId", "tessal.step"}, {"evidenceRefs", "report.artifact"}}};
    cases.push_back({"single text reference becomes a list", in, {}, {}, {}, {}, 0, true, {"report.artifact"}, {}});
  }
  {
    Input in;
    // A null list becomes an empty one and is counted as a single unusable reference.
    in.ActionPlan = {Object{{"stepId", "tessal.step"}, {"evidenceRefs", nullptr}}};
    cases.push_back({"null references count one standalone omission",
                     in,
                     {},
                     {},
                     {},
                     {prefix + "unsafeLocalReference"},
                     1,
                     false,
                     {},
                     {}});
  }
  {
    Input in;
    // Removed are the number, the empty text and the secret-like text from evidenceRefs and the 7
    // from commandIds. That makes 4 references but only one omission record.
    in.ActionPlan = {step({"ok.ref", 3, "", std::string(kSecret)}, {7})};
    cases.push_back({"unusable items", in, {}, {}, {}, {prefix + "unsafeLocalReference"}, 4, false, {"ok.ref"}, {}});
  }
  {
    Input in;
    in.Bounds = Object{{"fanout", "bounded"}};
    in.Commands = {Object{{"commandId", "tessal.cmd.a"}}};
    // A safe command id that names no command is pruned without an omission record, and the
    // closure holds, because the remaining references all resolve.
    in.ActionPlan = {step({}, {"tessal.cmd.a", "tessal.cmd.missing"})};
    cases.push_back({"command id naming no command", in, {"tessal.cmd.a"}, {}, {}, {}, 1, true, {}, {"tessal.cmd.a"}});
  }
  {
    Input in;
    in.Bounds = Object{{"fanout", "bounded"}, {"maxContextRefs", 1}};
    in.ContextRefs = {Object{{"refId", "tessal.ctx.a"}}, Object{{"refId", "tessal.ctx.b"}}};
    // Both contexts are named, so the cut keeps the first by id and prunes the other.
    in.ActionPlan = {step({"tessal.ctx.b", "tessal.ctx.a", "outside.ref"}, {})};
    // The surviving list keeps its order without tessal.ctx.b. The omission record comes from the
    // cut of the context list, not from the pruned reference.
    cases.push_back({"reference to a cut target is pruned",
                     in,
                     {},
                     {"tessal.ctx.a"},
                     {},
                     {prefix + "contextRef"},
                     1,
                     true,
                     {"tessal.ctx.a", "outside.ref"},
                     {}});
  }
  for (const auto& c : cases) {
    Value env = Build(c.in);
    EXPECT_EQ(ids(env, "commands", "commandId"), c.wantCommands) << c.name;
    EXPECT_EQ(ids(env, "contextRefs", "refId"), c.wantContexts) << c.name;
    EXPECT_EQ(ids(env, "receiptRefs", "receiptRefId"), c.wantReceipts) << c.name;
    EXPECT_EQ(ids(env, "omitted", "omissionId"), c.wantOmissionIds) << c.name;
    const Value& bounds = at(env, "bounds");
    const Value& cost = at(env, "costContract");
    EXPECT_EQ(at(cost, "prunedLocalReferenceCount"), Value(c.wantPruned)) << c.name;
    EXPECT_EQ(at(cost, "referenceClosurePreserved"), Value(c.wantClosure)) << c.name;
    // The bounds object mentions pruning only when there was some, while the cost contract states
    // the number even when it is 0.
    if (c.wantPruned > 0) {
      EXPECT_EQ(at(bounds, "prunedLocalReferenceCount"), Value(c.wantPruned)) << c.name;
      EXPECT_EQ(at(bounds, "truncated"), Value(true)) << c.name;
    } else {
      EXPECT_EQ(bounds.Find("prunedLocalReferenceCount"), nullptr) << c.name;
    }
    // The same pattern for closure: the bounds object carries the flag only when it is false, the
    // cost contract in both cases.
    if (c.wantClosure) {
      EXPECT_EQ(bounds.Find("referenceClosurePreserved"), nullptr) << c.name;
    } else {
      EXPECT_EQ(at(bounds, "referenceClosurePreserved"), Value(false)) << c.name;
      EXPECT_EQ(at(bounds, "truncated"), Value(true)) << c.name;
    }
    if (!c.in.ActionPlan.empty()) {
      const Value& s = at(env, "actionPlan").AsList()[0];
      // A step may lack one of the lists, as in the case with a single text reference, so a list
      // is compared only where the key exists.
      if (s.Find("evidenceRefs")) {
        EXPECT_EQ(texts(at(s, "evidenceRefs")), c.wantStepEvidence) << c.name;
      }
      if (s.Find("commandIds")) {
        EXPECT_EQ(texts(at(s, "commandIds")), c.wantStepCommandIds) << c.name;
      }
    }
  }
}

// Counting by duplicate record or by pair of domains would give more than 3. The count is of
// distinct ids, although eight records are dropped for them.
TEST(Build, ThreeWayDuplicateCountsOneAmbiguousIdentity) {
  Input in;
  in.Commands = {Object{{"commandId", "tessal.a"}}, Object{{"commandId", "tessal.a"}},
                 Object{{"commandId", "tessal.c"}}};
  in.ContextRefs = {Object{{"refId", "tessal.a"}}, Object{{"refId", "tessal.b"}}, Object{{"refId", "tessal.c"}}};
  in.ReceiptRefs = {Object{{"receiptRefId", "tessal.b"}}, Object{{"receiptRefId", "tessal.c"}}};
  Value env = Build(in);
  ASSERT_EQ(at(env, "omitted").AsList().size(), 1u);
  // tessal.a (twice in one domain and in another), tessal.b (in two) and
  // tessal.c (in all three), each once.
  EXPECT_EQ(at(at(env, "omitted").AsList()[0], "omittedCount"), Value(3));
  EXPECT_TRUE(at(env, "commands").AsList().empty());
  EXPECT_TRUE(at(env, "contextRefs").AsList().empty());
  EXPECT_TRUE(at(env, "receiptRefs").AsList().empty());
}

// ---------------------------------------------------------------------------
// Blocked preconditions made on demand

// Makes `records` on demand and counts in `made` how many records were made.
MadeRecords madeFrom(const Records& records, size_t& made) {
  // The functions hold references to `records` and `made`, so both have to outlive the returned
  // value and its use in Build.
  MadeRecords out;
  out.Count = records.size();
  out.Key = [&records](size_t i, RecordKey& key) {
    // Both fields are overwritten on every call, because the caller may pass the same key object
    // again. `at` requires the id to exist, so records without one can only go into the given
    // part.
    key.ID = records[i].at("preconditionId").AsString();
    key.EvidenceRefs = texts(records[i].at("evidenceRefs"));
  };
  out.Make = [&records, &made](size_t i) {
    // Counts calls rather than distinct records, so making the same record twice would show up in
    // the count as well.
    ++made;
    return records[i];
  };
  return out;
}

// The blocked preconditions that sorting every sanitized record stably by its id
// and cutting to `limit` keeps, as (id, n) pairs.
std::vector<std::pair<std::string, int64_t>> keptBySortingAll(const Records& records, size_t limit) {
  // This is the plain method that the faster selection has to match. Sanitising comes first
  // because it can change the sort key: two different secret-like ids become equal and are then
  // ordered by input position.
  Records sanitized;
  for (const Object& r : records) sanitized.push_back(internal::sanitizeMap(r));
  sanitized = internal::sortMaps(sanitized, "preconditionId");
  sanitized.resize(std::min(limit, sanitized.size()));
  std::vector<std::pair<std::string, int64_t>> out;
  // `n` is part of the pair because ids tie often; without it a wrong choice among equal ids would
  // go unnoticed.
  for (const Object& r : sanitized) out.emplace_back(internal::stringValue(r, "preconditionId"), r.at("n").AsInteger());
  return out;
}

TEST(Build, BlockedPreconditionSelectionMatchesSortingAll) {
  // Few distinct sort keys, so that ties are common: the secret-like ids redact to
  // one text, the long ones are cut to one text, a missing or non-text id sorts as "".
  const std::string longID(600, 'p');
  const std::vector<Value> madeIDs = {Value("tessal.p.a"),
                                      Value("tessal.p.b"),
                                      Value("tessal.p.a.1"),
                                      Value(kSecret),
                                      Value(std::string(kSecret) + "x"),
                                      Value(longID),
                                      Value(longID + "q"),
                                      Value("")};
  const std::vector<Value> refs = {Value("report.a"), Value("tessal.ctx.x"), Value("tessal.ctx.dup"), Value(""),
                                   Value(kSecret)};
  // -1 stands for no declared bounds. 0 to 12 are effective limits, and 100 lies above the hard
  // maximum and has to act like 12.
  const std::vector<int64_t> limits = {-1, 0, 1, 3, 12, 100};
  // A fixed seed repeats the same rounds on every run, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(20);
  auto pick = [&rng](const auto& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 400; ++round) {
    // `given` may be 0 or equal to `count`, so rounds in which all records are made and rounds in
    // which none are also occur.
    const size_t count = rng() % 40, given = rng() % (count + 1);
    Records records;
    for (size_t i = 0; i < count; ++i) {
      List evidence;
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) evidence.push_back(pick(refs));
      Object r{{"evidenceRefs", std::move(evidence)}, {"n", static_cast<int64_t>(i)}};
      // Only given records may break what a made record promises.
      if (i >= given || rng() % 4 != 0) {
        r["preconditionId"] = pick(madeIDs);
      } else if (rng() % 2 == 0) {
        // About one in four given records gets no text id: half of those receive this number, the
        // other half have no id at all.
        r["preconditionId"] = Value(7);
      }
      records.push_back(std::move(r));
    }
    Input whole;
    // One rejected and one ambiguous target identity, so that references to them count.
    whole.ContextRefs = {Object{{"refId", "tessal.ctx.x"}}, Object{{"refId", "tessal.ctx.dup"}},
                         Object{{"refId", "tessal.ctx.dup"}}, Object{{"refId", "tessal ctx"}}};
    const int64_t limit = pick(limits);
    if (limit >= 0) whole.Bounds = Object{{"fanout", "bounded"}, {"maxBlockedPreconditions", limit}};
    whole.BlockedPreconditions = records;
    // The smaller of the declared limit and the hard maximum: 3 stays 3, 100 becomes 12, and -1
    // becomes 12 as well.
    const size_t keep = limit >= 0 && limit < hardMaxBlockedPreconditions
                            ? static_cast<size_t>(limit)
                            : static_cast<size_t>(hardMaxBlockedPreconditions);

    Input split = whole;
    split.BlockedPreconditions.resize(given);
    // A named copy and not a temporary, because the functions made from it read it again during
    // Build.
    Records rest(records.begin() + static_cast<std::ptrdiff_t>(given), records.end());
    size_t made = 0;
    split.MadeBlockedPreconditions = madeFrom(rest, made);

    Value env = Build(whole);
    std::vector<std::pair<std::string, int64_t>> kept;
    for (const Value& r : at(env, "blockedPreconditions").AsList()) {
      kept.emplace_back(internal::stringValue(r.AsObject(), "preconditionId"), at(r, "n").AsInteger());
    }
    // Checks the input with given records against the plain method first; the next line then ties
    // the made form to the same result.
    ASSERT_EQ(kept, keptBySortingAll(records, keep)) << "round " << round;
    // Whole envelopes are compared, so the counts that come from the evidence of precondition
    // records must agree too, not just the kept list.
    ASSERT_EQ(Build(split), env) << "round " << round;
    // Making all records and cutting afterwards would give the right envelope but defeat the
    // purpose of the made form. No more may be made than the cut can keep.
    EXPECT_LE(made, std::min(keep, rest.size())) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Targets and reference lists made on demand

// Returns the records from `from` on as made targets under `idKey`, counting in
// `made` how many records were made; `withFind` gives them a Find (the first
// index with the id).
MadeTargets madeTargets(const Records& records, size_t from, std::string_view idKey, size_t& made, bool withFind) {
  MadeTargets out;
  // Unsigned arithmetic, so `from` must not exceed the number of records.
  out.Count = records.size() - from;
  out.ID = [&records, from, idKey](size_t i) { return records[from + i].at(idKey).AsString(); };
  out.Make = [&records, from, &made](size_t i) {
    ++made;
    return records[from + i];
  };
  if (withFind) {
    out.Find = [&records, from, idKey](std::string_view id) -> std::optional<size_t> {
      for (size_t i = from; i < records.size(); ++i) {
        // The index is relative to the made part, matching what ID and Make expect, and not a
        // position in `records`.
        if (records[i].at(idKey).AsString() == id) return i - from;
      }
      return std::nullopt;
    };
  }
  return out;
}

// Returns `records` from `from` on with their reference lists made from their
// texts; the records are read in place.
std::vector<MadeListRecord> madeListRecords(const Records& records, size_t from) {
  std::vector<MadeListRecord> out;
  for (size_t r = from; r < records.size(); ++r) {
    MadeListRecord m;
    m.Record = records[r];
    // Pairs each key with the slot it fills, so both lists go through the same code. The pointers
    // refer to the local `m` and are no longer used once it is moved away.
    for (auto [key, slot] : {std::pair{"evidenceRefs", &m.EvidenceRefs}, std::pair{"commandIds", &m.CommandIDs}}) {
      auto it = records[r].find(key);
      // The slot stays empty for an absent key, which differs from a list with no items.
      if (it == records[r].end()) continue;
      // The key is erased from the copy only, as a MadeListRecord may not hold it. `it` points
      // into the original record and therefore stays valid.
      m.Record.erase(key);
      // Refers to the list in `records`, not to the copy in `m`, so the function stays valid after
      // `m` is moved into the vector.
      const List& list = it->second.AsList();
      *slot = MadeTexts{list.size(), [&list](size_t i) { return list[i].AsString(); }};
    }
    out.push_back(std::move(m));
  }
  return out;
}

TEST(TextArena, ViewsStayIntactAcrossBlocks) {
  // Texts that fill a block exactly, overrun it, exceed a whole block, and are
  // empty: every view must still read its own text after all were added.
  internal::textArena arena;
  std::vector<std::string> texts;
  const size_t block = size_t{1} << 20;
  // The first two sizes add up to exactly one block, and the next byte has to go into a new one.
  // The later sizes mix a text larger than a block, an empty one and a full block with small ones.
  for (size_t size : {block - 10, size_t{10}, size_t{1}, block + 5, size_t{0}, size_t{300}, block, size_t{7}}) {
    // Each text repeats a letter of its own, from a to h, so a view that reads the bytes of
    // another text is noticed.
    texts.push_back(std::string(size, static_cast<char>('a' + texts.size())));
  }
  std::vector<std::string_view> views;
  // The views are collected while the arena still grows and compared only afterwards, so storage
  // that moved on a later add would break the earlier ones.
  for (const std::string& t : texts) views.push_back(arena.add(t));
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(views[i], texts[i]) << "text " << i;
}

TEST(Build, MadeTargetsAndListsMatchGivenRecords) {
  // Few distinct ids, so that duplicates (ambiguous), ids shared across domains,
  // unsafe ids, secret-like and outside references and cuts are all common.
  const std::vector<std::string> targetIDs = {"tessal.t.a", "tessal.t.b", "tessal.t.c", "tessal.t.d", "tessal.t.e",
                                              "tessal.t.f", "tessal.t.g", "tessal.t.h", "tessal t",   ""};
  const std::vector<std::string> refs = {"tessal.t.a", "tessal.t.c", "tessal.t.e", "tessal.t.g",
                                         "tessal t",   "report.a",   "",           std::string(kSecret)};
  // tessal.step.b is listed twice to make ties between steps more frequent; equal step ids have to
  // keep their input order in both forms.
  const std::vector<std::string> stepIDs = {"tessal.step.a", "tessal.step.b", "tessal.step.b", std::string(kSecret)};
  // In a round with unique ids, every target has an id of its own, now and then
  // one of the few shared ones: a made list with a Find then holds no ids
  // unless one of them collides.
  const std::vector<std::string> uniqueRefs = {"tessal.u.c.1",  "tessal.u.c.2", "tessal.u.c.20", "tessal.u.r.3",
                                               "tessal.u.r.30", "tessal.u.r.7", "tessal.u.c.7",  "tessal.u.r.1"};
  bool unique = false;
  std::mt19937 rng(92);
  auto pick = [&rng](const auto& from) { return from[rng() % from.size()]; };
  auto refList = [&] {
    List out;
    // Between 0 and 4 references, so empty lists occur as well as absent ones.
    for (int k = static_cast<int>(rng() % 5); k > 0; --k)
      out.emplace_back(unique && rng() % 2 ? pick(uniqueRefs) : pick(refs));
    return out;
  };
  auto targets = [&](std::string_view idKey, size_t n) {
    Records out;
    // The domain letter keeps the generated ids of commands and contexts apart, since an id used
    // in both would be ambiguous.
    const std::string domain = idKey == "commandId" ? "c" : "r";
    for (size_t i = 0; i < n; ++i) {
      // In a unique round about one target in 16 still takes a shared id, so some lists have a
      // collision and others have none.
      std::string id = unique && rng() % 16 != 0 ? "tessal.u." + domain + "." + std::to_string(i) : pick(targetIDs);
      out.push_back(Object{{std::string(idKey), std::move(id)}, {"n", int64_t(i)}});
    }
    return out;
  };
  auto listRecords = [&](std::string_view idKey, size_t n) {
    Records out;
    for (size_t i = 0; i < n; ++i) {
      Object r{{std::string(idKey), pick(stepIDs)}, {"n", int64_t(i)}};
      if (rng() % 4 != 0) r["evidenceRefs"] = refList();
      if (rng() % 2 == 0) r["commandIds"] = refList();
      out.push_back(std::move(r));
    }
    return out;
  };
  int compactLists = 0;
  for (int round = 0; round < 600; ++round) {
    // Rounds alternate between colliding and mostly unique ids, which gives 300 of each.
    unique = round % 2 == 1;
    Input whole;
    whole.Commands = targets("commandId", rng() % 30);
    whole.ContextRefs = targets("refId", rng() % 60);
    whole.ActionPlan = listRecords("stepId", rng() % 28);
    whole.RouteQuestions = listRecords("questionId", rng() % 15);
    // Half of the rounds declare very low bounds to force cuts. In the others only the hard maxima
    // apply, and lists of up to 29 commands and 59 contexts can exceed those too.
    if (rng() % 2 == 0) {
      whole.Bounds = Object{{"fanout", "bounded"},
                            {"maxActionEvidenceRefs", int64_t(rng() % 8)},
                            {"maxCommandRefs", int64_t(rng() % 6)},
                            {"maxContextRefs", int64_t(rng() % 6)}};
    }
    // The result ranges from 0 to the size itself, so either part of the split can be empty.
    auto cut = [&](const Records& records) { return rng() % (records.size() + 1); };
    const size_t commands = cut(whole.Commands), contexts = cut(whole.ContextRefs), actions = cut(whole.ActionPlan),
                 questions = cut(whole.RouteQuestions);
    // `whole` must not change from here on, as the made lists below read their records from it.
    Input split = whole;
    size_t made = 0;
    split.Commands.resize(commands);
    // About one list in four has no Find, so the lookup by stored ids is compared with the given
    // records as well.
    split.MadeCommands = madeTargets(whole.Commands, commands, "commandId", made, rng() % 4 != 0);
    split.ContextRefs.resize(contexts);
    split.MadeContextRefs = madeTargets(whole.ContextRefs, contexts, "refId", made, rng() % 4 != 0);
    split.ActionPlan.resize(actions);
    split.MadeActionPlan = madeListRecords(whole.ActionPlan, actions);
    split.RouteQuestions.resize(questions);
    split.MadeRouteQuestions = madeListRecords(whole.RouteQuestions, questions);

    Value env = Build(whole);
    // Which records are given and which are made must not show anywhere in the envelope, including
    // omission records and counts.
    ASSERT_EQ(Build(split), env) << "round " << round;
    // Only the targets that the envelope keeps may be made, and the shared counter covers both
    // lists.
    EXPECT_LE(made, at(env, "commands").AsList().size() + at(env, "contextRefs").AsList().size()) << "round " << round;
    // Build does not tell which storage it chose, so the preparation step is called directly to
    // read the `compact` flags.
    internal::preparedLocalReferences prepared = internal::prepareLocalReferences(split, hardMaxBlockedPreconditions);
    compactLists += int(prepared.commands.compact) + int(prepared.contexts.compact);
  }
  // The rounds must reach the lists that hold no ids.
  EXPECT_GT(compactLists, 100);
}

// ---------------------------------------------------------------------------
// The invalid-input envelope

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty text, so a missing golden file fails the
  // comparison. Binary mode keeps line ends as they are.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InvalidInput, FixedEnvelope) {
  const std::string golden =
      std::string(CORVANE_SOURCE_DIR) + "/internal/kernel/agentenvelope/testdata/invalid_input.json";
  Value env = InvalidInput("invalid JSON input: unexpected end of input");
  std::string got = stablejson::Marshal(env);
  // With the variable set, the golden file is rewritten before it is compared. The temporary
  // stream is closed at the end of the statement, so the read below sees the full content.
  if (std::getenv("CORVANE_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, readFile(golden));
  // A second call with the same message must give the same bytes.
  EXPECT_EQ(stablejson::Marshal(InvalidInput("invalid JSON input: unexpected end of input")), got);
}

TEST(InvalidInput, EnvironmentFailureIsNotBlamedOnTheInput) {
  const errors::Error input("input schemaVersion must be 1");
  EXPECT_EQ(stablejson::Marshal(InvalidInput(input)), stablejson::Marshal(InvalidInput(input.message())));
  // The environment failure is wrapped once, so recognising it requires looking through the chain
  // of causes and not only at the outermost error.
  const errors::Error failing = errors::Error::Wrap(
      "read input: %w", errors::Error("draw hash key: getrandom: input/output error", &errors::ErrEnvironment));
  EXPECT_THROW(InvalidInput(failing), errors::Error);
  // The helper must pass this error on instead of returning exit code 1. The lambda names its
  // return type because a body that only throws would be deduced as void.
  EXPECT_THROW(OrInvalidInput([&]() -> report::Output { throw failing; }), errors::Error);
}

TEST(InvalidInput, MessageIsRedacted) {
  struct Case {
    std::string name, message, want;
  };
  // A control character such as a tab or line feed replaces the whole message, just as a
  // secret-like part does. A message of 513 characters is one above the limit and is cut to 512
  // plus the suffix.
  const Case cases[] = {
      {"plain", "input schemaVersion must be 1", "input schemaVersion must be 1"},
      {"secret-like", "token " + std::string(kSecret), std::string(kRedacted)},
      {"tab", "a\tb", std::string(kRedacted)},
      {"line feed", "a\nb", std::string(kRedacted)},
      {"long", std::string(513, 'm'), std::string(512, 'm') + "...<truncated-diagnostic>"},
      {"empty", "", ""},
  };
  // The envelope of the empty message serves as the pattern for what must stay the same.
  const Value reference = InvalidInput("");
  for (const auto& c : cases) {
    Value env = InvalidInput(c.message);
    EXPECT_EQ(at(at(env, "actionPlan").AsList()[0], "rationale"), Value(c.want)) << c.name;
    EXPECT_EQ(at(at(env, "blockedPreconditions").AsList()[0], "description"), Value(c.want)) << c.name;
    // Nothing else depends on the message.
    Object a = env.AsObject(), b = reference.AsObject();
    // The two fields that carry the message are removed from both copies, so the comparison below
    // covers the rest of the envelope.
    for (Object* o : {&a, &b}) {
      (*o)["actionPlan"].AsList()[0].AsObject().erase("rationale");
      (*o)["blockedPreconditions"].AsList()[0].AsObject().erase("description");
    }
    EXPECT_EQ(a, b) << c.name;
  }
}

}  // namespace
}  // namespace corvane::agentenvelope
