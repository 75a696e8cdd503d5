/*
 * Each test takes a small valid compose request, changes one or a few members of it and checks
 * what comes out. The first groups go through `Build` and compare either the full text of the
 * error or the lists of the composed document, which must also pass the impact admission. The
 * streaming test then holds `Write` to the bytes and errors of `Build`. The last tests leave out
 * the request and call the binding index and fingerprint functions of the internal header on
 * contracts admitted straight from the fixture, so there the contracts must outlive the indexes
 * that point into them.
 */
#include "internal/command/requirementimpactinput/requirementimpactinput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <sstream>

#include "internal/command/impact/impact.h"
#include "internal/command/requirementimpactinput/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementimpactinput {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// The coverage view's fixtures: one source (REQ-CART-001 and -003 active
// blocking, four advisory ones) and a contract binding the two blocking ones,
// all witnesses in tests/cart_test.cpp.
json::Value fixture(std::string_view name) {
  // The path starts from a source directory given by the build, so the tests do not depend on the
  // directory they are run from.
  std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / "internal/command/requirementcoverageview/testdata" /
                   (std::string(name) + ".json"));
  std::stringstream s;
  s << in.rdbuf();
  // Every call parses the file again and returns a value of its own. A test can therefore edit its
  // fixture in place without changing what another test, or the other side of the same request,
  // sees.
  return decode(s.str());
}

// Returns a reference into `v`, so nested calls edit a request in place. A key that is not there
// yet is created: `request` adds its sources and contracts this way, and the refusal tests add
// `extra` and `headCommit`. Composed documents are read with `Find` instead, which leaves them
// unchanged and gives null for an absent key.
json::Value& at(json::Value& v, std::string_view key) { return v.AsObject()[key]; }

// A request whose base equals its current state and whose change touches one
// source file.
json::Value request() {
  // The blanks around `main` and the missing `headCommit` and `unboundProofChangeRationale` are
  // deliberate input: UnchangedStateTouchesNothing checks what becomes of each. The one changed
  // path lies neither under the proof-like pattern `tests` nor among the proof binding source
  // paths, so by itself it has no effect on the lists of the result.
  json::Value r = decode(R"({
    "schemaVersion": 3, "composerInputId": "demo.compose", "baseRef": " main ", "baseCommit": "abc",
    "headRef": "feature",
    "changedPathSources": [{"sourceId": "git", "paths": ["src/cart.cpp"]}],
    "proofBindingSourcePaths": ["specs/checkout/proof.json"],
    "localEnvironmentPolicy": {"localEnvironmentClasses": ["ci"]},
    "proofLikePathPolicy": {"proofLikePathPatterns": ["tests"], "ignoredProofLikePaths": [],
                            "nonClaims": ["Tests are proof-like."]},
    "generatedArtifactPolicyState": {"state": "complete", "source": "caller", "uncoveredGeneratedPaths": []},
    "generatedArtifactRules": [], "preexistingFailures": [], "nonClaims": ["Demo compose."]})");
  // Base and current state are parsed from the same two files, so every requirement and binding
  // fingerprint agrees until a test edits one side. An edit to only one side is what makes a
  // difference appear.
  at(r, "currentRequirementSources") = json::List{fixture("source")};
  at(r, "baseRequirementSources") = json::List{fixture("source")};
  at(r, "currentCompactProofContract") = fixture("compact");
  at(r, "baseCompactProofContract") = fixture("compact");
  return r;
}

// Builds from a copy of the request, which the caller can go on using. Inside this unnamed
// namespace the name means this function and hides the struct `composed` of the internal header.
// Only an exception from the impact admission fails the check here; its exit code is ignored,
// because a document may be a valid input and still lead to a failing report.
json::Value composed(const json::Value& req) {
  auto [doc, exitCode] = Build(req);
  EXPECT_EQ(exitCode, 0);
  // Whatever was composed is a valid impact input.
  EXPECT_EQ(errors::MessageOf([&] { impact::Build(doc); }), "");
  return doc;
}

// Keeps the order of the document, so an `ElementsAre` on the result checks the sorting as well as
// the content. The key must be present and hold a list of texts, as the result of `Find` is
// dereferenced directly.
std::vector<std::string> texts(const json::Value& doc, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& v : doc.Find(key)->AsList()) out.push_back(v.AsString());
  return out;
}

// The binding rows of the contract fixture: [requirement, surface, scenario,
// role, invariant, blocking, classes, positive, falsification, commands, claim].
json::Value& bindingRow(json::Value& req, std::string_view contract, size_t i) {
  // The reference points into the request's own list and should be used before rows are added to
  // or removed from it. An index past the last row throws.
  return at(at(req, contract), "bindings").AsList().at(i);
}

// Most cases break one member of an otherwise valid request, so the message shows which check
// refused it. A new case must leave the rest valid, or an earlier check may answer in its place.
TEST(ImpactComposeAdmission, RefusalsInOrder) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  // Messages are compared whole. Two cases need care: `3.0` is refused although it equals 3 as a
  // number, so the check looks at how the number is written; and items are counted from one, so
  // the `1` appended after the single changed-path source is reported as item 2.
  const Case cases[] = {
      {"unknown key", [](json::Value& r) { at(r, "extra") = 1; },
       "requirement impact input compose input has unsupported field(s): extra"},
      {"schema text", [](json::Value& r) { at(r, "schemaVersion") = "3"; },
       "requirement impact input compose schemaVersion must be 3"},
      {"schema 3.0", [](json::Value& r) { at(r, "schemaVersion") = json::Value::Number("3.0"); },
       "requirement impact input compose schemaVersion must be 3"},
      {"composer id", [](json::Value& r) { at(r, "composerInputId") = "1x"; },
       "requirement impact input compose composerInputId must be stable rule identifier text"},
      {"head commit blank", [](json::Value& r) { at(r, "headCommit") = " "; },
       "requirement impact input compose headCommit must be non-empty text"},
      {"empty current", [](json::Value& r) { at(r, "currentRequirementSources") = json::List{}; },
       "requirement impact input compose currentRequirementSources must be a non-empty array"},
      {"empty base", [](json::Value& r) { at(r, "baseRequirementSources") = json::List{}; },
       "requirement impact input compose baseRequirementSources must be a non-empty array"},
      {"duplicate requirement",
       [](json::Value& r) { at(r, "currentRequirementSources").AsList().push_back(fixture("source")); },
       "requirement impact input compose duplicate requirementId across currentRequirementSources: REQ-CART-001"},
      {"contract", [](json::Value& r) { at(r, "currentCompactProofContract") = nullptr; },
       "compact requirement proof contract must be an object"},
      {"base without contract", [](json::Value& r) { at(r, "baseCompactProofContract") = nullptr; },
       "requirement impact input compose baseRequirementSources and baseCompactProofContract must both be present "
       "or both be null for new-adoption baselines"},
      {"invalid base contract before pairing",
       [](json::Value& r) {
         // Two rules are broken at once here: a base contract is given without base sources, and
         // it is not an object. The expected message is the contract's, which pins that the base
         // contract is admitted before the two are checked for being present together.
         r.AsObject().erase("baseRequirementSources");
         at(r, "baseCompactProofContract") = json::List{};
       },
       "compact requirement proof contract must be an object"},
      {"changed sources", [](json::Value& r) { at(r, "changedPathSources") = json::List{}; },
       "requirement impact input compose changedPathSources must be a non-empty array"},
      {"changed source item", [](json::Value& r) { at(r, "changedPathSources").AsList().push_back(1); },
       "requirement impact input compose changedPathSources item 2 must be an object"},
      {"binding paths unsorted",
       [](json::Value& r) {
         at(r, "proofBindingSourcePaths") = json::List{"b", "a"};
       },
       "requirement impact input compose proofBindingSourcePaths must be sorted and unique"},
      {"local policy", [](json::Value& r) { at(r, "localEnvironmentPolicy") = json::List{}; },
       "requirement impact input compose localEnvironmentPolicy must be an object"},
      {"local classes unsorted",
       [](json::Value& r) {
         at(at(r, "localEnvironmentPolicy"), "localEnvironmentClasses") = json::List{"local", "ci"};
       },
       "requirement impact input compose localEnvironmentClasses must be sorted and unique"},
      {"proof-like non-claims", [](json::Value& r) { at(at(r, "proofLikePathPolicy"), "nonClaims") = json::List{}; },
       "requirement impact input compose proofLikePathPolicy nonClaims must be non-empty"},
      {"policy state", [](json::Value& r) { at(r, "generatedArtifactPolicyState") = 1; },
       "requirement impact input compose generatedArtifactPolicyState must be an object"},
      {"rules", [](json::Value& r) { at(r, "generatedArtifactRules") = json::Object{}; },
       "requirement impact input compose generatedArtifactRules must be an array"},
      {"rules out of order",
       [](json::Value& r) {
         // Each rule is valid alone; only their order is wrong, as `gen/b` stands before `gen/a`.
         // The order checked is that of the generated paths across the list.
         at(r, "generatedArtifactRules") = decode(
             R"([{"generatedPath":"gen/b","sourcePathPatterns":[]},{"generatedPath":"gen/a","sourcePathPatterns":[]}])");
       },
       "requirement impact input compose generatedArtifactRules generated paths must be sorted and unique"},
      {"empty non-claims", [](json::Value& r) { at(r, "nonClaims") = json::List{}; },
       "requirement impact input compose nonClaims must be non-empty"},
      {"null rationale", [](json::Value& r) { at(r, "unboundProofChangeRationale") = nullptr; },
       "requirement impact input compose unboundProofChangeRationale must be non-empty text"},
  };
  EXPECT_EQ(errors::MessageOf([] { Build(json::List{}); }), "requirement impact input compose input must be an object");
  for (const Case& c : cases) {
    // A new request for every case keeps one case's edit from reaching the next.
    json::Value r = request();
    c.mutate(r);
    EXPECT_EQ(errors::MessageOf([&] { Build(r); }), c.message) << c.name;
  }
}

TEST(ImpactCompose, UnchangedStateTouchesNothing) {
  json::Value doc = composed(request());
  EXPECT_THAT(texts(doc, "changedPaths"), ElementsAre("src/cart.cpp"));
  // A changed path alone reports nothing: with equal fingerprints on both sides and no witness in
  // the changed file, each of these lists is present but empty.
  for (const char* key : {"changedRequirementIds", "changedBindingRecordIds", "changedWitnessPathCoverage",
                          "obligationCatalog", "preexistingFailures", "proofLikePaths"}) {
    EXPECT_THAT(doc.Find(key)->AsList(), IsEmpty()) << key;
  }
  // The request gave this text with a blank on either side, so the composed reference is the
  // trimmed one.
  EXPECT_EQ(doc.Find("baseRef")->AsString(), "main");
  // The two optional members differ when they are not given: `headCommit` is written as null,
  // while the rationale is left out of the document altogether, so `Find` returns a null pointer
  // for it.
  EXPECT_TRUE(doc.Find("headCommit")->IsNull());
  EXPECT_EQ(doc.Find("unboundProofChangeRationale"), nullptr);
  // The second text comes from the non-claims of the proof-like path policy, which are merged with
  // the request's own.
  EXPECT_THAT(texts(doc, "nonClaims"), ElementsAre("Demo compose.", "Tests are proof-like."));
  // Composing an equal request twice must give equal bytes, so nothing in the document may depend
  // on the run.
  EXPECT_EQ(stablejson::Marshal(doc), stablejson::Marshal(composed(request())));
}

TEST(ImpactCompose, NewAdoptionBaselineListsEveryBoundBlockingRequirement) {
  json::Value r = request();
  // The sources are absent by a missing key and the contract by an explicit null. Both forms count
  // as absent, so the pair is accepted as a new adoption and not refused as half a baseline.
  r.AsObject().erase("baseRequirementSources");
  at(r, "baseCompactProofContract") = nullptr;
  json::Value doc = composed(r);
  EXPECT_THAT(texts(doc, "changedRequirementIds"), ElementsAre("REQ-CART-001", "REQ-CART-003"));
  // Without a base there is nothing to compare the bindings with, so none is listed as changed.
  // The two catalog entries below therefore come from the changed requirements alone.
  EXPECT_THAT(doc.Find("changedBindingRecordIds")->AsList(), IsEmpty());
  EXPECT_THAT(doc.Find("preexistingFailures")->AsList(), IsEmpty());
  const json::List& catalog = doc.Find("obligationCatalog")->AsList();
  ASSERT_EQ(catalog.size(), 2u);
  for (const json::Value& entry : catalog) {
    const json::List& routes = entry.Find("declaredWitnessRoutes")->AsList();
    // A binding has a positive and a falsification witness, which gives two routes an entry. The
    // strict comparison after it checks that they ascend by route id and that the ids differ.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_LT(routes[0].Find("witnessRouteId")->AsString(), routes[1].Find("witnessRouteId")->AsString());
    EXPECT_EQ(entry.AsObject().size(), 10u);
  }
}

TEST(ImpactCompose, WitnessFileChangeAndProofLikePaths) {
  json::Value r = request();
  // `tests/other.cpp` is named by both sources and is also ignored as a proof-like path. Both
  // files match the pattern `tests`, yet only `tests/cart_test.cpp` is expected as proof-like. The
  // other file holds no witness either, so it adds no coverage record.
  at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["tests/cart_test.cpp","tests/other.cpp"]},
                                           {"sourceId":"ci","paths":["tests/other.cpp"]}])");
  at(at(r, "proofLikePathPolicy"), "ignoredProofLikePaths") = json::List{"tests/other.cpp"};
  json::Value doc = composed(r);
  ASSERT_EQ(doc.Find("changedWitnessPathCoverage")->AsList().size(), 1u);
  // Four routes are two bindings with two witnesses each, all in the one file.
  EXPECT_EQ(doc.Find("changedWitnessPathCoverage")->AsList()[0].Find("routes")->AsList().size(), 4u);
  EXPECT_THAT(texts(doc, "proofLikePaths"), ElementsAre("tests/cart_test.cpp"));
  // No requirement changed in this test, so a route in a changed file is enough by itself to bring
  // its binding into the catalog.
  EXPECT_EQ(doc.Find("obligationCatalog")->AsList().size(), 2u);
  EXPECT_THAT(doc.Find("changedRequirementIds")->AsList(), IsEmpty());
}

// Three bindings of a requirement no source holds, their positive witnesses
// in two other files: the requirement is reported once, each changed file
// lists the routes in it (the impact admission checks their order), and the
// catalog lists every binding with a route in a changed file once.
TEST(ImpactCompose, BindingsOfOneRequirementAcrossWitnessFiles) {
  json::Value r = request();
  json::List& rows = at(at(r, "currentCompactProofContract"), "bindings").AsList();
  // This is a copy and not a reference into `rows`, because the loop appends to that list and an
  // element may move when it grows.
  const json::Value row = rows[0];
  // Each row differs from the others in its scenario and positive selector. The falsification
  // witness is left as it was copied and so stays in `tests/cart_test.cpp`, which matters for the
  // counts below.
  for (const auto& [anchor, file] : {std::pair{"a", "a"}, {"b", "a"}, {"c", "b"}}) {
    json::Value& copy = rows.emplace_back(row);
    copy.AsList()[0] = "REQ-NEW-001";
    copy.AsList()[2] = std::string("api::") + anchor;
    copy.AsList()[7].AsList()[0] = std::string("tests/") + file + "_test.cpp::" + anchor;
  }
  at(r, "changedPathSources") =
      decode(R"([{"sourceId":"git","paths":["tests/a_test.cpp","tests/b_test.cpp","tests/cart_test.cpp"]}])");
  json::Value doc = composed(r);
  // Three bindings name the unknown requirement but give one failure. The second failure follows
  // from the added bindings: they change the proof payload, and `specs/checkout/proof.json` is not
  // among the changed paths.
  EXPECT_THAT(texts(doc, "preexistingFailures"),
              ElementsAre("current compact proof binding references unknown current requirement: REQ-NEW-001",
                          "proof binding payload changed without changed proof-binding source path evidence"));
  std::vector<std::pair<std::string, size_t>> coverage;
  for (const json::Value& c : doc.Find("changedWitnessPathCoverage")->AsList()) {
    coverage.emplace_back(c.Find("path")->AsString(), c.Find("routes")->AsList().size());
  }
  // Anchors a and b put two positive routes in the first file and c puts one in the second. The
  // third file holds the four routes of the fixture's two bindings and the three copied
  // falsification routes, 4 + 3 = 7.
  EXPECT_THAT(coverage, ElementsAre(std::pair<std::string, size_t>{"tests/a_test.cpp", 2},
                                    std::pair<std::string, size_t>{"tests/b_test.cpp", 1},
                                    std::pair<std::string, size_t>{"tests/cart_test.cpp", 7}));
  // Two fixture bindings and three added ones. An added binding has routes in two changed files
  // and must still be listed once.
  EXPECT_EQ(doc.Find("obligationCatalog")->AsList().size(), 5u);
}

// Names match themselves and what lies below them, never a sibling that only
// shares their leading bytes; globs beside them still match. The kernel's
// matcher is the reference for every path.
TEST(ImpactCompose, ProofLikePathsFromNamesAndGlobs) {
  // The near misses are `src/ab` against `src/a` and `tt` against `t`, which share leading bytes
  // but no path segment. `src/a/b` lies below `src/a`, so `src/a/b/c.cpp` is matched by two names
  // and must still be listed once.
  const std::vector<std::string> patterns = {"**/y.md", "docs/*.md", "src/a", "src/a/b", "t"};
  const std::vector<std::string> paths = {"docs/x.md", "docs/x.txt", "lib/deep/y.md", "src/a", "src/a/b/c.cpp",
                                          "src/ab",    "src/b",      "t/x",           "t/x/y", "tt"};
  json::Value r = request();
  at(at(r, "proofLikePathPolicy"), "proofLikePathPatterns") = admit::StringSliceToAny(patterns);
  at(r, "changedPathSources") =
      json::List{json::Object{{"sourceId", "git"}, {"paths", admit::StringSliceToAny(paths)}}};
  std::vector<std::string> expected;
  for (const std::string& p : paths) {
    if (pathpattern::MatchAny(patterns, p)) expected.push_back(p);
  }
  // The expected list is first pinned by hand. Without this, a matcher that took too much or too
  // little could agree with the composer and the test would still pass.
  EXPECT_THAT(expected, ElementsAre("docs/x.md", "lib/deep/y.md", "src/a", "src/a/b/c.cpp", "t/x", "t/x/y"));
  EXPECT_EQ(texts(composed(r), "proofLikePaths"), expected);
}

// The same edit is composed twice, with and without a changed path that is listed in
// `proofBindingSourcePaths`. With that evidence the binding is reported as changed and enters the
// catalog. Without it a single failure takes its place, and both lists stay empty.
TEST(ImpactCompose, BindingPayloadChanges) {
  struct Case {
    std::string name;
    std::vector<std::string> changedPaths;
    // Also the expected size of the catalog, since nothing else in these requests brings a binding
    // into it.
    size_t changedBindings;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"without evidence",
       {"src/cart.cpp"},
       0,
       {"proof binding payload changed without changed proof-binding source path evidence"}},
      {"with evidence", {"specs/checkout/proof.json"}, 1, {}},
  };
  for (const Case& c : cases) {
    json::Value r = request();
    // Another verify command on the first binding's positive witness.
    bindingRow(r, "currentCompactProofContract", 0).AsList().at(7).AsList().at(2) = json::List{"make test-more"};
    json::List paths;
    for (const std::string& p : c.changedPaths) paths.emplace_back(p);
    at(r, "changedPathSources") = json::List{json::Object{{"paths", paths}, {"sourceId", "git"}}};
    json::Value doc = composed(r);
    EXPECT_EQ(doc.Find("changedBindingRecordIds")->AsList().size(), c.changedBindings) << c.name;
    EXPECT_EQ(texts(doc, "preexistingFailures"), c.failures) << c.name;
    EXPECT_EQ(doc.Find("obligationCatalog")->AsList().size(), c.changedBindings) << c.name;
  }
}

TEST(ImpactCompose, FailuresTheReportCarries) {
  json::Value r = request();
  // REQ-CART-005 exists only in the base; both blocking requirements lose their bindings.
  json::Value& source = at(r, "baseRequirementSources").AsList()[0];
  at(at(source, "groups").AsList()[0], "members")
      .AsList()
      .push_back(
          decode(R"({"requirementId":"REQ-CART-005","statementCompletion":"empties on checkout.","fields":{}})"));
  json::List& bindings = at(at(r, "currentCompactProofContract"), "bindings").AsList();
  // The base contract keeps its bindings, so each of the two blocking requirements gives two
  // failures: it has no current binding, and its binding was removed.
  bindings.clear();
  // Naming the proof binding source here keeps the failure about missing source path evidence out
  // of the expected list, although the payload did change.
  at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["specs/checkout/proof.json"]}])");
  at(r, "generatedArtifactPolicyState") =
      decode(R"({"state":"partial","source":"caller","uncoveredGeneratedPaths":["gen/a.go","gen/b.go"]})");
  // The caller reports the very text that the composer derives for the requirement missing from
  // the current sources. It is expected once below, so equal failures are merged, and the list as
  // a whole ascends by text whatever the origin of its entries.
  at(r, "preexistingFailures") = json::List{"removed requirement record: REQ-CART-005"};
  json::Value doc = composed(r);
  EXPECT_THAT(texts(doc, "preexistingFailures"),
              ElementsAre("current active blocking requirement has no current proof binding: REQ-CART-001",
                          "current active blocking requirement has no current proof binding: REQ-CART-003",
                          "generated artifact policy is not complete: partial",
                          "removed proof binding for active blocking requirement: REQ-CART-001",
                          "removed proof binding for active blocking requirement: REQ-CART-003",
                          "removed requirement record: REQ-CART-005", "uncovered generated artifact path: gen/a.go",
                          "uncovered generated artifact path: gen/b.go"));
  // The composed document is still returned; the impact report fails on it.
  EXPECT_EQ(impact::Build(doc).second, 1);
}

// Two statements are edited, one of a blocking requirement and one of an advisory one, and only
// the blocking one may be listed as changed. Renaming the second binding's requirement also takes
// the binding away from REQ-CART-003, which accounts for its two failures.
TEST(ImpactCompose, ChangedRequirementsAreActiveBlockingAndBound) {
  json::Value r = request();
  json::Value& source = at(r, "currentRequirementSources").AsList()[0];
  json::List& groups = at(source, "groups").AsList();
  at(at(groups[0], "members").AsList()[0], "statementCompletion") = "keeps every added item.";  // REQ-CART-001
  at(at(groups[1], "members").AsList()[0], "statementCompletion") = "shows the exact sum.";     // advisory
  // The second binding now names a requirement no current source holds.
  bindingRow(r, "currentCompactProofContract", 1).AsList().at(0) = "REQ-GONE-001";
  at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["specs/checkout/proof.json"]}])");
  json::Value doc = composed(r);
  EXPECT_THAT(texts(doc, "changedRequirementIds"), ElementsAre("REQ-CART-001"));
  EXPECT_THAT(texts(doc, "preexistingFailures"),
              ElementsAre("current active blocking requirement has no current proof binding: REQ-CART-003",
                          "current compact proof binding references unknown current requirement: REQ-GONE-001",
                          "removed proof binding for active blocking requirement: REQ-CART-003"));
}

TEST(ImpactCompose, StopsOnInvalidChangedPathsAndImpactRefusal) {
  json::Value r = request();
  // A path that leads out of the tree fails the changed-path admission, and the composer then
  // stops with an error of its own. The repeated source id further down is refused with the
  // changed-path set's message, which passes through as it is.
  at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["../x"]}])");
  EXPECT_EQ(errors::MessageOf([&] { Build(r); }),
            "requirement impact input compose requires passed changed-path source admission");
  r = request();
  at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["a"]},{"sourceId":"git","paths":[]}])");
  EXPECT_EQ(errors::MessageOf([&] { Build(r); }), "changed path set sourceId must be unique");
  // An impacted binding without commands: the impact admission refuses the document.
  r = request();
  // With no base, both blocking requirements count as changed and their bindings enter the
  // catalog. With the base left in place and equal commands on both sides, the bindings would not
  // be listed and the impact admission would have nothing to refuse.
  r.AsObject().erase("baseRequirementSources");
  r.AsObject().erase("baseCompactProofContract");
  // A binding carries commands in three places: for the positive witness, for the falsification
  // witness and for the binding itself. All three are emptied, and the contract admission accepts
  // that, so the error comes only from the impact admission of the composed document.
  for (json::Value& row : at(at(r, "currentCompactProofContract"), "bindings").AsList()) {
    row.AsList().at(7).AsList().at(2) = json::List{};
    row.AsList().at(8).AsList().at(2) = json::List{};
    row.AsList().at(9) = json::List{};
  }
  EXPECT_THAT(errors::MessageOf([&] { Build(r); }), ::testing::EndsWith("commands must be non-empty"));
}

// The streamed document is Build's in both layouts, and a request Build refuses
// is refused with the same first error, whether the composer or the impact
// admission of the catalog refuses it.
TEST(ImpactCompose, WriteStreamsBuildsDocument) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
  };
  const Case cases[] = {
      {"unchanged", [](json::Value&) {}},
      {"new adoption",
       [](json::Value& r) {
         r.AsObject().erase("baseRequirementSources");
         at(r, "baseCompactProofContract") = nullptr;
       }},
      {"witness file change",
       [](json::Value& r) {
         // The second path belongs to no witness, so the streamed document must carry a changed
         // path without coverage beside one that has it.
         at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["tests/cart_test.cpp","z/last"]}])");
         at(r, "unboundProofChangeRationale") = "Renamed only.";
       }},
      {"composer refusal",
       [](json::Value& r) { at(r, "changedPathSources") = decode(R"([{"sourceId":"git","paths":["../x"]}])"); }},
      {"impact refusal of a catalog record",
       [](json::Value& r) {
         r.AsObject().erase("baseRequirementSources");
         at(r, "baseCompactProofContract") = nullptr;
         for (json::Value& row : at(at(r, "currentCompactProofContract"), "bindings").AsList()) {
           row.AsList().at(7).AsList().at(2) = json::List{};
           row.AsList().at(8).AsList().at(2) = json::List{};
           row.AsList().at(9) = json::List{};
         }
       }},
  };
  for (const Case& c : cases) {
    json::Value r = request();
    c.mutate(r);
    // Stays empty when `Build` throws. In that case only the two error texts are compared, and for
    // an accepted request both texts are empty.
    std::optional<json::Value> built;
    const std::string refusal = errors::MessageOf([&] { built = Build(r).first; });
    for (const char* layout : {"pretty", "compact"}) {
      // Collected anew for each layout, so the comparison covers the joined pieces and not where
      // the pieces are cut.
      std::string written;
      const std::string streamedRefusal =
          errors::MessageOf([&] { Write(json::Value(r), layout, [&](std::string_view piece) { written += piece; }); });
      EXPECT_EQ(streamedRefusal, refusal) << c.name << " " << layout;
      if (built) {
        EXPECT_EQ(written, stablejson::MarshalLayout(*built, layout)) << c.name << " " << layout;
      }
    }
  }
}

TEST(ImpactBindings, PreconditionedAndFingerprints) {
  // A list leaves its elements in place when it grows. In a vector, admitting the next contract
  // could move the earlier ones and leave the binding and surface pointers of existing records
  // dangling.
  std::list<compactproofcontract::Contract> contracts;  // the records point into them
  const auto indexes = [&](const std::vector<std::string>& local, const json::Value& doc) {
    const compactproofcontract::Contract& contract = contracts.emplace_back(compactproofcontract::Admit(doc));
    return impactBindings(local, contract, contract.Bindings());
  };
  const bindingIndexes local = indexes({"ci"}, fixture("compact"));
  // The fixture's bindings need the class `ci`. With it among the local classes they are not
  // preconditioned; with no local class at all, each of them is.
  const bindingIndexes none = indexes({}, fixture("compact"));
  for (const bindingRecord& record : local.ByIdentity) {
    EXPECT_FALSE(record.Preconditioned) << record.ID();
    ASSERT_NE(none.Find(record.ID()), nullptr);
    EXPECT_TRUE(none.Find(record.ID())->Preconditioned) << record.ID();
    // The local classes decide only the flag. They are no part of the fingerprint, so a change of
    // local policy does not look like a change of the proof.
    EXPECT_EQ(record.Fingerprint, none.Find(record.ID())->Fingerprint);
  }
  // Reordering the rows does not change the set fingerprint; a surface change
  // changes every binding on it.
  json::Value reordered = fixture("compact");
  std::reverse(at(reordered, "bindings").AsList().begin(), at(reordered, "bindings").AsList().end());
  EXPECT_EQ(bindingSetFingerprint(indexes({"ci"}, reordered).ByIdentity), bindingSetFingerprint(local.ByIdentity));
  json::Value surface = fixture("compact");
  // The edited cell holds the surface's preconditioned classes. `gpu` is not a local class, so the
  // bindings on this surface become preconditioned, and as the surface's content is fingerprinted
  // with each binding, their fingerprints change too. The record ids stay the same, which the
  // lookup in `local` below relies on.
  at(surface, "surfaces").AsList()[0].AsList()[2] = json::List{"gpu"};
  const bindingIndexes changed = indexes({"ci"}, surface);
  for (const bindingRecord& record : changed.ByIdentity) {
    EXPECT_TRUE(record.Preconditioned);
    EXPECT_NE(record.Fingerprint, local.Find(record.ID())->Fingerprint);
  }
}

// The fingerprints are written without building their values; they must be the
// digests of those values' canonical bytes, on the direct and the escaping path.
TEST(ImpactBindings, FingerprintsAreDigestsOfTheCanonicalValues) {
  // The edits cover an empty command list, quotes that must be escaped, text beyond ASCII, a list
  // of several classes on the surface, and a long set. Each is a form in which directly written
  // bytes could part from those of the value.
  const std::vector<std::function<void(json::Value&)>> edits = {
      [](json::Value&) {},
      [](json::Value& c) { at(c, "bindings").AsList()[0].AsList()[9] = json::List{}; },
      [](json::Value& c) { at(c, "bindings").AsList()[0].AsList()[9] = json::List{"make \"quoted\" run"}; },
      [](json::Value& c) {
        at(c, "bindings").AsList()[1].AsList()[9] = json::List{"make t\u00e9st", "make v"};
      },
      [](json::Value& c) {
        at(c, "surfaces").AsList()[0].AsList()[1] = json::List{"ci", "nightly"};
      },
      // Enough bindings that the set's text is hashed in several pieces.
      [](json::Value& c) {
        json::List& rows = at(c, "bindings").AsList();
        const json::Value row = rows[0];
        for (int i = 0; i < 600; ++i) rows.emplace_back(row).AsList()[0] = "REQ-GEN-" + std::to_string(i);
      },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    json::Value doc = fixture("compact");
    edits[i](doc);
    const compactproofcontract::Contract contract = compactproofcontract::Admit(doc);
    const compactproofcontract::Surface& surface = contract.Surfaces().at(0);
    // Rebuilds by hand the value that the set fingerprint stands for: a list of fingerprint and
    // identity pairs. It must be filled from `ByIdentity`, as the digest depends on the ascending
    // record id order and not on the order of the contract.
    json::List set;
    for (const compactproofcontract::Binding& b : contract.Bindings()) {
      EXPECT_EQ(bindingFingerprint(&surface, b), stableFingerprint(bindingFingerprintValue(&surface, b))) << i;
      // A binding may name a surface that the contract does not have, so the form without a
      // surface is checked against its value as well.
      EXPECT_EQ(bindingFingerprint(nullptr, b), stableFingerprint(bindingFingerprintValue(nullptr, b))) << i;
    }
    const bindingIndexes indexes = impactBindings({"ci"}, contract, contract.Bindings());
    for (const bindingRecord& record : indexes.ByIdentity) {
      set.push_back(json::Object{{"fingerprint", record.Fingerprint.Ref()}, {"identity", record.ID()}});
    }
    EXPECT_EQ(bindingSetFingerprint(indexes.ByIdentity), stableFingerprint(set)) << i;
  }
  // An empty set has the digest of an empty list, not an empty text or some other special result.
  EXPECT_EQ(bindingSetFingerprint({}), stableFingerprint(json::List{}));
}

// A binding takes over a known fingerprint only when every fingerprinted member
// agrees: changing any one of them gives the fingerprint of its own content.
TEST(ImpactBindings, KnownFingerprintsReusedOnlyForEqualContent) {
  const json::Value currentDoc = fixture("compact");
  // `known` points into this contract, so it must stay alive, unchanged, through the whole loop.
  const compactproofcontract::Contract current = compactproofcontract::Admit(currentDoc);
  const bindingIndexes known = impactBindings({"ci"}, current, current.Bindings());
  const auto row = [](json::Value& c) -> json::List& { return at(c, "bindings").AsList()[0].AsList(); };
  // The edits to a binding leave its first three cells alone: requirement, surface and scenario.
  // The names are more than labels: the expected count below is chosen by `none` and by the prefix
  // `surface`, so a new or renamed case has to follow that scheme.
  const std::vector<std::pair<std::string, std::function<void(json::Value&)>>> edits = {
      {"none", [](json::Value&) {}},
      {"invariant role", [&](json::Value& c) { row(c)[3] = "secondary"; }},
      {"owned invariant", [&](json::Value& c) { row(c)[4] = "cart_keeps_more"; }},
      {"blocking status", [&](json::Value& c) { row(c)[5] = "advisory"; }},
      {"required classes",
       [&](json::Value& c) {
         row(c)[6] = json::List{"ci", "gpu"};
       }},
      {"positive selector", [&](json::Value& c) { row(c)[7].AsList()[0] = "tests/cart_test.cpp::adds_more"; }},
      {"positive classes", [&](json::Value& c) { row(c)[7].AsList()[1] = json::List{}; }},
      {"positive commands", [&](json::Value& c) { row(c)[7].AsList()[2] = json::List{"make other"}; }},
      {"positive index", [&](json::Value& c) { row(c)[7].AsList()[3] = json::Value::Number("5"); }},
      {"falsification selector", [&](json::Value& c) { row(c)[8].AsList()[0] = "tests/cart_test.cpp::neg2"; }},
      {"falsification classes",
       [&](json::Value& c) {
         row(c)[8].AsList()[1] = json::List{"ci", "z"};
       }},
      {"falsification commands", [&](json::Value& c) { row(c)[8].AsList()[2] = json::List{}; }},
      {"falsification index", [&](json::Value& c) { row(c)[8].AsList()[3] = json::Value::Number("7"); }},
      {"verify commands",
       [&](json::Value& c) {
         row(c)[9] = json::List{"make verify", "make x"};
       }},
      {"claim", [&](json::Value& c) { row(c)[10] = "claim.other"; }},
      {"surface required", [](json::Value& c) { at(c, "surfaces").AsList()[0].AsList()[1] = json::List{"z"}; }},
      {"surface preconditioned", [](json::Value& c) { at(c, "surfaces").AsList()[0].AsList()[2] = json::List{"gpu"}; }},
  };
  for (const auto& [name, edit] : edits) {
    json::Value doc = fixture("compact");
    edit(doc);
    const compactproofcontract::Contract base = compactproofcontract::Admit(doc);
    // `fresh` hashes every binding and serves as the reference; `reused` differs only in being
    // offered the known records. If a changed member were left out of the content comparison, the
    // old fingerprint would be taken over and the two would disagree.
    const bindingIndexes fresh = impactBindings({"ci"}, base, base.Bindings());
    const bindingIndexes reused = impactBindings({"ci"}, base, base.Bindings(), &known);
    ASSERT_EQ(reused.ByIdentity.size(), fresh.ByIdentity.size()) << name;
    size_t same = 0;
    for (const bindingRecord& record : reused.ByIdentity) {
      EXPECT_EQ(record.Fingerprint, fresh.Find(record.ID())->Fingerprint) << name << " " << record.ID();
      const bindingRecord* k = known.Find(record.ID());
      same += k != nullptr && k->Fingerprint == record.Fingerprint;
    }
    // With two bindings, `none` keeps both fingerprints. An edit to the first row changes one and
    // leaves 2 - 1 = 1. An edit to the surface changes both, since both stand on it, and leaves 0.
    // This also shows that each edit really alters the fingerprinted content.
    EXPECT_EQ(same, name == "none"                ? known.ByIdentity.size()
                    : name.starts_with("surface") ? 0
                                                  : known.ByIdentity.size() - 1)
        << name;
  }
}

}  // namespace
}  // namespace corvane::requirementimpactinput
