/*
 * Checks the transition rules at three levels: the lattice on its own, the path of Build from JSON
 * text to report, and BuildEvaluated and PassesEvaluated against Build. Fixtures are made as text:
 * Req values become a snapshot document, two documents are wrapped into one input, and decode
 * turns that into the value Build takes. The lattice cases stop at admitted sources and produce no
 * report. Reports are read by position, so the expectations also pin the order of the rule results
 * (boundary, source admission, lattice) and of the report's diagnostics. The tests share no state,
 * since each builds its own fixtures.
 */
#include "internal/command/requirementsourcetransition/requirementsourcetransition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/command/requirementsourcetransition/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementsourcetransition {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Parses afresh on each call, which suits Build and Evaluate: each gets a document of its own,
// even where two snapshots come from the same text.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 32 << 20); }

// One requirement of a test source: its lifecycle and claim level.
struct Req {
  // The cases fill the fields by position, so their order matters: {"REQ-S", "superseded", e1,
  // {"REQ-A"}} sets id, state, evidence and replacements. An id alone gives an active, advisory
  // requirement without references.
  std::string id;
  std::string state = "active";
  std::vector<std::string> evidence = {};
  std::vector<std::string> replacements = {};
  // Last, so that lifecycle cases can leave it out. The source failure cases set "deferred" or
  // "blocking" to make a snapshot fail its own policy checks.
  std::string level = "advisory";
};

// Writes a JSON array of strings: {a, b} becomes ["a","b"] and an empty list becomes []. Items are
// not escaped, so they must not contain quotes or backslashes.
std::string quoted(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "\"" : ",\"") + i + "\"";
  return "[" + out + "]";
}

// Builds a whole snapshot document with one group holding all requirements, in the order given;
// the cases list their ids in ascending order. The source id and the package path are parameters
// because the boundary cases vary just those two.
std::string sourceText(const std::vector<Req>& reqs, const std::string& sourceID = "demo.transition",
                       const std::string& package = "specs/transition") {
  std::string members;
  for (const Req& r : reqs) {
    if (!members.empty()) members += ",";
    // Values are spliced in unescaped. The sentence "Requirement REQ-A holds." made here is
    // searched for by TwoFaultsWhichIsReported, so a change of wording must be made there as well.
    members += R"({"requirementId":")" + r.id + R"(","statementCompletion":"Requirement )" + r.id +
               R"( holds.","fields":{"nonClaims":[],"externalNonClaimRefs":[],"proofBindingRefs":[],)"
               R"("ownerId":"team.a","claimLevel":")" +
               r.level + R"(","riskClass":"low","nonClaimRefs":[],"lifecycle":{"state":")" + r.state +
               R"(","evidenceRefs":)" + quoted(r.evidence) + R"(,"replacementRequirementIds":)" +
               quoted(r.replacements) + R"(},"deferral":null,"updatePolicy":{"reviewOwnerId":"team.a"}}})";
  }
  return R"({"schemaVersion":2,"kind":"tessal.requirement-source","sourceId":")" + sourceID +
         R"(","specPackagePath":")" + package +
         R"(","sourceNonClaims":["Nothing else is covered."],"groups":[{"groupId":"RGRP-A","profileId":"",)"
         R"("statementStem":"","sharedPremises":[],"members":[)" +
         members + "]}]}";
}

// Runs the real source admission, so the lattice cases work on models built the same way as in
// Build. A fixture that breaks a source policy is flagged here with its first failure; the
// expectation does not stop the test, and the source is returned regardless.
requirementsourceadmission::Source admitted(const std::vector<Req>& reqs) {
  auto r = requirementsourceadmission::Evaluate(decode(sourceText(reqs)));
  EXPECT_EQ(r.ExitCode, 0) << (r.Failures.empty() ? "" : r.Failures[0]);
  return r.Source;
}

// Wraps two snapshot texts into an input document. nonClaims and id are raw JSON, which is why the
// default id carries its own quotes; a case can thus pass any list or id text it wants to see
// rejected.
std::string inputText(const std::string& previous, const std::string& next, const std::string& nonClaims = "[]",
                      const std::string& id = "\"demo.transition.one\"") {
  return R"({"schemaVersion":2,"transitionId":)" + id + R"(,"nonClaims":)" + nonClaims + R"(,"previous":)" + previous +
         R"(,"next":)" + next + "}";
}

// Reads a JSON list of strings into a vector so that it can be compared with the gmock matchers.
std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

TEST(Lattice, StatePairsAndPreservation) {
  // From e1 to e12 adds a reference and keeps the old one, from e1 to e2 adds one and drops one,
  // and from e1 to e1 adds none. These three steps separate the new evidence rule from the
  // preservation rule.
  const std::vector<std::string> e1 = {"docs/e1.md"}, e12 = {"docs/e1.md", "docs/e2.md"}, e2 = {"docs/e2.md"};
  struct Case {
    const char* name;
    std::vector<Req> previous, next;
    std::vector<std::string> want;
  };
  // Where a case wants two texts, their order matters. A superseded record that loses REQ-B first
  // breaks the frozen list and then the preservation check, which runs for every state pair.
  // Dropped records are reported in the order of previous, and a removed record counts as dropped
  // just like an active one.
  const Case cases[] = {
      {"unchanged records of every state",
       {{"REQ-A"}, {"REQ-B", "deprecated", e1}, {"REQ-C", "removed", e1}, {"REQ-D", "superseded", e1, {"REQ-A"}}},
       {{"REQ-A"}, {"REQ-B", "deprecated", e1}, {"REQ-C", "removed", e1}, {"REQ-D", "superseded", e1, {"REQ-A"}}},
       {}},
      {"deprecation keeping only old evidence",
       {{"REQ-A", "active", e1}},
       {{"REQ-A", "deprecated", e1}},
       {"deprecated requirement transition must declare new lifecycle evidenceRefs: REQ-A"}},
      {"deprecation with one new reference", {{"REQ-A", "active", e1}}, {{"REQ-A", "deprecated", e12}}, {}},
      {"deprecation replacing the evidence",
       {{"REQ-A", "active", e1}},
       {{"REQ-A", "deprecated", e2}},
       {"lifecycle evidenceRefs must preserve prior refs: REQ-A missing docs/e1.md"}},
      {"removal from deprecated",
       {{"REQ-A", "deprecated", e1}},
       {{"REQ-A", "removed", e1}},
       {"removed requirement transition must declare new lifecycle evidenceRefs: REQ-A"}},
      {"reactivation",
       {{"REQ-A", "deprecated", e1}},
       {{"REQ-A", "active", e1}},
       {"reactivated requirement transition must declare new lifecycle evidenceRefs: REQ-A"}},
      {"removed becomes active",
       {{"REQ-A", "removed", e1}},
       {{"REQ-A", "active", e1}},
       {"terminal requirement lifecycle must not change: REQ-A"}},
      {"superseded gains a replacement",
       {{"REQ-A"}, {"REQ-B"}, {"REQ-S", "superseded", e1, {"REQ-A"}}},
       {{"REQ-A"}, {"REQ-B"}, {"REQ-S", "superseded", e1, {"REQ-A", "REQ-B"}}},
       {"terminal superseded replacementRequirementIds must not change: REQ-S"}},
      {"superseded loses a replacement",
       {{"REQ-A"}, {"REQ-B"}, {"REQ-S", "superseded", e1, {"REQ-A", "REQ-B"}}},
       {{"REQ-A"}, {"REQ-B"}, {"REQ-S", "superseded", e1, {"REQ-A"}}},
       {"terminal superseded replacementRequirementIds must not change: REQ-S",
        "replacementRequirementIds must preserve prior refs: REQ-S missing REQ-B"}},
      {"superseded becomes removed",
       {{"REQ-A"}, {"REQ-S", "superseded", e1, {"REQ-A"}}},
       {{"REQ-A"}, {"REQ-S", "removed", e1}},
       {"terminal requirement lifecycle must not change: REQ-S",
        "replacementRequirementIds must preserve prior refs: REQ-S missing REQ-A"}},
      {"supersession by a new active record",
       {{"REQ-S", "active", e1}},
       {{"REQ-N"}, {"REQ-S", "superseded", e12, {"REQ-N"}}},
       {}},
      {"dropped records of every state",
       {{"REQ-A"}, {"REQ-R", "removed", e1}, {"REQ-Z"}},
       {{"REQ-Z"}},
       {"durable requirement must remain in next source before deletion: REQ-A",
        "durable requirement must remain in next source before deletion: REQ-R"}},
      {"new record that is not active",
       {{"REQ-Z"}},
       {{"REQ-N", "deprecated", e1}, {"REQ-Z"}},
       {"new requirement must start with active lifecycle: REQ-N"}},
  };
  for (const Case& c : cases) {
    // ElementsAreArray compares number and order of the texts, so an empty want means that the
    // transition is allowed. The temporary sources live to the end of the statement, longer than
    // the record views taken from them.
    EXPECT_THAT(recordTransitionFailures(admitted(c.previous), admitted(c.next)), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(Build, IdenticalSnapshotsPass) {
  // One text serves as both snapshots, so each count of differences must come out as 0.
  std::string source = sourceText({{"REQ-A"}, {"REQ-B"}});
  auto [record, exitCode] = Build(decode(inputText(source, source)));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_EQ(record.ReportID, "demo.transition.one");
  for (const auto& rule : record.RuleResults) {
    EXPECT_EQ(rule.Status, "passed") << rule.RuleID;
    EXPECT_TRUE(rule.Diagnostics.empty());
  }
  EXPECT_EQ(record.Summary.at("addedRequirementCount"), json::Value(0));
  EXPECT_EQ(record.Summary.at("lifecycleChangedRequirementCount"), json::Value(0));
  EXPECT_EQ(record.Summary.at("missingRequirementCount"), json::Value(0));
  EXPECT_EQ(record.Summary.at("nextRequirementCount"), json::Value(2));
  // The input names only the package path; the requirements path is derived by appending the file
  // name. Both snapshots share a package, so each path appears twice.
  EXPECT_THAT(texts(record.Diagnostics[1].Value),
              ElementsAre("specs/transition", "specs/transition", "specs/transition/requirements.v2.json",
                          "specs/transition/requirements.v2.json"));
  // The input gives no non-claims, so these five are the report's own.
  // CallerNonClaimsAreSortedWithRepeats builds on the same number.
  EXPECT_EQ(record.NonClaims.size(), 5u);
}

// The two snapshots' ids are merged in order: an id missing after the last
// of next, or added before the first of previous, is counted too.
TEST(Build, CountsIdsMissingOrAddedAtEitherEnd) {
  // Only REQ-C is common. REQ-A sorts before the first id of previous, which gives 1 added; REQ-B,
  // REQ-Y and REQ-Z are gone, which gives 3 missing, the last two after next has already run out.
  std::string previous = sourceText({{"REQ-B"}, {"REQ-C"}, {"REQ-Y"}, {"REQ-Z"}});
  std::string next = sourceText({{"REQ-A"}, {"REQ-C"}});
  auto [record, exitCode] = Build(decode(inputText(previous, next)));
  EXPECT_EQ(record.Summary.at("addedRequirementCount"), json::Value(1));
  EXPECT_EQ(record.Summary.at("lifecycleChangedRequirementCount"), json::Value(0));
  EXPECT_EQ(record.Summary.at("missingRequirementCount"), json::Value(3));
  EXPECT_EQ(record.Summary.at("previousRequirementCount"), json::Value(4));
  EXPECT_EQ(record.Summary.at("nextRequirementCount"), json::Value(2));
}

TEST(Build, CountsAddedChangedAndMissing) {
  std::string previous = sourceText({{"REQ-A"}, {"REQ-B"}, {"REQ-C"}});
  // REQ-A is deprecated with a new reference, REQ-B is gone, REQ-C is unchanged, REQ-D and REQ-E
  // are new and active. That makes 1 changed, 1 missing and 2 added.
  std::string next = sourceText({{"REQ-A", "deprecated", {"docs/why.md"}}, {"REQ-C"}, {"REQ-D"}, {"REQ-E"}});
  auto [record, exitCode] = Build(decode(inputText(previous, next)));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(record.Summary.at("addedRequirementCount"), json::Value(2));
  EXPECT_EQ(record.Summary.at("lifecycleChangedRequirementCount"), json::Value(1));
  EXPECT_EQ(record.Summary.at("missingRequirementCount"), json::Value(1));
  // Of all these differences only the loss of REQ-B is disallowed, so the failure count is 1 and
  // does not follow the change counts.
  EXPECT_EQ(record.Summary.at("failureCount"), json::Value(1));
  EXPECT_EQ(record.RuleResults[2].Status, "failed");
  // Failure keys are numbered from 1 and padded to three digits.
  EXPECT_EQ(record.RuleResults[2].Diagnostics.at(0).Key, "failure.001");
  EXPECT_EQ(record.RuleResults[2].Diagnostics.at(0).Value,
            json::Value("durable requirement must remain in next source before deletion: REQ-B"));
}

TEST(Build, SourceFailuresSkipTheLattice) {
  // A deferred requirement without a deferral policy and a non-active blocking
  // one: the previous snapshot reports two policy failures.
  std::string previous =
      sourceText({{"REQ-A", "active", {}, {}, "deferred"}, {"REQ-B", "deprecated", {"docs/e.md"}, {}, "blocking"}});
  std::string next = sourceText({{"REQ-A"}});
  auto [record, exitCode] = Build(decode(inputText(previous, next)));
  EXPECT_EQ(exitCode, 1);
  const auto& source = record.RuleResults[1];
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(source.Diagnostics.size(), 2u);
  // The snapshot's own failure text is kept and prefixed with the side it came from, so a reader
  // can tell previous from next.
  EXPECT_EQ(source.Diagnostics[0].Value,
            json::Value("previous source admission failed: deferred requirement must declare deferral policy: REQ-A"));
  EXPECT_EQ(source.Diagnostics[1].Value,
            json::Value("previous source admission failed: non-active requirement must not remain blocking: REQ-B"));
  // REQ-B is absent from next, which the lattice would report; a skipped rule with no diagnostics
  // shows that it was not run on a snapshot that failed admission.
  EXPECT_EQ(record.RuleResults[2].Status, "skipped");
  EXPECT_TRUE(record.RuleResults[2].Diagnostics.empty());
  // Counts that compare the two snapshots are null rather than 0, since 0 would claim that nothing
  // was added or missing. The size of each snapshot is still reported below.
  EXPECT_TRUE(record.Summary.at("addedRequirementCount").IsNull());
  EXPECT_TRUE(record.Summary.at("missingRequirementCount").IsNull());
  EXPECT_EQ(record.Summary.at("previousRequirementCount"), json::Value(2));
  EXPECT_EQ(record.Summary.at("nextRequirementCount"), json::Value(1));
}

TEST(Build, BoundaryFailuresKeepCountsAndSkipTheLattice) {
  struct Case {
    const char* name;
    std::string next;
    std::vector<std::string> boundary;
  };
  // Another package path changes the overview and requirements paths derived from it too, so that
  // one difference gives three failures, while another source id gives one.
  const Case cases[] = {
      {"other source id",
       sourceText({{"REQ-A"}}, "demo.other"),
       {"transition must compare the same requirement sourceId"}},
      {"other package",
       sourceText({{"REQ-A"}}, "demo.transition", "specs/other"),
       {"transition must compare the same specPackagePath", "transition must compare the same overviewPath",
        "transition must compare the same requirementsPath"}},
  };
  for (const Case& c : cases) {
    // Previous also has REQ-B, which neither next contains. The lattice would report it, so its
    // absence from the failures shows the skip, while the missing count of 1 shows that counting
    // still took place.
    auto [record, exitCode] = Build(decode(inputText(sourceText({{"REQ-A"}, {"REQ-B"}}), c.next)));
    EXPECT_EQ(exitCode, 1) << c.name;
    std::vector<std::string> got;
    for (const auto& d : record.RuleResults[0].Diagnostics) got.push_back(d.Value.AsString());
    EXPECT_THAT(got, ElementsAreArray(c.boundary)) << c.name;
    EXPECT_EQ(record.RuleResults[2].Status, "skipped") << c.name;
    // Both snapshots admit cleanly, so the counts are taken even so.
    EXPECT_EQ(record.Summary.at("missingRequirementCount"), json::Value(1)) << c.name;
    // The rule lists its failures in the order they were found, the report's first diagnostic
    // lists them sorted. For the other package the found order is specPackagePath, overviewPath,
    // requirementsPath, and the sorted one is overviewPath, requirementsPath, specPackagePath.
    std::vector<std::string> sorted = c.boundary;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_THAT(texts(record.Diagnostics[0].Value), ElementsAreArray(sorted)) << c.name;
  }
}

TEST(Build, CallerNonClaimsAreSortedWithRepeats) {
  std::string source = sourceText({{"REQ-A"}});
  // The first sentence has spaces around it, which admission trims. The second equals one of the
  // report's own non-claims, to see whether the repeat survives.
  auto [record, exitCode] = Build(decode(inputText(
      source, source,
      R"(["  Zebra sentence. ", "Requirement source transition admission does not own requirement meaning."])")));
  std::vector<std::string> got;
  for (const auto& v : record.NonClaims) got.push_back(v.AsString());
  // Five of the report's own plus two from the caller; nothing is merged. Fatal, because the lines
  // below index up to 6.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[3], "Requirement source transition admission does not own requirement meaning.");
  // The caller's copy sorts next to the report's own, and both are kept.
  EXPECT_EQ(got[4], got[3]);
  EXPECT_EQ(got[6], "Zebra sentence.");
}

// Pins the order of the admission checks through inputs with two faults, of which the earlier
// check must win. Unsupported and missing fields come before the schemaVersion value, the
// non-claims before the transition id, the id before either snapshot, and previous before next.
// Callers see only this first error, so reordering the checks in Build changes what they are told.
TEST(Build, TwoFaultsWhichIsReported) {
  const std::string good = sourceText({{"REQ-A"}});
  std::string unassessable = good;
  // 24 is the length of "Requirement REQ-A holds.", so exactly that sentence is swapped for one
  // that the snapshot's own admission rejects with codecError.
  unassessable.replace(unassessable.find("Requirement REQ-A holds."), 24, "The thing works, TODO.");
  // The snapshot's error carries no "requirement source transition" prefix, since Build passes it
  // on unchanged.
  const std::string codecError = "placeholder_text: /groups/0/members/0/statementCompletion";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"unsupported key before a missing next",
       R"({"schemaVersion":2,"transitionId":"t.one","nonClaims":[],"previous":)" + good + R"(,"extra":1})",
       "requirement source transition input contains an unsupported field"},
      {"missing next before a wrong schemaVersion",
       R"({"schemaVersion":3,"transitionId":"t.one","nonClaims":[],"previous":)" + good + "}",
       "requirement source transition input.next is required"},
      {"nonClaims item before a missing previous",
       R"({"schemaVersion":2,"transitionId":"t.one","nonClaims":[1],"next":)" + good + "}",
       "requirement source transition input.nonClaims[0] must be a string"},
      {"wrong schemaVersion before a missing transitionId",
       R"({"schemaVersion":3,"nonClaims":[],"previous":)" + good + R"(,"next":)" + good + "}",
       "requirement source transition input.schemaVersion must be canonical integer 2"},
      {"missing transitionId", R"({"schemaVersion":2,"nonClaims":[],"previous":)" + good + R"(,"next":)" + good + "}",
       "requirement source transition input.transitionId is required"},
      {"blank non-claim before a bad transitionId", inputText(good, good, R"(["  "])", "\"2024-01-31\""),
       "requirement source transition nonClaims must be non-empty text"},
      {"timestamp-like transitionId before a snapshot error", inputText(unassessable, good, "[]", "\"t.2024-01-31\""),
       "requirement source transitionId must not contain timestamp-like identity components"},
      {"previous snapshot error before next's", inputText(unassessable, unassessable), codecError},
      {"next snapshot error, unchanged", inputText(good, unassessable), codecError},
  };
  for (const Case& c : cases) {
    try {
      Build(decode(c.input));
      // Reached only when Build returns, so an input that is wrongly accepted fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

TEST(BuildEvaluated, MatchesBuildOnTheSameSnapshots) {
  const std::string previous = sourceText({{"REQ-A"}, {"REQ-B"}});
  struct Case {
    const char* name;
    std::string next;
  };
  // One passing case and one failure for each of the three rules, so the two entry points are
  // compared on skipped and on evaluated lattices alike.
  const Case cases[] = {
      {"passed", sourceText({{"REQ-A"}, {"REQ-B"}, {"REQ-C"}})},
      {"lattice failure", sourceText({{"REQ-A"}})},
      {"boundary failure", sourceText({{"REQ-A"}, {"REQ-B"}}, "demo.other")},
      {"source failure", sourceText({{"REQ-A", "active", {}, {}, "deferred"}, {"REQ-B"}})},
  };
  for (const Case& c : cases) {
    auto [want, wantExit] = Build(decode(inputText(previous, c.next, R"(["A caller sentence."])")));
    // The snapshots are evaluated here as a caller would do it beforehand; the id and the
    // non-claim repeat those in the input text, or the reports would differ.
    auto [got, gotExit] = BuildEvaluated("demo.transition.one", {"A caller sentence."},
                                         requirementsourceadmission::Evaluate(decode(previous)),
                                         requirementsourceadmission::Evaluate(decode(c.next)));
    // Compares the whole report as JSON, so a difference in any count, text or order shows up, not
    // just one in the state.
    EXPECT_EQ(got.JSONValue(), want.JSONValue()) << c.name;
    EXPECT_EQ(gotExit, wantExit) << c.name;
    // PassesEvaluated reaches its answer without a report, so it is held to the exit code of Build
    // in every case.
    EXPECT_EQ(PassesEvaluated("demo.transition.one", {"A caller sentence."},
                              requirementsourceadmission::Evaluate(decode(previous)),
                              requirementsourceadmission::Evaluate(decode(c.next))),
              wantExit == 0)
        << c.name;
  }
  // The id and the non-claims are admitted as Build admits them, non-claims first.
  const auto source = requirementsourceadmission::Evaluate(decode(previous));
  try {
    // Both arguments are bad: the non-claim is blank, and the id has 250 + 11 = 261 bytes against
    // a limit of 256. The non-claims error must win.
    BuildEvaluated(std::string(250, 'a') + ".transition", {" "}, source, source);
    ADD_FAILURE() << "no error";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "requirement source transition nonClaims must be non-empty text");
  }
  try {
    // The same id with no non-claims, so that its length error comes through.
    BuildEvaluated(std::string(250, 'a') + ".transition", {}, source, source);
    ADD_FAILURE() << "no error";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "requirement source transitionId exceeds the 256-byte stable identifier limit");
  }
  // Repeats both calls for PassesEvaluated, which must throw the same errors although it builds no
  // record. The empty list is the run in which the id is at fault.
  for (const std::vector<std::string>& nonClaims : {std::vector<std::string>{" "}, std::vector<std::string>{}}) {
    try {
      PassesEvaluated(std::string(250, 'a') + ".transition", nonClaims, source, source);
      ADD_FAILURE() << "no error";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), nonClaims.empty()
                                 ? "requirement source transitionId exceeds the 256-byte stable identifier limit"
                                 : "requirement source transition nonClaims must be non-empty text");
    }
  }
}

TEST(Build, CorruptedOutputIsCaught) {
  std::string source = sourceText({{"REQ-A"}});
  auto [record, exitCode] = Build(decode(inputText(source, source)));
  const json::Value good = record.JSONValue();
  // The untouched report must pass first; otherwise the errors below could not be put down to the
  // corruption.
  EXPECT_NO_THROW(transitionOutputShape().CheckGenerated(good, "requirement source transition output"));
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*corrupt)(json::Object&);
    std::string want;
  };
  // Each case breaks one property of the declared shape. Swapped rules are caught because each
  // position has its own literal message. "skipped" is refused for the boundary rule, although the
  // lattice rule at index 2 may carry it.
  const Case cases[] = {
      {"unknown state", [](json::Object& o) { o["state"] = "open"; },
       "requirement source transition output.state must be a declared enum value"},
      {"negative count", [](json::Object& o) { o["summary"].AsObject()["failureCount"] = json::Value(-1); },
       "requirement source transition output.summary.failureCount must be a canonical int64 integer at least 0"},
      {"three source paths",
       [](json::Object& o) { o["diagnostics"].AsList()[1].AsObject()["value"].AsList().pop_back(); },
       "requirement source transition output.diagnostics[1].value must contain exactly 4 items"},
      {"rules out of order",
       [](json::Object& o) { std::swap(o["ruleResults"].AsList()[0], o["ruleResults"].AsList()[1]); },
       "requirement source transition output.ruleResults[0].message must be the declared text literal"},
      {"skipped boundary rule", [](json::Object& o) { o["ruleResults"].AsList()[0].AsObject()["status"] = "skipped"; },
       "requirement source transition output.ruleResults[0].status must be a declared enum value"},
  };
  for (const Case& c : cases) {
    // Each case corrupts its own copy, so the faults do not pile up from one case to the next.
    json::Value bad = good;
    c.corrupt(bad.AsObject());
    try {
      transitionOutputShape().CheckGenerated(bad, "requirement source transition output");
      ADD_FAILURE() << c.name << ": not caught";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::requirementsourcetransition
