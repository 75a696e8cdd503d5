/*
 * Checks the close-out report from its text helpers up to whole reports, with documents built in
 * memory. Small builders make one admissible input around a shared backlog, and most report tests
 * change a single part of it, so a differing result points to that part. The phrase and row
 * parsing tests call the helpers directly, while the report tests go through Build, and one
 * compares its record with the bytes Write streams. Refusals are compared by their full message,
 * because admission throws at the first failing check. The last test plants a secret-like value in
 * many places and looks for it in everything that comes out.
 */
#include "internal/command/readinesscloseout/readinesscloseout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/readinesscloseout/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::readinesscloseout {
namespace {

// Drops the final line feed so that expectations can be written as plain one-line JSON.
std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Leaves out "forbiddenText", which admission accepts as absent; a test that needs it adds the
// key. The empty requiredText means the row's wording is not checked unless a test sets it.
json::Value definition(std::string_view row, std::string_view status, std::string_view classification) {
  return json::Object{{"rowId", row},
                      {"expectedStatus", status},
                      {"classification", classification},
                      {"evidenceClass", "ev.a"},
                      {"reason", "caller reason"},
                      {"requiredText", json::List{}}};
}

// Matches a segment that holds "deployment", "production" and "is ready" together. There are no
// direct claim phrases, so without the predicate the rule cannot match.
json::Value rule(std::string_view id, std::string_view message) {
  return json::Object{{"ruleId", id},
                      {"failureMessage", message},
                      {"subjectPhrases", json::List{"deployment"}},
                      {"evidencePhrases", json::List{"production"}},
                      {"predicatePhrases", json::List{"is ready"}}};
}

// With the default sections and the "READY-" prefix, READY-1 and READY-2 need definitions, MISC-4
// counts as out of scope, CLOSE-1 is the frontier row and LATER-1 lies outside the readiness
// sections. The text ends in a line feed, so a table row appended by a test starts its own line
// and falls under "Later".
const char* kBacklog = R"(

# Backlog

### Launch readiness
| Status | Row | Owner | Condition |
| --- | --- | --- | --- |
| DONE | READY-1 | ops | closes the gate |
| OPEN | READY-2 | ops team | waits for the audit |
| DONE | MISC-4 | docs | written |
| OPEN | CLOSE-1 | release | frontier open; no claim |

### Later
| OPEN | LATER-1 | anyone | someday |
)";

// Fills every field with an admissible value, so a refusal can come only from what the test
// changed. The schema version is a JSON number on purpose: the text "1" is refused. The frontier
// is open here, and its row must contain "frontier open".
json::Value inputOf(json::List definitions, std::string_view markdown = kBacklog, json::List rules = {}) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"frontier", json::Object{{"rowId", "CLOSE-1"},
                                                {"openStatus", "OPEN"},
                                                {"closedStatus", "DONE"},
                                                {"openRequiredText", json::List{"frontier open"}},
                                                {"closedRequiredText", json::List{}},
                                                {"closedRowRequiredText", json::List{}}}},
                      {"inputDefinitions", std::move(definitions)},
                      {"phraseRules", std::move(rules)},
                      {"markdownText", markdown},
                      {"reportId", "closeout.report"},
                      {"exactCommand", "make closeout"},
                      {"runIdentity", "run.one"},
                      {"environmentPreconditions", json::List{}},
                      {"readinessSections", json::List{"Launch readiness"}},
                      {"readinessRowPrefixes", json::List{"READY-"}},
                      {"negatedNonClaimPhrases", json::List{"does not prove deployment readiness"}},
                      {"nonClaims", json::List{}}};
}

// The baseline that passes: both prefixed rows are defined with the statuses the backlog gives
// them. Each call makes a new document, so tests can edit theirs freely.
json::Value good() {
  return inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "OPEN", "blocked")});
}

// Build takes its document by value, so the caller's input is copied and stays usable afterwards.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

TEST(ReadinessPhrases, PhraseFormAndSegments) {
  // Runs of punctuation and blanks become one blank, and the blanks at both ends let a later
  // search match whole words only.
  EXPECT_EQ(NormalizeForPhraseScan(" Deploy-ready: YES!! "), " deploy ready yes ");
  EXPECT_EQ(NormalizeForPhraseScan("---"), "");
  EXPECT_EQ(NormalizeForPhraseScan("\xe2\x84\xaa\xc4\xb0T"), " kit ");  // the Kelvin sign and I with dot lower to ASCII
  // The accented letter inside the second word acts as a separator, which leaves "pr" and "t" as
  // two words.
  EXPECT_EQ(NormalizeForPhraseScan("\xc3\x89TAT Pr\xc3\xaat"), " tat pr t ");  // letters outside a-z split words
  struct Case {
    const char* text;
    std::vector<std::string> segments;
  };
  // These pin the order of the steps. Bars and newlines split the raw text before decoding, so a
  // decoded bar does not cut and "a&#124;b" stays one segment. "." and ";" cut after decoding, so
  // "a&#46;b" gives two. "&amp;lt;" decodes to "&lt;", whose ";" then cuts, leaving " lt ". Pieces
  // without words yield no segment.
  const Case cases[] = {
      {"Ready.  Set; go|done", {" ready ", " set ", " go ", " done "}},
      {"a&#46;b", {" a ", " b "}},
      {"a&#124;b", {" a b "}},
      {"a&#x7C;b\nc", {" a b ", " c "}},
      {"&amp;lt;", {" lt "}},
      {"..;|\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedSegments(c.text), c.segments) << c.text;
}

TEST(ReadinessPhrases, CharacterReferencesDecodeOnce) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // The numeric cases walk the edges: zero, a surrogate, one past the last code point, and a
  // number far too long for 64 bits all give U+FFFD. In the 0x80..0x9F range, two values are
  // replaced while 0x81 has no replacement and keeps its code point.
  const Case cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&lt;&gt;&quot;", "<>\""},
      {"&NotEqualTilde;", "\xe2\x89\x82\xcc\xb8"},  // a two-code-point reference
      {"&amp", "&amp"},                             // legacy names without ";" stay as written
      {"&notit;", "&notit;"},                       // unknown names stay, prefixes are not decoded
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;", "\xef\xbf\xbd"},
      {"&#xD800;", "\xef\xbf\xbd"},
      {"&#x110000;", "\xef\xbf\xbd"},
      {"&#99999999999999999999999;", "\xef\xbf\xbd"},
      {"&#x80;&#x9f;&#x81;", "\xe2\x82\xac\xc5\xb8\xc2\x81"},
      {"&#;&#x;&;", "&#;&#x;&;"},
      {"&a;", "&a;"},  // a one-letter name is no reference
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.text), c.decoded) << c.text;
}

TEST(ReadinessPhrases, ScopedNonClaims) {
  struct Case {
    const char* phrase;
    bool scoped;
  };
  // A blocked phrase counts only when it names something specific: "vendor approval" does, while
  // "later rows", "unknown" or nothing at all do not. A negation needs an action such as prove or
  // imply; a bare "Not" or "does not apply" is too general.
  const Case cases[] = {
      {"Blocked on vendor approval", true},
      {"remains blocked until the audit closes", true},
      {"blocked on later rows", false},
      {"Not", false},
      {"non-claims", false},
      {"blocked until unknown", false},
      {"This row does not prove deployment readiness", true},
      {"does not apply", false},
      {"must not imply release", true},
      {"blocked on", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isScopedNonClaimSuppressor(c.phrase), c.scoped) << c.phrase;
}

TEST(ReadinessPhrases, RuleMatchAndLocaleOrder) {
  phraseRule r;
  // Its phrase form is the empty string, so the subject condition holds everywhere and the next
  // two checks depend on evidence and predicate alone.
  r.SubjectPhrases = {"!!"};  // no words: contained in every segment
  r.EvidencePhrases = {"Production"};
  r.PredicatePhrases = {"is ready"};
  EXPECT_TRUE(matchesPhraseRule(" production is ready ", r));
  // The form " is ready " keeps its blanks, so it is not found within " is already ".
  EXPECT_FALSE(matchesPhraseRule(" production is already ", r));
  // With no predicates left, the direct claim "ready" has to carry the match.
  r.PredicatePhrases = {};
  r.DirectClaimPhrases = {"ready"};
  EXPECT_TRUE(matchesPhraseRule(" production ready ", r));
  // An empty list differs from a list holding "!!": with no subject phrase at all, the rule never
  // matches.
  r.SubjectPhrases = {};
  EXPECT_FALSE(matchesPhraseRule(" production ready ", r));

  std::vector<std::string> ids = {"CLOSE-1.section_scope.classification", "CLOSE-1.READY-2.classification",
                                  "CLOSE-1.backlog_rows.unique", "CLOSE-1.READY-10.classification",
                                  "CLOSE-1.frontier.non_claims"};
  // Rule results are expected in this order. Lower-casing puts "READY" between "frontier" and
  // "section", where plain byte order would put it first; digits are compared as characters, so
  // READY-10 comes before READY-2.
  std::sort(ids.begin(), ids.end(), jsLocaleLess);
  EXPECT_EQ(ids, (std::vector<std::string>{"CLOSE-1.backlog_rows.unique", "CLOSE-1.frontier.non_claims",
                                           "CLOSE-1.READY-10.classification", "CLOSE-1.READY-2.classification",
                                           "CLOSE-1.section_scope.classification"}));
  // Both are equal in lower case, so the unchanged bytes decide, and 'A' is below 'a'.
  EXPECT_TRUE(jsLocaleLess("Ab", "ab"));
}

TEST(ReadinessBacklog, ParseRows) {
  ParsedRows parsed = ParseRows(
      "### Launch readiness\n"
      "| DONE | READY-3 | ops | closes the gate |\n"
      "| DONE | READY-4 | ops | no closing bar\n"
      "| Status | Row | Owner | Condition |\n"
      "|---|---|---|---|\n"
      "## Other\n"
      "  ### Indented heading  \n"
      "```\n"
      "| IN-PROGRESS | R-7B | x | y | extra |\n"
      "| DONE | READY-3 | later | copy |\r\n"
      "| In-Progress | READY-5 | x | y |\n"
      "| DONE | READY1 | x | y |");
  // Stops the test here on a wrong count, because the checks below index both rows.
  ASSERT_EQ(parsed.Rows.size(), 2u);
  // The first READY-3 line supplies the row; the later copy only adds a duplicate failure. READY-3
  // sorts second because '-' in "R-7B" is below 'E'.
  const BacklogRow& r = parsed.Rows[1];
  EXPECT_EQ(r.RowID, "READY-3");
  EXPECT_EQ(r.Status, "DONE");
  EXPECT_EQ(r.OwnerScope, "ops");
  EXPECT_EQ(r.CompletionCondition, "closes the gate");
  EXPECT_EQ(r.Section, "Launch readiness");
  EXPECT_EQ(r.LineNumber, 2);
  EXPECT_EQ(parsed.Rows[0].RowID, "R-7B");
  EXPECT_EQ(parsed.Rows[0].Section, "Indented heading");
  EXPECT_EQ(parsed.DuplicateFailures,
            (std::vector<std::string>{"READY-3 appears more than once in backlog tables at lines 2 and 10"}));
}

TEST(ReadinessCloseout, PassingReport) {
  auto [record, exitCode] = Build(good());
  EXPECT_EQ(exitCode, 0) << compact(record.JSONValue());
  EXPECT_EQ(record.State, report::RecordState::passed);
  // The three counted rows are READY-1, READY-2 and MISC-4; the frontier row and the row under
  // "Later" are not included.
  EXPECT_EQ(compact(record.Summary),
            R"({"blocked":1,"failed":0,"outOfScope":1,"passed":1,"readinessClaim":"classification_honesty_only",)"
            R"("rowCount":3,"runIdentity":"run.one"})");
  // MISC-4 stands in a readiness section but lacks the "READY-" prefix, so it is listed here
  // instead of failing the section scope.
  EXPECT_EQ(compact(record.Diagnostics[1].Value), R"(["MISC-4"])");
  std::vector<std::string> ids;
  for (const report::RuleResult& r : record.RuleResults) ids.push_back(r.RuleID + " " + r.Status);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"CLOSE-1.backlog_rows.unique passed", "CLOSE-1.frontier.non_claims passed",
                                      "CLOSE-1.READY-1.classification passed", "CLOSE-1.READY-2.classification passed",
                                      "CLOSE-1.section_scope.classification passed"}));
  std::vector<std::string> keys;
  // Index 2 is the READY-1 result, as the id list above shows; a change in rule order would shift
  // it.
  for (const report::Diagnostic& d : record.RuleResults[2].Diagnostics) keys.push_back(d.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"classification", "environmentPreconditions", "evidenceClass",
                                            "exactCommand", "expectedStatus", "reason", "rowId", "runIdentity"}));
  // The caller gives no non-claims here, so these are the required ones alone.
  EXPECT_EQ(record.NonClaims.size(), 3u);

  // The caller's non-claims, trimmed, join the required ones in one sorted
  // list without repeats, a repeat of a required one included.
  json::Value claimed = good();
  // Trimming must come before removing repeats, or " zz caller " and "zz caller" would both
  // remain. Five texts add three new entries to the three required ones. The "reportz" text sorts
  // behind every "reports" text, which places a caller's entry after the required block.
  claimed.AsObject()["nonClaims"] =
      json::List{" zz caller ", "Readiness closeout reports classify caller-owned backlog text only.", "A caller",
                 "zz caller", "Readiness closeout reportz"};
  auto [withCaller, withCallerCode] = Build(claimed);
  EXPECT_EQ(compact(json::Value(withCaller.NonClaims)),
            "[\"A caller\",\"Readiness closeout reports cannot convert blocked, open, missing, or failed owner rows "
            "into passed readiness evidence.\",\"Readiness closeout reports classify caller-owned backlog text "
            "only.\",\"Readiness closeout reports do not execute gates, authenticate receipts, publish artifacts, "
            "approve merge, or prove deployment readiness.\",\"Readiness closeout reportz\",\"zz caller\"]");
}

TEST(ReadinessCloseout, Failures) {
  struct Case {
    const char* name;
    json::Value input;
    std::vector<std::string> messages;  // every failed rule's message, in rule order
  };
  // READY-2 is left to the section scope here, where its prefix asks for a definition.
  json::Value phrased = definition("READY-1", "DONE", "passed");
  // READY-1's condition is "closes the gate": it holds "closes" but not "signed off", and it holds
  // the forbidden "gate", so one phrase of each kind fails.
  phrased.AsObject()["requiredText"] = json::List{"closes", "signed off"};
  phrased.AsObject()["forbiddenText"] = json::List{"gate"};
  json::Value forbidden = inputOf({phrased});
  json::Value closed = good();
  // Replaces the six characters "| OPEN" of the CLOSE-1 line only. The frontier then has its
  // closed status, under which READY-2 may no longer stay open.
  closed.AsObject()["markdownText"] =
      std::string(kBacklog).replace(std::string(kBacklog).find("| OPEN | CLOSE-1"), 6, "| DONE");
  // In the second sentence ";" separates the claim from its negation, so the negated phrase does
  // not cover the claim. Two rules with the same message match two segments, yet the message is
  // expected once.
  json::Value overclaim =
      inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "OPEN", "blocked")},
              std::string(kBacklog) +
                  "\nThe deployment to production is ready.\n"
                  "The deployment to production is ready; it does not prove "
                  "deployment readiness.\n",
              {rule("rule.b", "production readiness claimed"), rule("rule.a", "production readiness claimed")});
  json::Value punctuationSubject = rule("rule.p", "claimed without a subject");
  // The appended sentence never mentions a deployment; a subject without words must still let the
  // rule match.
  punctuationSubject.AsObject()["subjectPhrases"] = json::List{"!!"};
  const std::string claimed = std::string(kBacklog) + "\nThe deployment to production is ready.\n";
  // More distinct subject forms than the set of subjects is built for: every
  // rule is checked directly, and a rule whose subject is absent still passes.
  json::Value manySubjects = rule("rule.m", "many subjects");
  json::List zones;
  // The names end at zone69999, so "zone70000" in the absent-subject rule is one past the last and
  // occurs in neither list nor backlog. "deployment" goes in last, so a match needs the whole list
  // to be considered.
  for (int i = 0; i < 70000; ++i) zones.push_back(json::Value("zone" + std::to_string(i)));
  zones.push_back(json::Value("deployment"));
  manySubjects.AsObject()["subjectPhrases"] = std::move(zones);
  json::Value absentSubject = rule("rule.x", "never claimed");
  absentSubject.AsObject()["subjectPhrases"] = json::List{"zone70000"};
  // Several failures of one rule are joined with "; " into one message, while separate strings
  // stand for separate rules. The first case hands in rule.b before rule.a and still expects
  // rule.a's message first. An empty backlog is admitted and gives a failed report, not an error.
  const Case cases[] = {
      {"rules sharing a subject form",
       inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "OPEN", "blocked")}, claimed,
               {rule("rule.b", "second claim"), rule("rule.a", "first claim")}),
       {"backlog must not include frontier overclaim: first claim; "
        "backlog must not include frontier overclaim: second claim"}},
      {"more subject forms than the set holds",
       inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "OPEN", "blocked")}, claimed,
               {manySubjects, absentSubject}),
       {"backlog must not include frontier overclaim: many subjects"}},
      {"subject of punctuation only",
       inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "OPEN", "blocked")},
               std::string(kBacklog) + "\nProduction is ready\n", {punctuationSubject}),
       {"backlog must not include frontier overclaim: claimed without a subject"}},
      {"empty backlog",
       inputOf({definition("READY-1", "DONE", "passed")}, ""),
       {"CLOSE-1 closeout row is missing from backlog", "READY-1 row is missing from backlog"}},
      {"status, passed classification, phrases",
       inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "DONE", "passed")}),
       {"READY-2 must be DONE, got OPEN; READY-2 passed classification requires DONE owner status, got OPEN"}},
      {"required and forbidden text",
       forbidden,
       {"READY-1 must include readiness phrase: signed off; READY-1 must not include readiness overclaim: gate",
        "READY-2 appears in Launch readiness without an explicit CLOSE-1 classification"}},
      {"closed frontier with an open row",
       closed,
       {"READY-2 must not remain OPEN in readiness sections after CLOSE-1 closure"}},
      {"overclaim outside the negated segment",
       overclaim,
       {"backlog must not include frontier overclaim: production readiness claimed"}},
  };
  for (const Case& c : cases) {
    // Names the running case in a failure, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    auto [record, exitCode] = Build(c.input);
    EXPECT_EQ(exitCode, 1);
    std::vector<std::string> messages;
    for (const report::RuleResult& r : record.RuleResults) {
      // Passed rules are left out, so an extra failing rule also breaks the comparison.
      if (r.Status == "failed") messages.push_back(r.Message);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(ReadinessCloseout, WrittenReportIsTheBuiltRecordInBothLayouts) {
  json::Value preconditions = json::List{"  zeta ready ", "alpha", "Mid step"};
  json::Value passing = good();
  passing.AsObject()["environmentPreconditions"] = preconditions;
  // Expects DONE for a row that is OPEN, so the comparison also covers a failed report and exit
  // code 1.
  json::Value failing = inputOf({definition("READY-1", "DONE", "passed"), definition("READY-2", "DONE", "passed")});
  failing.AsObject()["environmentPreconditions"] = preconditions;
  json::Value none = good();
  for (const json::Value* input : {&passing, &failing, &none}) {
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      auto [record, exitCode] = Build(*input);
      std::string written;
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // Write consumes its document, so it gets a copy and the original serves the next layout
      // too.
      EXPECT_EQ(Write(json::Value(*input), layout, sink), exitCode);
      // The pieces joined together must equal the whole marshalled record, final line feed
      // included, however the text was divided.
      EXPECT_EQ(written, stablejson::MarshalLayout(record.JSONValue(), layout));
    }
  }
  auto [record, exitCode] = Build(passing);
  // Texts are trimmed, then sorted by bytes, so the capital "Mid step" precedes "alpha". Reading
  // the first rule also covers the list it shares with the last one.
  EXPECT_EQ(compact(record.RuleResults[0].Diagnostics[1].Value), R"(["Mid step","alpha","zeta ready"])");
}

TEST(ReadinessCloseout, DuplicateLinesCountFromTheFirstNonBlankLine) {
  auto [record, exitCode] = Build(
      inputOf({},
              "\n\n  \n### Launch readiness\n\n| OPEN | CLOSE-1 | r | frontier open |\n| DONE | MISC-1 | a | b |\n"
              "x\nx\nx\n| DONE | MISC-1 | a | b |\n"));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(record.RuleResults[0].Message, "MISC-1 appears more than once in backlog tables at lines 4 and 8");
}

TEST(ReadinessCloseout, AdmissionRefusals) {
  // A null value removes the key, so the null nonClaims case tests an absent field.
  auto with = [](std::string_view key, json::Value v) {
    json::Value in = good();
    if (v.IsNull()) {
      in.AsObject().erase(key);
    } else {
      in.AsObject()[key] = std::move(v);
    }
    return in;
  };
  // Puts the changed definition third, which is why the messages say [2]. Unlike the helper above,
  // a null is stored as it is: an explicit null forbiddenText is refused although the two
  // definitions before it omit the key and are admitted.
  auto def = [](std::string_view key, json::Value v) {
    json::Value d = definition("READY-1", "DONE", "passed");
    d.AsObject()[key] = std::move(v);
    return inputOf({definition("READY-8", "DONE", "passed"), definition("READY-9", "DONE", "passed"), d});
  };
  json::Value lowerOpen = good();
  lowerOpen.AsObject()["frontier"].AsObject()["openStatus"] = "open";
  struct Case {
    json::Value input;
    const char* message;
  };
  // Schema versions "1.0" and "01" are refused, so the number's written form counts and not just
  // its value. READY-1BB fails because a row id may end in one letter at most. The text with a NUL
  // is given its length, or it would stop at the NUL. Echoed phrases show control and invisible
  // characters as escapes.
  const Case cases[] = {
      {json::List{}, "readiness closeout input must be an object"},
      {with("extra", 1), "readiness closeout input has unsupported field(s): extra"},
      {with("schemaVersion", "1"), "readiness closeout input schemaVersion must be 1"},
      {with("schemaVersion", json::Value::Number("1.0")), "readiness closeout input schemaVersion must be 1"},
      {with("schemaVersion", json::Value::Number("01")), "readiness closeout input schemaVersion must be 1"},
      {with("frontier", json::List{}), "readiness closeout frontier must be an object"},
      {lowerOpen, "readiness closeout frontier.openStatus must be stable status text"},
      {with("inputDefinitions", json::Object{}), "readiness closeout inputDefinitions must be an array"},
      {def("rowId", "ready-1"), "readiness closeout inputDefinitions[2].rowId must be stable backlog row id text"},
      {def("rowId", "READY-1BB"), "readiness closeout inputDefinitions[2].rowId must be stable backlog row id text"},
      {def("expectedStatus", "IN PROGRESS"),
       "readiness closeout inputDefinitions[2].expectedStatus must be stable status text"},
      {def("classification", " passed"),
       "readiness closeout inputDefinitions[2].classification must be one of: blocked, failed, out_of_scope, passed"},
      {def("classification", "Passed"),
       "readiness closeout inputDefinitions[2].classification must be one of: blocked, failed, out_of_scope, passed"},
      {def("forbiddenText", json::Value()),
       "readiness closeout inputDefinitions[2].forbiddenText must be a string array"},
      {def("reason", std::string("a\0b", 3)),
       "readiness closeout inputDefinitions[2].reason must not contain NUL bytes"},
      {def("rowId", "READY-8"), "readiness closeout inputDefinitions.rowId must be unique"},
      {with("phraseRules", json::List{rule("r.a", "m"), rule("r.a", "n")}),
       "readiness closeout phraseRules.ruleId must be unique"},
      {with("markdownText", json::Value::Number("1")), "readiness closeout markdownText must be non-empty text"},
      {with("exactCommand", "make; rm"),
       "readiness closeout exactCommand must be display-only command text without shell control tokens"},
      {with("environmentPreconditions", json::Object{}),
       "readiness closeout environmentPreconditions must be a string array"},
      {with("environmentPreconditions", json::List{"b", " "}),
       "readiness closeout environmentPreconditions[1] must be non-empty text"},
      {with("environmentPreconditions", json::List{"b", "a", " b"}),
       "readiness closeout environmentPreconditions must be unique"},
      {with("readinessSections", json::List{}), "readiness closeout readinessSections must be non-empty"},
      {with("readinessSections", json::List{"Ops", " Ops"}), "readiness closeout readinessSections must be unique"},
      {with("negatedNonClaimPhrases", json::List{"does not prove x", "not"}),
       "readiness closeout negatedNonClaimPhrases[1] must include a scoped non-claim predicate, got \"not\""},
      {with("negatedNonClaimPhrases", json::List{"no\x01"}),
       "readiness closeout negatedNonClaimPhrases[0] must include a scoped non-claim predicate, got \"no\\x01\""},
      {with("negatedNonClaimPhrases", json::List{"no\xe2\x80\x8b"}),  // a zero width space
       "readiness closeout negatedNonClaimPhrases[0] must include a scoped non-claim predicate, got \"no\\u200b\""},
      {with("nonClaims", json::Value()), "readiness closeout nonClaims must be a string array"},
      {with("nonClaims", json::List{"password=Sup3rSecretValue99"}),
       "readiness closeout nonClaims[0] must not contain secret-like values"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
}

// Secret-like text is allowed in the backlog; wherever it stands it is never
// echoed, and in any other field it is refused without being echoed.
TEST(ReadinessCloseout, SecretValuesNeverReachTheOutput) {
  const std::string secret = "password=Sup3rSecretValue99";
  // One place each: a plain line, the owner cell, the condition cell, a section heading, the
  // status cell of a line that is then no row, and a repeated row that triggers the duplicate
  // message.
  const std::string backlogs[] = {
      std::string(kBacklog) + "\n" + secret + "\n",
      std::string(kBacklog) + "| DONE | READY-7 | " + secret + " | x |\n",
      std::string(kBacklog) + "| DONE | READY-7 | ops | " + secret + " |\n",
      std::string(kBacklog) + "### " + secret + "\n| OPEN | READY-8 | ops | x |\n",
      std::string(kBacklog) + "| " + secret + " | READY-9 | ops | x |\n",
      std::string(kBacklog) + "| DONE | READY-1 | " + secret + " | repeated |\n",
  };
  for (const std::string& backlog : backlogs) {
    json::Value in = good();
    in.AsObject()["markdownText"] = backlog;
    // These inputs must be admitted; an exception here would fail the test.
    auto [record, exitCode] = Build(in);
    EXPECT_EQ(compact(record.JSONValue()).find("Sup3rSecretValue99"), std::string::npos) << backlog;
  }
  const char* fields[] = {"exactCommand", "reportId", "runIdentity"};
  for (const char* field : fields) {
    json::Value in = good();
    in.AsObject()[field] = secret;
    const std::string message = errorOf(in);
    // An empty message would pass the search below without showing anything, so the refusal itself
    // is checked first.
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find("Sup3rSecretValue99"), std::string::npos) << message;
  }
  json::Value in = good();
  in.AsObject()["inputDefinitions"].AsList()[0].AsObject()["requiredText"] = json::List{secret};
  // The message names the field's path and leaves out the value.
  EXPECT_EQ(errorOf(in), "readiness closeout inputDefinitions[0].requiredText[0] must not contain secret-like values");
  in = good();
  // Here the secret is a field name, which the unsupported-field message would normally print; a
  // numbered placeholder has to take its place.
  in.AsObject()["frontier"].AsObject()[secret] = 1;
  EXPECT_EQ(errorOf(in), "readiness closeout frontier has unsupported field(s): <redacted-unsupported-field-001>");
}

}  // namespace
}  // namespace corvane::readinesscloseout
