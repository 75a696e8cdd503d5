/*
 * Checks the record type, its JSON value, its streaming writers and the helpers that number
 * failures, merge non-claims and compare split texts. Much of the expected output is built a
 * second, simpler way: streamed bytes are compared with stablejson::MarshalLayout of the record's
 * JSONValue(), and split texts with the joined strings. Write callbacks append to a local string,
 * so a string still empty after a refusal shows that no byte went out before the exception. Each
 * test builds its own records, so the tests do not depend on each other's order.
 */
#include "internal/kernel/report/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::report {
namespace {

using json::Value;

// A record left nearly unset must still carry its eight members. reportId is never assigned here,
// yet its key is expected, and empty containers must appear as a list or an object, not as null.
TEST(Report, EmptyRecordWritesEmptyContainers) {
  Record r;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.test.report";
  r.RuleResults.push_back(RuleResult{"tessal.test.rule", "passed", "ok", {}});
  Value v = r.JSONValue();
  ASSERT_TRUE(v.IsObject());
  std::vector<std::string> keys;
  // Keys are gathered in the object's iteration order and the expected list is bytewise sorted, so
  // the comparison covers order as well as names. It is the same order in which emitRecordWith
  // emits the members.
  for (const auto& [k, _] : v.AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"diagnostics", "nonClaims", "reportId", "reportKind", "ruleResults",
                                            "schemaVersion", "state", "summary"}));
  EXPECT_EQ(*v.Find("diagnostics"), Value(json::List{}));
  EXPECT_EQ(*v.Find("nonClaims"), Value(json::List{}));
  EXPECT_EQ(*v.Find("summary"), Value(json::Object{}));
  EXPECT_EQ(*v.Find("schemaVersion"), Value(int64_t{1}));
  const Value& rule = v.Find("ruleResults")->AsList().at(0);
  EXPECT_EQ(*rule.Find("diagnostics"), Value(json::List{}));
  EXPECT_EQ(*rule.Find("ruleId"), Value("tessal.test.rule"));
}

// Every list is filled in descending order ("zeta" before "alpha", rule "b" before "a", "second"
// before "first"), so a sort slipped in anywhere would change the result.
TEST(Report, DiagnosticsKeepRecordOrder) {
  Record r;
  r.Diagnostics = {{"zeta", Value(int64_t{1})}, {"alpha", Value(json::List{Value("x")})}};
  // The diagnostic "a" holds null on purpose: its object must keep a "value" member that is null
  // instead of losing the member.
  r.RuleResults = {RuleResult{"b", "failed", "m", {{"z", Value(true)}, {"a", Value()}}},
                   RuleResult{"a", "passed", "", {}}};
  r.NonClaims = {Value("second"), Value("first")};
  Value v = r.JSONValue();
  const json::List& d = v.Find("diagnostics")->AsList();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(*d[0].Find("key"), Value("zeta"));
  EXPECT_EQ(*d[1].Find("value"), Value(json::List{Value("x")}));
  const json::List& rules = v.Find("ruleResults")->AsList();
  EXPECT_EQ(*rules[0].Find("ruleId"), Value("b"));
  EXPECT_EQ(*rules[0].Find("diagnostics")->AsList()[0].Find("key"), Value("z"));
  EXPECT_TRUE(rules[0].Find("diagnostics")->AsList()[1].Find("value")->IsNull());
  EXPECT_EQ(*v.Find("nonClaims"), Value(json::List{Value("second"), Value("first")}));
  // The summary is filled before the two forms are compared, so that the moving path has a
  // non-empty object to hand over.
  r.Summary = json::Object{{"count", 2}};
  // Record(r) is a separate copy, and its rvalue selects the moving overload. r stays intact for
  // the right-hand side, whichever side is evaluated first.
  EXPECT_EQ(std::move(Record(r)).JSONValue(), r.JSONValue());  // moving writes the same object
}

// Each state goes through three routes: StateText alone, the copying JSONValue and the moving one.
TEST(Report, StatesAreWrittenAsTheirTexts) {
  struct Case {
    RecordState state;
    std::string_view text;
  };
  const Case cases[] = {
      {RecordState::passed, "passed"}, {RecordState::failed, "failed"}, {RecordState::blocked, "blocked"}};
  for (const Case& c : cases) {
    EXPECT_EQ(StateText(c.state), c.text);
    Record r;
    r.State = c.state;
    EXPECT_EQ(*r.JSONValue().Find("state"), Value(c.text));
    // The moving call must come last, because it may empty r. The next case starts from a new
    // record.
    EXPECT_EQ(*std::move(r).JSONValue().Find("state"), Value(c.text));
  }
  EXPECT_EQ(PassedOrFailed(true), RecordState::passed);
  EXPECT_EQ(PassedOrFailed(false), RecordState::failed);
  EXPECT_EQ(Record{}.State, RecordState::failed);  // an undecided record claims no success
}

// Three digits are a minimum, not a fixed width, so 999 and 1000 straddle the change. Past 999 the
// keys no longer sort bytewise in position order: "failure.1000" sorts before "failure.999".
TEST(Report, FailureKeysPadToThreeDigits) {
  struct Case {
    size_t position;
    const char* key;
  };
  for (const Case& c :
       {Case{1, "failure.001"}, Case{42, "failure.042"}, Case{999, "failure.999"}, Case{1000, "failure.1000"}}) {
    EXPECT_EQ(FailureKey(c.position), c.key);
  }
}

// The accepted rule stands in only when there are no failures. With 1000 failures the result has
// 1000 rules, not 1001, so the accepted rule is not kept beside them.
TEST(Report, NumberedRuleResultsStandForTheFailures) {
  const RuleResult accepted{"tessal.example.accepted", "passed", "all good", {}};
  const std::vector<RuleResult> none = NumberedRuleResults("tessal.example", accepted, {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].RuleID, "tessal.example.accepted");
  EXPECT_EQ(none[0].Status, "passed");

  // A thousand failures reach the first four-digit id: index 999 is position 1000, since positions
  // count from 1. The first text differs from the rest to show which failure lands in the first
  // rule.
  std::vector<std::string> failures(1000, "late");
  failures[0] = "first";
  const std::vector<RuleResult> rules = NumberedRuleResults("tessal.example", accepted, failures);
  ASSERT_EQ(rules.size(), 1000u);
  EXPECT_EQ(rules[0].RuleID, "tessal.example.failure.001");
  EXPECT_EQ(rules[0].Message, "first");
  EXPECT_EQ(rules[0].Status, "failed");
  EXPECT_TRUE(rules[0].Diagnostics.empty());
  EXPECT_EQ(rules[999].RuleID, "tessal.example.failure.1000");
  // Taking the failures gives the same rules.
  const std::vector<RuleResult> taken = NumberedRuleResults("tessal.example", accepted, std::vector(failures));
  // An ASSERT, because the loop below indexes `taken` by the size of `rules`; a shorter list must
  // stop the test before it is read out of range.
  ASSERT_EQ(taken.size(), rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(taken[i].RuleID, rules[i].RuleID);
    EXPECT_EQ(taken[i].Message, rules[i].Message);
    EXPECT_EQ(taken[i].Status, rules[i].Status);
  }
  // The moving overload must also fall back to the accepted rule when the list is empty.
  EXPECT_EQ(NumberedRuleResults("tessal.example", accepted, std::vector<std::string>{})[0].RuleID,
            "tessal.example.accepted");
}

// Unlike NumberedRuleResults, this returns a single rule however many failures there are. They
// become its diagnostics, and the caller's message is not replaced by a failure text.
TEST(Report, FailureListRuleNumbersItsDiagnostics) {
  const RuleResult clean = FailureListRule("tessal.example.check", "checked", {});
  EXPECT_EQ(clean.RuleID, "tessal.example.check");
  EXPECT_EQ(clean.Status, "passed");
  EXPECT_EQ(clean.Message, "checked");
  EXPECT_TRUE(clean.Diagnostics.empty());

  std::vector<std::string> failures(1000, "later");
  failures[0] = "first";
  const RuleResult failed = FailureListRule("tessal.example.check", "checked", failures);
  EXPECT_EQ(failed.Status, "failed");
  ASSERT_EQ(failed.Diagnostics.size(), 1000u);
  EXPECT_EQ(failed.Diagnostics[0].Key, "failure.001");
  EXPECT_EQ(failed.Diagnostics[0].Value, Value("first"));
  EXPECT_EQ(failed.Diagnostics[999].Key, "failure.1000");
  EXPECT_EQ(failed.Diagnostics[999].Value, Value("later"));
}

TEST(Report, SortedNonClaimsMergesAndKeepsRepeats) {
  // "b" and "d" leave room for caller texts before, between and after them, and some cases repeat
  // them to produce duplicates.
  constexpr std::string_view own[] = {"b", "d"};
  struct Case {
    std::vector<std::string> caller;
    // `want` is the result with repeats kept. In {"d", "B"} the capital comes first because the
    // order is bytewise, and "d" appears twice, once from each side.
    json::List want;
  };
  const Case cases[] = {
      {{}, {Value("b"), Value("d")}},
      {{"c", "a"}, {Value("a"), Value("b"), Value("c"), Value("d")}},
      {{"d", "B"}, {Value("B"), Value("b"), Value("d"), Value("d")}},
      // Sorted already: merged in place, each own text between the caller's.
      {{"a", "b", "c", "e"}, {Value("a"), Value("b"), Value("b"), Value("c"), Value("d"), Value("e")}},
      {{"e", "a", "b"}, {Value("a"), Value("b"), Value("b"), Value("d"), Value("e")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortedNonClaims(own, c.caller), c.want);
    // The form over the caller's values merges alike, with repeats kept or not.
    const json::List values(c.caller.begin(), c.caller.end());
    // The function takes over the list it is given, so each call gets its own copy and `values`
    // stays usable for the next one.
    EXPECT_EQ(SortedNonClaimValues(own, json::List(values), false), c.want);
    // With repeats dropped, the two forms are compared with each other instead of with `want`. For
    // {"d", "B"}, keeping each text once gives B, b, d.
    EXPECT_EQ(SortedNonClaimValues(own, json::List(values), true), SortedUniqueNonClaims(own, c.caller));
  }
  // With no text on either side the result is an empty list.
  EXPECT_EQ(SortedNonClaimValues({}, json::List{}, false), json::List{});
}

// Numbers come in two forms, built from text with Value::Number and as a native integer. Both must
// report "number", with no separate kind for integers or fractions.
TEST(Report, SelfCheckInputKinds) {
  struct Case {
    Value input;
    std::string kind;
  };
  const Case cases[] = {
      {Value(json::Object{}), "object"}, {Value(json::List{}), "array"}, {Value::Number("7"), "number"},
      {Value::Number("1.5"), "number"},  {Value(int64_t{7}), "number"},  {Value(), "null"},
      {Value(true), "boolean"},          {Value("text"), "string"},
  };
  for (const auto& c : cases) {
    Record r = BuildSelfCheckReport(c.input);
    EXPECT_EQ(r.State, report::RecordState::passed);
    // The whole summary is compared, so adding a member to it fails here even if inputKind is
    // still right.
    EXPECT_EQ(r.Summary, (json::Object{{"inputKind", Value(c.kind)}})) << c.kind;
    ASSERT_EQ(r.Diagnostics.size(), 1u);
    EXPECT_EQ(r.Diagnostics[0].Key, "inputKind");
    EXPECT_EQ(r.Diagnostics[0].Value, Value(c.kind));
  }
}

// Ties three things together: the record builder, the output entry that wraps it, and the declared
// structure. A member added to the report without a matching change to the shapes below is refused
// by the last check.
TEST(Report, SelfCheckRecordFitsItsStructure) {
  Output out = SelfCheckOutput(Value("x"));
  EXPECT_EQ(out.exitCode, 0);
  Record r = BuildSelfCheckReport(Value("x"));
  EXPECT_EQ(out.value, r.JSONValue());
  EXPECT_EQ(r.ReportKind, r.ReportID);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the kind
  // starts with the prefix.
  EXPECT_EQ(r.ReportKind.rfind("tessal.", 0), 0u);
  EXPECT_TRUE(r.ReportKind.ends_with(".self-check"));
  ASSERT_EQ(r.RuleResults.size(), 1u);
  EXPECT_EQ(r.RuleResults[0].RuleID, r.ReportKind + ".explicit-input");
  EXPECT_TRUE(r.RuleResults[0].Message.ends_with(
      " bootstrap runtime parsed explicit JSON input and emitted a deterministic report."));
  ASSERT_EQ(r.NonClaims.size(), 2u);
  EXPECT_TRUE(r.NonClaims[0].AsString().ends_with(" does not replace the full package gate."));
  EXPECT_TRUE(r.NonClaims[1].AsString().ends_with(
      " does not execute native witnesses, read repository state, approve merge, or publish artifacts."));

  using namespace jsonshape;
  // The value is declared as text because this report's diagnostic holds the input's kind.
  // Diagnostic itself can hold a JSON value of another type.
  const Shape diagnostic = Object({RequiredProperty("key", String()), RequiredProperty("value", String())});
  const Shape rule =
      Object({RequiredProperty("diagnostics", Array(diagnostic, 0)), RequiredProperty("message", String()),
              RequiredProperty("ruleId", String()), RequiredProperty("status", Enum({"passed"}))});
  // State and rule status admit "passed" alone, since the self-check report has no other outcome.
  const Shape shape = Structure(1, kSelfCheckID, Enum({"passed"}), Object({RequiredProperty("inputKind", String())}),
                                Array(diagnostic, 1), Array(rule, 1));
  EXPECT_NO_THROW(shape.CheckGenerated(out.value, "self-check output"));
}

// Starts from one record that fits the shape, then breaks one member per case and expects the
// exact refusal text.
TEST(Report, StructureRefusals) {
  using namespace jsonshape;
  const Shape shape = Structure(2, "tessal.test.report", String(), Object({}), Array(String(), 0), Array(String(), 0));
  Record good;
  good.SchemaVersion = 2;
  good.ReportKind = "tessal.test.report";
  good.NonClaims = {Value("n")};
  // The unbroken record must pass first; otherwise a refusal below could come from something other
  // than the mutation. Its ReportID is left empty, which fits because the shape accepts any text
  // there.
  EXPECT_NO_THROW(shape.CheckGenerated(good.JSONValue(), "out"));

  struct Case {
    std::string name;
    std::function<void(json::Object&)> mutate;
    std::string want;
  };
  // Each message starts with the name passed to CheckGenerated and follows the path to the bad
  // member, down to a list index as in "out.nonClaims[0]". A wrong reportKind is reported as an
  // enum mismatch.
  const Case cases[] = {
      {"version", [](json::Object& o) { o["schemaVersion"] = Value(int64_t{1}); },
       "out.schemaVersion must be canonical integer 2"},
      {"kind", [](json::Object& o) { o["reportKind"] = Value("tessal.other"); },
       "out.reportKind must be a declared enum value"},
      {"missing nonClaims", [](json::Object& o) { o.erase("nonClaims"); }, "out.nonClaims is required"},
      {"nonClaim not text", [](json::Object& o) { o["nonClaims"] = Value(json::List{Value(int64_t{1})}); },
       "out.nonClaims[0] must be a string"},
      {"extra member", [](json::Object& o) { o["extra"] = Value(true); }, "out contains an unsupported field"},
  };
  for (const auto& c : cases) {
    // Taken by value: the JSON value returned here is a temporary, and each case must mutate an
    // undamaged object.
    json::Object o = good.JSONValue().AsObject();
    c.mutate(o);
    try {
      shape.CheckGenerated(Value(o), "out");
      // Reached only when nothing was thrown. ADD_FAILURE records the case by name and lets the
      // remaining cases run.
      ADD_FAILURE() << c.name;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

// The record written as it is made is the built record's bytes, and a record
// the writer refuses anywhere, its last rule included, writes nothing.
TEST(Report, WrittenRecordIsTheBuiltOneAndARefusalWritesNothing) {
  // Makes a new record per call, because the rvalue WriteRecord consumes the one it gets. Both
  // parameters land in the last of the 3000 rules: a writer that noticed a bad value only on
  // reaching it would already have passed on earlier pieces.
  const auto record = [](std::string lastMessage, Value lastValue) {
    Record r;
    r.SchemaVersion = 2;
    r.ReportKind = r.ReportID = "tessal.test.report";
    r.State = RecordState::passed;
    r.Summary.emplace("count", Value(int64_t{3}));
    r.Diagnostics.push_back({"input", Value("caf\xc3\xa9 \"q\"")});
    r.NonClaims = json::List{Value("Not a claim.")};
    // The messages alone come to 3000 x 40 = 120,000 bytes, which makes the output long enough for
    // the check below that it arrives in more than one piece.
    for (int i = 0; i < 3000; ++i) {
      r.RuleResults.push_back({"tessal.test.rule." + std::to_string(i),
                               "failed",
                               std::string(40, 'm'),
                               {{"key", Value::Number("1.5")}, {"other", Value(json::List{})}}});
    }
    r.RuleResults.back().Message = std::move(lastMessage);
    r.RuleResults.back().Diagnostics.push_back({"last", std::move(lastValue)});
    return r;
  };
  for (std::string_view layout : {"pretty", "compact"}) {
    std::string written;
    size_t pieces = 0;
    const std::function<void(std::string_view)> write = [&](std::string_view bytes) {
      written += bytes;
      ++pieces;
    };
    WriteRecord(record("last", Value("ok")), layout, write);
    EXPECT_EQ(written, stablejson::MarshalLayout(record("last", Value("ok")).JSONValue(), layout)) << layout;
    EXPECT_GT(pieces, 1u) << layout;
    // Read in place, the record gives the same bytes and is left whole.
    const Record kept = record("last", Value("ok"));
    std::string inPlace;
    WriteRecord(kept, layout, [&](std::string_view bytes) { inPlace += bytes; });
    EXPECT_EQ(inPlace, written) << layout;
    EXPECT_EQ(stablejson::MarshalLayout(kept.JSONValue(), layout), written) << layout;

    // Both bad values can be put into a record without an error; it is the writer that refuses
    // them. One is a text that is not UTF-8, the other a number with a leading zero, which JSON
    // does not allow.
    const struct {
      std::string message;
      Value value;
      std::string refusal;
    } refused[] = {
        {"\xff", Value("ok"), "stable JSON string is not valid UTF-8"},
        {"last", Value::Number("01"), "invalid JSON number: 01"},
    };
    for (const auto& c : refused) {
      // `written` still holds the accepted output, or that of the previous case, and must be
      // emptied for the checks below to mean anything.
      written.clear();
      EXPECT_EQ(errors::MessageOf([&] { WriteRecord(record(c.message, c.value), layout, write); }), c.refusal);
      EXPECT_EQ(written, "") << c.refusal;
      const Record keptRefused = record(c.message, c.value);
      EXPECT_EQ(errors::MessageOf([&] { WriteRecord(keptRefused, layout, write); }), c.refusal);
      EXPECT_EQ(written, "") << c.refusal;
    }
  }
}

// A record emitted with some values held outside it has the bytes of the
// record that holds them, in the rule and the record diagnostics alike.
TEST(Report, RecordWithHeldValuesIsTheRecordHoldingThem) {
  const json::List paths{Value("a/b"), Value("c")};
  // With `holding` set, "paths" is null and the callback supplies the list; without it, the record
  // carries the list itself. "unset" is null in both, to show that a null the callback declines is
  // written as null.
  const auto record = [&](bool holding) {
    Record r;
    r.SchemaVersion = 1;
    r.ReportKind = r.ReportID = "tessal.test.report";
    r.Summary.emplace("count", Value(int64_t{2}));
    r.Diagnostics.push_back({"paths", holding ? Value() : Value(paths)});
    r.Diagnostics.push_back({"unset", Value()});
    r.NonClaims = json::List{Value("Not a claim.")};
    r.RuleResults.push_back({"tessal.test.a", "passed", "m", {{"paths", holding ? Value() : Value(paths)}}});
    r.RuleResults.push_back({"tessal.test.b", "failed", "n", {}});
    return r;
  };
  for (std::string_view layout : {"pretty", "compact"}) {
    // Filled before the callback decides anything, so it logs each call, including those that
    // return false.
    std::vector<std::string> rulesSeen;
    std::string written;
    const std::function<void(std::string_view)> write = [&](std::string_view bytes) { written += bytes; };
    stablejson::PieceBuffer out(write);
    stablejson::TextEmitter e(layout, out);
    EmitRecordHolding(e, record(true), [&](auto& e, const Diagnostic& d, const RuleResult* rule) {
      rulesSeen.push_back(d.Key + "@" + (rule ? rule->RuleID : std::string("record")));
      if (d.Key != "paths") return false;
      // The callback has to emit exactly one complete value, as the key "value" has just been
      // written and the diagnostic's object is closed right after it returns true.
      e.BeginList();
      for (const Value& p : paths) e.Text(p.AsString());
      e.EndList();
      return true;
    });
    // Ends the text, as WriteRecordHolding does in its last step, so `written` is compared only
    // after this.
    e.Finish();
    EXPECT_EQ(written, stablejson::MarshalLayout(record(false).JSONValue(), layout)) << layout;
    // The record's own diagnostics come first, with a null rule. Each appears once because this
    // test emits in a single pass; WriteRecordHolding would call the callback twice per
    // diagnostic, once for the checks and once for the bytes. Rule "tessal.test.b" has no
    // diagnostics and so no entry.
    EXPECT_EQ(rulesSeen, (std::vector<std::string>{"paths@record", "unset@record", "paths@tessal.test.a"}));
  }
}

// A record written with failures formed one at a time is the record whose rules
// are its own followed by the numbered failed rules (and, listed, the texts
// in their diagnostic), and a failure text the writer refuses writes nothing.
TEST(Report, RecordWrittenWithFailuresIsTheOneBuiltWithTheirRules) {
  const auto record = [] {
    Record r;
    r.SchemaVersion = 1;
    r.ReportKind = r.ReportID = "tessal.test.report";
    r.Summary.emplace("count", Value(int64_t{2}));
    r.NonClaims = json::List{Value("Not a claim.")};
    r.RuleResults.push_back({"tessal.test.own", "passed", "own rule", {}});
    return r;
  };
  // Zero must leave just the record's own rule, one is the smallest list, and 1200 carries the
  // numbering past three digits.
  for (size_t count : {size_t{0}, size_t{1}, size_t{1200}}) {
    const FailureSource failures = [&](const std::function<void(std::string_view)>& failure) {
      // One string is reused, so each view holds its text only during its call, which is all
      // FailureSource promises. The texts depend on `count` alone, so repeated runs yield the same
      // ones, as the writers that run the source several times require.
      std::string text;
      for (size_t i = 0; i < count; ++i) {
        text = "failure text " + std::to_string(i);
        failure(text);
      }
    };
    Record built = record();
    std::vector<RuleResult> rules = NumberedFailureRules("tessal.test.report", failures);
    ASSERT_EQ(rules.size(), count);
    if (count > 0) {
      EXPECT_EQ(rules.back().RuleID, "tessal.test.report." + FailureKey(count));
      EXPECT_EQ(rules.back().Message, "failure text " + std::to_string(count - 1));
    }
    // The record's own rule stays in front and does not count in the numbering: the first failure
    // after it is still "failure.001".
    built.RuleResults.insert(built.RuleResults.end(), rules.begin(), rules.end());
    for (std::string_view layout : {"pretty", "compact"}) {
      std::string written;
      const std::function<void(std::string_view)> write = [&](std::string_view bytes) { written += bytes; };
      WriteRecordWithFailures(record(), "tessal.test.report", failures, layout, write);
      EXPECT_EQ(written, stablejson::MarshalLayout(built.JSONValue(), layout)) << layout << " " << count;
      // Listed as a diagnostic too: only the record's own null diagnostic of
      // that key takes the texts.
      Record listing = record();
      // Both diagnostics are null but only "failures" is named in the call, so "other" must stay
      // null: being null is not enough to receive the list.
      listing.Diagnostics = {{"failures", Value()}, {"other", Value()}};
      // A copy, because `built` is needed unchanged for the second layout.
      Record builtListing = built;
      json::List texts;
      failures([&](std::string_view text) { texts.emplace_back(text); });
      builtListing.Diagnostics = {{"failures", Value(std::move(texts))}, {"other", Value()}};
      written.clear();
      WriteRecordWithFailuresListed(std::move(listing), "tessal.test.report", "failures", failures, layout, write);
      EXPECT_EQ(written, stablejson::MarshalLayout(builtListing.JSONValue(), layout)) << layout << " " << count;
    }
  }
  std::string written;
  const std::function<void(std::string_view)> write = [&](std::string_view bytes) { written += bytes; };
  // The good text comes first, so the empty output below shows that the whole source is checked
  // before the first byte is written, not text by text.
  const FailureSource refused = [](const std::function<void(std::string_view)>& failure) {
    failure("fine");
    failure("\xff");
  };
  EXPECT_EQ(
      errors::MessageOf([&] { WriteRecordWithFailures(record(), "tessal.test.report", refused, "pretty", write); }),
      "stable JSON string is not valid UTF-8");
  EXPECT_EQ(written, "");
}

// Texts held as their parts compare as the joined texts do, wherever the parts
// break.
TEST(Report, CompareJoinedIsTheJoinedTextsOrder) {
  using Parts = std::vector<std::string_view>;
  // Covers equal texts split differently ({"ab"} and {"a", "b"}), empty pieces at either end, no
  // pieces against one empty piece, and texts that are prefixes of others. The last two put a byte
  // other than a letter at a piece boundary: bytewise "a-b" sorts before "a]", which sorts before
  // "ab".
  const std::vector<Parts> cases = {{},          {""},       {"a"},      {"a", ""},       {"", "a"},
                                    {"ab"},      {"a", "b"}, {"a", "c"}, {"a", "b", "c"}, {"abc"},
                                    {"ab", "d"}, {"b"},      {"a", "]"}, {"a-", "b"}};
  const auto joined = [](const Parts& p) {
    std::string s;
    for (std::string_view piece : p) s.append(piece);
    return s;
  };
  // Runs every ordered pair, each case against itself included, so both directions of a comparison
  // are checked.
  for (const Parts& a : cases) {
    for (const Parts& b : cases) {
      // Only signs are compared below, as neither function promises a particular magnitude.
      const int want = joined(a).compare(joined(b));
      const int got = CompareJoined(a, b);
      EXPECT_EQ(got < 0, want < 0) << joined(a) << " " << joined(b);
      EXPECT_EQ(got == 0, want == 0) << joined(a) << " " << joined(b);
    }
  }
}

}  // namespace
}  // namespace corvane::report
