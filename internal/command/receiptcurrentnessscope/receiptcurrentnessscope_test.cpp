/*
 * Runs the admission of receipt currentness and scope checks over small documents built in memory
 * and pins what comes back: the exact refusal, the report's bytes, the exit code and the
 * projection diagnostics. Builder functions nest from a single check up to a whole admissible
 * document, which the tests then edit, reorder or copy. One table breaks a good document to
 * provoke a refusal, and a second covers how stale digests and scope states combine. Further tests
 * hold that neither the order of the input lists nor handing the document over instead of lending
 * it changes the result.
 */
#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::receiptcurrentnessscope {
namespace {

// Two well-formed digests that differ, each the prefix and 64 lower-case hex digits: a check
// pairing kA with kA is current, one pairing kA with kB is stale.
const std::string kA = "sha256:" + std::string(64, 'a');
const std::string kB = "sha256:" + std::string(64, 'b');

// The evidence ref is derived from the check id ("c1" gives "d/c1"), so a ref found in a
// diagnostic tells which check it came from.
json::Value currentness(std::string_view id, const std::string& recorded, const std::string& current) {
  return json::Object{{"checkId", id},
                      {"checkClass", "toolchain"},
                      {"recordedDigest", recorded},
                      {"currentDigest", current},
                      {"evidenceRefs", json::List{"d/" + std::string(id)}},
                      {"nonClaims", json::List{"n"}}};
}

// Both digest keys are written even when no digest is given, with null as their value. That
// matters because null is admitted while an absent key is refused, as the case that erases
// recordedScopeDigest shows.
json::Value scope(std::string_view id, std::string_view state, json::Value recorded = nullptr,
                  json::Value current = nullptr) {
  return json::Object{{"checkId", id},
                      {"scopeClass", "pkg"},
                      {"admissionState", state},
                      {"recordedScopeDigest", recorded},
                      {"currentScopeDigest", current},
                      {"reason", "r"},
                      {"evidenceRefs", json::List{"s/" + std::string(id)}},
                      {"nonClaims", json::List{"n"}}};
}

// The receipt id follows the obligation id ("obl.a" gives "receipt.obl.a"), so obligations with
// different ids never share a receipt. The evidence refs are listed out of order on purpose: "a/y"
// before "b/x" in a result then proves that they were sorted.
json::Value obligation(std::string_view id, json::List currentnessChecks, json::List scopeChecks) {
  return json::Object{{"obligationId", id},
                      {"requirementId", "REQ-A"},
                      {"proofRouteRef", "route.a"},
                      {"receiptId", "receipt." + std::string(id)},
                      {"currentnessChecks", std::move(currentnessChecks)},
                      {"scopeChecks", std::move(scopeChecks)},
                      {"evidenceRefs", json::List{"b/x", "a/y"}},
                      {"owner", "team"},
                      {"reason", "reuse"},
                      {"nonClaims", json::List{"n"}}};
}

// The schema version is built from its number text, which the refusal cases swap for "1.0" and
// "-0"; both of those are refused, so the spelling counts and not just the numeric value.
json::Value inputOf(json::List obligations) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"admissionId", "adm.main"},
                      {"obligationReceipts", std::move(obligations)},
                      {"nonClaims", json::List{"Caller."}}};
}

// The smallest admissible document: one receipt with one current check and one admitted scope.
// Refusal cases start from it, so it has to stay free of faults of its own, or they would report
// that fault instead of theirs.
json::Value simple() {
  return inputOf({obligation("obl.a", {currentness("c1", kA, kA)}, {scope("s1", "admitted_current_scope")})});
}
// Returns a reference into the document, not a copy, so edits through it change the input under
// test. Appending to obligationReceipts may move the elements and end the reference's validity.
json::Object& first(json::Value& v) { return v.AsObject()["obligationReceipts"].AsList()[0].AsObject(); }
json::Object& firstScope(json::Value& v) { return first(v)["scopeChecks"].AsList()[0].AsObject(); }

std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Each case edits a fresh admissible document and expects the whole message, context prefix
// included, so a changed wording or a different field being reported fails the case.
TEST(ReceiptCurrentnessScope, RefusalsInAdmissionOrder) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
    std::string message;
  };
  const std::string c = "receipt currentness-scope ";
  const Case cases[] = {
      {"not object", [](json::Value& v) { v = nullptr; }, c + "input must be an object"},
      {"unknown key", [](json::Value& v) { v.AsObject()["x"] = 1; }, c + "input has unsupported field(s): x"},
      {"schema 1.0", [](json::Value& v) { v.AsObject()["schemaVersion"] = json::Value::Number("1.0"); },
       c + "schemaVersion must be 1"},
      {"schema -0", [](json::Value& v) { v.AsObject()["schemaVersion"] = json::Value::Number("-0"); },
       c + "schemaVersion must be 1"},
      {"schema absent", [](json::Value& v) { v.AsObject().erase("schemaVersion"); }, c + "schemaVersion must be 1"},
      {"receipts empty", [](json::Value& v) { v.AsObject()["obligationReceipts"] = json::List{}; },
       c + "obligationReceipts must be a non-empty array"},
      {"second receipt string", [](json::Value& v) { v.AsObject()["obligationReceipts"].AsList().push_back("x"); },
       c + "obligationReceipts[1] must be an object"},
      {"receipt key", [](json::Value& v) { first(v)["extra"] = 1; },
       c + "obligation receipt has unsupported field(s): extra"},
      {"currentness empty", [](json::Value& v) { first(v)["currentnessChecks"] = json::List{}; },
       c + "currentnessChecks must be a non-empty array"},
      {"currentness ids",
       [](json::Value& v) { first(v)["currentnessChecks"].AsList().push_back(currentness("c1", kA, kB)); },
       c + "currentness check ids must be sorted and unique"},
      {"digest 63 digits",
       [](json::Value& v) {
         // One digit short of the 64 that a digest needs; the prefix and the digits themselves are
         // valid.
         first(v)["currentnessChecks"].AsList()[0].AsObject()["recordedDigest"] = "sha256:" + std::string(63, 'a');
       },
       c + "currentness recordedDigest must be a sha256 digest"},
      {"digest upper case",
       [](json::Value& v) {
         // The length is right and 'A' is a hex digit, but upper case is refused, so two spellings
         // of one digest never reach the comparison.
         first(v)["currentnessChecks"].AsList()[0].AsObject()["currentDigest"] = "sha256:" + std::string(64, 'A');
       },
       c + "currentness currentDigest must be a sha256 digest"},
      {"scope ids", [](json::Value& v) { first(v)["scopeChecks"].AsList().push_back(scope("s1", "not_applicable")); },
       c + "scope check ids must be sorted and unique"},
      {"state", [](json::Value& v) { firstScope(v)["admissionState"] = 3; },
       c + "admissionState must be one of: admitted_current_scope, not_admitted_current_scope, not_applicable, "
           "unknown_current_scope"},
      {"recorded digest key absent", [](json::Value& v) { firstScope(v).erase("recordedScopeDigest"); },
       c + "recordedScopeDigest must be a sha256 digest"},
      {"scope evidence empty", [](json::Value& v) { firstScope(v)["evidenceRefs"] = json::List{}; },
       c + "scope evidenceRefs must be non-empty"},
      {"scope nonClaims repeat",
       [](json::Value& v) {
         // The two texts differ only by a leading blank and still count as a repeat, so the blank
         // is dropped before uniqueness is judged.
         firstScope(v)["nonClaims"] = json::List{"a", " a"};
       },
       c + "scope nonClaims must be unique"},
      {"evidence empty", [](json::Value& v) { first(v)["evidenceRefs"] = json::List{}; },
       c + "evidenceRefs must be non-empty"},
      {"owner blank", [](json::Value& v) { first(v)["owner"] = " "; }, c + "owner must be non-empty text"},
      {"obligation nonClaims absent", [](json::Value& v) { first(v).erase("nonClaims"); },
       c + "obligation nonClaims must be a string array"},
      {"duplicate obligations",
       [](json::Value& v) {
         // The receipt is copied before the list grows, and its receiptId is changed so that the
         // obligation id is the repeated id which the expected message names.
         json::Value copy = json::Value(first(v));
         copy.AsObject()["receiptId"] = "receipt.other";
         v.AsObject()["obligationReceipts"].AsList().push_back(copy);
       },
       c + "obligation ids must be sorted and unique"},
      {"nonClaims empty", [](json::Value& v) { v.AsObject()["nonClaims"] = json::List{}; },
       c + "nonClaims must not be empty"},
      {"boundary repeated",
       [](json::Value& v) {
         // The caller lists a single text, so the repeat can only be with a sentence that the
         // package adds itself. The leading blank does not make it distinct.
         v.AsObject()["nonClaims"] =
             json::List{" Receipt currentness-scope admission does not discover current repository facts."};
       },
       c + "nonClaims must be unique"},
  };
  for (const Case& tc : cases) {
    // A new document for each case, since the edits work in place and would otherwise pile up.
    json::Value input = simple();
    tc.edit(input);
    EXPECT_EQ(errorOf(input), tc.message) << tc.name;
  }
}

// Pins how one receipt's checks combine. Scope digests are compared only when both are given, so
// kA beside null still passes. "not_applicable" is reported when every scope check says so and
// nothing is stale: one admitted scope beside it gives no state, and a stale digest gives
// "stale_receipt" alone. Stale and unknown scope can both appear, in that order.
TEST(ReceiptCurrentnessScope, DecisionCandidateStates) {
  struct Case {
    const char* name;
    json::List currentness;
    json::List scopes;
    std::vector<std::string> states;
    std::string status;
  };
  const Case cases[] = {
      {"current, both null", {currentness("c1", kA, kA)}, {scope("s1", "admitted_current_scope")}, {}, "passed"},
      {"current, one null", {currentness("c1", kA, kA)}, {scope("s1", "admitted_current_scope", kA)}, {}, "passed"},
      {"scope digests differ",
       {currentness("c1", kA, kA)},
       {scope("s1", "admitted_current_scope", kA, kB)},
       {"unknown_scope"},
       "failed"},
      {"all not applicable",
       {currentness("c1", kA, kA)},
       {scope("s1", "not_applicable"), scope("s2", "not_applicable")},
       {"not_applicable"},
       "skipped"},
      {"mixed with admitted",
       {currentness("c1", kA, kA)},
       {scope("s1", "not_applicable"), scope("s2", "admitted_current_scope", kA, kA)},
       {},
       "passed"},
      {"stale, not applicable",
       {currentness("c1", kA, kB)},
       {scope("s1", "not_applicable")},
       {"stale_receipt"},
       "failed"},
      {"stale and not admitted",
       {currentness("c1", kA, kB)},
       {scope("s1", "not_admitted_current_scope")},
       {"stale_receipt", "unknown_scope"},
       "failed"},
  };
  for (const Case& c : cases) {
    Projection p = ProjectionDiagnostics(inputOf({obligation("obl.a", c.currentness, c.scopes)}));
    // Stops the test here on a wrong count, because the next lines index the first element.
    ASSERT_EQ(p.Diagnostics.size(), 1u);
    EXPECT_EQ(p.Diagnostics[0].DecisionCandidateStates, c.states) << c.name;
    EXPECT_EQ(p.Record.RuleResults[0].Status, c.status) << c.name;
    // Only "failed" gives exit code 1; a "skipped" rule exits with 0 just as "passed" does.
    EXPECT_EQ(p.ExitCode, c.status == "failed" ? 1 : 0) << c.name;
  }
}

// Obligations, currentness checks and scope checks are all given in descending id order, so each
// expectation below holds only if the lists were sorted and the refs moved along with their
// checks.
TEST(ReceiptCurrentnessScope, ProjectionCopiesRefsInCheckOrder) {
  Projection p = ProjectionDiagnostics(inputOf(
      {obligation("obl.b", {currentness("c2", kA, kB), currentness("c1", kA, kA)}, {scope("s1", "not_applicable")}),
       obligation("obl.a", {currentness("c1", kA, kA)},
                  {scope("s9", "unknown_current_scope"), scope("s1", "not_applicable")})}));
  ASSERT_EQ(p.Diagnostics.size(), 2u);
  EXPECT_EQ(p.Diagnostics[0].ObligationID, "obl.a");
  EXPECT_EQ(p.Diagnostics[0].EvidenceRefs, (json::List{"a/y", "b/x"}));
  EXPECT_EQ(p.Diagnostics[0].ScopeCheckRefs, (std::vector<std::vector<std::string>>{{"s/s1"}, {"s/s9"}}));
  EXPECT_EQ(p.Diagnostics[1].CurrentnessCheckRefs, (std::vector<std::vector<std::string>>{{"d/c1"}, {"d/c2"}}));
  // The one scope check of obl.b is not applicable, which adds no state of its own once c2 is
  // stale.
  EXPECT_EQ(p.Diagnostics[1].DecisionCandidateStates, (std::vector<std::string>{"stale_receipt"}));
  // Of the three currentness checks in the document only c2 of obl.b pairs differing digests,
  // hence a count of 1.
  EXPECT_EQ(p.Record.Summary.at("currentnessFindingCount").AsInteger(), 1);
  EXPECT_EQ(p.ExitCode, 1);
}

// What a projection gives: its refusal, or its report's bytes, exit code and
// diagnostics.
struct projected {
  std::string Error;
  std::string Report;
  // Starts at a value that no completed run returns, so a refused run cannot compare equal to one
  // that finished.
  int ExitCode = -1;
  std::vector<ProjectionDiagnostic> Diagnostics;
  bool operator==(const projected&) const = default;
};

// A refusal leaves the callback before the other fields are set, so they keep their defaults and
// two refused runs are equal exactly when their messages are. The report is turned into text
// before the diagnostics are moved out of the projection.
projected projectedBy(const std::function<Projection()>& run) {
  projected out;
  out.Error = errors::MessageOf([&] {
    Projection p = run();
    out.Report = stablejson::MarshalLayout(p.Record.JSONValue(), stablejson::kLayoutCompact);
    out.ExitCode = p.ExitCode;
    out.Diagnostics = std::move(p.Diagnostics);
  });
  return out;
}

// The owned document is let go once admitted and the refs are moved into the
// diagnostics: the report, the diagnostics and the refusals (also the one found
// after the refs have moved) stay those of the viewed document and of Build.
TEST(ReceiptCurrentnessScope, AnOwnedDocumentProjectsAsAViewedOne) {
  json::Value stale = inputOf(
      {obligation("obl.b", {currentness("c2", kA, kB), currentness("c1", kA, kA)}, {scope("s1", "not_applicable")}),
       obligation("obl.a", {currentness("c1", kA, kA)}, {scope("s9", "unknown_current_scope")})});
  json::Value boundaryRepeated = simple();
  boundaryRepeated.AsObject()["nonClaims"] =
      json::List{"Receipt currentness-scope admission does not authenticate producer identity."};
  json::Value badDigest = simple();
  // Refused while the checks are being read, in contrast to the repeated boundary sentence, so the
  // loop covers an early and a late refusal beside an admitted document.
  firstScope(badDigest)["currentScopeDigest"] = "sha256:x";
  for (const json::Value* input : {&stale, &boundaryRepeated, &badDigest}) {
    const projected viewed = projectedBy([&] { return ProjectionDiagnostics(*input); });
    // The overload that takes the document over may empty it, so it gets a copy; the original is
    // needed again for Build.
    json::Value owned = *input;
    EXPECT_EQ(projectedBy([&] { return ProjectionDiagnostics(std::move(owned)); }), viewed);
    std::string built;
    const std::string error = errors::MessageOf(
        [&] { built = stablejson::MarshalLayout(Build(*input).first.JSONValue(), stablejson::kLayoutCompact); });
    EXPECT_EQ(error, viewed.Error);
    EXPECT_EQ(built, viewed.Report);
  }
  // The loop only shows that the ways of calling agree with each other. These expectations pin
  // actual values, so an error common to all of them would still be noticed.
  const projected p = projectedBy([&] { return ProjectionDiagnostics(stale); });
  ASSERT_EQ(p.Diagnostics.size(), 2u);
  EXPECT_EQ(p.Diagnostics[1].CurrentnessCheckRefs, (std::vector<std::vector<std::string>>{{"d/c1"}, {"d/c2"}}));
  EXPECT_EQ(p.Diagnostics[1].EvidenceRefs, (json::List{"a/y", "b/x"}));
  EXPECT_EQ(errorOf(boundaryRepeated), "receipt currentness-scope nonClaims must be unique");
  EXPECT_EQ(errorOf(badDigest), "receipt currentness-scope currentScopeDigest must be a sha256 digest");
}

// The six receipts mix outcomes: c2 is stale in each, c3 only for odd i, and the scope is unknown
// for i = 0 and 3. A result attached to the wrong receipt or check would therefore change the
// bytes.
TEST(ReceiptCurrentnessScope, ShuffledListsGiveIdenticalBytes) {
  json::List obligations;
  for (int i = 0; i < 6; ++i) {
    obligations.push_back(obligation(
        "obl." + std::to_string(i),
        {currentness("c3", kA, i % 2 ? kB : kA), currentness("c1", kA, kA), currentness("c2", kB, kA)},
        {scope("s2", "not_applicable"), scope("s1", i % 3 ? "admitted_current_scope" : "unknown_current_scope")}));
  }
  const json::Value input = inputOf(obligations);
  auto bytes = [](const json::Value& v) {
    return stablejson::MarshalLayout(Build(v).first.JSONValue(), stablejson::kLayoutCompact);
  };
  const std::string want = bytes(input);
  // A fixed seed repeats the same sequence of random numbers on each run, so a failing round can
  // be reproduced.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    json::Value shuffled = input;
    auto& list = shuffled.AsObject()["obligationReceipts"].AsList();
    std::shuffle(list.begin(), list.end(), rng);
    for (auto& o : list) {
      for (const char* key : {"currentnessChecks", "scopeChecks", "evidenceRefs"}) {
        // The lists inside each receipt are shuffled too, as each of them has to be sorted on its
        // own.
        std::shuffle(o.AsObject()[key].AsList().begin(), o.AsObject()[key].AsList().end(), rng);
      }
    }
    ASSERT_EQ(bytes(shuffled), want);
  }
}

TEST(ReceiptCurrentnessScope, InputGuideTitleAndCommandLines) {
  const std::string guide = InputGuide(cliexec::Renderer());
  // The launcher text comes from the same kind of renderer that the guide was given, so the test
  // does not depend on how the command is spelled.
  const std::string cli = cliexec::Renderer().DisplayCommand({});
  EXPECT_TRUE(guide.starts_with("Receipt currentness input guide:\n"));
  EXPECT_NE(guide.find(cli + " proof-receipt-admission --help"), std::string::npos);
  EXPECT_NE(guide.find("  " + cli + " receipt-currentness-scope --input <currentness-input>\n"), std::string::npos);
  EXPECT_EQ(guide.find("{{cli}}"), std::string::npos);
}

}  // namespace
}  // namespace corvane::receiptcurrentnessscope
