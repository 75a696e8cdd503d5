/*
 * Checks the gradual adoption report and the list admissions against a passing profile and small
 * changes to it. A report case takes a fresh profile, applies one change to it and builds a
 * report. Problems then surface in one of two ways: recorded ones come back as numbered failed
 * rules inside a finished report, and thrown ones arrive as an error message with no report at
 * all. Further tests hold the building variants and the contract envelope to the same serialized
 * bytes, and search the results for secret-like text. The last test calls the list admissions
 * directly, without a profile.
 */
#include "internal/command/gradualadoption/gradualadoption.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/command/gradualadoption/test_support.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {
namespace {

using testsupport::decode;
using testsupport::failureTexts;
using testsupport::profile;

// Returns the nested object by reference, so an assignment through it edits the profile itself.
// Both `v` and the member under `key` are expected to be objects already; a case that changes a
// member into something else does so by assignment through the parent.
json::Object& at(json::Value& v, std::string_view key) { return v.AsObject()[key].AsObject(); }

// Builds the report and keeps just its failure texts. An error that Build throws is not caught
// here and fails the calling test, so this helper suits faults that are recorded; thrown ones are
// compared through errors::MessageOf.
std::vector<std::string> reportFailures(const json::Value& raw) { return failureTexts(Build(raw).value); }

// Pins the output for the unchanged profile, which the other report tests take as their starting
// point. If this test fails, look here first, because their expectations assume that the profile
// has no fault of its own.
TEST(Report, PassingProfile) {
  report::Output out = Build(profile());
  EXPECT_EQ(out.exitCode, 0);
  const json::Object& r = out.value.AsObject();
  EXPECT_EQ(r.at("reportKind"), json::Value("tessal.gradual-adoption"));
  EXPECT_EQ(r.at("reportId"), json::Value("tessal.adoption.billing"));
  EXPECT_EQ(r.at("state"), json::Value("passed"));
  // A passing report still carries one rule, the accepted one, with an empty diagnostics list. The
  // compact layout ends with a newline, which is why the expected texts here end with one too.
  EXPECT_EQ(stablejson::MarshalLayout(r.at("ruleResults"), "compact"),
            R"([{"diagnostics":[],"message":"gradual adoption profile is bounded and non-blocking",)"
            R"("ruleId":"tessal.gradual-adoption.accepted","status":"passed"}])"
            "\n");
  // The serialized keys stand in ascending order whatever order the summary was filled in. The
  // counts are derived: requirementCount 2 comes from the two module ids and witnessCommandCount 2
  // from the two declared commands.
  EXPECT_EQ(stablejson::MarshalLayout(r.at("summary"), "compact"),
            R"({"addedSecondsBudget":30,"copiedVerifierFileCount":0,"customRuleCount":0,"moduleId":"billing",)"
            R"("outputMode":"non_blocking","profileLineCount":12,"repositoryClass":"service","requirementCount":2,)"
            R"("rolloutClaim":false,"setupMinutesBudget":15,"witnessCommandCount":2})"
            "\n");
  // The size check has to be an ASSERT, since it ends the test at once; with an EXPECT the test
  // would go on and index past the end of a shorter list. The positions used below follow the key
  // order checked here: module is at 1 and witnessPlan at 5.
  const json::List& diags = r.at("diagnostics").AsList();
  ASSERT_EQ(diags.size(), 6u);
  std::vector<std::string> keys;
  for (const json::Value& d : diags) keys.push_back(d.AsObject().at("key").AsString());
  EXPECT_EQ(keys, (std::vector<std::string>{"agentReport", "module", "packageVersionRef", "proofBinding", "rollback",
                                            "witnessPlan"}));
  // The commands were declared refund first; the plan lists them sorted.
  EXPECT_EQ(
      stablejson::MarshalLayout(diags[5].AsObject().at("value"), "compact"),
      R"({"commandIds":["unit.billing.invoice","unit.billing.refund"],)"
      R"("parallelGroups":[{"commandIds":["unit.billing.invoice","unit.billing.refund"],"parallelGroup":"unit"}]})"
      "\n");
  EXPECT_EQ(
      stablejson::MarshalLayout(diags[1].AsObject().at("value"), "compact"),
      R"({"moduleId":"billing","requirementIds":["billing.invoice","billing.refund"],"specPath":"specs/billing.md"})"
      "\n");
  // Four claims are the profile's own one plus the three fixed ones. The profile's claim is
  // expected in front of them.
  const json::List& nonClaims = r.at("nonClaims").AsList();
  ASSERT_EQ(nonClaims.size(), 4u);
  EXPECT_EQ(nonClaims[0], json::Value("Billing adoption is a pilot only."));
}

// Each case changes the passing profile and lists every recorded failure in
// order: the numbering of the failed rules is the order of this list.
TEST(Report, RecordedFailuresInOrder) {
  // `failures` is compared as a whole, so a case also fails when the change triggers one failure
  // more than listed, or the right ones in another order.
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::vector<std::string> failures;
  };
  // Stands for a change that the admission accepts, such as blanks around the adoption mode, which
  // are trimmed before the comparison.
  const std::vector<std::string> none;
  // One fault can record several failures, because a rejected value is replaced by an empty one
  // that later checks then see. Requirement ids given as text produce three: the list is not an
  // array, the resulting empty list has no requirement, and it no longer matches the proof
  // binding. A rejected number such as profileLines given as text adds just its own failure.
  std::vector<Case> cases = {
      {"mode warn",
       [](json::Value& p) { p.AsObject()["adoptionMode"] = "warn"; },
       {"adoptionMode must be non_blocking"}},
      {"mode trimmed", [](json::Value& p) { p.AsObject()["adoptionMode"] = "  non_blocking "; }, none},
      {"budget then rollout",
       [](json::Value& p) {
         // Two independent faults show the order of the checks: 0 is below the minimum of 1 for
         // setup minutes, and the budget's failure comes before the one for the rollout claim.
         at(p, "budget")["maxSetupMinutes"] = json::Value::Number("0");
         p.AsObject()["rolloutClaim"] = true;
       },
       {"maxSetupMinutes must be an integer >= 1", "rolloutClaim must be false for gradual adoption"}},
      {"sixteen requirements",
       [](json::Value& p) {
         // Makes billing.ra up to billing.rp, 16 ids, one more than the limit of 15.
         json::List ids;
         for (int i = 0; i < 16; ++i) ids.push_back(json::Value("billing.r" + std::string(1, char('a' + i))));
         // The same ids go into the module and the binding. Changing one side alone would add the
         // mismatch failure and hide whether the limit was what failed.
         at(p, "module")["requirementIds"] = ids;
         at(p, "proofBinding")["requirementIds"] = ids;
       },
       {"gradual adoption module must stay bounded to at most 15 requirements"}},
      {"requirement ids not a list",
       [](json::Value& p) { at(p, "module")["requirementIds"] = "billing.refund"; },
       {"gradual adoption module requirementIds must be an array", "module must declare at least one requirement",
        "module requirementIds must match proofBinding requirementIds"}},
      {"binding names one requirement",
       [](json::Value& p) { at(p, "proofBinding")["requirementIds"] = json::List{"billing.refund"}; },
       {"module requirementIds must match proofBinding requirementIds"}},
      {"binding names one of two commands",
       [](json::Value& p) { at(p, "proofBinding")["witnessCommandIds"] = json::List{"unit.billing.refund"}; },
       {"proofBinding witnessCommandIds must match native witness command ids"}},
      {"repository unsupported key and copied verifier",
       [](json::Value& p) {
         // The boundary text with a trailing blank is refused, unlike the adoption mode, whose
         // surrounding blanks are accepted. Together the three faults fix the order within the
         // repository: unsupported keys first, then the copied verifier, then the boundary.
         at(p, "repository")["notes"] = "x";
         at(p, "repository")["verifierCodeCopied"] = true;
         at(p, "repository")["customRuleBoundary"] = "profile_only ";
       },
       {"gradual adoption repository has unsupported field(s): notes",
        "gradual adoption must not copy verifier source code", "custom rule boundary must be profile_only"}},
      {"verifier flag missing",
       [](json::Value& p) { at(p, "repository").erase("verifierCodeCopied"); },
       {"gradual adoption must not copy verifier source code"}},
      {"profile path escapes",
       [](json::Value& p) { at(p, "repository")["profilePath"] = "../x"; },
       {"repository profilePath must not escape the repository root"}},
      {"route question missing and capitalised",
       [](json::Value& p) {
         // Questions are matched by exact text, so the capitalised one does not count as "what
         // changed". Two of the three standard questions are therefore missing, and they are
         // reported in the order of standardQuestions, not in that of the input.
         at(p, "agentReport")["routeQuestions"] = json::List{"who owns it", "What changed"};
       },
       {"agentReport routeQuestions must include what changed",
        "agentReport routeQuestions must include what proves it"}},
      {"route questions not a list",
       [](json::Value& p) { at(p, "agentReport")["routeQuestions"] = 3; },
       {"agentReport routeQuestions must be an array", "agentReport routeQuestions must include what changed",
        "agentReport routeQuestions must include what proves it",
        "agentReport routeQuestions must include who owns it"}},
      {"profile lines over the maximum",
       [](json::Value& p) {
         // Both numbers are valid on their own, so the single failure comes from comparing them:
         // 10 lines exceed the maximum of 5.
         at(p, "budget")["profileLines"] = json::Value::Number("10");
         at(p, "budget")["maxProfileLines"] = json::Value::Number("5");
       },
       {"profileLines must not exceed maxProfileLines"}},
      {"profile lines as text",
       [](json::Value& p) { at(p, "budget")["profileLines"] = "10"; },
       {"profileLines must be a JSON integer"}},
      {"profile lines as fraction",
       [](json::Value& p) { at(p, "budget")["profileLines"] = json::Value::Number("1.5"); },
       {"profileLines must be a JSON integer"}},
      {"negative zero reads as zero",
       [](json::Value& p) { at(p, "budget")["customRuleCount"] = json::Value::Number("-0"); }, none},
      {"copied verifier files",
       [](json::Value& p) { at(p, "budget")["copiedVerifierFileCount"] = json::Value::Number("2"); },
       {"copiedVerifierFileCount must be 0"}},
      {"copied verifier files negative",
       [](json::Value& p) { at(p, "budget")["copiedVerifierFileCount"] = json::Value::Number("-1"); },
       {"copiedVerifierFileCount must be an integer >= 0"}},
      {"custom rules over the maximum",
       [](json::Value& p) { at(p, "budget")["customRuleCount"] = json::Value::Number("2"); },
       {"customRuleCount must not exceed maxCustomRuleCount"}},
      {"added seconds zero", [](json::Value& p) { at(p, "budget")["maxAddedSeconds"] = json::Value::Number("0"); },
       none},
      {"disable command chains",
       [](json::Value& p) { at(p, "rollback")["disableCommand"] = "corvane a && corvane b"; },
       {"gradual adoption rollback disableCommand must be display-only command text without shell control tokens"}},
      {"owner as number", [](json::Value& p) { at(p, "rollback")["owner"] = 3; }, none},
      {"owner secret-like",
       [](json::Value& p) { at(p, "rollback")["owner"] = "password=hunter2"; },
       {"gradual adoption rollback owner must not contain secret-like values"}},
      {"version pin secret-like",
       [](json::Value& p) { at(p, "rollback")["versionPin"] = "token:abc"; },
       {"gradual adoption rollback versionPin must not contain secret-like values"}},
      {"no witness commands",
       [](json::Value& p) { at(p, "nativeWitnesses")["commands"] = json::List{}; },
       {"gradual adoption must declare at least one native witness command",
        "proofBinding witnessCommandIds must match native witness command ids"}},
      {"every object in turn",
       [](json::Value& p) {
         // Apart from the adoption mode, which is last in both, the objects are damaged in the
         // reverse of the expected order. The failures still run from repository through module,
         // binding, witnesses, agent report and budget to rollback, so their order comes from the
         // build and not from the order of the edits.
         at(p, "rollback")["extra"] = 1;
         at(p, "budget")["profileLines"] = json::Value::Number("0");
         at(p, "agentReport")["outputMode"] = "blocking";
         at(p, "nativeWitnesses")["extra"] = 1;
         at(p, "proofBinding")["bindingFormat"] = "other";
         at(p, "module")["specPath"] = "/abs";
         at(p, "repository")["repositoryClass"] = " ";
         p.AsObject()["adoptionMode"] = "observe";
       },
       {"repositoryClass must be non-empty text", "module specPath must be a repository-relative POSIX path",
        "proofBinding bindingFormat must be requirement_to_witness",
        "gradual adoption nativeWitnesses has unsupported field(s): extra",
        "agentReport outputMode must be non_blocking", "profileLines must be an integer >= 1",
        "gradual adoption rollback has unsupported field(s): extra", "adoptionMode must be non_blocking"}},
  };
  // The profile is made anew for each case, so no change leaks into the next one. EXPECT lets the
  // loop go on after a mismatch, and the name tells which case failed.
  for (const Case& c : cases) {
    json::Value p = profile();
    c.change(p);
    EXPECT_EQ(reportFailures(p), c.failures) << c.name;
  }
}

// Three faults give five failures: one for the seconds given as text, three for the requirement
// ids that are not a list, and one for the owner. The report must still be complete, with empty
// values where the input was refused.
TEST(Report, FailedReportNumbersItsRulesAndKeepsEmptyValues) {
  json::Value p = profile();
  at(p, "budget")["maxAddedSeconds"] = "30";
  at(p, "module")["requirementIds"] = "x";
  at(p, "rollback")["owner"] = "password=hunter2";
  report::Output out = Build(p);
  EXPECT_EQ(out.exitCode, 1);
  const json::Object& r = out.value.AsObject();
  EXPECT_EQ(r.at("state"), json::Value("failed"));
  const json::List& rules = r.at("ruleResults").AsList();
  ASSERT_EQ(rules.size(), 5u);
  for (size_t i = 0; i < rules.size(); ++i) {
    // Rule numbers start at 1 and are padded to three digits, so the first failure ends in 001 and
    // the fifth in 005. Adding or moving a check in the build renumbers the rules after it.
    EXPECT_EQ(rules[i].AsObject().at("ruleId").AsString(),
              errors::Format("tessal.gradual-adoption.failure.%03d", {i + 1}));
    EXPECT_EQ(rules[i].AsObject().at("status"), json::Value("failed"));
  }
  // A refused number shows as 0 and the refused id list counts as empty. A reader of a failed
  // report therefore cannot take these zeros for values that the profile declared.
  EXPECT_EQ(r.at("summary").AsObject().at("addedSecondsBudget"), json::Value(0));
  EXPECT_EQ(r.at("summary").AsObject().at("requirementCount"), json::Value(0));
  // Rollback is at index 4 in the key order of the diagnostics. Its owner was refused, so the
  // report shows empty text, and the search below makes sure that the refused text did not slip in
  // anywhere else.
  const json::Object& rollback = r.at("diagnostics").AsList()[4].AsObject().at("value").AsObject();
  EXPECT_EQ(rollback.at("owner"), json::Value(""));
  EXPECT_EQ(stablejson::Marshal(out.value).find("hunter2"), std::string::npos);
}

// Covers the faults that end the build without a report. Just one message comes out, so a case
// with two faults shows which check runs first.
TEST(Report, AdmissionErrors) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string error;
  };
  // Shared by the version cases. The comparison is on the number as written: 1.0 is refused
  // although it equals 1, and so are the text form, 2 and a missing member.
  const std::string version = "tessal gradual adoption schemaVersion must be 1";
  std::vector<Case> cases = {
      {"not an object", [](json::Value& p) { p = json::List{}; }, "tessal gradual adoption input must be an object"},
      {"fourteenth key before values",
       [](json::Value& p) {
         // Both the extra key and the version are wrong, and the key is reported. The set of keys
         // is thus checked before the values under them.
         p.AsObject()["notes"] = "x";
         p.AsObject()["schemaVersion"] = 2;
       },
       "tessal gradual adoption input has unsupported field(s): notes"},
      {"version as text", [](json::Value& p) { p.AsObject()["schemaVersion"] = "1"; }, version},
      {"version 1.0", [](json::Value& p) { p.AsObject()["schemaVersion"] = json::Value::Number("1.0"); }, version},
      {"version 2", [](json::Value& p) { p.AsObject()["schemaVersion"] = json::Value::Number("2"); }, version},
      {"version missing", [](json::Value& p) { p.AsObject().erase("schemaVersion"); }, version},
      {"adoption id", [](json::Value& p) { p.AsObject()["adoptionId"] = "has space"; },
       "tessal gradual adoption adoptionId must be stable rule identifier text"},
      {"mode blank", [](json::Value& p) { p.AsObject()["adoptionMode"] = " "; }, "adoptionMode must be non-empty text"},
      {"rollout missing", [](json::Value& p) { p.AsObject().erase("rolloutClaim"); }, "rolloutClaim must be boolean"},
      {"rollout as text", [](json::Value& p) { p.AsObject()["rolloutClaim"] = "false"; },
       "rolloutClaim must be boolean"},
      {"package ref secret-like", [](json::Value& p) { p.AsObject()["packageVersionRef"] = "password=hunter2"; },
       "packageVersionRef must not contain secret-like values"},
      {"non-claims empty", [](json::Value& p) { p.AsObject()["nonClaims"] = json::List{}; },
       "gradual adoption nonClaims must be non-empty"},
      {"non-claims repeated",
       [](json::Value& p) {
         // The two claims differ by a leading blank alone, so they become equal once trimmed.
         // Uniqueness has to be judged on the trimmed texts for this to be caught.
         p.AsObject()["nonClaims"] = json::List{"a", " a"};
       },
       "gradual adoption nonClaims must be unique"},
      {"budget and module missing",
       [](json::Value& p) {
         // With both objects gone, the budget is named. Missing objects are thus found in a
         // different order from faulty contents, where the module's failures come before the
         // budget's.
         p.AsObject().erase("budget");
         p.AsObject().erase("module");
       },
       "tessal gradual adoption budget must be an object"},
      {"commands not a list", [](json::Value& p) { at(p, "nativeWitnesses")["commands"] = json::Object{}; },
       "gradual adoption nativeWitnesses.commands must be an array"},
      {"repeated command ids drop earlier failures",
       [](json::Value& p) {
         // The class given as a number would be recorded as a failure. The second command then
         // becomes a copy of the first, and the repeated id throws, so what was recorded up to
         // then is lost and the caller sees the command error alone.
         at(p, "repository")["repositoryClass"] = 1;
         json::List& cmds = at(p, "nativeWitnesses")["commands"].AsList();
         cmds[1] = cmds[0];
       },
       "witness command ids must be sorted and unique"},
  };
  for (const Case& c : cases) {
    json::Value p = profile();
    c.change(p);
    EXPECT_EQ(errors::MessageOf([&] { Build(p); }), c.error) << c.name;
  }
  // The check asks just that some error is thrown, since MessageOf gives empty text when none is.
  // The wording belongs to the vocabulary's own admission and is not pinned here.
  json::Value badVocabulary = profile();
  at(badVocabulary, "nativeWitnesses")["vocabulary"] = 1;
  EXPECT_NE(errors::MessageOf([&] { Build(badVocabulary); }), "");
}

// Build moves the id lists out of the document it releases, sorting them where
// they lie; BuildReport reads a document it must not change. Both must give the
// same record, or the same first error, for every id list fault.
TEST(Report, ReleasedDocumentGivesTheReportOfTheKeptOne) {
  // There is no expected text in a case: what BuildReport returns or throws for the changed
  // profile is the reference for the other two builds.
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
  };
  const auto ids = [](json::Value& p, std::string_view object, std::string_view key, json::Value list) {
    at(p, object)[key] = std::move(list);
  };
  // The return type is written out because a lambda with a deduced type would return a copy of the
  // object, and the edits made by the cases would then be lost.
  const auto vocabulary = [](json::Value& p) -> json::Object& {
    return at(p, "nativeWitnesses")["vocabulary"].AsObject();
  };
  // The id cases are chosen by the path they take. Ids in strictly ascending order can stay where
  // they are in the kept document, whereas reversed or repeated ones need sorting or end in an
  // error, so both kinds are needed for module and binding.
  std::vector<Case> cases = {
      {"as given", [](json::Value&) {}},
      {"module ids reversed",
       [&](json::Value& p) {
         ids(p, "module", "requirementIds", json::List{"billing.refund", "billing.invoice"});
       }},
      {"module ids in order",
       [&](json::Value& p) {
         ids(p, "module", "requirementIds", json::List{"billing.invoice", "billing.refund"});
       }},
      {"module id repeated",
       [&](json::Value& p) {
         ids(p, "module", "requirementIds", json::List{"billing.refund", "billing.refund"});
       }},
      {"module id invalid after a repeat",
       [&](json::Value& p) {
         // The repeat stands before the invalid id, yet the id's own error has precedence over
         // "must be unique". A build that looked for repeats while still checking the ids would
         // report the wrong one of the two.
         ids(p, "module", "requirementIds", json::List{"b.x", "b.x", "has space"});
       }},
      {"module id not text",
       [&](json::Value& p) {
         ids(p, "module", "requirementIds", json::List{"b.x", 1});
       }},
      {"module ids not a list", [&](json::Value& p) { ids(p, "module", "requirementIds", json::Object{}); }},
      {"module ids missing", [](json::Value& p) { at(p, "module").erase("requirementIds"); }},
      {"module ids empty", [&](json::Value& p) { ids(p, "module", "requirementIds", json::List{}); }},
      {"witness ids reversed",
       [&](json::Value& p) {
         ids(p, "proofBinding", "witnessCommandIds", json::List{"unit.billing.refund", "unit.billing.invoice"});
       }},
      {"witness id repeated",
       [&](json::Value& p) {
         ids(p, "proofBinding", "witnessCommandIds", json::List{"unit.billing.refund", "unit.billing.refund"});
       }},
      {"witness ids missing", [](json::Value& p) { at(p, "proofBinding").erase("witnessCommandIds"); }},
      {"binding ids differ", [&](json::Value& p) { ids(p, "proofBinding", "requirementIds", json::List{"b.x"}); }},
      {"binding ids in order",
       [&](json::Value& p) {
         ids(p, "proofBinding", "requirementIds", json::List{"billing.invoice", "billing.refund"});
       }},
      {"binding ids in order, one more than the module's",
       [&](json::Value& p) {
         // The first two ids equal the module's, so a comparison that stopped at the shorter list
         // would take the lists as matching. The lengths have to be compared as well.
         ids(p, "proofBinding", "requirementIds", json::List{"billing.invoice", "billing.refund", "billing.z"});
       }},
      {"binding ids in order but repeated",
       [&](json::Value& p) {
         // Equal neighbours are sorted but not strictly ascending. The shortcut for ids already in
         // order must turn them down, or the repeat would go unnoticed.
         ids(p, "proofBinding", "requirementIds", json::List{"billing.invoice", "billing.invoice"});
       }},
      {"non-claims unsorted, trimmed, one of the fixed ones",
       [](json::Value& p) {
         // Combines three things that the merge must handle at once: texts out of order, blanks to
         // trim, and a claim that is also among the fixed ones.
         p.AsObject()["nonClaims"] =
             json::List{" z claim ", "a claim", json::Value(std::string(gradualAdoptionNonClaims[1]))};
       }},
      {"non-claims trimmed into a repeat",
       [](json::Value& p) {
         p.AsObject()["nonClaims"] = json::List{"a", " a"};
       }},
      {"non-claim not text",
       [](json::Value& p) {
         p.AsObject()["nonClaims"] = json::List{"a", 3};
       }},
      {"non-claims missing", [](json::Value& p) { p.AsObject().erase("nonClaims"); }},
      {"vocabulary group repeated",
       [&](json::Value& p) {
         // The kept build reads the vocabulary in place instead of from an admitted copy, so its
         // faults must come out there just as they do from BuildReport.
         vocabulary(p)["parallelGroups"] = json::List{"unit", "unit"};
       }},
      {"vocabulary unknown key", [&](json::Value& p) { vocabulary(p)["extra"] = 1; }},
      {"command outside the vocabulary",
       [&](json::Value& p) { vocabulary(p)["parallelGroups"] = json::List{"other"}; }},
  };
  for (const Case& c : cases) {
    json::Value p = profile();
    c.change(p);
    // Taken after the change and before the first build, so that the comparison further down can
    // show whether BuildReport or the in-place build altered the document.
    const json::Value before = p;
    // A text stays empty when its build throws. The text comparisons then hold trivially, and the
    // error comparisons decide the case.
    std::string kept, released, inPlace;
    const std::string keptError =
        errors::MessageOf([&] { kept = stablejson::Marshal(BuildReport(p).Record.JSONValue()); });
    // Read in place, the document the caller keeps is left as it was; module
    // ids it leaves out of the record are the document's list, put back here.
    const std::string inPlaceError = errors::MessageOf([&] {
      const json::List* moduleIDs = nullptr;
      AdoptionReportResult result = buildKeptReport(p, &moduleIDs);
      if (moduleIDs != nullptr) {
        // Compares addresses, not contents: the pointer must lead to the document's own list, so
        // an equal copy would fail.
        EXPECT_EQ(moduleIDs, &p.AsObject().at("module").AsObject().at("requirementIds").AsList()) << c.name;
        for (report::Diagnostic& d : result.Record.Diagnostics) {
          if (d.Key == "module") d.Value.AsObject()["requirementIds"] = *moduleIDs;
        }
      }
      // Serialized inside the lambda, while the result is alive and the document unchanged,
      // because the record may refer to the document's texts.
      inPlace = stablejson::Marshal(result.Record.JSONValue());
    });
    // Has to come before Build, which is the releasing variant. Up to this point the profile has
    // been read by the two builds that must leave it alone.
    EXPECT_EQ(p, before) << c.name;
    const std::string releasedError = errors::MessageOf([&] { released = stablejson::Marshal(Build(p).value); });
    EXPECT_EQ(releasedError, keptError) << c.name;
    EXPECT_EQ(released, kept) << c.name;
    EXPECT_EQ(inPlaceError, keptError) << c.name;
    EXPECT_EQ(inPlace, kept) << c.name;
  }
}

// The profile repeats one of the fixed claims, so the merged list has three entries and not four.
// The repeated claim is last in the fixed array but first in the result, which shows that the
// fixed array is not simply written out as it stands.
TEST(Report, NonClaimsMergeWithTheFixedOnes) {
  json::Value p = profile();
  p.AsObject()["nonClaims"] = json::List{std::string(gradualAdoptionNonClaims[2])};
  report::Output out = Build(p);
  const json::List& nonClaims = out.value.AsObject().at("nonClaims").AsList();
  ASSERT_EQ(nonClaims.size(), 3u);
  EXPECT_EQ(nonClaims[0], json::Value(std::string(gradualAdoptionNonClaims[2])));
}

// The envelope adds a schema name around the profile and must not influence the report: exit code
// and serialized bytes equal those of a direct build.
TEST(Report, ContractEnvelope) {
  json::Object env{{"schema", json::Value(ProfileSchema)}, {"input", profile()}};
  report::Output direct = Build(profile());
  report::Output viaEnvelope = BuildFromContractEnvelope(json::Value(env));
  EXPECT_EQ(viaEnvelope.exitCode, direct.exitCode);
  EXPECT_EQ(stablejson::Marshal(viaEnvelope.value), stablejson::Marshal(direct.value));

  struct Case {
    std::string name;
    std::function<void(json::Object&)> change;
    std::string error;
  };
  std::vector<Case> cases = {
      {"guidance section", [](json::Object& e) { e["guidance"] = json::Object{}; },
       "gradual adoption contract envelope has unsupported field(s): guidance"},
      {"unknown key before schema",
       [](json::Object& e) {
         // Two faults again, and the unsupported key is reported before the schema is compared.
         e["extra"] = 1;
         e["schema"] = "other";
       },
       "gradual adoption contract envelope has unsupported field(s): extra"},
      {"schema drift", [](json::Object& e) { e["schema"] = "other"; },
       "gradual adoption contract envelope schema drift"},
      {"no input", [](json::Object& e) { e.erase("input"); },
       "gradual adoption contract envelope must declare object input"},
  };
  for (const Case& c : cases) {
    // Works on a copy, so that an erased or replaced member is back for the next case.
    json::Object e = env;
    c.change(e);
    EXPECT_EQ(errors::MessageOf([&] { BuildFromContractEnvelope(json::Value(e)); }), c.error) << c.name;
  }
  EXPECT_EQ(errors::MessageOf([&] { BuildFromContractEnvelope(json::Value("x")); }),
            "gradual adoption contract envelope must be an object");
}

// Secret-like text in any free-text field of the profile never reaches the
// report or an error message.
TEST(Report, SecretLikeTextNeverEchoed) {
  const std::string secret = "password=hunter2";
  // One placement uses the secret as a key instead of a value. That matters because the
  // unsupported-field message normally lists the names of the offending keys, as it does for
  // "notes".
  std::vector<std::function<void(json::Value&)>> placements = {
      [&](json::Value& p) { p.AsObject()["adoptionMode"] = secret; },
      [&](json::Value& p) { p.AsObject()["packageVersionRef"] = secret; },
      [&](json::Value& p) { p.AsObject()["nonClaims"] = json::List{secret}; },
      [&](json::Value& p) { at(p, "repository")["repositoryClass"] = secret; },
      [&](json::Value& p) { at(p, "repository")["primaryLanguages"] = json::List{secret}; },
      [&](json::Value& p) { at(p, "repository")[secret] = 1; },
      [&](json::Value& p) { at(p, "agentReport")["routeQuestions"] = json::List{secret}; },
      [&](json::Value& p) { at(p, "rollback")["disableCommand"] = secret; },
      [&](json::Value& p) { at(p, "rollback")["owner"] = secret; },
      [&](json::Value& p) { at(p, "rollback")["versionPin"] = secret; },
      [&](json::Value& p) { at(p, "module")["moduleId"] = secret; },
  };
  for (size_t i = 0; i < placements.size(); ++i) {
    json::Value p = profile();
    placements[i](p);
    std::string seen;
    // Some placements are recorded and leave a report, such as the owner, while others throw, such
    // as the package reference. Either text ends up in `seen`, so one search covers both outcomes.
    try {
      seen = stablejson::Marshal(Build(p).value);
    } catch (const errors::Error& e) {
      seen = e.message();
    }
    EXPECT_EQ(seen.find("hunter2"), std::string::npos) << i << ": " << seen;
  }
}

// Calls the admissions with the context "c", which therefore opens the messages. Some cases hold
// two faults to fix which one is reported.
TEST(Lists, Rules) {
  struct Case {
    std::string name;
    std::function<std::vector<std::string>()> run;
    std::vector<std::string> want;
    std::string error;
  };
  // The list is a temporary that ends with the statement using it. The cases can therefore call
  // just those admissions that return texts of their own; the variants that return views would be
  // left pointing into a freed list.
  const auto list = [](std::initializer_list<json::Value> items) { return json::Value(json::List(items)); };
  // In the escaping path a/../../b, the first step up returns to the root and the second leaves
  // it, so it is refused although it begins inside the repository.
  std::vector<Case> cases = {
      {"rule ids sorted",
       [&] {
         return sortedRuleIDArray(list({"b.rule", "a.rule"}), "c");
       },
       {"a.rule", "b.rule"},
       ""},
      {"rule ids empty", [&] { return sortedRuleIDArray(list({}), "c"); }, {}, ""},
      {"rule ids repeated",
       [&] {
         return sortedRuleIDArray(list({"a.rule", "a.rule"}), "c");
       },
       {},
       "c must be unique"},
      {"rule ids repeated apart",
       [&] {
         // The equal ids are not neighbours in the input, but sorting gives a, b, b and brings
         // them together. Comparing neighbours before the sort would miss this.
         return sortedRuleIDArray(list({"b.rule", "a.rule", "b.rule"}), "c");
       },
       {},
       "c must be unique"},
      {"rule ids text", [&] { return sortedRuleIDArray("a.rule", "c"); }, {}, "c must be an array"},
      {"rule id number",
       [&] { return sortedRuleIDArray(list({json::Value::Number("7")}), "c"); },
       {},
       "c must be stable rule identifier text"},
      {"rule id secret-like",
       [&] {
         return sortedRuleIDArray(list({"a.rule", "password=hunter2"}), "c");
       },
       {},
       "c must be stable rule identifier text"},
      {"rule id first fault wins",
       [&] {
         // The repeat is complete at the second item and the bad id is the third, yet the id error
         // is expected: the whole list is admitted before uniqueness is looked at.
         return sortedRuleIDArray(list({"b.rule", "b.rule", " x"}), "c");
       },
       {},
       "c must be stable rule identifier text"},
      {"rule id bad",
       [&] {
         return sortedRuleIDArray(list({"a.rule", "2020-01-01"}), "c");
       },
       {},
       "c must be stable rule identifier text"},
      {"safe path number",
       [&] { return std::vector<std::string>{safePath(json::Value::Number("7"), "c")}; },
       {},
       "c must be a repository-relative POSIX path"},
      {"paths sorted",
       [&] {
         return sortedPaths(list({"b/x", "a/y"}), "c");
       },
       {"a/y", "b/x"},
       ""},
      {"paths repeated",
       [&] {
         return sortedPaths(list({"a", "a"}), "c");
       },
       {},
       "c must be unique"},
      {"paths not a list", [&] { return sortedPaths(json::Object{}, "c"); }, {}, "c must be an array"},
      {"paths escape",
       [&] { return sortedPaths(list({"a/../../b"}), "c"); },
       {},
       "c must not escape the repository root"},
      {"paths blank", [&] { return sortedPaths(list({"  "}), "c"); }, {}, "c[0] must be non-empty text"},
      {"text keeps order",
       [&] {
         // The texts are trimmed but not sorted, so b stays ahead of a. This is what sets the
         // preserving admissions apart from the sorted ones above.
         return preserveText(list({" b", "a "}), "c", false);
       },
       {"b", "a"},
       ""},
      {"text repeated",
       [&] {
         return preserveText(list({"a", " a"}), "c", false);
       },
       {},
       "c must be unique"},
      {"text empty refused", [&] { return preserveText(list({}), "c", false); }, {}, "c must be non-empty"},
      {"text empty allowed", [&] { return preserveText(list({}), "c", true); }, {}, ""},
      {"commands keep order",
       [&] {
         return preserveDisplayCommands(list({"make b", "make a"}), "c", true);
       },
       {"make b", "make a"},
       ""},
      {"commands control token",
       [&] { return preserveDisplayCommands(list({"make | tee"}), "c", true); },
       {},
       "c must be display-only command text without shell control tokens"},
      {"commands repeated after trim",
       [&] {
         // Both commands read "make" once trimmed, so the uniqueness check has to follow the
         // trimming.
         return preserveDisplayCommands(list({"make", " make "}), "c", true);
       },
       {},
       "c must be unique"},
  };
  // When an error is expected, the result is not compared, as `got` was never assigned. When none
  // is, the error text must be empty and the values must match in order.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::string error = errors::MessageOf([&] { got = c.run(); });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
  // The message takes its subject from the context argument, not from the key, so callers have to
  // pass a context that already names the member.
  EXPECT_EQ(errors::MessageOf([] { objectField(json::Object{}, "k", "ctx k"); }), "ctx k must be an object");
}

}  // namespace
}  // namespace corvane::gradualadoption
