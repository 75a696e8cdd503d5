/*
 * Runs the impact entry points over JSON fixtures and compares refusals, reports and written bytes
 * with exact expected values. A test loads a fixture, edits members in place through `at`, then
 * hands the document on. The refusal cases send one edited document through Build, Check and,
 * where its shape allows, CheckComposed, which must give the same message. The report cases read
 * the value Build returns, and Write's joined pieces are held against that value marshalled in the
 * same layout. The mirror tests skip documents and call generatedMirrorFailures directly, so they
 * must pass changed paths that are already sorted.
 */
#include "internal/command/impact/impact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "internal/command/impact/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::impact {
namespace {

using ::testing::ElementsAre;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// The fixtures: obligations 0 (REQ.ledger), 1 and 2 (REQ.checkout); "ok"
// passes, "failed" lacks the proto change and the rationale.
json::Value fixture(std::string_view name) {
  // The path is built from the source directory macro, so the test's working directory does not
  // matter. A file that does not open is not reported here: the copy below then yields an empty
  // text, and that is what decode receives.
  std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / "internal/command/impact/testdata" /
                   (std::string(name) + ".json"));
  std::stringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

using Step = std::variant<std::string, int>;

// Follows keys and list indexes from `v` down to one value: {"obligationCatalog", 0, "scenarioId"}
// takes a member, its first element, then a member of that. The result refers into `v`, so a
// caller can assign to it, but growing or replacing a list on the way may leave it dangling.
json::Value& at(json::Value& v, std::initializer_list<Step> path) {
  json::Value* cur = &v;
  for (const Step& s : path) {
    if (std::holds_alternative<int>(s)) {
      cur = &cur->AsList().at(static_cast<size_t>(std::get<int>(s)));
    } else {
      // Indexing by key adds a member that is absent, which is how the "unknown key" case puts
      // `extra` into the document.
      cur = &cur->AsObject()[std::get<std::string>(s)];
    }
  }
  return *cur;
}

std::string bindingID(json::Value& doc, int i) {
  return at(doc, {"obligationCatalog", i, "bindingRecordId"}).AsString();
}

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

// Returns whether a document's coverage and catalog can be given to
// CheckComposed: lists, the coverage of objects with a text path and a list
// of routes.
bool composable(const json::Value& doc) {
  const json::Value* coverage = doc.Find("changedWitnessPathCoverage");
  const json::Value* catalog = doc.Find("obligationCatalog");
  // A document that fails here cannot be expressed as ComposedCoverage and a count of records, so
  // it is tested through Build and Check alone.
  if (!coverage || !coverage->IsList() || !catalog || !catalog->IsList()) return false;
  for (const json::Value& c : coverage->AsList()) {
    // Exactly two members are required because ComposedCoverage carries only a path and routes: a
    // third member would be lost on the way, and with it the refusal it should cause.
    if (!c.IsObject() || c.AsObject().size() != 2 || !c.Find("path") || !c.Find("path")->IsString() ||
        !c.Find("routes") || !c.Find("routes")->IsList()) {
      return false;
    }
  }
  return true;
}

// Returns CheckComposed's refusal of a composable document, given its other
// members and the lists' records one by one ("" when accepted).
std::string checkComposed(const json::Value& doc) {
  // A copy, since two members are erased from it below and the caller goes on using its document.
  json::Object members = doc.AsObject();
  // Both lists are copied out before the erasures, which destroy the originals. The callbacks
  // below read these copies by reference, so they must outlive the CheckComposed call.
  const json::List coverage = members["changedWitnessPathCoverage"].AsList();
  const json::List catalog = members["obligationCatalog"].AsList();
  members.erase("changedWitnessPathCoverage");
  members.erase("obligationCatalog");
  size_t made = 0;
  return errors::MessageOf([&] {
    const ComposedCoverage routes{coverage.size(), [&](size_t i) { return coverage.at(i).Find("path")->AsString(); },
                                  [&](size_t i) { return coverage.at(i).Find("routes")->AsList().size(); },
                                  [&](size_t i, size_t j) { return coverage.at(i).Find("routes")->AsList().at(j); }};
    CheckComposed(members, routes, catalog.size(), [&](size_t i) {
      // The final value of `made` is not compared with the catalog's size, because a refusal stops
      // the reading before the last record.
      EXPECT_EQ(i, made++);  // each record is made once, in order
      return catalog.at(i);
    });
  });
}

// Each case edits the passing fixture and expects one exact message. Where an edit breaks several
// rules, the expected message also pins which check comes first.
TEST(ImpactAdmission, RefusalsInOrder) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;  // "{b0}" stands for obligation 0's binding record id
  };
  const Case cases[] = {
      {"unknown key", [](json::Value& d) { at(d, {"extra"}) = 1; },
       "proof impact report input has unsupported field(s): extra"},
      {"schema text", [](json::Value& d) { at(d, {"schemaVersion"}) = "2"; },
       "proof impact report schemaVersion must be 2"},
      {"schema 2.0", [](json::Value& d) { at(d, {"schemaVersion"}) = json::Value::Number("2.0"); },
       "proof impact report schemaVersion must be 2"},
      {"schema before paths",
       [](json::Value& d) {
         // Two faults at once, a missing version and a changedPaths that is no list: the version
         // must be the one reported.
         d.AsObject().erase("schemaVersion");
         at(d, {"changedPaths"}) = 1;
       },
       "proof impact report schemaVersion must be 2"},
      {"paths not strings", [](json::Value& d) { at(d, {"changedPaths"}) = json::List{1}; },
       "proof impact changedPaths must be a string array"},
      {"repeated path", [](json::Value& d) { at(d, {"changedPaths"}).AsList().push_back("docs/notes.md"); },
       "proof impact changedPaths must be sorted and unique"},
      {"escaping path", [](json::Value& d) { at(d, {"proofLikePaths"}) = json::List{"a/../b"}; },
       "proof impact proofLikePaths must not escape the repository root"},
      {"bare digest", [](json::Value& d) { at(d, {"changedBindingRecordIds"}) = json::List{"abc"}; },
       "proof impact changedBindingRecordIds must be a sha256 digest reference"},
      {"repeated non-claim",
       [](json::Value& d) {
         // Unsorted non-claims are accepted, as the end of this test shows, so this refusal comes
         // from the two texts being equal once the leading blank is dropped.
         at(d, {"nonClaims"}) = json::List{"x", " x"};
       },
       "proof impact nonClaims must be sorted and unique"},
      {"repeated non-claim out of order",
       [](json::Value& d) {
         // The two equal texts are not neighbours, so comparing adjacent input items would miss
         // the repeat.
         at(d, {"nonClaims"}) = json::List{"y", "x", " y"};
       },
       "proof impact nonClaims must be sorted and unique"},
      {"blank non-claim after an unsorted pair",
       [](json::Value& d) {
         // The unsorted pair ahead of the blank text must not end the reading: the blank one is
         // still reached and refused with its own message.
         at(d, {"nonClaims"}) = json::List{"b", "a", " "};
       },
       "proof impact nonClaims must be non-empty text"},
      {"failure not text",
       [](json::Value& d) {
         at(d, {"preexistingFailures"}) = json::List{"b", 1};
       },
       "proof impact preexisting failure must be a string array"},
      {"blank failure",
       [](json::Value& d) {
         // As for non-claims, the order of "b" and "a" is no fault, and the blank text after them
         // is what gets refused.
         at(d, {"preexistingFailures"}) = json::List{"b", "a", " "};
       },
       "proof impact preexisting failure must be non-empty text"},
      {"catalog not list", [](json::Value& d) { at(d, {"obligationCatalog"}) = json::Object{}; },
       "proof impact obligationCatalog must be an array"},
      {"preconditioned",
       [](json::Value& d) {
         at(d, {"obligationCatalog", 0, "preconditioned"}) = "no";
       },
       "proof impact {b0} preconditioned must be a boolean"},
      {"scoped elsewhere",
       [](json::Value& d) {
         // This edit also breaks the binding record id, which is derived from the scenario. The
         // scope message is expected, so scoping is checked before the id is recomputed.
         at(d, {"obligationCatalog", 0, "scenarioId"}) = "surface.api::posts";
       },
       "proof impact {b0} scenarioId must be scoped under surfaceId surface.ledger"},
      {"other scenario",
       [](json::Value& d) {
         // Still scoped under surface.ledger, so the scope check passes and the recomputed id is
         // what differs.
         at(d, {"obligationCatalog", 0, "scenarioId"}) = "surface.ledger::other";
       },
       "proof impact obligation bindingRecordId does not match its requirement, surface, and scenario identity"},
      {"one route",
       [](json::Value& d) {
         at(d, {"obligationCatalog", 0, "declaredWitnessRoutes"}).AsList().pop_back();
       },
       "proof impact {b0} declaredWitnessRoutes must contain exactly two routes"},
      {"same role",
       [](json::Value& d) {
         auto& routes = at(d, {"obligationCatalog", 0, "declaredWitnessRoutes"}).AsList();
         // The role is part of the route id too, so the second route's id is now stale as well.
         // The message about roles must come before the one about ids.
         routes[1].AsObject()["role"] = routes[0].AsObject()["role"];
       },
       "proof impact {b0} declaredWitnessRoutes must contain one route per role"},
      {"routes unsorted",
       [](json::Value& d) {
         auto& routes = at(d, {"obligationCatalog", 0, "declaredWitnessRoutes"}).AsList();
         std::swap(routes[0], routes[1]);
       },
       "proof impact {b0} declaredWitnessRoutes must be sorted and unique by witnessRouteId"},
      {"route id",
       [](json::Value& d) {
         // The selector changes while the recorded witnessRouteId stays, so recomputing the id
         // exposes the mismatch. Messages count routes from 1, which makes index 0 "item 1".
         at(d, {"obligationCatalog", 0, "declaredWitnessRoutes", 0, "selector"}) = "tests/ledger_test.go::moved";
       },
       "proof impact {b0} declaredWitnessRoutes item 1 witnessRouteId does not match its binding, role, and "
       "selector identity"},
      {"command missing",
       [](json::Value& d) {
         // The list itself is well formed. It is refused because it no longer holds the verify
         // commands that the declared routes name.
         at(d, {"obligationCatalog", 0, "commands"}) = json::List{"make"};
       },
       "proof impact {b0} commands must include every declared witness route command"},
      {"duplicate record",
       [](json::Value& d) {
         at(d, {"obligationCatalog"}).AsList().push_back(at(d, {"obligationCatalog", 0}));
       },
       "proof impact obligationCatalog has duplicate bindingRecordId: {b0}"},
      {"duplicate record in order",
       [](json::Value& d) {
         // Copied before the assignment, which replaces the very list the record lives in. Here
         // the equal records are neighbours, while in the case above the repeat is appended at the
         // end.
         const json::Value first = at(d, {"obligationCatalog", 0});
         at(d, {"obligationCatalog"}) = json::List{first, first};
       },
       "proof impact obligationCatalog has duplicate bindingRecordId: {b0}"},
      {"coverage unsorted",
       [](json::Value& d) {
         auto& c = at(d, {"changedWitnessPathCoverage"}).AsList();
         std::swap(c[0], c[1]);
       },
       "proof impact changedWitnessPathCoverage must be sorted and unique by path"},
      {"empty routes",
       [](json::Value& d) {
         at(d, {"changedWitnessPathCoverage", 0, "routes"}) = json::List{};
       },
       "proof impact witness coverage tests/ledger_test.go routes must be a non-empty array"},
      {"unknown record",
       [](json::Value& d) {
         // The coverage of tests/ledger_test.go still refers to the erased record. Its first route
         // is reported, counted from 1.
         d.AsObject()["obligationCatalog"].AsList().erase(d.AsObject()["obligationCatalog"].AsList().begin());
       },
       "proof impact witness coverage tests/ledger_test.go route #1 references unknown obligation bindingRecordId"},
      {"selector elsewhere",
       [](json::Value& d) {
         // The new path sorts before tests/ledger_test.go, so the coverage stays in order and the
         // selector check is the one that refuses.
         at(d, {"changedWitnessPathCoverage", 0, "path"}) = "tests/a_test.go";
       },
       "proof impact witness coverage tests/a_test.go route #1 selector path must equal its coverage path"},
      {"order index differs",
       [](json::Value& d) {
         // Binding, role and selector still agree with the declared route. The differing index
         // alone makes the match fail, so a covered route has to equal the declared one in this
         // field too.
         at(d, {"changedWitnessPathCoverage", 0, "routes", 0, "resolutionOrderIndex"}) = json::Value::Number("7");
       },
       "proof impact witness coverage tests/ledger_test.go route #1 does not match an obligation catalog declared "
       "witness route"},
      {"rule not object",
       [](json::Value& d) {
         at(d, {"generatedArtifactRules", 0}) = 1;
       },
       "proof impact generated artifact rule must be an object"},
      {"rule patterns repeat",
       [](json::Value& d) {
         at(d, {"generatedArtifactRules", 0, "sourcePathPatterns"}) = json::List{"a", "a"};
       },
       "proof impact generated artifact gen/api.pb.go sources must be sorted and unique"},
      {"blank base ref", [](json::Value& d) { at(d, {"baseRef"}) = " "; },
       "proof impact baseRef must be non-empty text"},
      {"no head commit key", [](json::Value& d) { d.AsObject().erase("headCommit"); },
       "proof impact headCommit must be non-empty text"},
      {"null rationale", [](json::Value& d) { at(d, {"unboundProofChangeRationale"}) = nullptr; },
       "proof impact unboundProofChangeRationale must be non-empty text"},
      {"NUL in rationale", [](json::Value& d) { at(d, {"unboundProofChangeRationale"}) = std::string("a\0b", 3); },
       "proof impact unboundProofChangeRationale must be non-empty text"},
  };
  EXPECT_EQ(errors::MessageOf([] { Build(json::List{}); }), "proof impact report input must be an object");
  for (const Case& c : cases) {
    json::Value doc = fixture("ok");
    // Read before the edit, because a case may erase or replace the record that holds it.
    const std::string b0 = bindingID(doc, 0);
    c.mutate(doc);
    std::string want = c.message;
    // Only the first placeholder is replaced, and 4 is the length of "{b0}". A message that named
    // the id twice would need a loop here.
    if (auto p = want.find("{b0}"); p != std::string::npos) want.replace(p, 4, b0);
    EXPECT_EQ(errors::MessageOf([&] { Build(doc); }), want) << c.name;
    // The check alone, which keeps no non-claim, refuses alike, and so does the
    // check of the members beside a catalog made record by record.
    EXPECT_EQ(errors::MessageOf([&] { Check(doc); }), want) << c.name;
    // Cases whose edit leaves no composable lists, such as a catalog that is an object, are
    // skipped here.
    if (composable(doc)) EXPECT_EQ(checkComposed(doc), want) << c.name;
  }
  EXPECT_EQ(checkComposed(fixture("ok")), "");
  // The "failed" fixture is accepted as well: what makes its report fail is a finding of the
  // classification, not a refusal of the input.
  EXPECT_EQ(checkComposed(fixture("failed")), "");
  // Unsorted non-claims are admitted, sorted, by both.
  json::Value unsorted = fixture("ok");
  at(unsorted, {"nonClaims"}) = json::List{"b", "a"};
  EXPECT_EQ(errors::MessageOf([&] { Check(unsorted); }), "");
  EXPECT_EQ(errors::MessageOf([&] { Build(unsorted); }), "");
}

TEST(ImpactAdmission, NormalisesWithoutLosing) {
  json::Value doc = fixture("ok");
  // One claim goes in and three are expected out, so admission adds texts of its own to the
  // caller's list.
  at(doc, {"nonClaims"}) = json::List{"Impact reports classify caller-owned changed paths and proof records only."};
  // Admission sorts these but keeps the repeat, giving a, b, b. Repeats are dropped later, when
  // the report's failures are merged.
  at(doc, {"preexistingFailures"}) = json::List{"b", "a", "b"};
  // The admitted input holds views into `doc` for some of its lists, so `doc` must stay alive and
  // unchanged while `in` is read.
  const input in = admitInput(doc);
  EXPECT_THAT(in.ChangedPaths, ElementsAre("docs/notes.md", "gen/api.pb.go", "proto/v1/api.proto", "src/checkout.go",
                                           "tests/ledger_test.go"));
  EXPECT_EQ(in.NonClaims.size(), 3u);
  EXPECT_THAT(in.PreexistingFailures, ElementsAre("a", "b", "b"));
  EXPECT_EQ(in.BaseRef, "main");
  // An absent value is admitted and becomes null in the report, although leaving out the
  // headCommit key is refused.
  EXPECT_FALSE(in.HeadCommit.has_value());
}

TEST(ImpactReport, ClassifiesReasonsRoutesAndFailures) {
  auto [report, exitCode] = Build(fixture("ok"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(report.Find("impactState")->AsString(), "ok");
  // Counts the members emitReport writes, so adding or dropping one must be matched here.
  EXPECT_EQ(report.AsObject().size(), 12u);
  EXPECT_TRUE(report.Find("headCommit")->IsNull());
  const json::List& obligations = report.Find("obligations")->AsList();
  // An assertion rather than an expectation, so a wrong count ends the test before the loops read
  // the elements.
  ASSERT_EQ(obligations.size(), 3u);
  for (size_t i = 1; i < obligations.size(); ++i) {
    // The order comes from classify walking a map keyed by binding record id. Strictly less also
    // rules out an obligation listed twice.
    EXPECT_LT(obligations[i - 1].Find("bindingRecordId")->AsString(),
              obligations[i].Find("bindingRecordId")->AsString());
  }
  for (const json::Value& o : obligations) {
    const std::vector<std::string> reasons = texts(*o.Find("changeReasons"));
    if (o.Find("requirementId")->AsString() == "REQ.ledger") {
      // Reasons are kept in a set, so they come out in alphabetical order whatever order classify
      // found them in.
      EXPECT_THAT(reasons, ElementsAre("proof_binding_changed", "proof_witness_changed"));
      EXPECT_EQ(o.Find("witnessRoutes")->AsList().size(), 2u);
    } else {
      // These two obligations are reached only through their requirement, REQ.checkout, which
      // yields a single reason.
      EXPECT_THAT(reasons, ElementsAre("requirement_changed"));
      // The pay test has a coverage record, but its file did not change.
      EXPECT_TRUE(o.Find("witnessRoutes")->AsList().empty());
    }
  }
  const json::List& unbound = report.Find("unboundProofChanges")->AsList();
  ASSERT_EQ(unbound.size(), 1u);
  EXPECT_EQ(unbound[0].Find("path")->AsString(), "tests/orphan_test.go");
  // The input has one rationale for the whole change, and each unbound path repeats it.
  EXPECT_EQ(unbound[0].Find("rationale")->AsString(), "Orphan test is a new smoke check.");
}

TEST(ImpactReport, FailureTexts) {
  json::Value doc = fixture("failed");
  at(doc, {"changedRequirementIds"}).AsList().push_back("REQ.unknown");
  // Has the form of a digest reference, so admission takes it and only the catalog lookup fails. A
  // text such as "abc" would be refused outright.
  const std::string stray = "sha256:" + std::string(64, 'a');
  at(doc, {"changedBindingRecordIds"}).AsList().push_back(stray);
  // Only coverage whose path is among the changed paths binds a proof-like path. This file did not
  // change, so it counts as unbound despite its coverage record and joins the orphan in the
  // rationale failure.
  at(doc, {"proofLikePaths"}).AsList().push_back("tests/pay_test.go");
  // The pattern matches the rule's own generated path, which counts as a source, so this rule adds
  // no failure.
  at(doc, {"generatedArtifactRules"})
      .AsList()
      .push_back(decode(R"({"generatedPath":"src/checkout.go","sourcePathPatterns":["src/*.go"]})"));
  // The first text equals the failure classify builds for the two unbound paths. Both copies end
  // up in the sorted texts, and the merge must print them once.
  at(doc, {"preexistingFailures"}) = json::List{
      "proof changes without parent record need a rationale: "
      "tests/orphan_test.go, tests/pay_test.go",
      "lint"};
  auto [report, exitCode] = Build(doc);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(report.Find("impactState")->AsString(), "failed");
  // The order is bytewise over the whole text, so failures found by different steps interleave
  // with the caller's "lint".
  EXPECT_THAT(texts(*report.Find("failures")),
              ElementsAre("changed generated mirror without source change: gen/api.pb.go",
                          "changed proof record has no obligation catalog entry: " + stray,
                          "changed requirement has no obligation catalog binding: REQ.unknown", "lint",
                          "proof changes without parent record need a rationale: tests/orphan_test.go, "
                          "tests/pay_test.go"));
  // Obligations are still classified on a failed report.
  EXPECT_EQ(report.Find("obligations")->AsList().size(), 3u);
}

// The failures naming input ids merge with the caller's into one sorted list,
// each once: a caller's failure equal to one of them, a repeated one and one
// that is a prefix of another each stand where their text sorts.
TEST(ImpactReport, FailuresNamingIdsMergeWithTheCallers) {
  json::Value doc = fixture("ok");
  const std::string requirement = "changed requirement has no obligation catalog binding: ";
  const std::string record = "changed proof record has no obligation catalog entry: ";
  const std::string strayA = "sha256:" + std::string(64, 'a'), strayB = "sha256:" + std::string(64, 'b');
  // The ids are appended out of order. The merge does not sort a run, so the expected order relies
  // on admission having sorted the requirement ids, while the record ids get theirs from the map
  // of reasons.
  for (const char* id : {"REQ.c", "REQ.a", "REQ.e"}) at(doc, {"changedRequirementIds"}).AsList().push_back(id);
  for (const std::string& id : {strayB, strayA}) at(doc, {"changedBindingRecordIds"}).AsList().push_back(id);
  // REQ.a arrives three times, twice from here and once from the run, and must appear once. REQ.b
  // exists only here and has to land between two ids of the run. The text ending in REQ is a
  // prefix of its successors and sorts ahead of them.
  at(doc, {"preexistingFailures"}) = json::List{requirement + "REQ.c",
                                                requirement + "REQ.b",
                                                requirement + "REQ.a",
                                                requirement + "REQ.a",
                                                requirement + "REQ",
                                                record + strayA,
                                                "changed",
                                                "zz"};
  auto [report, exitCode] = Build(doc);
  EXPECT_EQ(exitCode, 1);
  // Nine failures: the caller's eight texts hold seven distinct ones, and the runs add strayB and
  // REQ.e.
  EXPECT_THAT(texts(*report.Find("failures")),
              ElementsAre("changed", record + strayA, record + strayB, requirement + "REQ", requirement + "REQ.a",
                          requirement + "REQ.b", requirement + "REQ.c", requirement + "REQ.e", "zz"));
  std::string written;
  // Write consumes its document, so it is given a copy. The pieces are joined because a single one
  // may be just a part of the report.
  EXPECT_EQ(Write(json::Value(doc), "pretty", [&](std::string_view piece) { written += piece; }), 1);
  EXPECT_EQ(written, stablejson::MarshalLayout(report, "pretty"));
}

TEST(ImpactReport, GeneratedMirrors) {
  struct Case {
    std::string generated;
    std::vector<std::string_view> patterns;
    bool fails;
  };
  // Must be sorted: generatedMirrorFailures looks up each generated path by binary search.
  const std::vector<std::string> changed = {"gen/a.go", "gen/b.go", "proto/x/y.proto", "src/lib/c.go"};
  const Case cases[] = {
      {"gen/a.go", {}, true},
      {"gen/a.go", {"proto/**/*.proto"}, false},
      {"gen/a.go", {"proto/*.proto"}, true},  // "*" stays within one component
      {"gen/a.go", {"src/lib"}, false},       // a folder names everything below it
      {"gen/a.go", {"gen/*.go"}, false},      // the generated path itself counts
      {"gen/a.go", {"docs", "src/li"}, true},
      {"gen/z.go", {}, false},  // never checked: the mirror did not change
  };
  for (const Case& c : cases) {
    // Each case is a single rule, so the result holds one failure or none. The rule without
    // patterns fails because nothing can mark its source as changed.
    const auto failures = generatedMirrorFailures({{c.generated, c.patterns}}, changed);
    EXPECT_EQ(failures.size(), c.fails ? 1u : 0u) << c.generated << " " << ::testing::PrintToString(c.patterns);
  }
}

// The rules' patterns meet the changed paths in sets, each distinct text once
// a set; every rule still answers for its own patterns, and a generated path
// named by two failing rules fails twice (build removes the repeat). Sets of
// one pattern up to more than all of them give the same answer: a rule whose
// patterns are split between sets, or whose matching pattern lands in a later
// set than its others, still has its source changed.
TEST(ImpactReport, GeneratedMirrorsSharingPatternsAnswerPerRuleWhateverTheSetSize) {
  const std::vector<std::string> changed = {"gen/a.go", "gen/b.go", "proto/x/y.proto", "src/lib/c.go"};
  const std::vector<generatedArtifactRule> rules = {
      {"gen/b.go", {"proto/*.proto"}},
      {"gen/a.go", {"proto/*.proto", "src/**"}},
      {"gen/a.go", {"proto/*.proto"}},
      {"gen/a.go", {"docs/**", "proto/*.proto"}},
      {"gen/z.go", {"proto/*.proto"}},
      {"gen/b.go", {"docs/**", "gen/c/**", "proto/**/*.proto"}},
      {"gen/b.go", {}},
  };
  for (const size_t perSet : {size_t{1}, size_t{2}, size_t{3}, size_t{100}}) {
    // At most as many sets as changed paths: perSet is raised to their count.
    EXPECT_THAT(generatedMirrorFailures(rules, changed, perSet),
                ElementsAre("changed generated mirror without source change: gen/a.go",
                            "changed generated mirror without source change: gen/a.go",
                            "changed generated mirror without source change: gen/b.go",
                            "changed generated mirror without source change: gen/b.go"))
        << perSet;
  }
  const std::vector<std::string> onePath = {"gen/b.go"};
  for (const size_t perSet : {size_t{1}, size_t{2}, size_t{100}}) {
    EXPECT_THAT(generatedMirrorFailures({{"gen/b.go", {"docs/**", "gen/*.go", "src/**"}}}, onePath, perSet),
                ElementsAre())
        << perSet;
  }
}

TEST(ImpactReport, ByteStable) {
  json::Value doc = fixture("failed");
  // The fixture is read and built twice from scratch, so the comparison covers decoding and
  // admission as well as the report.
  EXPECT_EQ(stablejson::Marshal(Build(doc).first), stablejson::Marshal(Build(fixture("failed")).first));
}

// The streamed report is the built one's bytes in either layout, with its exit
// code, for a passing report, a failed one and one with a head commit.
TEST(ImpactReport, StreamedBytesAreTheBuiltBytes) {
  json::Value withHead = fixture("ok");
  // Takes the branch of emitReport that writes the commit as text, which the "ok" fixture does not
  // reach.
  at(withHead, {"headCommit"}) = "def456";
  for (const json::Value& doc : {fixture("ok"), fixture("failed"), withHead}) {
    const auto [report, exitCode] = Build(doc);
    for (const char* layout : {"pretty", "compact"}) {
      std::string bytes;
      // Each layout needs a fresh copy, since the document passed to Write is given up.
      const int code = Write(json::Value(doc), layout, [&bytes](std::string_view piece) { bytes.append(piece); });
      EXPECT_EQ(code, exitCode) << layout;
      // Build and Write share emitReport but use different emitters, so this comparison is what
      // catches the two drifting apart in layout or in the final line feed.
      EXPECT_EQ(bytes, stablejson::MarshalLayout(report, layout)) << layout;
    }
  }
}

}  // namespace
}  // namespace corvane::impact
