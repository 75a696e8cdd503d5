/*
 * Drives Build with small variations of one valid document and compares the exact texts that come
 * back. Shared helpers make a passing rule, wrap rules in a document and collect either the thrown
 * message or the failures in the report. The first test covers documents that are refused with an
 * error, the next two cover admitted rules that pass or break the boundary, and the last checks
 * counts, keys and the merging of nonClaims. Each case builds its own document, changes it in
 * place and then calls Build, so cases do not affect each other.
 */
#include "internal/command/customruleboundary/customruleboundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::customruleboundary {
namespace {

// Builds the number from decimal text. The schemaVersion cases depend on this form: 1 is accepted,
// while the number written as "1.0" is refused.
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }

// A rule that passes every boundary check.
json::Object ruleFor(std::string_view id, std::string_view ns = "acme") {
  // Several values are chosen so that one change triggers one check: the limit of 2 globs leaves
  // room for exactly one more, and command_ref comes with one ref, so changing either the kind or
  // the refs breaks their agreement. An id outside "acme." needs a matching `ns`, or the namespace
  // check fails too.
  return json::Object{
      {"ruleId", id},
      {"namespace", ns},
      {"owner", "team-a"},
      {"outputSchemaRef", "schemas/rule.json"},
      {"boundaryRole", "local_diagnostics_only"},
      {"severity", "error"},
      {"genericFindingEffect", "append_only"},
      {"genericDecisionEffect", "no_downgrade"},
      {"networkPolicy", "none"},
      {"credentialPolicy", "none"},
      {"affectedPathGlobs", json::List{"src/**/*.go"}},
      {"inputArtifactKinds", json::List{"source"}},
      {"inputArtifactRefs", json::List{"src/main.go"}},
      {"nonClaims", json::List{"Rule claim."}},
      {"deterministicOutput",
       json::Object{{"stableFindingIds", true}, {"stableOrdering", true}, {"secretRedaction", true}}},
      {"remediation",
       json::Object{{"kind", "command_ref"}, {"summary", "run fix"}, {"commandRefs", json::List{"make fix"}}}},
      {"useLimit", json::Object{{"scope", "module_scoped"}, {"maxAffectedPathGlobs", num(2)}, {"rationale", "r"}}},
      {"removal",
       json::Object{{"condition", "when the linter ships it"}, {"owner", "team-a"}, {"reviewRef", "d/r.md"}}},
  };
}

// A complete admissible document around the given rules. The boundary and profile values are
// fixed, so tests that need others overwrite them afterwards.
json::Value inputOf(json::List rules) {
  return json::Object{{"schemaVersion", num(1)},
                      {"boundaryId", "custom.main"},
                      {"profileRef", "profile/repo.json"},
                      {"rules", std::move(rules)},
                      {"nonClaims", json::List{"Caller claim."}}};
}

// Returns a reference into the document, so assignments through it change `in` itself. The rule at
// `i` must already exist and be an object.
json::Object& ruleAt(json::Value& in, size_t i) { return in.AsObject()["rules"].AsList()[i].AsObject(); }

// Build takes its argument by value, so the const input is copied and stays intact. The result is
// empty when nothing is thrown, which is how a case expects admission.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Relies on Build placing the failures list as the first diagnostic, and returns it in report
// order without sorting, so the comparisons also check the order.
std::vector<std::string> failuresOf(const report::Record& r) {
  std::vector<std::string> out;
  for (const json::Value& v : r.Diagnostics.at(0).Value.AsList()) out.push_back(v.AsString());
  return out;
}

TEST(CustomRuleBoundary, AdmissionRefusals) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    std::string want;  // empty: admitted
  };
  // The returned lambda captures `key` and `v` by value because it is stored in the table and runs
  // after `field` has returned.
  auto field = [](const char* key, json::Value v) { return [key, v](json::Value& in) { ruleAt(in, 0)[key] = v; }; };
  // Same as `field`, one level deeper. `object` must name a nested object that ruleFor already
  // sets, since the lambda takes it as an object before assigning.
  auto sub = [](const char* object, const char* key, json::Value v) {
    return [object, key, v](json::Value& in) { ruleAt(in, 0)[object].AsObject()[key] = v; };
  };
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = 1; }, "custom-rule boundary input must be an object"},
      {"schemaVersion 2", [](json::Value& in) { in.AsObject()["schemaVersion"] = num(2); },
       "custom-rule boundary schemaVersion must be 1"},
      {"schemaVersion text", [](json::Value& in) { in.AsObject()["schemaVersion"] = "1"; },
       "custom-rule boundary schemaVersion must be 1"},
      {"schemaVersion 1.0", [](json::Value& in) { in.AsObject()["schemaVersion"] = json::Value::Number("1.0"); },
       "custom-rule boundary schemaVersion must be 1"},
      {"missing boundary id", [](json::Value& in) { in.AsObject().erase("boundaryId"); },
       "custom-rule boundary boundaryId must be stable rule identifier text"},
      {"absolute profileRef", [](json::Value& in) { in.AsObject()["profileRef"] = "/etc/p"; },
       "custom-rule boundary profileRef must be a repository-relative POSIX path"},
      {"empty rules", [](json::Value& in) { in.AsObject()["rules"] = json::List{}; },
       "custom-rule boundary rules must be a non-empty array"},
      {"rule not an object", [](json::Value& in) { in.AsObject()["rules"].AsList().push_back("x"); },
       "custom-rule boundary rules[1] must be an object"},
      {"unknown rule key before the id",
       [](json::Value& in) {
         // Both the extra key and the malformed id would be refused. Expecting the text about
         // `extra` fixes that unknown keys are checked before the id is read.
         ruleAt(in, 0)["extra"] = 1;
         ruleAt(in, 0)["ruleId"] = 7;
       },
       "custom-rule boundary rule has unsupported field(s): extra"},
      {"repeated rule id", [](json::Value& in) { in.AsObject()["rules"].AsList().push_back(ruleFor("acme.one")); },
       "custom-rule boundary rule ids must be sorted and unique"},
      {"rules out of order", [](json::Value& in) { in.AsObject()["rules"].AsList().push_back(ruleFor("acme.a")); }, ""},
      {"severity", field("severity", "fatal"), "custom-rule acme.one severity must be one of error, info, warning"},
      {"glob not a list", field("affectedPathGlobs", "src"),
       "custom-rule acme.one affectedPathGlobs must be a sorted unique glob array"},
      {"blank glob", field("affectedPathGlobs", json::List{" "}),
       "custom-rule acme.one affectedPathGlobs must be non-empty text"},
      {"absolute glob", field("affectedPathGlobs", json::List{"/src/*"}),
       "glob /src/* must be a repository-relative POSIX path"},
      {"globs unsorted", field("affectedPathGlobs", json::List{"b/*", "a/*"}),
       "custom-rule acme.one affectedPathGlobs must be sorted and unique"},
      {"no globs", field("affectedPathGlobs", json::List{}),
       "custom-rule acme.one affectedPathGlobs must be non-empty"},
      {"artifact kinds not a list", field("inputArtifactKinds", 1),
       "custom-rule acme.one inputArtifactKinds must be a sorted unique rule-id array"},
      {"empty rule nonClaims", field("nonClaims", json::List{}), "custom-rule acme.one nonClaims must be non-empty"},
      {"deterministicOutput not an object", field("deterministicOutput", true),
       "custom-rule acme.one deterministicOutput must be an object"},
      {"secretRedaction text", sub("deterministicOutput", "secretRedaction", "yes"),
       "custom-rule acme.one deterministicOutput.secretRedaction must be boolean"},
      {"remediation kind", sub("remediation", "kind", "auto"),
       "custom-rule acme.one remediation.kind must be one of command_ref, documentation_ref, human_review"},
      {"max globs 0", sub("useLimit", "maxAffectedPathGlobs", num(0)),
       "custom-rule acme.one useLimit.maxAffectedPathGlobs must be a positive integer"},
      {"max globs negative", sub("useLimit", "maxAffectedPathGlobs", num(-3)),
       "custom-rule acme.one useLimit.maxAffectedPathGlobs must be a positive integer"},
      {"removal extra key", sub("removal", "when", "x"), "custom-rule acme.one removal has unsupported field(s): when"},
      {"reviewRef escapes", sub("removal", "reviewRef", "../r.md"),
       "custom-rule acme.one removal.reviewRef must not escape the repository root"},
      {"empty top-level nonClaims", [](json::Value& in) { in.AsObject()["nonClaims"] = json::List{}; },
       "custom-rule boundary nonClaims must be non-empty"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, with the single rule "acme.one" that the expected texts
    // name.
    json::Value in = inputOf({ruleFor("acme.one")});
    c.mutate(in);
    // An unexpected admission shows up as an empty string against the wanted text, and an
    // unexpected error as its message against an empty one.
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// Leading numbers in the case names are positions in the table of boundary checks, so "10" is the
// glob limit. Expected texts are listed in ascending text order, as Build sorts them, which can
// differ from the order of the checks.
TEST(CustomRuleBoundary, BoundaryChecks) {
  struct Case {
    const char* name;
    std::function<void(json::Object&)> mutate;
    std::vector<std::string> want;
  };
  auto set = [](const char* key, json::Value v) { return [key, v](json::Object& r) { r[key] = v; }; };
  // Sets id and namespace together, since the first check compares them with each other and the
  // second looks only at the namespace. "Tessal.x" in "Tessal" passes both, because the comparison
  // is case-sensitive.
  auto ids = [](const char* id, const char* ns) {
    return [id, ns](json::Object& r) {
      r["ruleId"] = id;
      r["namespace"] = ns;
    };
  };
  auto sub = [](const char* object, const char* key, json::Value v) {
    return [object, key, v](json::Object& r) { r[object].AsObject()[key] = v; };
  };
  const Case cases[] = {
      {"clean", [](json::Object&) {}, {}},
      {"1 id equals namespace", ids("acme", "acme"), {"custom rule acme must be namespaced under acme"}},
      {"1 colon instead of dot", ids("acme:one", "acme"), {"custom rule acme:one must be namespaced under acme"}},
      {"1 hyphen instead of dot", ids("acme-one", "acme"), {"custom rule acme-one must be namespaced under acme"}},
      {"1 namespace ends mid-component", ids("acme.one", "acm"), {"custom rule acme.one must be namespaced under acm"}},
      {"2 tessal exactly", ids("tessal.x", "tessal"), {"custom rule tessal.x must not use tessal-owned namespace"}},
      {"2 and 1 tessal prefix",
       ids("acme.x", "tessalx"),
       {"custom rule acme.x must be namespaced under tessalx",
        "custom rule acme.x must not use tessal-owned namespace"}},
      {"2 dotted tessal namespace",
       ids("tessal.core.x", "tessal.core"),
       {"custom rule tessal.core.x must not use tessal-owned namespace"}},
      {"2 capitals pass", ids("Tessal.x", "Tessal"), {}},
      {"3..6 effects and access",
       [](json::Object& r) {
         // Breaks four checks at once to show that none of them hides another. The wanted list
         // begins with the finding effect and then credentials, network and decision, because the
         // texts sort that way.
         r["genericFindingEffect"] = "suppress";
         r["genericDecisionEffect"] = "satisfy";
         r["networkPolicy"] = "external";
         r["credentialPolicy"] = "live";
       },
       {"custom rule acme.one must add findings only", "custom rule acme.one must not access credentials",
        "custom rule acme.one must not access network",
        "custom rule acme.one must not downgrade or satisfy generic decision state"}},
      {"7..9 determinism",
       set("deterministicOutput",
           json::Object{{"stableFindingIds", false}, {"stableOrdering", false}, {"secretRedaction", false}}),
       {"custom rule acme.one must declare secret redaction", "custom rule acme.one must declare stable finding ids",
        "custom rule acme.one must declare stable ordering"}},
      {"10 limit equal passes", set("affectedPathGlobs", json::List{"a/*", "b/*"}), {}},
      {"10 one over the limit",
       set("affectedPathGlobs", json::List{"a/*", "b/*", "c/*"}),
       {"custom rule acme.one exceeds maxAffectedPathGlobs"}},
      {"11 two catch-alls give one failure",
       set("affectedPathGlobs", json::List{"*", "**"}),
       {"custom rule acme.one must not use repository-wide catch-all affected globs"}},
      {"11 only the exact texts count", set("affectedPathGlobs", json::List{"**/*/**", "src/**"}), {}},
      {"11 **/*",
       set("affectedPathGlobs", json::List{"**/*"}),
       {"custom rule acme.one must not use repository-wide catch-all affected globs"}},
      {"12 command_ref without refs",
       sub("remediation", "commandRefs", json::List{}),
       {"custom rule acme.one command_ref remediation must declare command refs"}},
      {"13 human review with refs",
       sub("remediation", "kind", "human_review"),
       {"custom rule acme.one non-command remediation must not declare command refs"}},
      {"14 vague removal",
       sub("removal", "condition", "  NeVeR  "),
       {"custom rule acme.one removal condition must be concrete"}},
  };
  for (const Case& c : cases) {
    json::Value in = inputOf({ruleFor("acme.one")});
    c.mutate(ruleAt(in, 0));
    // No error is expected here: a document that fails admission would throw out of the loop and
    // end the test, so each change must keep the rule admissible.
    auto [rec, exitCode] = Build(in);
    EXPECT_EQ(failuresOf(rec), c.want) << c.name;
    // Failures, exit code and state are checked together, as all three have to agree on whether
    // the rule passed.
    EXPECT_EQ(exitCode, c.want.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(report::StateText(rec.State), c.want.empty() ? "passed" : "failed") << c.name;
  }
}

// Cases lie on both sides of the 12-byte minimum and cover trimming and lower-casing, including
// characters whose byte length differs from their character count.
TEST(CustomRuleBoundary, VagueRemovalConditions) {
  struct Case {
    std::string condition;
    bool vague;
  };
  const Case cases[] = {
      {"never", true},
      {" NEVER\t", true},
      {"N/A", true},
      {"Tbd", true},
      {"later", true},
      {"eleven char", true},                // 11 bytes
      {"twelve chars", false},              // exactly 12 bytes
      {"\u00a0twelve chars\u3000", false},  // Unicode white space is trimmed
      {"\u212a\u212a\u212a\u212a", true},   // 12 bytes of Kelvin signs lower-case to "kkkk"
      {"\u00c9T\u00c9 PROCHAIN", false},    // "été prochain": 14 bytes
      {"release 2.0 ships", false},
  };
  // A vague condition gives exactly this one failure, since the rest of the rule passes. Whether
  // the word list or the length caused it cannot be told from the text.
  const std::vector<std::string> vague = {"custom rule acme.one removal condition must be concrete"};
  for (const Case& c : cases) {
    json::Value in = inputOf({ruleFor("acme.one")});
    // Changes only the removal condition, so a failure can come from no other check.
    ruleAt(in, 0)["removal"].AsObject()["condition"] = c.condition;
    auto [rec, exitCode] = Build(in);
    EXPECT_EQ(failuresOf(rec), c.vague ? vague : std::vector<std::string>{}) << c.condition;
  }
}

TEST(CustomRuleBoundary, ReportSummaryAndNonClaims) {
  // The only rule with a failure: external network access is forbidden. Its severity is "warning",
  // which keeps the severity count apart from both the rule count and the failure count.
  json::Object second = ruleFor("acme.two");
  second["severity"] = "warning";
  second["networkPolicy"] = "external";
  // Rules are passed out of order on purpose, which is admissible because Build sorts them.
  // "zeta.b" gets its own namespace so that it passes the namespace check.
  json::Value in = inputOf({ruleFor("zeta.b", "zeta"), second, ruleFor("acme.one")});
  // Repeats one of the built-in sentences word for word to see what merging does with an equal
  // text.
  in.AsObject()["nonClaims"] = json::List{"Custom-rule boundary reports do not execute custom rules."};
  auto [rec, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(rec.Summary.at("customRuleCount").AsInteger(), 3);
  // "zeta.b" and "acme.one" keep the default "error" severity, so the count is 2 although neither
  // rule fails.
  EXPECT_EQ(rec.Summary.at("errorSeverityCount").AsInteger(), 2);
  EXPECT_EQ(rec.Summary.at("failureCount").AsInteger(), 1);
  EXPECT_EQ(rec.Diagnostics.at(1).Key, "profileRef");
  ASSERT_EQ(rec.RuleResults.size(), 2u);
  // The first result stays "passed" even though the report as a whole failed; the failure is
  // listed under the second result.
  EXPECT_EQ(rec.RuleResults[0].Status, "passed");
  EXPECT_EQ(rec.RuleResults[1].Diagnostics.at(0).Key, "failure.001");
  ASSERT_EQ(rec.NonClaims.size(), 6u);  // the repeated sentence stays twice
  // The repeated sentence is second in sorted order, after the one about approving suppression, so
  // its two copies sit at positions 1 and 2.
  EXPECT_EQ(rec.NonClaims[1], rec.NonClaims[2]);
}

}  // namespace
}  // namespace corvane::customruleboundary
