/*
 * Tests how a guidance document becomes a report, an agent envelope or a streamed report. The
 * cases start from a valid fixture, break or change one thing in it, build, and compare texts
 * exactly, so wording and order are both pinned. Two ways of failing are kept apart: faults
 * collected as numbered rule results in a failed record, and input refused outright with a thrown
 * error. The envelope builders turn such a refusal into an invalid-input envelope with exit code
 * 1. The same guidance is also sent in through a contract envelope and through command-style
 * overrides, and the results are compared with those of the direct document.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/command/gradualadoption/test_support.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {
namespace {

using testsupport::failureTexts;
using testsupport::guidanceInput;
using testsupport::profile;

using change = std::function<void(json::Value&)>;

// Returns a reference into the document, so an assignment through it edits the document in place.
// It reaches one level down: at(g, "ownerRoute")["specPaths"] = ... changes a field inside the
// ownerRoute object of g.
json::Object& at(json::Value& v, std::string_view key) { return v.AsObject()[key].AsObject(); }

// Serializes in the compact layout and drops the last character written, so that expected literals
// can end at their closing bracket. Tests that compare whole output bytes call MarshalLayout
// directly instead, because this helper would hide a difference in that last character.
std::string compact(const json::Value& v) {
  std::string s = stablejson::MarshalLayout(v, "compact");
  s.pop_back();
  return s;
}

// Builds a candidate boundary that is admitted without failures, for cases to damage one field at
// a time. The affected paths are deliberately out of order, which lets later expectations show
// sorting: src/refund.py is given first but listed after src/a.py. The non-claim is needed, since
// a boundary without it gives two failures, and the four empty lists are accepted as they are.
json::Value boundary(std::string_view id) {
  return json::Object{
      {"boundaryId", json::Value(id)},
      {"admissionState", json::Value("advisory")},
      {"candidateOwner", json::Value("billing-team")},
      {"affectedPaths", json::List{"src/refund.py", "src/a.py"}},
      {"observedFacts", json::List{"refunds call the ledger"}},
      {"uncertainties", json::List{"partial refunds"}},
      {"ownerQuestions", json::List{"Is refund one boundary?"}},
      {"requirementRefs", json::List{"billing.refund"}},
      {"proofBindingRefs", json::List{"proof/bindings.json"}},
      {"nativeWitnessRefs", json::List{}},
      {"contractWitnessRefs", json::List{}},
      {"migrationRefs", json::List{}},
      {"blockedPreconditions", json::List{}},
      {"nonClaims", json::List{"Candidate boundary guidance is advisory until the consuming repository owner admits it "
                               "in stable requirements and proof bindings."}},
  };
}

// Replaces the whole modernization section. The promote flag has to be the boolean true, because a
// section without it records a failure of its own, which would mix with the failures that a
// boundary case is about.
void withBoundaries(json::Value& g, json::List boundaries) {
  g.AsObject()["modernization"] =
      json::Object{{"candidateBoundaries", std::move(boundaries)}, {"promoteOnlyAfterOwnerReview", true}};
}

// Sets the state and the rule results together, so no rule of the fixture stays behind when the
// second argument is left out. The two are not made to agree: a passed report with a failed rule
// can be built, and one case depends on that.
void sourceState(json::Value& g, std::string_view state, json::List rules = {}) {
  at(g, "sourceReport")["state"] = state;
  at(g, "sourceReport")["ruleResults"] = std::move(rules);
}

// Id and status are enough for a source rule to be admitted. Cases that need a refused rule add a
// key or an unknown status on top of this.
json::Value rule(std::string_view id, std::string_view status) {
  return json::Object{{"ruleId", json::Value(id)}, {"status", json::Value(status)}};
}

// Gives only the failures that the report collects. Input that is refused outright makes
// BuildGuidance throw, and the error passes through here, so cases of that kind belong with
// errors::MessageOf instead.
std::vector<std::string> guidanceFailures(const json::Value& raw, const GuidanceOptions& options = {}) {
  return failureTexts(BuildGuidance(raw, options).value);
}

// The guidance payload is the value of the first diagnostic in the record. The result is a
// reference into the record, so the record has to stay alive while it is read; most callers keep
// the report::Output in a local variable for that reason.
const json::Object& payloadOf(const json::Value& record) {
  return record.AsObject().at("diagnostics").AsList()[0].AsObject().at("value").AsObject();
}

// Pins the shape of a report without faults. The only rule result is the structure rule: the
// advisory rules appear when there is something to report, and are left out otherwise.
TEST(Guidance, PassingReport) {
  report::Output out = BuildGuidance(guidanceInput(), {});
  EXPECT_EQ(out.exitCode, 0);
  const json::Object& r = out.value.AsObject();
  EXPECT_EQ(r.at("reportKind"), json::Value("tessal.gradual-adoption-guidance"));
  EXPECT_EQ(r.at("reportId"), json::Value("tessal.guidance.billing"));
  EXPECT_EQ(r.at("state"), json::Value("passed"));
  EXPECT_EQ(compact(r.at("ruleResults")),
            R"([{"diagnostics":[],"message":"gradual adoption guidance is structurally admitted",)"
            R"("ruleId":"tessal.gradual-adoption-guidance.structure","status":"passed"}])");
  // The sizes pin the sets of keys, here and in the payload below. A field added to or removed
  // from the summary fails this line even though no value is compared, so a new field means a new
  // count here.
  EXPECT_EQ(r.at("summary").AsObject().size(), 12u);
  EXPECT_EQ(payloadOf(out.value).size(), 15u);
  EXPECT_EQ(compact(r.at("diagnostics").AsList()[1]),
            R"({"key":"sourceReport","value":{"reportId":"tessal.adoption.billing",)"
            R"("reportKind":"tessal.gradual-adoption","state":"passed"}})");
  EXPECT_EQ(r.at("nonClaims").AsList().size(), 4u);
  // The claims are given twice, at the top of the report and in the payload, and the two lists
  // must be identical. A change to how caller claims are merged has to reach both places.
  EXPECT_EQ(payloadOf(out.value).at("nonClaims"), r.at("nonClaims"));
  // With no boundary in the fixture the payload still has the key, holding an empty list, so a
  // reader of the report need not test for its presence.
  EXPECT_EQ(payloadOf(out.value).at("candidateBoundaries"), json::Value(json::List{}));
}

// Faults inside the four failure-collecting parts, each listed in the order the
// report numbers them.
TEST(Guidance, AdmissionFailuresInOrder) {
  struct Case {
    std::string name;
    change edit;
    std::vector<std::string> failures;
    // Last and with a default, so that cases without overrides can leave it out of their braces.
    // The values are positional: first a checked scope, then a guidance mode, then the touched
    // rule ids, as in {"touched", "", {}}.
    GuidanceOptions options = {};
  };
  const std::vector<std::string> none;
  // Document values and overrides are checked by different rules. A touched id in the document
  // must be stable identifier text, while the override "not a rule id" is accepted as plain text.
  // An invalid scope is refused in both places, but the override's message has a colon after "one
  // of" and the document's has none, so the two expectations are not interchangeable.
  std::vector<Case> cases = {
      {"three parts absent",
       [](json::Value& g) {
         // An absent section does not end the admission; its fields are still checked one by one.
         // The three erased sections give 3, 6 and 13 failures, 22 together. An absent specPaths
         // counts twice, once for not being an array and once for leaving the route without a spec
         // path.
         g.AsObject().erase("scopeEvidence");
         g.AsObject().erase("ownerRoute");
         g.AsObject().erase("agentGuidance");
       },
       {"scopeEvidence basis must be caller_provided_touched_rule_ids",
        "checkedScope must be one of all, none, touched",
        "scopeEvidence touchedRuleIds must be an array",
        "ownerRoute specPaths must be an array",
        "ownerRoute proofBindingPaths must be an array",
        "ownerRoute must declare at least one spec path",
        "ownerRoute must declare at least one proof binding path",
        "ownerRoute evidencePaths must be an array",
        "ownerRoute primaryOwner must be non-empty text",
        "agentGuidance reportKind must be tessal.gradual-adoption-guidance",
        "agentGuidance routeQuestions must be an array",
        "agentGuidance routeQuestions must include what changed",
        "agentGuidance routeQuestions must include what proves it",
        "agentGuidance routeQuestions must include who owns it",
        "agentGuidance artifactPath must be a repository-relative POSIX path",
        "agentGuidance schemaId must be stable rule identifier text",
        "agentGuidance requiredNextActions must be an array",
        "agentGuidance minimalAdoptionPath must be an array",
        "agentGuidance callerSuggestedAutofixCandidates must be an array",
        "agentGuidance commands must be an array",
        "agentGuidance proofBindingsMissing must be an array",
        "agentGuidance blockedPreconditions must be an array"}},
      {"route questions trimmed count",
       [](json::Value& g) {
         // Questions are trimmed before they are looked up, so " what changed " counts as the
         // required one. The three required questions are a minimum, and a fourth is accepted
         // beside them.
         at(g, "agentGuidance")["routeQuestions"] =
             json::List{" what changed ", "what proves it", "who owns it", "extra"};
       },
       none},
      {"route question case differs",
       [](json::Value& g) {
         // The comparison is case-sensitive. "What changed" is not the required "what changed",
         // and the failure names only that one question, since the other two are present.
         at(g, "agentGuidance")["routeQuestions"] = json::List{"What changed", "what proves it", "who owns it"};
       },
       {"agentGuidance routeQuestions must include what changed"}},
      {"modernization null", [](json::Value& g) { g.AsObject()["modernization"] = nullptr; }, none},
      {"modernization empty object",
       [](json::Value& g) { g.AsObject()["modernization"] = json::Object{}; },
       {"modernization promoteOnlyAfterOwnerReview must be true"}},
      {"modernization promote as text",
       [](json::Value& g) {
         // The text "true" is not converted to a boolean, so it gives the same failure as a
         // missing flag.
         g.AsObject()["modernization"] = json::Object{{"promoteOnlyAfterOwnerReview", "true"}};
       },
       {"modernization promoteOnlyAfterOwnerReview must be true"}},
      {"modernization not an object",
       [](json::Value& g) { g.AsObject()["modernization"] = "x"; },
       {"gradual adoption modernization must be an object"}},
      {"scope override skips the document's scope",
       [](json::Value& g) { at(g, "scopeEvidence")["checkedScope"] = "everything"; },
       none,
       {"all", "", {}}},
      {"scope override still checks basis and keys",
       [](json::Value& g) {
         // An override for the scope makes up for the erased checkedScope, and nothing is reported
         // for it. The rest of the section is still read: the unknown key is reported first and
         // the wrong basis second.
         at(g, "scopeEvidence").erase("checkedScope");
         at(g, "scopeEvidence")["basis"] = "other";
         at(g, "scopeEvidence")["extra"] = 1;
       },
       {"scopeEvidence has unsupported field(s): extra",
        "scopeEvidence basis must be caller_provided_touched_rule_ids"},
       {"touched", "", {}}},
      {"touched override as plain text",
       [](json::Value& g) { at(g, "scopeEvidence")["touchedRuleIds"] = 3; },
       none,
       {"", "", {"not a rule id"}}},
      {"touched override repeated",
       [](json::Value&) {},
       {"scopeEvidence touchedRuleIds must be unique"},
       {"", "", {"a.rule", " a.rule"}}},
      {"touched document plain text",
       [](json::Value& g) { at(g, "scopeEvidence")["touchedRuleIds"] = json::List{"not a rule id"}; },
       {"scopeEvidence touchedRuleIds must be stable rule identifier text"}},
      {"scope invalid in the document",
       [](json::Value& g) { at(g, "scopeEvidence")["checkedScope"] = "All"; },
       {"checkedScope must be one of all, none, touched"}},
      {"scope override invalid",
       [](json::Value&) {},
       {"checkedScope must be one of: all, none, touched"},
       {"All", "", {}}},
      {"command with control token",
       [](json::Value& g) { at(g, "agentGuidance")["commands"] = json::List{"pytest > out"}; },
       {"agentGuidance commands must be display-only command text without shell control tokens"}},
      {"command repeated after trimming",
       [](json::Value& g) {
         // Texts are trimmed before they are compared, so "pytest" and " pytest" are the same
         // command. The touched id override "a.rule" with " a.rule" fails in the same way.
         at(g, "agentGuidance")["commands"] = json::List{"pytest", " pytest"};
       },
       {"agentGuidance commands must be unique"}},
      {"spec path escapes",
       [](json::Value& g) { at(g, "ownerRoute")["specPaths"] = json::List{"../specs"}; },
       {"ownerRoute specPaths must not escape the repository root", "ownerRoute must declare at least one spec path"}},
      {"unknown key inside the owner route",
       [](json::Value& g) { at(g, "ownerRoute")["team"] = "x"; },
       {"ownerRoute has unsupported field(s): team"}},
      {"minimal path empty",
       [](json::Value& g) { at(g, "agentGuidance")["minimalAdoptionPath"] = json::List{}; },
       {"agentGuidance minimalAdoptionPath must be non-empty"}},
  };
  // Each case edits its own new fixture, so faults do not pile up from one case to the next. The
  // whole list is compared, which means that follow-on failures belong in the expectation: the
  // refused spec path "../specs" also leaves the route with no spec path, and both lines are
  // listed.
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    c.edit(g);
    EXPECT_EQ(guidanceFailures(g, c.options), c.failures) << c.name;
  }
}

TEST(Guidance, CandidateBoundaryFailures) {
  struct Case {
    std::string name;
    // A function instead of a list, so that each case builds its boundaries when the loop asks for
    // them and can use the local helper below.
    std::function<json::List()> boundaries;
    std::vector<std::string> failures;
  };
  // Puts one fault into an otherwise valid boundary, so the failures of a case come from that
  // fault alone. The value is a local copy, and other cases are not affected.
  const auto edited = [](std::function<void(json::Object&)> f) {
    json::Value b = boundary("billing.refund");
    f(b.AsObject());
    return b;
  };
  // Failures name a boundary by its zero-based position in the list. The cases that use this
  // prefix hold a single boundary, hence index 0.
  const std::string b0 = "modernization candidateBoundaries[0]";
  std::vector<Case> cases = {
      {"text then valid",
       [&] {
         // An entry that is not an object is reported by position and then left out. It adds no
         // failure about its id, and the valid entry after it is still read without complaint.
         return json::List{"x", boundary("billing.refund")};
       },
       {"modernization candidateBoundaries[0] must be an object"}},
      {"same id twice",
       [&] {
         // Repeated ids are a fault of the list as a whole, so the message has no index and
         // appears once for the pair.
         return json::List{boundary("billing.refund"), boundary("billing.refund")};
       },
       {"modernization candidate boundary ids must be unique"}},
      {"invalid id",
       [&] {
         // A refused id is reported twice: once for the field of the boundary, and once for the
         // collected list of ids, where its slot holds no usable text. Both messages say [1], so
         // the slot keeps the boundary's position.
         return json::List{boundary("billing.a"), edited([](json::Object& b) { b["boundaryId"] = "a b"; })};
       },
       {"modernization candidateBoundaries[1] boundaryId must be stable rule identifier text",
        "modernization candidate boundary ids[1] must be non-empty text"}},
      {"no non-claims",
       [&] { return json::List{edited([](json::Object& b) { b.erase("nonClaims"); })}; },
       {b0 + " nonClaims must be an array", b0 + " nonClaims must include candidate boundary advisory non-claim"}},
      {"state other than advisory",
       [&] { return json::List{edited([](json::Object& b) { b["admissionState"] = "admitted"; })}; },
       {b0 + " admissionState must be advisory"}},
      {"absolute binding ref",
       [&] { return json::List{edited([](json::Object& b) { b["proofBindingRefs"] = json::List{"/etc/x"}; })}; },
       {b0 + " proofBindingRefs must be a repository-relative POSIX path"}},
      {"no affected paths",
       [&] { return json::List{edited([](json::Object& b) { b["affectedPaths"] = json::List{}; })}; },
       {b0 + " affectedPaths must be non-empty"}},
      {"fact repeated with blanks",
       [&] { return json::List{edited([](json::Object& b) {
               // Facts are trimmed before the check for repeats, so "a" and " a " collide.
               b["observedFacts"] = json::List{"a", " a "};
             })}; },
       {b0 + " observedFacts must be unique"}},
      {"unknown key",
       [&] { return json::List{edited([](json::Object& b) { b["note"] = 1; })}; },
       {b0 + " has unsupported field(s): note"}},
  };
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    withBoundaries(g, c.boundaries());
    EXPECT_EQ(guidanceFailures(g), c.failures) << c.name;
  }
  json::Value g = guidanceInput();
  // Written out by hand because withBoundaries takes only a list. The promote flag is kept true
  // here so that the wrong type of candidateBoundaries is the only failure.
  g.AsObject()["modernization"] = json::Object{{"candidateBoundaries", "x"}, {"promoteOnlyAfterOwnerReview", true}};
  EXPECT_EQ(guidanceFailures(g), std::vector<std::string>{"modernization candidateBoundaries must be an array"});
}

// The fail-closed decisions by mode, checked scope and source report.
TEST(Guidance, ModeFailuresAndState) {
  struct Case {
    std::string name;
    std::string mode;
    std::string scope;
    change edit;
    // The expected report state. The exit code follows from it in the loop: 0 for "passed" and 1
    // for "failed" and "blocked".
    std::string state;
    std::vector<std::string> failures;
  };
  // The failed rule lies outside the touched ids of the fixture. Under enforce-touched with scope
  // "touched" it therefore does not fail the guidance, but with scope "all" the same rule does.
  const change failedSource = [](json::Value& g) {
    sourceState(g, "failed", json::List{rule("billing.other", "failed")});
  };
  // The failed rule is among the touched ids of the fixture, so enforce-touched fails closed for
  // it. That also happens with scope "none", beside the two failures about the scope itself.
  const change failedTouched = [](json::Value& g) {
    sourceState(g, "failed", json::List{rule("billing.refund", "failed")});
  };
  const change noop = [](json::Value&) {};
  std::vector<Case> cases = {
      {"observe with failed source", "observe", "touched", failedSource, "passed", {}},
      {"observe with failed source and no actions",
       "observe",
       "touched",
       [&](json::Value& g) {
         // A failed source report is a gap that calls for action, even in observe mode. The case
         // before this one passes with the same source because the fixture lists next actions;
         // with an empty list the guidance fails.
         failedSource(g);
         at(g, "agentGuidance")["requiredNextActions"] = json::List{};
       },
       "failed",
       {"requiredNextActions must be non-empty when guidance has actionable gaps"}},
      {"enforce-all touched failed",
       "enforce-all",
       "touched",
       failedSource,
       "failed",
       {"enforce-all requires checkedScope all", "enforce-all fails closed when sourceReport is failed"}},
      {"enforce-all none",
       "enforce-all",
       "none",
       [](json::Value& g) { at(g, "scopeEvidence")["touchedRuleIds"] = json::List{}; },
       "failed",
       {"enforce-all requires checkedScope all"}},
      {"enforce-all all passed source with failed rule",
       "enforce-all",
       "all",
       [](json::Value& g) {
         // The report says "passed" although one of its rules failed. enforce-all goes by the
         // state of the report, so it adds no failure of its own, but the failed rule still counts
         // as a gap. With the actions removed, the missing actions are the one failure.
         sourceState(g, "passed", json::List{rule("billing.other", "failed")});
         at(g, "agentGuidance")["requiredNextActions"] = json::List{};
       },
       "failed",
       {"requiredNextActions must be non-empty when guidance has actionable gaps"}},
      {"enforce-touched failed rule outside scope", "enforce-touched", "touched", failedSource, "passed", {}},
      {"enforce-touched failed rule inside scope",
       "enforce-touched",
       "touched",
       failedTouched,
       "failed",
       {"enforce-touched fails closed for failed source rules inside checked scope"}},
      {"enforce-touched all any failed rule",
       "enforce-touched",
       "all",
       failedSource,
       "failed",
       {"enforce-touched fails closed for failed source rules inside checked scope"}},
      {"enforce-touched all failed report without rules",
       "enforce-touched",
       "all",
       [](json::Value& g) { sourceState(g, "failed"); },
       "failed",
       {"enforce-touched fails closed for failed source rules inside checked scope"}},
      {"enforce-touched none with touched ids",
       "enforce-touched",
       "none",
       failedTouched,
       "failed",
       {"enforce-touched requires checkedScope touched or all",
        "enforce-touched fails closed for failed source rules "
        "inside checked scope",
        "checkedScope none must not declare touchedRuleIds"}},
      {"warn none with touched ids",
       "warn",
       "none",
       noop,
       "failed",
       {"checkedScope none must not declare touchedRuleIds"}},
      {"enforce-touched missing bindings and boundaries",
       "enforce-touched",
       "touched",
       [](json::Value& g) {
         // Both conditions are failures under enforcement only. In the observe and warn modes the
         // same content gives advisory rule results, and the guidance passes.
         at(g, "agentGuidance")["proofBindingsMissing"] = json::List{"billing.refund"};
         withBoundaries(g, json::List{boundary("billing.b")});
       },
       "failed",
       {"enforcement modes fail closed for missing proof bindings",
        "enforcement modes require candidate boundaries to be owner-admitted before enforcement"}},
      {"blocked source observe", "observe", "touched", [](json::Value& g) { sourceState(g, "blocked"); }, "passed", {}},
      {"blocked source warn", "warn", "touched", [](json::Value& g) { sourceState(g, "blocked"); }, "passed", {}},
      {"blocked source enforce-touched",
       "enforce-touched",
       "touched",
       [](json::Value& g) { sourceState(g, "blocked"); },
       "blocked",
       {}},
      {"blocked source enforce-all all",
       "enforce-all",
       "all",
       [](json::Value& g) { sourceState(g, "blocked"); },
       "blocked",
       {}},
      {"blocked precondition enforce-touched",
       "enforce-touched",
       "all",
       [](json::Value& g) { at(g, "agentGuidance")["blockedPreconditions"] = json::List{"vpn access"}; },
       "blocked",
       {}},
      {"blocked precondition without actions",
       "observe",
       "all",
       [](json::Value& g) {
         // A blocked precondition is a gap in observe mode as well. It does not make the state
         // "blocked" there, but without next actions the guidance fails.
         at(g, "agentGuidance")["blockedPreconditions"] = json::List{"vpn access"};
         at(g, "agentGuidance")["requiredNextActions"] = json::List{};
       },
       "failed",
       {"requiredNextActions must be non-empty when guidance has actionable gaps"}},
      {"boundaries alone are no gap",
       "observe",
       "touched",
       [](json::Value& g) {
         // Candidate boundaries do not count as a gap, so an empty action list is accepted beside
         // them in observe mode and the guidance passes.
         withBoundaries(g, json::List{boundary("billing.b")});
         at(g, "agentGuidance")["requiredNextActions"] = json::List{};
       },
       "passed",
       {}},
  };
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    // Mode and scope are set before the edit runs, so the edit sees them in place and has the last
    // word on the document that is built.
    g.AsObject()["guidanceMode"] = c.mode;
    at(g, "scopeEvidence")["checkedScope"] = c.scope;
    c.edit(g);
    report::Output out = BuildGuidance(g, {});
    EXPECT_EQ(out.value.AsObject().at("state").AsString(), c.state) << c.name;
    // A blocked guidance has no failures but still exits with 1, so the exit code cannot be
    // derived from the failure list alone.
    EXPECT_EQ(out.exitCode, c.state == "passed" ? 0 : 1) << c.name;
    EXPECT_EQ(failureTexts(out.value), c.failures) << c.name;
    const json::List& rules = out.value.AsObject().at("ruleResults").AsList();
    // Failure rules are numbered from 001 in the order in which they are reported, so the first
    // expected text belongs to failure.001. Inserting a new check between two others shifts the
    // ids of the failures after it.
    for (size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_EQ(rules[i].AsObject().at("ruleId").AsString(),
                errors::Format("tessal.gradual-adoption-guidance.failure.%03d", {i + 1}))
          << c.name;
    }
    // Once there are failures, the rule results hold only those, without the structure rule or the
    // advisory ones. The count is not checked for cases without failures, because their list holds
    // at least the rules that describe a guidance that was admitted.
    if (!c.failures.empty()) {
      EXPECT_EQ(rules.size(), c.failures.size()) << c.name;
    }
  }
}

// The advisory rule results of a guidance without failures, by mode.
TEST(Guidance, AdvisoryRuleStatusesByMode) {
  // Builds with the given mode and scope and shortens each rule result to the last segment of its
  // id and its status: "tessal.gradual-adoption-guidance.structure" with status "passed" becomes
  // "structure=passed". The order of the report is kept, so the expectations pin that too.
  const auto statuses = [](std::string_view mode, std::string_view scope, const change& edit) {
    json::Value g = guidanceInput();
    g.AsObject()["guidanceMode"] = mode;
    at(g, "scopeEvidence")["checkedScope"] = scope;
    edit(g);
    std::vector<std::string> out;
    // Held in a variable because the loop below runs over a reference into it. Before C++23,
    // calling BuildGuidance inside the range expression would destroy the record before the first
    // step of the loop.
    report::Output built = BuildGuidance(g, {});
    for (const json::Value& r : built.value.AsObject().at("ruleResults").AsList()) {
      std::string id = r.AsObject().at("ruleId").AsString();
      out.push_back(id.substr(id.rfind('.') + 1) + "=" + r.AsObject().at("status").AsString());
    }
    return out;
  };
  // Gives every advisory rule a cause: a source state of "warning", a warned rule, a missing
  // binding, a blocked precondition and a candidate boundary. None of these is a failure in the
  // observe or warn mode.
  const change everything = [](json::Value& g) {
    sourceState(g, "warning", json::List{rule("billing.warned", "warning")});
    at(g, "agentGuidance")["proofBindingsMissing"] = json::List{"billing.refund"};
    at(g, "agentGuidance")["blockedPreconditions"] = json::List{"vpn access"};
    withBoundaries(g, json::List{boundary("billing.b")});
  };
  // Observe and warn list the same rules in the same order and differ in the status alone:
  // "skipped" when observing, "warning" when warning. The structure rule is "passed" in both.
  EXPECT_EQ(statuses("observe", "touched", everything),
            (std::vector<std::string>{"structure=passed", "source-report=skipped", "missing-proof-bindings=skipped",
                                      "blocked-preconditions=skipped", "source-warnings=skipped",
                                      "candidate-boundaries=skipped"}));
  EXPECT_EQ(statuses("warn", "touched", everything),
            (std::vector<std::string>{"structure=passed", "source-report=warning", "missing-proof-bindings=warning",
                                      "blocked-preconditions=warning", "source-warnings=warning",
                                      "candidate-boundaries=warning"}));
  // Leaves out the missing bindings and the boundaries on purpose. Under enforcement those are
  // failures, and a report with failures would show no advisory rules to compare.
  const change blockedWithWarnings = [](json::Value& g) {
    sourceState(g, "blocked", json::List{rule("billing.warned", "warning")});
    at(g, "agentGuidance")["blockedPreconditions"] = json::List{"vpn access"};
  };
  // Under enforcement the blocked causes are shown as "skipped", since the state of the whole
  // report already says "blocked". Source warnings keep the status "warning", so they stay visible
  // although they do not stop anything.
  EXPECT_EQ(statuses("enforce-touched", "touched", blockedWithWarnings),
            (std::vector<std::string>{"structure=passed", "source-report=skipped", "blocked-preconditions=skipped",
                                      "source-warnings=warning"}));
  // The scope has to be "all" here: with any other scope enforce-all records a failure, and the
  // advisory rules would be gone.
  EXPECT_EQ(statuses("enforce-all", "all", blockedWithWarnings),
            (std::vector<std::string>{"structure=passed", "source-report=skipped", "blocked-preconditions=skipped",
                                      "source-warnings=warning"}));

  // The source-report rule shows the enforcement ids beside the failed ones.
  json::Value g = guidanceInput();
  g.AsObject()["guidanceMode"] = "enforce-touched";
  // The failed rule is outside the touched ids, so the guidance has no failures and the advisory
  // rules are present. Index 1 below is the source-report rule, right after the structure rule. It
  // shows an empty enforcement list beside the one failed source id.
  sourceState(g, "failed", json::List{rule("billing.other", "failed")});
  report::Output out = BuildGuidance(g, {});
  EXPECT_EQ(compact(out.value.AsObject().at("ruleResults").AsList()[1].AsObject().at("diagnostics")),
            R"([{"key":"enforcementFailedRuleIds","value":[]},{"key":"sourceFailedRuleIds","value":["billing.other"]},)"
            R"({"key":"sourceReportState","value":"failed"}])");
  // Candidate boundary ids are listed sorted.
  json::Value c = guidanceInput();
  // Given as z, then a, so that the expected order can come only from sorting. Nothing else in the
  // fixture causes an advisory rule, which puts the candidate-boundaries rule at index 1.
  withBoundaries(c, json::List{boundary("billing.z"), boundary("billing.a")});
  out = BuildGuidance(c, {});
  EXPECT_EQ(compact(out.value.AsObject().at("ruleResults").AsList()[1].AsObject().at("diagnostics")),
            R"([{"key":"candidateBoundaryIds","value":["billing.a","billing.z"]}])");
}

TEST(Guidance, SourceRuleIDs) {
  struct Case {
    std::string name;
    std::string state;
    json::List rules;
    // The expected lists are written as compact JSON, so their order and their repeats are
    // compared exactly.
    std::string failed;
    std::string warning;
  };
  // A failed report that names no failed rule is represented by its own report id, so the failure
  // does not vanish from the list. Blocked and warning reports have no such fallback and give
  // empty lists. Ids are sorted but repeats are kept: r.b, r.a, r.b becomes r.a, r.b, r.b.
  std::vector<Case> cases = {
      {"failed report without failed rule", "failed", {rule("r.a", "passed")}, R"(["tessal.adoption.billing"])", "[]"},
      {"blocked report without failed rule", "blocked", {}, "[]", "[]"},
      {"warning never falls back", "warning", {}, "[]", "[]"},
      {"repeated ids stay",
       "failed",
       {rule("r.b", "failed"), rule("r.a", "failed"), rule("r.b", "failed"), rule("r.w", "warning")},
       R"(["r.a","r.b","r.b"])",
       R"(["r.w"])"},
  };
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    sourceState(g, c.state, c.rules);
    report::Output out = BuildGuidance(g, {});
    EXPECT_EQ(compact(payloadOf(out.value).at("sourceFailedRuleIds")), c.failed) << c.name;
    EXPECT_EQ(compact(payloadOf(out.value).at("sourceWarningRuleIds")), c.warning) << c.name;
  }
}

// These faults end the build with an error instead of being collected, so no report exists for
// them. They concern the frame of the document: its keys, version, id and mode, the source report
// and the non-claims.
TEST(Guidance, AdmissionErrors) {
  struct Case {
    std::string name;
    change edit;
    std::string error;
    GuidanceOptions options = {};
  };
  // Shared by two cases: the text "1" and the number written as 1.0 are both refused, so the
  // version has to be the plain integer 1.
  const std::string version = "tessal gradual adoption guidance schemaVersion must be 1";
  std::vector<Case> cases = {
      {"not an object", [](json::Value& g) { g = "x"; }, "tessal gradual adoption guidance input must be an object"},
      {"unknown key", [](json::Value& g) { g.AsObject()["extra"] = 1; },
       "tessal gradual adoption guidance input has unsupported field(s): extra"},
      {"version text", [](json::Value& g) { g.AsObject()["schemaVersion"] = "1"; }, version},
      {"version 01", [](json::Value& g) { g.AsObject()["schemaVersion"] = json::Value::Number("1.0"); }, version},
      {"guidance id", [](json::Value& g) { g.AsObject()["guidanceId"] = "guidance 2020-01-01"; },
       "gradual adoption guidanceId must be stable rule identifier text"},
      {"mode", [](json::Value& g) { g.AsObject()["guidanceMode"] = "enforce"; },
       "guidanceMode must be one of enforce-all, enforce-touched, observe, warn"},
      {"mode override",
       [](json::Value&) {},
       "guidanceMode must be one of: enforce-all, enforce-touched, observe, warn",
       {"", "enforce", {}}},
      {"source not an object", [](json::Value& g) { g.AsObject()["sourceReport"] = 1; },
       "sourceReport must be an object"},
      {"source unknown key", [](json::Value& g) { at(g, "sourceReport")["extra"] = 1; },
       "sourceReport has unsupported field(s): extra"},
      {"source version text", [](json::Value& g) { at(g, "sourceReport")["schemaVersion"] = "1"; },
       "sourceReport schemaVersion must be 1"},
      {"source state", [](json::Value& g) { at(g, "sourceReport")["state"] = "ok"; },
       "sourceReport state must be one of blocked, failed, passed, skipped, warning"},
      {"source rules not a list", [](json::Value& g) { at(g, "sourceReport")["ruleResults"] = json::Object{}; },
       "sourceReport ruleResults must be an array"},
      {"second source rule not an object",
       [](json::Value& g) {
         // The first rule is valid so that the index in the message is shown to be the zero-based
         // position of the faulty rule, and not a count of faults.
         at(g, "sourceReport")["ruleResults"] = json::List{rule("r.a", "passed"), 3};
       },
       "sourceReport ruleResults[1] must be an object"},
      {"source rule unknown key",
       [](json::Value& g) {
         json::Value r = rule("r.a", "passed");
         r.AsObject()["extra"] = 1;
         at(g, "sourceReport")["ruleResults"] = json::List{r};
       },
       "sourceReport ruleResults[0] has unsupported field(s): extra"},
      {"source rule status",
       [](json::Value& g) { at(g, "sourceReport")["ruleResults"] = json::List{rule("r.a", "ok")}; },
       "sourceReport ruleResults[0] status must be one of blocked, failed, passed, skipped, warning"},
      {"non-claims empty", [](json::Value& g) { g.AsObject()["nonClaims"] = json::List{}; },
       "gradual adoption guidance nonClaims must be non-empty"},
      {"non-claims error after failures",
       [](json::Value& g) {
         // The erased owner route alone would give collected failures. The unusable non-claims
         // still end the build with an error, so those failures are not reported to the caller.
         g.AsObject().erase("ownerRoute");
         g.AsObject()["nonClaims"] = "x";
       },
       "gradual adoption guidance nonClaims must be an array"},
  };
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    c.edit(g);
    EXPECT_EQ(errors::MessageOf([&] { BuildGuidance(g, c.options); }), c.error) << c.name;
  }
  // Another report kind is accepted, and the mode override lets the key go.
  json::Value g = guidanceInput();
  at(g, "sourceReport")["reportKind"] = "tessal.other";
  g.AsObject().erase("guidanceMode");
  // The document has no mode of its own at this point, so the mode that is accepted comes from the
  // second option.
  EXPECT_EQ(BuildGuidance(g, {"", "warn", {}}).exitCode, 0);
}

TEST(Guidance, OverridesReplaceTheDocument) {
  json::Value g = guidanceInput();
  // The touched ids are passed as b, then a, and the payload lists a before b, so overrides are
  // sorted as well. The summary counts the two ids of the override, not those of the document.
  report::Output out = BuildGuidance(g, {"all", "warn", {"billing.b", "billing.a"}});
  const json::Object& summary = out.value.AsObject().at("summary").AsObject();
  EXPECT_EQ(summary.at("guidanceMode"), json::Value("warn"));
  EXPECT_EQ(summary.at("checkedScope"), json::Value("all"));
  EXPECT_EQ(summary.at("touchedRuleCount"), json::Value(2));
  EXPECT_EQ(compact(payloadOf(out.value).at("touchedRuleIds")), R"(["billing.a","billing.b"])");
}

TEST(Guidance, ActionPlan) {
  // Gives the step ids in plan order. The order is part of the expectation, because an agent is
  // meant to follow the plan from the top.
  const auto steps = [](const json::Value& record) {
    std::vector<std::string> out;
    for (const json::Value& a : payloadOf(record).at("agentActionPlan").AsList()) {
      out.push_back(a.AsObject().at("stepId").AsString());
    }
    return out;
  };
  json::Value g = guidanceInput();
  // The mode is repeated in the last instruction of the plan, which begins "Promote beyond warn"
  // for this document.
  g.AsObject()["guidanceMode"] = "warn";
  // One evidence path repeats the spec path of the fixture. The route step merges the spec,
  // binding and evidence paths into one sorted list without repeats, so specs/billing.md is
  // expected once.
  at(g, "ownerRoute")["evidencePaths"] = json::List{"specs/billing.md", "reports/x"};
  // The same id is both failed and warned. The witness step joins the source rules with the
  // blocked preconditions and names each once, which leaves only "access" and "billing.x".
  sourceState(g, "warning", json::List{rule("billing.x", "failed"), rule("billing.x", "warning")});
  at(g, "agentGuidance")["blockedPreconditions"] = json::List{"access"};
  report::Output out = BuildGuidance(g, {});
  EXPECT_EQ(steps(out.value),
            (std::vector<std::string>{"tessal.agent.route-owner", "tessal.agent.bind-requirements",
                                      "tessal.agent.run-native-witnesses", "tessal.agent.promote-enforcement"}));
  const json::List& plan = payloadOf(out.value).at("agentActionPlan").AsList();
  EXPECT_EQ(compact(plan[0].AsObject().at("evidenceRefs")),
            R"(["proof/bindings.json","reports/x","specs/billing.md"])");
  EXPECT_EQ(compact(plan[1].AsObject().at("evidenceRefs")), "[]");
  EXPECT_EQ(compact(plan[2].AsObject().at("evidenceRefs")), R"(["access","billing.x"])");
  EXPECT_EQ(compact(plan[2].AsObject().at("commands")), R"(["pytest tests/refund"])");
  EXPECT_EQ(plan[3].AsObject().at("instruction").AsString(),
            "Promote beyond warn only after owner routes, bindings, native witnesses, and blocked preconditions are "
            "resolved by caller-owned evidence.");
  // Pins the number of fields in a step, so a field that is added or dropped is noticed even
  // though not every field is compared here.
  EXPECT_EQ(plan[0].AsObject().size(), 7u);

  // A candidate boundary adds one step, directly after the route step at index 1, and moves the
  // others down by one. The same document without boundaries gave four steps.
  withBoundaries(g, json::List{boundary("billing.b")});
  out = BuildGuidance(g, {});
  // ASSERT instead of EXPECT, because the next line reads the step at index 1 and must not run
  // when the plan is shorter than expected.
  ASSERT_EQ(steps(out.value).size(), 5u);
  const json::Object& resolve = payloadOf(out.value).at("agentActionPlan").AsList()[1].AsObject();
  EXPECT_EQ(resolve.at("stepId"), json::Value("tessal.agent.resolve-candidate-boundaries"));
  // The step collects the boundary id, its requirement ref, its binding ref and its two affected
  // paths into one sorted list. The paths come out as src/a.py, src/refund.py although the
  // boundary gives them the other way round.
  EXPECT_EQ(compact(resolve.at("evidenceRefs")),
            R"(["billing.b","billing.refund","proof/bindings.json","src/a.py","src/refund.py"])");
}

TEST(Guidance, ContractEnvelopeGivesTheSameRecord) {
  // The direct input: the gradual adoption report handed back as the source.
  json::Value direct = guidanceInput();
  // The contract envelope carries the profile and not its report. Building that report here gives
  // the direct document the same source, so that the two outputs can be compared byte for byte.
  direct.AsObject()["sourceReport"] = Build(profile()).value;
  // The guidance section of an envelope names the mode defaultMode and tolerates keys it does not
  // know, as "ignored" shows. The envelope around it is stricter and refuses an extra key. The
  // mode has to match that of the fixture, or the records would differ.
  json::Object guidance{
      {"defaultMode", json::Value("observe")},
      {"scopeEvidence", direct.AsObject().at("scopeEvidence")},
      {"ownerRoute", direct.AsObject().at("ownerRoute")},
      {"agentGuidance", direct.AsObject().at("agentGuidance")},
      {"guidanceId", direct.AsObject().at("guidanceId")},
      {"nonClaims", direct.AsObject().at("nonClaims")},
      {"ignored", json::Value(1)},
  };
  // Only the section's own basis is changed; the direct document keeps the valid one. That the
  // records are still equal shows that the basis is not taken from the section. The change must
  // come before the envelope is put together below, since that is where the section goes into it.
  guidance["scopeEvidence"].AsObject()["basis"] = "never read";
  json::Object envelope{{"schema", json::Value(ProfileSchema)}, {"guidance", guidance}, {"input", profile()}};
  EXPECT_EQ(compact(BuildGuidanceFromContractEnvelope(json::Value(envelope), {}).value),
            compact(BuildGuidance(direct, {}).value));
  EXPECT_EQ(compact(BuildGuidanceEnvelopeFromContractEnvelope(json::Value(envelope), {}).value),
            compact(BuildGuidanceEnvelope(direct, {}).value));

  // Overrides take the place of the section's values and are then admitted
  // like document values.
  GuidanceOptions options{"all", "enforce-all", {"billing.refund"}};
  // The direct document gets by hand what the options give the envelope. The touched ids need no
  // edit, because the override names the ids that the fixture already holds.
  direct.AsObject()["guidanceMode"] = "enforce-all";
  at(direct, "scopeEvidence")["checkedScope"] = "all";
  EXPECT_EQ(compact(BuildGuidanceFromContractEnvelope(json::Value(envelope), options).value),
            compact(BuildGuidance(direct, {}).value));
  // On this path an override is written into the document and so meets the document's rule for
  // identifiers. Given straight to BuildGuidance, plain text of this kind is accepted as an
  // override.
  EXPECT_EQ(failureTexts(BuildGuidanceFromContractEnvelope(json::Value(envelope), {"", "", {"plain text"}}).value),
            std::vector<std::string>{"scopeEvidence touchedRuleIds must be stable rule identifier text"});

  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string error;
    GuidanceOptions options = {};
  };
  // Common start of the messages about keys that the guidance section must declare, each followed
  // by the expected type and name.
  const std::string gc = "gradual adoption guidance contract must declare ";
  // The envelope reader checks that keys are present and have the right type, and leaves the other
  // rules to the admission. An empty non-claims list therefore passes the reader and fails later
  // with the admission's own message. A scopeEvidence object is demanded even when every value in
  // it is overridden.
  std::vector<Case> cases = {
      {"extra key", [](json::Object& e) { e["bootstrap"] = json::Object{}; },
       "gradual adoption contract envelope has unsupported field(s): bootstrap"},
      {"schema drift", [](json::Object& e) { e["schema"] = "tessal.other.v1"; },
       "gradual adoption contract envelope schema drift"},
      {"input fails before guidance is read",
       [](json::Object& e) {
         // Two faults at once: a wrong version in the input and no guidance section. The input's
         // message is expected, which fixes the order of the two checks.
         e["input"].AsObject()["schemaVersion"] = 2;
         e.erase("guidance");
       },
       "tessal gradual adoption schemaVersion must be 1"},
      {"no guidance", [](json::Object& e) { e.erase("guidance"); },
       "gradual adoption contract envelope must declare object guidance"},
      {"no default mode", [](json::Object& e) { e["guidance"].AsObject().erase("defaultMode"); },
       gc + "string defaultMode"},
      {"scope evidence needed even with overrides",
       [](json::Object& e) { e["guidance"].AsObject().erase("scopeEvidence"); },
       gc + "object scopeEvidence",
       {"all", "warn", {"a.b"}}},
      {"touched ids not texts",
       [](json::Object& e) { e["guidance"].AsObject()["scopeEvidence"].AsObject()["touchedRuleIds"] = json::List{1}; },
       gc + "string array touchedRuleIds"},
      {"empty guidance id", [](json::Object& e) { e["guidance"].AsObject()["guidanceId"] = ""; },
       gc + "string guidanceId"},
      {"empty non-claims reach the admission",
       [](json::Object& e) { e["guidance"].AsObject()["nonClaims"] = json::List{}; },
       "gradual adoption guidance nonClaims must be non-empty"},
  };
  for (const Case& c : cases) {
    // Each case works on a copy, since the shared envelope is used again after the loop.
    json::Object e = envelope;
    c.edit(e);
    EXPECT_EQ(errors::MessageOf([&] { BuildGuidanceFromContractEnvelope(json::Value(e), c.options); }), c.error)
        << c.name;
  }
  // A missing default mode is no error when the mode is overridden; a null
  // modernization is carried and then read as absent.
  json::Object e = envelope;
  e["guidance"].AsObject().erase("defaultMode");
  e["guidance"].AsObject()["modernization"] = nullptr;
  // Stops at the derived document, before any report is built, so that the carried null can be
  // seen. The override is already part of this document, which is why the build below needs no
  // options.
  json::Value doc = GuidanceInputFromContractEnvelope(json::Value(e), {"", "warn", {}});
  EXPECT_TRUE(doc.AsObject().at("modernization").IsNull());
  EXPECT_EQ(doc.AsObject().at("guidanceMode"), json::Value("warn"));
  EXPECT_EQ(BuildGuidance(doc, {}).exitCode, 0);
  // A section without modernization yields a document without that key, not one with a null value,
  // so the two cases remain distinguishable.
  EXPECT_FALSE(GuidanceInputFromContractEnvelope(json::Value(envelope), {}).AsObject().contains("modernization"));
}

// The streamed report holds the route step's paths, the verify step's commands
// and the non-claims once; its bytes must be those of the report's value.
TEST(Guidance, WrittenReportIsTheReportValue) {
  struct Case {
    std::string name;
    change edit;
  };
  std::vector<Case> cases = {
      {"passing", [](json::Value&) {}},
      {"route paths shared between the lists, merged once",
       [](json::Value& g) {
         // Two of the three evidence paths are also spec or binding paths. The merged route list
         // must be a/first, proof/bindings.json, reports/x, specs/billing.md, with nothing written
         // twice by the streaming side.
         at(g, "ownerRoute")["evidencePaths"] = json::List{"specs/billing.md", "reports/x", "proof/bindings.json"};
         at(g, "ownerRoute")["specPaths"] = json::List{"specs/billing.md", "a/first"};
       }},
      {"many commands and caller non-claims around the guidance's own",
       [](json::Value& g) {
         // The commands are out of alphabetical order on purpose, because the caller's order has
         // to survive in the streamed report too.
         at(g, "agentGuidance")["commands"] = json::List{"make b", "make a", "pytest tests/refund"};
         // The guidance's own claims start with "Candidate" or "Gradual". These three sort before
         // them, after them and among the "Gradual" ones, so the merge is tested at the start, the
         // end and the middle of the list.
         g.AsObject()["nonClaims"] = json::List{"A first claim.", "Zz last claim.", "Gradual middle claim."};
       }},
      {"failures and no commands",
       [](json::Value& g) {
         // Without commands the writer has an empty list to stream, and the repeated evidence path
         // makes the guidance fail. Together they cover a failed report whose streamed parts are
         // not the usual ones.
         at(g, "agentGuidance")["commands"] = json::List{};
         at(g, "ownerRoute")["evidencePaths"] = json::List{"a", "a"};
         g.AsObject()["guidanceMode"] = "enforce-all";
       }},
      {"candidate boundaries", [](json::Value& g) { withBoundaries(g, json::List{boundary("billing.b")}); }},
  };
  for (const Case& c : cases) {
    json::Value g = guidanceInput();
    c.edit(g);
    const report::Output built = BuildGuidance(g, {});
    // Both layouts are needed, since separators and indentation around the streamed parts differ
    // between them.
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // Collects the pieces in the order in which they arrive. How the report is cut into pieces
      // is left open; only the joined text is compared.
      const std::function<void(std::string_view)> write = [&](std::string_view piece) { written.append(piece); };
      EXPECT_EQ(WriteGuidance(g, {}, layout, write), built.exitCode) << c.name;
      // Compares complete output, including the final character that compact() would remove.
      EXPECT_EQ(written, stablejson::MarshalLayout(built.value, layout)) << c.name << " " << layout;
    }
  }
  json::Object envelope{{"schema", json::Value(ProfileSchema)},
                        {"guidance", json::Object{{"defaultMode", json::Value("observe")},
                                                  {"scopeEvidence", guidanceInput().AsObject().at("scopeEvidence")},
                                                  {"ownerRoute", guidanceInput().AsObject().at("ownerRoute")},
                                                  {"agentGuidance", guidanceInput().AsObject().at("agentGuidance")},
                                                  {"guidanceId", json::Value("tessal.guidance.billing")},
                                                  {"nonClaims", guidanceInput().AsObject().at("nonClaims")}}},
                        {"input", profile()}};
  std::string written;
  const std::function<void(std::string_view)> write = [&](std::string_view piece) { written.append(piece); };
  // The reference is built through the same envelope function without streaming, so a difference
  // can come only from the writing and not from how the envelope is read.
  const report::Output built = BuildGuidanceFromContractEnvelope(json::Value(envelope), {});
  EXPECT_EQ(WriteGuidanceFromContractEnvelope(json::Value(envelope), {}, "compact", write), built.exitCode);
  EXPECT_EQ(written, stablejson::MarshalLayout(built.value, "compact"));
  // A refused input writes nothing.
  written.clear();
  json::Value refused = guidanceInput();
  refused.AsObject()["schemaVersion"] = 2;
  // The refusal has to come before the first piece is handed over. A caller that streams straight
  // to its destination would otherwise be left with the start of a report that is then abandoned.
  EXPECT_FALSE(errors::MessageOf([&] { WriteGuidance(refused, {}, "compact", write); }).empty());
  EXPECT_EQ(written, "");
}

// The owner route's paths, the commands and the non-claims are admitted where
// they lie in a document that is released: the result and the failure must be
// those of the list admissions that copy the texts.
TEST(Guidance, ListsAdmittedInPlaceAsCopied) {
  const auto list = [](std::initializer_list<json::Value> items) { return json::Value(json::List(items)); };
  // The first failure the guidance records for the list, or the list it shows.
  const auto admitted = [](json::Value& g, const std::function<json::Value(const json::Object&)>& shown) {
    // Returns either the list as the report shows it or the first failure text. Later failures are
    // ignored, since a refused list can cause further ones.
    report::Output out = BuildGuidance(g, {});
    const std::vector<std::string> failures = failureTexts(out.value);
    return failures.empty() ? compact(shown(payloadOf(out.value))) : failures.front();
  };
  // Runs the copying admission as the reference and gives its result or its error message as text.
  // Both helpers return a string, so success and failure are compared by one expectation.
  const auto copied = [](const std::function<json::Value()>& admit) {
    try {
      return compact(admit());
    } catch (const errors::Error& e) {
      return e.message();
    }
  };
  struct Case {
    std::string name;
    json::Value items;
  };
  const std::vector<Case> pathCases = {
      {"sorted", list({"b/x", "a/y"})},
      {"blank after the path check", list({"a", "  "})},
      {"trimmed into a repeat", list({"a", " a"})},
      {"repeat", list({"a", "a"})},
      {"escapes", list({"a/../../b"})},
      {"not text", list({"a", 1})},
      {"not a list", json::Value(json::Object{})},
  };
  for (const Case& c : pathCases) {
    json::Value g = guidanceInput();
    at(g, "ownerRoute")["evidencePaths"] = c.items;
    // The label handed to sortedPaths has to be the one that the guidance uses, because it is part
    // of the failure text being compared.
    EXPECT_EQ(admitted(g, [](const json::Object& p) { return p.at("ownerRoute").AsObject().at("evidencePaths"); }),
              copied([&] { return json::Value(textList(sortedPaths(c.items, "ownerRoute evidencePaths"))); }))
        << c.name;
  }
  const std::vector<Case> commandCases = {
      {"caller order kept", list({"make b", "make a"})},
      {"trimmed", list({" make a ", "make b"})},
      {"trimmed into a repeat", list({"make", " make "})},
      {"not display only", list({"make | tee"})},
      {"blank", list({"make", ""})},
  };
  for (const Case& c : commandCases) {
    json::Value g = guidanceInput();
    at(g, "agentGuidance")["commands"] = c.items;
    // The same comparison for commands, which have their own admission: it keeps the caller's
    // order and refuses shell control tokens such as the pipe in "make | tee".
    EXPECT_EQ(admitted(g, [](const json::Object& p) { return p.at("commands"); }), copied([&] {
                return json::Value(textList(preserveDisplayCommands(c.items, "agentGuidance commands", true)));
              }))
        << c.name;
  }
  const std::vector<Case> nonClaimCases = {
      {"trimmed and sorted", list({" b claim ", "a claim"})},
      {"trimmed into a repeat", list({"a claim", " a claim"})},
      {"empty", list({})},
      {"not text", list({"a claim", 2})},
  };
  for (const Case& c : nonClaimCases) {
    json::Value g = guidanceInput();
    g.AsObject()["nonClaims"] = c.items;
    // Non-claims need a different comparison, as a refused list ends the build with an error
    // instead of being recorded. The reference text is worked out first, and it decides which of
    // the two outcomes to expect.
    const std::string copy = copied([&] {
      std::vector<std::string> caller =
          admit::NormalizeSortedTextArray(c.items, "gradual adoption guidance nonClaims", false);
      return json::Value(textList(caller));
    });
    // A list in compact form starts with a bracket, so any other first character means that the
    // reference admission gave an error message.
    if (copy.front() != '[') {
      EXPECT_EQ(errors::MessageOf([&] { BuildGuidance(g, {}); }), copy) << c.name;
      continue;
    }
    const report::Output out = BuildGuidance(g, {});
    std::vector<std::string> texts;
    for (const json::Value& claim : out.value.AsObject().at("nonClaims").AsList()) {
      // The report mixes the caller's claims with the guidance's own, which start with one of
      // these two words. Filtering them out leaves the caller's claims for the comparison, so no
      // claim in the cases above may start with either word.
      if (!claim.AsString().starts_with("Gradual") && !claim.AsString().starts_with("Candidate")) {
        texts.push_back(claim.AsString());
      }
    }
    EXPECT_EQ(compact(json::Value(textList(texts))), copy) << c.name;
  }
}

// Secret-like text in any caller free-text field never reaches the report, the
// envelope or an error message.
TEST(Guidance, SecretLikeTextNeverEchoed) {
  const std::string secret = "password=hunter2";
  // Each entry puts the secret-like text into a different place, including a mode, a key name and
  // nested source data. A new free-text field in the guidance should get an entry here.
  std::vector<change> placements = {
      [&](json::Value& g) { at(g, "ownerRoute")["primaryOwner"] = secret; },
      [&](json::Value& g) { at(g, "agentGuidance")["requiredNextActions"] = json::List{secret}; },
      [&](json::Value& g) { at(g, "agentGuidance")["minimalAdoptionPath"] = json::List{secret}; },
      [&](json::Value& g) { at(g, "agentGuidance")["commands"] = json::List{"pytest " + secret}; },
      [&](json::Value& g) { at(g, "agentGuidance")["blockedPreconditions"] = json::List{secret}; },
      [&](json::Value& g) { at(g, "agentGuidance")["callerSuggestedAutofixCandidates"] = json::List{secret}; },
      [&](json::Value& g) { at(g, "agentGuidance")["routeQuestions"] = json::List{secret}; },
      [&](json::Value& g) { at(g, "sourceReport")["reportKind"] = secret; },
      [&](json::Value& g) {
        at(g, "sourceReport")["summary"] = json::Object{{"note", json::Value(secret)}};
      },
      [&](json::Value& g) { g.AsObject()["nonClaims"] = json::List{secret}; },
      [&](json::Value& g) { g.AsObject()["guidanceMode"] = secret; },
      [&](json::Value& g) { at(g, "ownerRoute")[secret] = 1; },
      [&](json::Value& g) {
        // One boundary carries the text in five fields at once. A leak through any of them is
        // found by the same search, though the failure does not say which field it was.
        json::Value b = boundary("billing.b");
        for (std::string_view key : {"candidateOwner"}) b.AsObject()[key] = secret;
        for (std::string_view key : {"observedFacts", "uncertainties", "ownerQuestions", "blockedPreconditions"}) {
          b.AsObject()[key] = json::List{secret};
        }
        withBoundaries(g, json::List{b});
      },
  };
  for (size_t i = 0; i < placements.size(); ++i) {
    json::Value g = guidanceInput();
    placements[i](g);
    std::string seen;
    // Some placements are refused with an error and others give a report. Whichever text comes out
    // is kept for the search, so the test does not depend on which of the two happens.
    try {
      seen = stablejson::Marshal(BuildGuidance(g, {}).value);
    } catch (const errors::Error& e) {
      seen = e.message();
    }
    // No try is needed here, because the envelope builder reports refused input as an envelope
    // instead of throwing.
    seen += stablejson::Marshal(BuildGuidanceEnvelope(g, {}).value);
    // Only the value part of the secret is searched for, so output that names the key but hides
    // the value is accepted. The index is printed on failure, counted from 0 in the list of
    // placements.
    EXPECT_EQ(seen.find("hunter2"), std::string::npos) << i;
  }
  GuidanceOptions secretTouched{"", "", {secret}};
  json::Object envelope{{"schema", json::Value(ProfileSchema)}, {"guidance", json::Object{}}, {"input", profile()}};
  // Although an override may be plain text, secret-like text is still refused. The message points
  // to the entry by its index and does not quote it.
  EXPECT_EQ(guidanceFailures(guidanceInput(), secretTouched),
            std::vector<std::string>{"scopeEvidence touchedRuleIds[0] must not contain secret-like values"});
}

}  // namespace
}  // namespace corvane::gradualadoption

namespace corvane::gradualadoption {
namespace {

// Reads one field from each entry of a list, in envelope order, so a comparison with the result
// also checks the sorting. The helpers above the first closing brace are usable here because both
// blocks belong to the same unnamed namespace.
std::vector<std::string> idsOf(const json::Value& envelope, std::string_view list, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& r : envelope.AsObject().at(list).AsList()) out.push_back(r.AsObject().at(key).AsString());
  return out;
}

// Returns a reference to the first entry with the given id, valid for as long as the envelope is.
const json::Object& byID(const json::Value& envelope, std::string_view list, std::string_view key,
                         std::string_view id) {
  for (const json::Value& r : envelope.AsObject().at(list).AsList()) {
    if (r.AsObject().at(key).AsString() == id) return r.AsObject();
  }
  // Static, so that the reference returned for an unknown id does not point to a destroyed local.
  // ADD_FAILURE marks the test as failed but lets it run on, and the message tells which id was
  // sought in which list.
  static const json::Object none;
  ADD_FAILURE() << "no " << id << " in " << list;
  return none;
}

TEST(GuidanceEnvelope, References) {
  json::Value g = guidanceInput();
  at(g, "ownerRoute")["evidencePaths"] = json::List{"reports/a", "reports/b"};
  // Out of alphabetical order, to show that command ids follow the caller's order: "pytest c"
  // comes first and becomes tessal.agent.command.001.
  at(g, "agentGuidance")["commands"] = json::List{"pytest c", "pytest a", "pytest b"};
  report::Output out = BuildGuidanceEnvelope(g, {});
  EXPECT_EQ(out.exitCode, 0);
  const json::Value& env = out.value;
  EXPECT_EQ(env.AsObject().at("envelopeId"), json::Value("tessal.guidance.billing.agent-envelope"));
  // Numbers run separately for each kind of reference, so the two evidence paths are 001 and 002
  // while the binding and the spec are each 001. The list is sorted by id, which places evidence
  // before bindings and specs.
  EXPECT_EQ(idsOf(env, "contextRefs", "refId"),
            (std::vector<std::string>{"tessal.agent.context.evidence.001", "tessal.agent.context.evidence.002",
                                      "tessal.agent.context.proof-binding.001", "tessal.agent.context.spec.001"}));
  EXPECT_EQ(compact(byID(env, "routeQuestions", "questionId", "tessal.agent.question.what-changed").at("evidenceRefs")),
            R"(["tessal.agent.context.evidence.001","tessal.agent.context.evidence.002",)"
            R"("tessal.agent.context.proof-binding.001","tessal.agent.context.spec.001"])");
  // With commands present, the question of what proves the change points to them and not to the
  // context references that answer the question of what changed.
  EXPECT_EQ(
      compact(byID(env, "routeQuestions", "questionId", "tessal.agent.question.what-proves-it").at("evidenceRefs")),
      R"(["tessal.agent.command.001","tessal.agent.command.002","tessal.agent.command.003"])");
  const json::Object& verify = byID(env, "actionPlan", "stepId", "tessal.agent.run-native-witnesses");
  EXPECT_EQ(compact(verify.at("commandIds")),
            R"(["tessal.agent.command.001","tessal.agent.command.002","tessal.agent.command.003"])");
  EXPECT_EQ(verify.at("rationale"),
            json::Value("Native witnesses are planned here but must be executed outside tessal."));
  EXPECT_EQ(byID(env, "actionPlan", "stepId", "tessal.agent.promote-enforcement").at("rationale"),
            json::Value("Promotion is caller-owned and requires resolved routes, bindings, witnesses, and blockers."));
  EXPECT_EQ(compact(byID(env, "actionPlan", "stepId", "tessal.agent.route-owner").at("commandIds")), "[]");
  EXPECT_EQ(byID(env, "commands", "commandId", "tessal.agent.command.001").at("command"), json::Value("pytest c"));
  EXPECT_EQ(compact(env.AsObject().at("sourceReport")).find(R"("state":"passed")") != std::string::npos, true);

  // Without commands, "what proves it" routes to the context references.
  at(g, "agentGuidance")["commands"] = json::List{};
  out = BuildGuidanceEnvelope(g, {});
  EXPECT_EQ(out.value.AsObject().at("commands"), json::Value(json::List{}));
  // The bound on commands follows the number declared, so it drops to 0 with the empty list.
  EXPECT_EQ(out.value.AsObject().at("bounds").AsObject().at("maxCommandRefs"), json::Value(0));
  EXPECT_EQ(byID(out.value, "routeQuestions", "questionId", "tessal.agent.question.what-proves-it").at("evidenceRefs"),
            byID(out.value, "routeQuestions", "questionId", "tessal.agent.question.what-changed").at("evidenceRefs"));

  // The route step names each owner route path once, a path of two lists too, as
  // the guidance's own route step does.
  at(g, "ownerRoute")["evidencePaths"] = json::List{"specs/billing.md", "reports/x", "proof/bindings.json"};
  out = BuildGuidanceEnvelope(g, {});
  // A reference into out, so out must not be assigned again while it is in use.
  const json::Value& routeRefs = byID(out.value, "actionPlan", "stepId", "tessal.agent.route-owner").at("evidenceRefs");
  EXPECT_EQ(compact(routeRefs), R"(["proof/bindings.json","reports/x","specs/billing.md"])");
  // Compares with the step of the guidance itself, so the two builders cannot drift apart in how
  // they merge the owner route's paths.
  EXPECT_EQ(routeRefs,
            payloadOf(BuildGuidance(g, {}).value).at("agentActionPlan").AsList()[0].AsObject().at("evidenceRefs"));
}

TEST(GuidanceEnvelope, FailedGuidanceStillRoutes) {
  json::Value g = guidanceInput();
  // An empty binding list fails the guidance but does not refuse the input. The envelope is
  // therefore still complete, with exit code 1 and source state "failed", and it only lacks the
  // reference for the binding.
  at(g, "ownerRoute")["proofBindingPaths"] = json::List{};
  report::Output out = BuildGuidanceEnvelope(g, {});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.value.AsObject().at("sourceReport").AsObject().at("state"), json::Value("failed"));
  EXPECT_EQ(idsOf(out.value, "contextRefs", "refId"),
            (std::vector<std::string>{"tessal.agent.context.evidence.001", "tessal.agent.context.spec.001"}));
}

TEST(GuidanceEnvelope, InvalidInput) {
  // What BuildGuidance throws comes back here as an invalid-input envelope that carries the same
  // message, so callers get a value in both cases.
  report::Output out = BuildGuidanceEnvelope(json::Value("x"), {});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(compact(out.value),
            compact(agentenvelope::InvalidInput("tessal gradual adoption guidance input must be an object")));
  // An empty object is reported as schema drift: the schema is checked before the sections that
  // are also absent.
  out = BuildGuidanceEnvelopeFromContractEnvelope(json::Value(json::Object{}), {});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(compact(out.value),
            compact(agentenvelope::InvalidInput("gradual adoption contract envelope schema drift")));
}

TEST(GuidanceEnvelope, Clarifications) {
  // Returns the envelope by value, since the report it comes from ends with the call.
  const auto questions = [](const std::string& mode, const change& edit) {
    json::Value g = guidanceInput();
    g.AsObject()["guidanceMode"] = mode;
    edit(g);
    return BuildGuidanceEnvelope(g, {}).value;
  };
  EXPECT_EQ(questions("observe", [](json::Value&) {}).AsObject().at("clarificationQuestions"),
            json::Value(json::List{}));
  // Opens all three sources of questions. The boundaries have one and two owner questions, which
  // is enough to tell the two counters in the id apart: candidate-boundary.002.001 is the first
  // question of the second boundary.
  const change open = [](json::Value& g) {
    at(g, "agentGuidance")["proofBindingsMissing"] = json::List{"billing.refund"};
    at(g, "agentGuidance")["blockedPreconditions"] = json::List{"vpn access"};
    json::Value first = boundary("billing.a");
    first.AsObject()["ownerQuestions"] = json::List{"one?"};
    json::Value second = boundary("billing.b");
    second.AsObject()["ownerQuestions"] = json::List{"two?", "three?"};
    withBoundaries(g, json::List{first, second});
  };
  // The enforcement modes fail this guidance, for its missing binding and its unadmitted
  // boundaries, yet the questions are the same in all four modes.
  for (const std::string mode : {"observe", "warn", "enforce-touched", "enforce-all"}) {
    json::Value env = questions(mode, open);
    // The builder lists them sorted by id.
    EXPECT_EQ(idsOf(env, "clarificationQuestions", "questionId"),
              (std::vector<std::string>{
                  "tessal.agent.clarify.blocked-precondition.001", "tessal.agent.clarify.candidate-boundary.001.001",
                  "tessal.agent.clarify.candidate-boundary.002.001", "tessal.agent.clarify.candidate-boundary.002.002",
                  "tessal.agent.clarify.missing-proof-binding.001"}))
        << mode;
    const json::Object& missing =
        byID(env, "clarificationQuestions", "questionId", "tessal.agent.clarify.missing-proof-binding.001");
    // A missing binding blocks only in the modes whose name starts with "enforce", which the rfind
    // at position 0 tests. The boundary question below is blocking in all four modes.
    EXPECT_EQ(missing.at("blocking"), json::Value(mode.rfind("enforce", 0) == 0)) << mode;
    EXPECT_EQ(missing.at("question"), json::Value("Which caller-owned witness should bind billing.refund?"));
    EXPECT_EQ(compact(missing.at("evidenceRefs")), R"(["billing.refund"])");
    const json::Object& candidate =
        byID(env, "clarificationQuestions", "questionId", "tessal.agent.clarify.candidate-boundary.002.002");
    EXPECT_EQ(candidate.at("blocking"), json::Value(true));
    EXPECT_EQ(candidate.at("question"), json::Value("three?"));
    // The question refers to the boundary id and its affected paths, sorted. The requirement and
    // binding refs are left out, unlike in the plan step that resolves candidate boundaries.
    EXPECT_EQ(compact(candidate.at("evidenceRefs")), R"(["billing.b","src/a.py","src/refund.py"])");
    EXPECT_EQ(byID(env, "clarificationQuestions", "questionId", "tessal.agent.clarify.blocked-precondition.001")
                  .at("question"),
              json::Value("What caller-owned evidence resolves this blocked precondition: vpn access?"));
  }
  // A candidate whose owner questions were refused still takes its number.
  json::Value env = questions("observe", [](json::Value& g) {
    json::Value first = boundary("billing.a");
    // The first boundary asks nothing, so it contributes no question. The second is still numbered
    // 002, which keeps the number tied to its position in the list.
    first.AsObject()["ownerQuestions"] = json::List{};
    withBoundaries(g, json::List{first, boundary("billing.b")});
  });
  EXPECT_EQ(idsOf(env, "clarificationQuestions", "questionId"),
            std::vector<std::string>{"tessal.agent.clarify.candidate-boundary.002.001"});
}

// The shared builder's hard limits cut the lists; the declared zero omissions
// then show as a bound violation and the fan-out widens.
TEST(GuidanceEnvelope, CapsAndOmissions) {
  json::Value g = guidanceInput();
  json::List commands, blocked;
  // Numbers are padded to two digits so that the texts sort in the order in which they are made.
  // The 30 commands exceed the limit of 24 by six, and the 15 preconditions exceed theirs of 12 by
  // three.
  for (int i = 1; i <= 30; ++i) commands.push_back(json::Value(errors::Format("pytest case%02d", {i})));
  for (int i = 1; i <= 15; ++i) blocked.push_back(json::Value(errors::Format("precondition %02d", {i})));
  at(g, "agentGuidance")["commands"] = commands;
  at(g, "agentGuidance")["blockedPreconditions"] = blocked;
  report::Output out = BuildGuidanceEnvelope(g, {});
  const json::Object& env = out.value.AsObject();
  EXPECT_EQ(env.at("commands").AsList().size(), 24u);
  EXPECT_EQ(env.at("blockedPreconditions").AsList().size(), 12u);
  // Each of the 15 preconditions asks a question, and the question list has a limit of 12 as well.
  // The last one kept is number 012, so the cut falls at the end of the sorted list.
  EXPECT_EQ(env.at("clarificationQuestions").AsList().size(), 12u);
  EXPECT_EQ(idsOf(out.value, "clarificationQuestions", "questionId").back(),
            "tessal.agent.clarify.blocked-precondition.012");
  // With no omission record declared, the cuts are summed in one overflow record.
  EXPECT_EQ(
      compact(env.at("omitted")).find(R"("omissionId":"tessal.agent-envelope.omitted.overflow")") != std::string::npos,
      true)
      << compact(env.at("omitted"));
  const json::Object& bounds = env.at("bounds").AsObject();
  EXPECT_EQ(bounds.at("fanout"), json::Value("wide_or_full_gate_required"));
  EXPECT_EQ(bounds.at("truncated"), json::Value(true));
  EXPECT_NE(compact(bounds.at("boundsViolations")).find("exceeds declared bound"), std::string::npos);
  // Two reasons to stop hold at once here, and the blocked precondition is the one reported.
  EXPECT_EQ(env.at("costContract").AsObject().at("stopReason"), json::Value("blocked_precondition"));
  at(g, "agentGuidance")["blockedPreconditions"] = json::List{};
  // With the preconditions gone only the commands are over their limit, and the wide fan-out
  // becomes the reason. The result goes into a variable of its own because env and bounds still
  // refer to the first one.
  report::Output wide = BuildGuidanceEnvelope(g, {});
  EXPECT_EQ(wide.value.AsObject().at("costContract").AsObject().at("stopReason"),
            json::Value("wide_or_full_gate_required"));
  // Cutting lists does not fail the guidance: the first envelope is truncated and violates its
  // bounds, and its exit code is still 0.
  EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
}  // namespace corvane::gradualadoption
