/*
 * Builds adoption documents in memory and checks what the doctor makes of them, from the list
 * helpers and input admission up to the report, its streamed form and the agent envelope. A
 * typical test starts from minimal(), edits a few members, hands the document to admitInput,
 * BuildResult, Build, Write or BuildEnvelope, and compares gap ids, statuses and exit codes.
 * Refusals are compared by their whole message, so both the wording and the order of the admission
 * checks are fixed here. Tests share helper functions and constant text but no changing state, so
 * they can run in any order.
 */
#include "internal/command/adoptiondoctor/adoptiondoctor.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptiondoctor {
namespace {

using json::Value;
using testing::ElementsAre;

Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// The smallest admitted document.
Value minimal(std::string_view mode = "observe", std::string_view scope = "touched") {
  // The optional members touchedRuleIds, modernization and staleAuthority are left out. Because
  // ownerRoutes is empty, a diagnosis of this document as it stands yields one gap,
  // acme.doctor.missing-owner-route; tests that want a gap-free result have to add a complete
  // route.
  Value v = decode(R"({"schemaVersion": 1, "doctorId": "acme.doctor", "ownerRoutes": [], "childReports": [],
                       "blockedPreconditions": [], "nonClaims": ["Facts gathered by the platform team."]})");
  // Mode and scope are stored unchecked, so the caller must pass a pair that admission accepts:
  // enforce-all goes only with "all", and enforce-touched with "touched" or "all". Passing
  // "enforce-all" alone leaves the scope at "touched" and the document is refused.
  v.AsObject()["mode"] = std::string(mode);
  v.AsObject()["checkedScope"] = std::string(scope);
  return v;
}

Value route(std::string_view id, std::string_view extra = "") {
  // The extra text is pasted in just before the closing brace, so it has to begin with a comma and
  // hold complete members. For example, route("a", R"(, "x": 1)") decodes {"routeId": "a",
  // "owner": "api-team", "x": 1}. With no extra the route has no proof binding, witness or
  // command, which later costs it three gaps.
  return decode(std::string(R"({"routeId": ")") + std::string(id) + R"(", "owner": "api-team")" + std::string(extra) +
                "}");
}

// Returns a reference into the document, so callers can append to the member or replace it in
// place.
json::List& list(Value& v, const char* key) { return v.AsObject()[key].AsList(); }

// The result refers into the record, so call this on a Result held in a variable; with a temporary
// the reference would dangle once the statement ends.
const json::Object& diagnostic(const report::Record& r, std::string_view key) {
  for (const auto& d : r.Diagnostics) {
    if (d.Key == key) return d.Value.AsObject();
  }
  // A missing key ends the test here instead of returning an empty object that later comparisons
  // might misreport.
  throw std::runtime_error("no diagnostic");
}

// Gives one line per gap in report order, such as "api.missing_proof_binding failed touched", so a
// single comparison covers ids, order, statuses and touch.
std::vector<std::string> gapLines(const Result& r) {
  std::vector<std::string> out;
  for (size_t i = 0; i < r.Gaps.size(); ++i) {
    // Relies on RuleResults[i] belonging to Gaps[i]. Without gaps the record still holds one rule
    // result, the no-gaps one, but the loop is bounded by Gaps and so returns an empty list.
    out.push_back(r.Gaps[i].GapID + " " + r.Record.RuleResults[i].Status + (r.Gaps[i].Touched ? " touched" : ""));
  }
  return out;
}

// ---------------------------------------------------------------------------
// List rules

TEST(Lists, AdmitWithTheListContext) {
  struct Case {
    std::string name;
    // Held as a callable so that the helper throws inside MessageOf, not while the table is being
    // built.
    std::function<std::vector<std::string>()> run;
    std::string want;
  };
  // The path cases separate two messages: an entry that is not text is reported as "must contain"
  // paths, while a text entry of the wrong shape is reported as "must be" a path. A doubled slash
  // shares the message of a climbing path. In the last case " a" trims to "a" and so repeats the
  // first entry.
  std::vector<Case> cases = {
      {"ids out of order", [] { return sortedRuleIDs(decode(R"(["b", "a"])"), "ctx"); },
       "ctx must be sorted and unique"},
      {"ids repeated", [] { return sortedRuleIDs(decode(R"(["a", "a"])"), "ctx"); }, "ctx must be sorted and unique"},
      {"ids not a list", [] { return sortedRuleIDs(decode(R"("a")"), "ctx"); }, "ctx must be an array"},
      {"a path that is a number", [] { return sortedPaths(decode("[1]"), "ctx"); },
       "ctx must contain repository-relative POSIX paths"},
      {"an absolute path", [] { return sortedPaths(decode(R"(["/etc"])"), "ctx"); },
       "ctx must be a repository-relative POSIX path"},
      {"a parent path", [] { return sortedPaths(decode(R"(["../x"])"), "ctx"); },
       "ctx must not escape the repository root"},
      {"a doubled slash", [] { return sortedPaths(decode(R"(["a//b"])"), "ctx"); },
       "ctx must not escape the repository root"},
      {"joined commands", [] { return displayCommands(decode(R"(["make a && make b"])"), "ctx"); },
       "ctx must be display-only command text without shell control tokens"},
      {"texts equal after trimming", [] { return sortedTextList(decode(R"(["a", " a"])"), "ctx", true); },
       "ctx must be unique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::MessageOf([&] { c.run(); }), c.want);
  }
  EXPECT_THAT(sortedRuleIDs(decode("[]"), "ctx"), ElementsAre());
  // The touched ids taken out of the document are refused as sortedRuleIDs
  // refuses them, and an absent or null member reads as the empty list.
  for (const char* list : {R"(["b", "a"])", R"(["a", "a"])", R"("a")", R"(["a", 1])", R"(["a b"])"}) {
    SCOPED_TRACE(list);
    // Built anew for each list, because taking the ids changes the record.
    json::Object record{{"k", decode(list)}};
    EXPECT_EQ(errors::MessageOf([&] { takeSortedRuleIDs(record, "k", "ctx"); }),
              errors::MessageOf([&] { sortedRuleIDs(decode(list), "ctx"); }));
  }
  json::Object record{{"k", decode(R"(["a", "b"])")}, {"n", json::Value()}};
  EXPECT_EQ(admit::AnySliceToString(takeSortedRuleIDs(record, "k", "ctx")), (std::vector<std::string>{"a", "b"}));
  // Taking the list leaves the key in place with a null value. Since null reads as the empty list,
  // a second take from the same record would give no ids rather than fail.
  EXPECT_TRUE(record.at("k").IsNull());
  EXPECT_TRUE(takeSortedRuleIDs(record, "n", "ctx").empty());
  EXPECT_TRUE(takeSortedRuleIDs(record, "absent", "ctx").empty());
  // Three list rules side by side: sortedTextList trims and then sorts, so an unsorted input is
  // accepted; orderedTextList keeps both order and repeats; displayCommands trims each command.
  EXPECT_THAT(sortedTextList(decode(R"([" b ", "a"])"), "ctx", true), ElementsAre("a", "b"));
  EXPECT_THAT(orderedTextList(decode(R"(["b", "a", "b"])"), "ctx"), ElementsAre("b", "a", "b"));
  EXPECT_THAT(displayCommands(decode(R"([" make a", "make b"])"), "ctx"), ElementsAre("make a", "make b"));
  std::vector<std::string> items = {"b", "a", "b"};
  EXPECT_THAT(sortedUnique(items), ElementsAre("a", "b"));
  // sortedUnique works on a copy, so the caller's list keeps its order and its repeat.
  EXPECT_THAT(items, ElementsAre("b", "a", "b"));
  json::Object o;
  o["k"] = nullptr;
  // Addresses are compared, not contents: a null member hands back the fallback object itself, and
  // emptyList() gives the same object on each call. A fallback passed to optional must therefore
  // outlive the reference it returns.
  EXPECT_EQ(&optional(o, "k", emptyList()), &emptyList());
  const json::List none, touched = {json::Value("a"), json::Value("c")};
  EXPECT_FALSE(hasTouched({"a"}, SortedIDs(none)));
  // One shared id is enough: {"b", "c"} meets {"a", "c"} at "c". The neighbouring checks cover an
  // empty touched list and an id that falls between two touched ones.
  EXPECT_TRUE(hasTouched({"b", "c"}, SortedIDs(touched)));
  EXPECT_FALSE(hasTouched({"b"}, SortedIDs(touched)));
}

// ---------------------------------------------------------------------------
// Input admission

TEST(Input, RefusesWithTheFirstViolation) {
  struct Case {
    std::string name;
    std::function<void(Value&)> edit;
    std::string want;
  };
  // Each edit starts from an admitted document, so the expected message names the first check the
  // edit trips. The number 1.0 is refused although it equals 1, so the spelling of schemaVersion
  // matters and not just its value.
  std::vector<Case> cases = {
      {"not an object", [](Value& v) { v = json::List{}; }, "adoption doctor input must be an object"},
      {"an unknown key", [](Value& v) { v.AsObject()["extra"] = 1; },
       "adoption doctor input has unsupported field(s): extra"},
      {"schemaVersion 1.0", [](Value& v) { v.AsObject()["schemaVersion"] = Value::Number("1.0"); },
       "adoption doctor schemaVersion must be 1"},
      {"schemaVersion as text", [](Value& v) { v.AsObject()["schemaVersion"] = "1"; },
       "adoption doctor schemaVersion must be 1"},
      {"a date in the doctor id", [](Value& v) { v.AsObject()["doctorId"] = "acme.doctor.20261215"; },
       "adoption doctor doctorId must not contain timestamp-like identity components"},
      {"an unknown mode", [](Value& v) { v.AsObject()["mode"] = "advisory"; },
       "adoption doctor mode must be one of enforce-all, enforce-touched, observe, warn"},
      {"an unknown scope", [](Value& v) { v.AsObject()["checkedScope"] = "some"; },
       "adoption doctor checkedScope must be one of all, none, touched"},
      {"enforce-all with scope touched", [](Value& v) { v.AsObject()["mode"] = "enforce-all"; },
       "adoption doctor enforce-all requires checkedScope all"},
      {"enforce-touched with scope none",
       [](Value& v) {
         v.AsObject()["mode"] = "enforce-touched";
         // The scope has to change along with the mode, because the "touched" scope from minimal()
         // would be accepted with enforce-touched. The enforce-all case needs only the mode edit,
         // since "touched" is already wrong there.
         v.AsObject()["checkedScope"] = "none";
       },
       "adoption doctor enforce-touched requires checkedScope touched or all"},
      {"touched ids unsorted",
       [](Value& v) {
         v.AsObject()["touchedRuleIds"] = json::List{"b", "a"};
       },
       "adoption doctor touchedRuleIds must be sorted and unique"},
      {"ownerRoutes missing", [](Value& v) { v.AsObject().erase("ownerRoutes"); },
       "adoption doctor ownerRoutes must be an array"},
      {"a route not an object", [](Value& v) { list(v, "ownerRoutes").push_back(1); },
       "adoption doctor ownerRoutes[0] must be an object"},
      {"an unknown key in the second route reported before the order",
       [](Value& v) {
         // Two faults at once: the ids b, a are out of order and the second route has an unknown
         // key. The key is the one reported, so the members of the routes are checked before their
         // ids are compared with each other.
         list(v, "ownerRoutes").push_back(route("b"));
         list(v, "ownerRoutes").push_back(route("a", R"(, "x": 1)"));
       },
       "adoption doctor ownerRoutes[1] has unsupported field(s): x"},
      {"routes out of order",
       [](Value& v) {
         // The same order without the unknown key, which lets the ordering message through.
         list(v, "ownerRoutes").push_back(route("b"));
         list(v, "ownerRoutes").push_back(route("a"));
       },
       "adoption doctor owner route ids must be sorted and unique"},
      {"joined route commands",
       [](Value& v) { list(v, "ownerRoutes").push_back(route("a", R"(, "commands": ["a && b"])")); },
       "adoption doctor ownerRoutes[0] commands must be display-only command text without shell control tokens"},
      {"a spec path climbing out",
       [](Value& v) { list(v, "ownerRoutes").push_back(route("a", R"(, "specPaths": ["../spec.md"])")); },
       "adoption doctor ownerRoutes[0] specPaths must not escape the repository root"},
      {"an absolute spec path",
       [](Value& v) { list(v, "ownerRoutes").push_back(route("a", R"(, "specPaths": ["/spec.md"])")); },
       "adoption doctor ownerRoutes[0] specPaths must be a repository-relative POSIX path"},
      {"a numeric spec path", [](Value& v) { list(v, "ownerRoutes").push_back(route("a", R"(, "specPaths": [7])")); },
       "adoption doctor ownerRoutes[0] specPaths must contain repository-relative POSIX paths"},
      {"modernization empty", [](Value& v) { v.AsObject()["modernization"] = json::Object{}; },
       "adoption doctor modernization candidateBoundaries must be an array"},
      {"modernization a list", [](Value& v) { v.AsObject()["modernization"] = json::List{}; },
       "adoption doctor modernization must be an object"},
      {"a candidate with an unknown state",
       [](Value& v) {
         v.AsObject()["modernization"] = decode(
             R"({"candidateBoundaries": [{"boundaryId": "b", "candidateOwner": "o", "admissionState": "maybe"}]})");
       },
       "adoption doctor candidateBoundaries[0] admissionState must be one of advisory, owner_admitted"},
      {"childReports null", [](Value& v) { v.AsObject()["childReports"] = nullptr; },
       "adoption doctor childReports must be an array"},
      {"the third child report a string",
       [](Value& v) {
         Value child =
             decode(R"({"reportId": "c1", "reportKind": "k", "state": "passed", "summary": "s", "nonClaim": "n"})");
         // The first two reports are valid and, once the second is renamed, carry the ascending
         // ids c1 and c2. That leaves the string at index 2 as the only fault, and shows that the
         // index in the message counts from zero.
         list(v, "childReports") = json::List{child, child, "x"};
         list(v, "childReports")[1].AsObject()["reportId"] = "c2";
       },
       "adoption doctor childReports[2] must be an object"},
      {"a precondition without reason",
       [](Value& v) {
         list(v, "blockedPreconditions").push_back(decode(R"({"preconditionId": "p", "owner": "o", "nonClaim": "n"})"));
       },
       "adoption doctor blockedPreconditions[0] reason must be non-empty text"},
      {"no non-claims", [](Value& v) { v.AsObject()["nonClaims"] = json::List{}; },
       "adoption doctor nonClaims must be non-empty"},
      {"non-claims equal after trimming",
       [](Value& v) {
         // Uniqueness is judged after trimming, so " a" counts as a second "a".
         v.AsObject()["nonClaims"] = json::List{"a", " a"};
       },
       "adoption doctor nonClaims must be unique"},
      {"staleAuthority a list", [](Value& v) { v.AsObject()["staleAuthority"] = json::List{}; },
       "adoption doctor staleAuthority must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case keeps one edit from leaking into the next.
    Value v = minimal();
    c.edit(v);
    EXPECT_EQ(errors::MessageOf([&] { admitInput(v); }), c.want);
  }
}

TEST(Input, NormalisesListsAndReadsNullAsAbsent) {
  Value v = minimal("warn", "none");
  // Non-claims may arrive unsorted and padded; admission trims and sorts them. Rule ids and route
  // commands get no such help and are refused when out of order.
  v.AsObject()["nonClaims"] = json::List{" b ", "a"};
  // Null stands for absent in this optional member, while a null childReports is refused as not
  // being an array.
  v.AsObject()["touchedRuleIds"] = nullptr;
  v.AsObject()["modernization"] = decode(R"({"candidateBoundaries": [{"boundaryId": "b", "candidateOwner": "o",
      "admissionState": "advisory", "ownerQuestions": ["b", "a", "b"], "blockedPreconditions": ["b", "a"]}]})");
  Input in = admitInput(v);
  EXPECT_THAT(in.NonClaims, ElementsAre("a", "b"));
  EXPECT_TRUE(in.TouchedRuleIDs.empty());
  // Owner questions keep the caller's order and repeats, whereas the blocked preconditions of the
  // same boundary are sorted. That sorting later decides the order of gaps that share one id.
  EXPECT_THAT(in.CandidateBoundaries.at(0).OwnerQuestions, ElementsAre("b", "a", "b"));
  EXPECT_THAT(in.CandidateBoundaries.at(0).BlockedPreconditions, ElementsAre("a", "b"));
}

// ---------------------------------------------------------------------------
// Stale authority

Value withPolicy(std::string_view policy, std::string_view scope = "touched") {
  // The mode is fixed to observe, which accepts the scopes used here, so a test can switch between
  // "touched" and "all" without tripping the pairing rule.
  Value v = minimal("observe", scope);
  v.AsObject()["staleAuthority"] = decode(policy);
  return v;
}

// Deliberately incomplete JSON: it stops inside the open authoritySurfaces array, and surface()
// supplies the entries and the closing brackets. It declares two vocabulary ids and one scope that
// allows both of them under docs/legacy, so the surfaces in the tests can refer to either id.
constexpr std::string_view policyPrefix = R"({
  "forbiddenVocabulary": [{"vocabularyId": "old.owner", "text": "x"}, {"vocabularyId": "old.pkg", "text": "oldpkg"}],
  "retiredScopes": [{"scopeId": "history", "allowedVocabularyIds": ["old.owner", "old.pkg"],
                     "pathPrefixes": ["docs/legacy"], "nonClaim": "history only"}],
  "authoritySurfaces": [)";

Value surface(std::string_view body, std::string_view scope = "touched") {
  // The body is one or more surface objects separated by commas; "]}" then closes the array and
  // the policy.
  return withPolicy(std::string(policyPrefix) + std::string(body) + "]}", scope);
}

TEST(StaleAuthority, AdmissionMessages) {
  struct Case {
    std::string name;
    Value input;
    std::string want;
  };
  // References are resolved during admission: a surface naming a vocabulary id or a retired scope
  // that the policy does not declare is refused before any gap is derived. A surface path follows
  // the same repository-relative rules as the list paths, with the surface's position in the
  // message.
  std::vector<Case> cases = {
      {"vocabulary ids descending",
       withPolicy(
           R"({"forbiddenVocabulary": [{"vocabularyId": "b", "text": "x"}, {"vocabularyId": "a", "text": "y"}]})"),
       "adoption doctor staleAuthority forbidden vocabulary ids must be sorted and unique"},
      {"blank replacement text",
       withPolicy(R"({"forbiddenVocabulary": [{"vocabularyId": "a", "text": "x", "replacementText": " "}]})"),
       "adoption doctor staleAuthority forbiddenVocabulary[0] replacementText must be non-empty text"},
      {"a scope without allowed ids",
       withPolicy(R"({"retiredScopes": [{"scopeId": "s", "pathPrefixes": ["docs"], "nonClaim": "n"}]})"),
       "adoption doctor staleAuthority retiredScopes[0] allowedVocabularyIds must be an array"},
      {"a scope without prefixes",
       withPolicy(
           R"({"retiredScopes": [{"scopeId": "s", "allowedVocabularyIds": [], "pathPrefixes": [], "nonClaim": "n"}]})"),
       "adoption doctor staleAuthority retiredScopes[0] pathPrefixes must be non-empty"},
      {"an undeclared vocabulary id",
       surface(R"({"surfaceId": "s1", "path": "README.md", "owner": "o", "authorityState": "current",
                   "matchedVocabularyIds": ["new.term"]})"),
       "adoption doctor staleAuthority authoritySurfaces[0] matchedVocabularyIds must reference declared forbidden "
       "vocabulary ids"},
      {"an undeclared scope",
       surface(R"({"surfaceId": "s1", "path": "README.md", "owner": "o", "authorityState": "retired",
                   "retiredScopeId": "elsewhere"})"),
       "adoption doctor staleAuthority authoritySurfaces[0] retiredScopeId must reference a declared retired scope"},
      {"a numeric path", surface(R"({"surfaceId": "s1", "path": 3, "owner": "o", "authorityState": "current"})"),
       "adoption doctor staleAuthority authoritySurfaces[0] path must be a repository-relative POSIX path"},
      {"a climbing path", surface(R"({"surfaceId": "s1", "path": "../x", "owner": "o", "authorityState": "current"})"),
       "adoption doctor staleAuthority authoritySurfaces[0] path must not escape the repository root"},
      {"another state", surface(R"({"surfaceId": "s1", "path": "x", "owner": "o", "authorityState": "stale"})"),
       "adoption doctor staleAuthority authoritySurfaces[0] authorityState must be one of current, retired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::MessageOf([&] { admitInput(c.input); }), c.want);
  }
}

TEST(StaleAuthority, GapsFollowStateScopeAndPrefix) {
  struct Case {
    std::string name;
    std::string surfaceBody;
    std::vector<std::string> gaps;
  };
  // Ends with a comma, so it can only be placed before a further member; the cases below always
  // add matchedVocabularyIds after it.
  const std::string retired = R"("owner": "docs", "authorityState": "retired", "retiredScopeId": "history", )";
  // A surface without matched vocabulary gives no gap. A current surface with a match gives one
  // even if it names an allowing scope. A retired surface is excused when it names its scope and
  // its path is the prefix itself or lies below it: docs/legacy and docs/legacy/a.md pass, but
  // docs/legacy-a.md does not, because prefixes match by whole path parts and not by characters.
  std::vector<Case> cases = {
      {"no matched vocabulary",
       R"({"surfaceId": "s1", "path": "a.md", "owner": "o", "authorityState": "current"})",
       {}},
      {"a current surface even inside an allowing scope",
       R"({"surfaceId": "s1", "path": "docs/legacy/a.md", "owner": "o", "authorityState": "current",
           "retiredScopeId": "history", "matchedVocabularyIds": ["old.pkg"]})",
       {"s1.stale-authority-current-vocabulary"}},
      {"a retired surface inside its scope",
       R"({"surfaceId": "s1", "path": "docs/legacy/a.md", )" + retired + R"("matchedVocabularyIds": ["old.pkg"]})",
       {}},
      {"a retired surface on the prefix itself",
       R"({"surfaceId": "s1", "path": "docs/legacy", )" + retired + R"("matchedVocabularyIds": ["old.pkg"]})",
       {}},
      {"a retired surface beside the prefix",
       R"({"surfaceId": "s1", "path": "docs/legacy-a.md", )" + retired + R"("matchedVocabularyIds": ["old.pkg"]})",
       {"s1.stale-authority-retired-scope"}},
      {"a retired surface without a scope",
       R"({"surfaceId": "s1", "path": "docs/legacy/a.md", "owner": "o", "authorityState": "retired",
           "matchedVocabularyIds": ["old.pkg"]})",
       {"s1.stale-authority-retired-scope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = BuildResult(surface(c.surfaceBody));
    std::vector<std::string> ids;
    for (const Gap& g : r.Gaps) {
      // These documents have no owner routes, so the missing-owner-route gap is present as well;
      // keeping only ids that begin with the surface id leaves it out of the comparison.
      if (g.GapID.starts_with("s1.")) ids.push_back(g.GapID);
    }
    EXPECT_EQ(ids, c.gaps);
  }
}

TEST(StaleAuthority, EvidenceTouchAndReport) {
  Value v = surface(R"({"surfaceId": "s1", "path": "README.md", "owner": "docs", "authorityState": "current",
                       "matchedVocabularyIds": ["old.pkg"], "evidenceRefs": ["README.md", "docs/a.md"]})",
                    "all");
  Result r = BuildResult(v);
  ASSERT_EQ(r.Gaps.size(), 2u);  // the missing owner route and the surface
  // Gaps are sorted by id, so acme.doctor.missing-owner-route comes first and the s1 gap second.
  const Gap& g = r.Gaps[1];
  EXPECT_THAT(g.EvidenceRefs, ElementsAre("README.md", "docs/a.md"));
  // Scope "all" marks the surface as touched although the document lists no touched rule ids.
  EXPECT_TRUE(g.Touched);
  EXPECT_EQ(g.Owner, "docs");
  const json::Object& policy = diagnostic(r.Record, "staleAuthority");
  // The policy gives no currentPackage, yet the diagnostic still carries the member with its name
  // and version keys, so a reader of the report need not test for its presence. The same holds for
  // a vocabulary entry without replacementText.
  EXPECT_EQ(policy.at("currentPackage"), Value(json::Object{{"name", ""}, {"version", ""}}));
  EXPECT_EQ(policy.at("forbiddenVocabulary").AsList().at(0).AsObject().at("replacementText"), Value(""));
  // Counts the declared vocabulary, not the matches: both entries of policyPrefix are included
  // although the surface matched only old.pkg.
  EXPECT_EQ(r.Record.Summary.at("forbiddenVocabularyCount"), Value(2));
  EXPECT_EQ(r.Record.Summary.at("staleAuthoritySurfaceCount"), Value(1));

  // A document without any policy still reports the staleAuthority diagnostic and its counts, so
  // the shape of the report does not depend on that optional member.
  Result empty = BuildResult(minimal());
  const json::Object& none = diagnostic(empty.Record, "staleAuthority");
  EXPECT_EQ(none.at("authoritySurfaces"), Value(json::List{}));
  EXPECT_EQ(empty.Record.Summary.at("forbiddenVocabularyCount"), Value(0));
}

// ---------------------------------------------------------------------------
// Diagnosis

TEST(Diagnosis, MissingOwnerRouteByMode) {
  struct Case {
    std::string mode, scope;
    std::string status, state;
    int exit;
  };
  // One and the same gap in four modes: the mode alone turns it into skipped, warning or failed,
  // and only failed moves the record's state and the exit code. The enforce-all row uses scope
  // "all" because admission accepts no other there.
  std::vector<Case> cases = {
      {"observe", "touched", "skipped", "passed", 0},
      {"warn", "touched", "warning", "passed", 0},
      {"enforce-all", "all", "failed", "failed", 1},
      {"enforce-touched", "touched", "failed", "failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Result r = BuildResult(minimal(c.mode, c.scope));
    EXPECT_THAT(gapLines(r), ElementsAre("acme.doctor.missing-owner-route " + c.status + " touched"));
    EXPECT_EQ(report::StateText(r.Record.State), c.state);
    EXPECT_EQ(r.ExitCode, c.exit);
  }
  Result observed = BuildResult(minimal());
  const json::Object& ready = diagnostic(observed.Record, "promotionReadiness");
  // The seven phases are route, modernize-boundary, promote, bind, verify, parity and
  // retirement-review. An eighth, retire-stale-authority, appears in the blocking stale authority
  // test further down.
  EXPECT_EQ(ready.size(), 7u);
  EXPECT_EQ(ready.at("route"), Value("blocked_missing_owner_route"));
  EXPECT_EQ(ready.at("modernize-boundary"), Value("ready_for_owner_review"));
  // The record itself passed under observe, but readiness still looks at the gap: a passing state
  // does not mean that promotion is ready.
  EXPECT_EQ(ready.at("promote"), Value("not_ready"));
  for (const char* p : {"bind", "verify", "parity", "retirement-review"}) {
    EXPECT_EQ(ready.at(p), Value("caller_review_required"));
  }
}

TEST(Diagnosis, RoutesAndTouchedRules) {
  // Fills the three lists whose absence costs a route one gap each, so a route with this text has
  // none of the missing_* gaps.
  const std::string complete =
      R"(, "proofBindingPaths": ["p.json"], "nativeWitnessRefs": ["w.test"], "commands": ["make test"])";
  struct Case {
    std::string name;
    std::string mode, scope;
    std::vector<std::string> touched;
    std::vector<Value> routes;
    std::vector<std::string> gaps;
    std::string state;
  };
  // With touched rules r.a and r.b and a route covering only r.a, the uncovered r.b gives one gap
  // for the whole document, not one for the route. In the enforcing rows, a route gap counts as
  // touched either because the route lists a touched rule id or because the scope is "all", which
  // needs no ids.
  std::vector<Case> cases = {
      {"routes but no touched rules", "observe", "none", {}, {route("api", complete)}, {}, "passed"},
      {"an uncovered touched rule",
       "observe",
       "none",
       {"r.a", "r.b"},
       {route("api", complete + R"(, "touchedRuleIds": ["r.a"])")},
       {"acme.doctor.missing-touched-owner-route skipped"},
       "passed"},
      {"an empty route yields three gaps in id order",
       "observe",
       "none",
       {},
       {route("api")},
       {"api.missing_command_route skipped", "api.missing_native_witness skipped", "api.missing_proof_binding skipped"},
       "passed"},
      {"untouched route gaps are not enforced",
       "enforce-touched",
       "touched",
       {"r.a"},
       {route("api", R"(, "touchedRuleIds": ["r.a"], "nativeWitnessRefs": ["w"], "commands": ["m"])"),
        route("web", complete)},
       {"api.missing_proof_binding failed touched"},
       "failed"},
      {"scope all touches every item",
       "enforce-touched",
       "all",
       {},
       {route("api", R"(, "nativeWitnessRefs": ["w"], "commands": ["m"])")},
       {"api.missing_proof_binding failed touched"},
       "failed"},
      {"a complete route under enforce-all",
       "enforce-all",
       "all",
       {"r.a"},
       {route("api", complete + R"(, "touchedRuleIds": ["r.a"])")},
       {},
       "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = minimal(c.mode, c.scope);
    v.AsObject()["touchedRuleIds"] = json::List(c.touched.begin(), c.touched.end());
    list(v, "ownerRoutes") = json::List(c.routes.begin(), c.routes.end());
    Result r = BuildResult(v);
    // Compares the order too: the bare route's gaps must come as missing_command_route,
    // missing_native_witness, missing_proof_binding, which is their order as text.
    EXPECT_EQ(gapLines(r), c.gaps);
    EXPECT_EQ(report::StateText(r.Record.State), c.state);
  }
}

// The route commands are listed by id as text: a route id that another one
// begins with, and positions past 999, sort as their ids do.
TEST(Diagnosis, RouteCommandsAreInIdOrder) {
  Value v = minimal();
  json::List many;
  // Gives c1000 to c2000, 1001 commands of equal width. Route commands must arrive sorted as text,
  // and starting at 1000 makes numeric order and text order agree; counting from zero would put
  // c10 after c9 and the document would be refused.
  for (int i = 0; i < 1001; ++i) many.push_back(Value("c" + std::to_string(1000 + i)));
  Value wide = route("r");
  wide.AsObject()["commands"] = std::move(many);
  list(v, "ownerRoutes") = json::List{wide, route("r.a", R"(, "commands": ["x", "y"])")};
  Result r = BuildResult(v);
  // Readers reach this diagnostic by position as well as by key, so its place in the list is
  // checked before its rows are used.
  ASSERT_EQ(r.Record.Diagnostics.at(2).Key, "routeCommands");
  const json::List& rows = r.Record.Diagnostics.at(2).Value.AsList();
  // 1001 commands of route r and two of route r.a.
  ASSERT_EQ(rows.size(), 1003u);
  std::vector<std::string> ids;
  for (const Value& row : rows) ids.push_back(row.AsObject().at("commandId").AsString());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Both ids begin with "r.", and then "a" sorts before "c", so the rows of r.a come before those
  // of r although route r is listed first.
  EXPECT_EQ(ids[0], "r.a.command.001");
  EXPECT_EQ(ids[2], "r.command.001");
  // Rows 0 and 1 belong to r.a, so r.command.001 to r.command.100 fill rows 2 to 101 and the next
  // row is 102. As text, "1000" follows "100" and precedes "101".
  EXPECT_EQ(ids[2 + 100], "r.command.1000");  // just after "r.command.100"
  // Checks that the command moved together with its id: position 1000 is the loop's i = 999, which
  // made c1999.
  EXPECT_EQ(rows[2 + 100].AsObject().at("command"), Value("c1999"));
  EXPECT_EQ(ids.back(), "r.command.999");
}

// The streamed report is the built one, byte for byte, with its exit code.
TEST(Write, GivesTheBytesOfTheBuiltReport) {
  // Chosen to fail: route api covers the touched r.a but lacks a proof binding and a witness, and
  // no route covers r.b. The id api.b begins with the other route's id, so the streamed rows have
  // to be merged in text order and not simply written route by route.
  Value gaps = minimal("enforce-touched", "touched");
  gaps.AsObject()["touchedRuleIds"] = json::List{"r.a", "r.b"};
  list(gaps, "ownerRoutes") = json::List{route("api", R"(, "touchedRuleIds": ["r.a"], "commands": ["m", "n"])"),
                                         route("api.b", R"(, "commands": ["o"])")};
  // The first document passes with exit code 0 and the second fails with 1, so both outcomes are
  // compared in both layouts.
  for (const Value& input : {minimal(), gaps}) {
    for (std::string_view layout : {"pretty", "compact"}) {
      const report::Output built = Build(input);
      std::string written;
      // Appending copies each piece at once, so nothing depends on how long the writer keeps the
      // viewed text alive.
      const std::function<void(std::string_view)> write = [&](std::string_view piece) { written += piece; };
      // Write takes its document as an rvalue, so it gets a copy; the original is needed again for
      // the next layout.
      EXPECT_EQ(Write(Value(input), layout, write), built.exitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(built.value, layout)) << layout;
    }
  }
}

TEST(Diagnosis, NoGapsPassesWithReadiness) {
  Value v = minimal("enforce-all", "all");
  list(v, "ownerRoutes")
      .push_back(route(
          "api",
          R"(, "proofBindingPaths": ["p.json"], "nativeWitnessRefs": ["w.test"], "commands": ["make b", "make a"])"));
  // Out-of-order route commands are refused rather than sorted, since their positions become the
  // numbers in the command ids.
  EXPECT_EQ(errors::MessageOf([&] { BuildResult(v); }),
            "adoption doctor ownerRoutes[0] commands must be sorted and unique");
  // BuildResult takes the document by const reference, so after the refusal the same document can
  // be corrected in place and diagnosed again.
  list(v, "ownerRoutes")[0].AsObject()["commands"] = json::List{"make a", "make b"};
  Result r = BuildResult(v);
  EXPECT_EQ(r.ExitCode, 0);
  // With no gaps the record gets a single no-gaps rule result instead of an empty list, so here
  // Gaps and RuleResults differ in length.
  ASSERT_EQ(r.Record.RuleResults.size(), 1u);
  EXPECT_EQ(r.Record.RuleResults[0].RuleID, "tessal.adoption-doctor.no-gaps");
  const json::Object& ready = diagnostic(r.Record, "promotionReadiness");
  EXPECT_EQ(ready.at("route"), Value("ready_for_owner_review"));
  EXPECT_EQ(ready.at("promote"), Value("ready_for_owner_review"));
  std::vector<std::string> ids;
  for (const Value& c : r.Record.Diagnostics.at(2).Value.AsList())
    ids.push_back(c.AsObject().at("commandId").AsString());
  // Command numbers start at 1 within a route and are padded to three digits.
  EXPECT_THAT(ids, ElementsAre("api.command.001", "api.command.002"));
}

TEST(Diagnosis, BlockedGapsBlockInEveryMode) {
  Value v = minimal("observe", "none");
  // A complete route keeps the missing_* gaps out, leaving only those from the child reports and
  // the boundary.
  list(v, "ownerRoutes")
      .push_back(route("api", R"(, "proofBindingPaths": ["p"], "nativeWitnessRefs": ["w"], "commands": ["m"])"));
  // A gap id is the report id followed by its state, which is why ci.blocked turns into
  // ci.blocked.blocked. The passed report gives no gap, and the failed one is merely skipped under
  // observe, while the blocked one keeps its status in this mildest mode.
  list(v, "childReports") = decode(R"([
      {"reportId": "ci.blocked", "reportKind": "ci", "state": "blocked", "summary": "CI is down", "nonClaim": "n"},
      {"reportId": "ci.lint", "reportKind": "ci", "state": "failed", "summary": "lint failed", "nonClaim": "n"},
      {"reportId": "ci.unit", "reportKind": "ci", "state": "passed", "summary": "ok", "nonClaim": "n"}])")
                                .AsList();
  // The boundary is owner_admitted, so it adds no candidate-boundary-not-admitted gap, only one
  // gap for each precondition.
  v.AsObject()["modernization"] = decode(R"({"candidateBoundaries": [{"boundaryId": "billing", "candidateOwner": "fin",
      "admissionState": "owner_admitted", "blockedPreconditions": ["vendor contract", "audit sign-off"]}]})");
  Result r = BuildResult(v);
  // The boundary's two preconditions share one id and keep their stored order.
  EXPECT_THAT(gapLines(r), ElementsAre("billing.blocked-precondition blocked", "billing.blocked-precondition blocked",
                                       "ci.blocked.blocked blocked", "ci.lint.failed skipped"));
  // The document lists "vendor contract" first, but admission sorted the preconditions; sorting
  // the gaps by id must then leave equal ids in that order.
  EXPECT_EQ(r.Gaps[0].Message, "audit sign-off");
  EXPECT_EQ(r.Gaps[1].Message, "vendor contract");
  EXPECT_EQ(r.Record.State, report::RecordState::blocked);
  EXPECT_EQ(r.ExitCode, 1);
  // Two preconditions plus the blocked report make three. The failed lint report is counted
  // neither here nor as enforced, because observe enforces nothing.
  EXPECT_EQ(r.Record.Summary.at("blockedGapCount"), Value(3));
  EXPECT_EQ(r.Record.Summary.at("enforcedGapCount"), Value(0));
  EXPECT_EQ(diagnostic(r.Record, "promotionReadiness").at("verify"), Value("blocked"));
}

TEST(Diagnosis, BlockingStaleAuthorityAddsItsPhaseAndNonClaimsMerge) {
  Value v = surface(R"({"surfaceId": "s1", "path": "README.md", "owner": "docs", "authorityState": "current",
                       "matchedVocabularyIds": ["old.pkg"]})",
                    "all");
  // Set after the document is built; the scope was already passed as "all", which enforce-all
  // requires.
  v.AsObject()["mode"] = "enforce-all";
  v.AsObject()["nonClaims"] = json::List{
      "Adoption doctor reports classify caller-provided facts only; consuming repositories own semantic boundaries "
      "and product truth."};
  Result r = BuildResult(v);
  const json::Object& ready = diagnostic(r.Record, "promotionReadiness");
  // One more than the seven phases of a run without a policy: the failing s1 gap brings in
  // retire-stale-authority.
  EXPECT_EQ(ready.size(), 8u);
  EXPECT_EQ(ready.at("retire-stale-authority"), Value("blocked"));
  EXPECT_EQ(r.Record.NonClaims.size(), 3u);
}

// ---------------------------------------------------------------------------
// Envelope

const json::List& envList(const Value& env, const char* key) { return env.AsObject().at(key).AsList(); }

TEST(Envelope, InvalidInputAnswersWithTheFailedEnvelope) {
  Value bad = minimal();
  bad.AsObject()["mode"] = "advisory";
  // BuildEnvelope turns the refusal into an ordinary value with exit code 1 and a fixed envelope
  // id, while an admitted document gets an id made from its doctorId. Build, given the same
  // document below, throws the admission message instead.
  report::Output out = BuildEnvelope(bad);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.value.AsObject().at("envelopeId"), Value("tessal.agent-envelope.invalid-input"));
  EXPECT_EQ(errors::MessageOf([&] { Build(bad); }),
            "adoption doctor mode must be one of enforce-all, enforce-touched, observe, warn");
}

TEST(Envelope, NoGapsGivesOneAction) {
  Value v = minimal("enforce-all", "all");
  list(v, "ownerRoutes")
      .push_back(route("api", R"(, "proofBindingPaths": ["p"], "nativeWitnessRefs": ["w"], "commands": ["m"])"));
  report::Output out = BuildEnvelope(v);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.value.AsObject().at("envelopeId"), Value("acme.doctor.agent-envelope"));
  // An agent gets a step even when nothing is wrong: the plan holds one no-gaps action in the
  // promote phase, not an empty list.
  const json::List& actions = envList(out.value, "actionPlan");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].AsObject().at("stepId"), Value("tessal.adoption-doctor.no-gaps"));
  EXPECT_EQ(actions[0].AsObject().at("phase"), Value("promote"));
  // The base set of action members; an action for a candidate boundary carries three more, as the
  // next test shows with 17.
  EXPECT_EQ(actions[0].AsObject().size(), 14u);
  EXPECT_TRUE(envList(out.value, "clarificationQuestions").empty());
  EXPECT_EQ(envList(out.value, "routeQuestions").size(), 3u);
}

TEST(Envelope, ActionsCarryTheirRouteAndBoundary) {
  Value v = minimal("warn", "touched");
  list(v, "ownerRoutes").push_back(route("api", R"(, "specPaths": ["s.md"], "proofBindingPaths": ["p.json"],
      "nativeWitnessRefs": ["w.test"], "commands": ["make a", "make b"])"));
  // Has a proof binding but no witness or commands, and shares its id with a boundary below, so
  // that its gaps match both a route and a boundary.
  list(v, "ownerRoutes").push_back(route("web", R"(, "proofBindingPaths": ["p.json"])"));
  v.AsObject()["modernization"] = decode(R"({"candidateBoundaries": [
      {"boundaryId": "billing", "candidateOwner": "fin", "admissionState": "advisory", "affectedPaths": ["src/billing"],
       "observedFacts": ["invoices are rounded"]},
      {"boundaryId": "web", "candidateOwner": "ux", "admissionState": "advisory", "nativeWitnessRefs": ["ui.test"]}]})");
  list(v, "childReports")
      .push_back(
          decode(R"({"reportId": "ci", "reportKind": "ci", "state": "warning", "summary": "flaky", "nonClaim": "n"})"));
  report::Output out = BuildEnvelope(v);
  std::map<std::string, json::Object> actions;
  // Step ids are the gap ids behind a fixed prefix. Keying by them makes lookups simple, but two
  // gaps with one id would leave just the later action in the map.
  for (const Value& a : envList(out.value, "actionPlan")) actions[a.AsObject().at("stepId").AsString()] = a.AsObject();

  const json::Object& billing = actions.at("tessal.adoption-doctor.billing.candidate-boundary-not-admitted");
  EXPECT_EQ(billing.size(), 17u);
  EXPECT_EQ(billing.at("missingWitness"), Value("candidate_witness_not_admitted"));
  EXPECT_EQ(billing.at("observedFact"), Value("invoices are rounded"));
  // No route is called billing, so the action has no command to offer: proofCommand carries a
  // marker in place of a command, and commandIds stays an empty list rather than being dropped.
  // The observed fact comes from the boundary itself.
  EXPECT_EQ(billing.at("proofCommand"), Value("missing_command_route"));
  EXPECT_EQ(billing.at("commandIds"), Value(json::List{}));

  const json::Object& ci = actions.at("tessal.adoption-doctor.ci.warning");
  // This gap belongs to neither a route nor a boundary, so the observed fact falls back to the
  // rationale and the selectors shrink to two members.
  EXPECT_EQ(ci.at("observedFact"), ci.at("rationale"));
  EXPECT_EQ(ci.at("selectors").AsObject().size(), 2u);

  // A gap of the route "web" that the boundary "web" also matches.
  const json::Object& web = actions.at("tessal.adoption-doctor.web.missing_command_route");
  const json::Object& selectors = web.at("selectors").AsObject();
  EXPECT_EQ(selectors.at("ownerRouteId"), Value("web"));
  EXPECT_EQ(selectors.at("candidateBoundaryId"), Value("web"));
  // The route web lists no witnesses, so this one comes from the boundary. It serves as a selector
  // only: missingWitness below still reports the route's own lack of a native witness.
  EXPECT_EQ(selectors.at("nativeWitnessRefs"), Value(json::List{"ui.test"}));
  EXPECT_EQ(web.at("missingWitness"), Value("missing_native_witness"));

  std::vector<std::string> commands;
  for (const Value& c : envList(out.value, "commands")) commands.push_back(c.AsObject().at("commandId").AsString());
  EXPECT_THAT(commands, ElementsAre("api.command.001", "api.command.002"));
  std::vector<std::string> contexts;
  for (const Value& c : envList(out.value, "contextRefs")) contexts.push_back(c.AsObject().at("refId").AsString());
  // Route api gives three references, one each for its spec path, proof binding and witness; its
  // commands give none. Billing has its affected path and web the route's proof binding. Had the
  // boundary web added a reference as well, web.context.001 would occur twice and be dropped, as
  // the collision test shows.
  EXPECT_THAT(contexts, ElementsAre("api.context.001", "api.context.002", "api.context.003", "billing.context.001",
                                    "web.context.001"));
  const json::List& questions = envList(out.value, "clarificationQuestions");
  ASSERT_EQ(questions.size(), 1u);
  // The mode decides whether a question blocks: not under warn here, but it does under
  // enforce-touched in the next test.
  EXPECT_EQ(questions[0].AsObject().at("blocking"), Value(false));
}

TEST(Envelope, ClarificationBlocksUnderEnforcingModes) {
  report::Output out = BuildEnvelope(minimal("enforce-touched", "touched"));
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(envList(out.value, "clarificationQuestions").at(0).AsObject().at("blocking"), Value(true));
  const json::Object& action = envList(out.value, "actionPlan").at(0).AsObject();
  EXPECT_EQ(action.at("missingWitness"), Value("missing_owner_route"));
  EXPECT_EQ(action.at("instruction"),
            Value("Load the caller-owned selectors for this adoption gap and identify the owner route."));
}

TEST(Envelope, ManyGapsAreCutWithOneOmission) {
  Value v = minimal("observe", "none");
  // Ten bare routes with three gaps each make 30. The ids r0 to r9 have one digit and so stay
  // sorted; an eleventh, r10, would sort before r2 and the document would be refused.
  for (int i = 0; i < 10; ++i) list(v, "ownerRoutes").push_back(route("r" + std::to_string(i)));
  report::Output out = BuildEnvelope(v);
  EXPECT_EQ(out.exitCode, 0);
  // 24 of the 30 gaps get an action; the six left over are covered by a single omitted entry.
  EXPECT_EQ(envList(out.value, "actionPlan").size(), 24u);
  EXPECT_EQ(envList(out.value, "omitted").size(), 1u);
  const json::Object& bounds = out.value.AsObject().at("bounds").AsObject();
  EXPECT_EQ(bounds.at("truncated"), Value(true));
  EXPECT_EQ(bounds.at("fanout"), Value("wide_or_full_gate_required"));
  // Cutting is reported inside the envelope and does not make it fail: the exit code is still 0,
  // because it follows the diagnosis and observe skips these gaps.
  EXPECT_EQ(bounds.at("boundsViolations"), Value(json::List{"omittedItems exceeds declared bound"}));
}

TEST(Envelope, CollidingContextIDsAreDropped) {
  Value v = minimal();
  // Context ids are built from the owner's id and a counter, so the spec path of route web and the
  // affected path of boundary web both become web.context.001.
  list(v, "ownerRoutes").push_back(route("web", R"(, "specPaths": ["a.md"])"));
  v.AsObject()["modernization"] = decode(R"({"candidateBoundaries": [
      {"boundaryId": "web", "candidateOwner": "ux", "admissionState": "owner_admitted", "affectedPaths": ["src"]}]})");
  report::Output out = BuildEnvelope(v);
  // Neither reference survives, so an agent cannot be given one path under an id that also meant
  // another; the loss shows up in omitted.
  EXPECT_TRUE(envList(out.value, "contextRefs").empty());
  EXPECT_FALSE(envList(out.value, "omitted").empty());
}

}  // namespace
}  // namespace corvane::adoptiondoctor
