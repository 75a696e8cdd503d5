/*
 * Drives the selective gate planner from raw input to agent envelope, comparing exact refusal
 * texts, command orders and failure lists. Inputs start as a fresh copy of one minimal valid
 * document, which a case alters before it goes to Build or to the internal admit, draft and build
 * steps. A shared table of plan cases feeds the planning, size and re-admission tests, so a case
 * added there is also measured, re-admitted and built twice. Several later tests pick cases from
 * that table by position. The re-admission and envelope tests take a built plan, damage or extend
 * it by hand, and check what is still accepted or shown.
 */
#include "internal/command/selectivegateplan/selectivegateplan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateplan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// A change with no changed paths, nothing touched and one base command.
json::Value base() {
  // The smallest input the tests start from: its plan is "ok" with two required commands, lint and
  // then secret-scan. The optional members fullWorkspaceCommand, fallbackCoverage, unknownEdges
  // and pathTriggeredCommands are left out, and cases add them. The scan obligation uses the id
  // and reason that its ownership demands, and nonClaims holds one entry because an empty list is
  // refused. Later tests count on exactly these two commands in this order.
  return decode(R"({
    "schemaVersion": 1, "changedPaths": [], "preexistingFailures": [],
    "baseCommands": [{"id": "lint", "command": "make lint", "reason": "always"}],
    "packageCommands": [], "privatePathPrefixes": [],
    "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                       "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped", "reason": "secret_scan",
                       "required": true},
    "dependencyFreshness": {"command": "make deps", "paths": []},
    "publicApi": {"command": "make api", "touched": false},
    "requirementImpact": {"command": "corvane impact --input impact.json", "touched": false},
    "generatedArtifactRules": [], "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
    "archiveOrBinaryPathPatterns": [], "ignoredProofLikePaths": [], "proofLikePathPatterns": [],
    "nonClaims": ["Caller owns policy."]})");
}

// Indexes the object with operator[], so a key that is not there yet is added; that is how cases
// introduce "extra" or an optional list. The result is a reference into the document, which lets
// calls nest, as in at(at(v, "scanObligation"), "reason").
json::Value& at(json::Value& v, std::string_view key) { return v.AsObject()[key]; }

void set(json::Value& v, std::string_view key, std::string_view text) { at(v, key) = decode(text); }

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

// Renders each required command as "id reason", then " @path" and " [ownership]" when those
// members exist, in plan order. The command text is left out on purpose of brevity, so two
// commands that differ only in their text give the same line, for example "make x2" and "make x1"
// for gen/x.go.
std::vector<std::string> commandLines(const json::Value& plan) {
  std::vector<std::string> out;
  for (const json::Value& c : plan.Find("requiredCommands")->AsList()) {
    std::string line = c.Find("id")->AsString() + " " + c.Find("reason")->AsString();
    if (const json::Value* s = c.Find("sourcePath")) line += " @" + s->AsString();
    if (const json::Value* o = c.Find("commandOwnership")) line += " [" + o->AsString() + "]";
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> ids(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.Find("id")->AsString());
  return out;
}

// Each row changes a fresh valid input and expects the complete message, so a change of wording or
// of the order of checks shows up here. Where a row holds more than one fault, the message
// expected is that of the check that comes first.
TEST(SelectiveGatePlanAdmission, RefusalsInOrder) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  const Case cases[] = {
      {"unknown key", [](json::Value& v) { set(v, "extra", "1"); },
       "selective gate plan input has unsupported field(s): extra"},
      {"schema text", [](json::Value& v) { set(v, "schemaVersion", R"("1")"); },
       "selective gate plan schemaVersion must be 1"},
      {"schema 1.0", [](json::Value& v) { set(v, "schemaVersion", "1.0"); },
       "selective gate plan schemaVersion must be 1"},
      {"repeated path", [](json::Value& v) { set(v, "changedPaths", R"(["a","a"])"); },
       "selective gate changedPaths must be sorted and unique"},
      {"folder path", [](json::Value& v) { set(v, "changedPaths", R"(["a/"])"); },
       "selective gate changedPaths must not escape the repository root"},
      {"missing base commands", [](json::Value& v) { v.AsObject().erase("baseCommands"); },
       "selective gate baseCommands must be an array"},
      {"command without id", [](json::Value& v) { set(v, "packageCommands", R"([{"command":"x","reason":"r"}])"); },
       "selective gate command id must be stable rule identifier text"},
      {"command ownership key",
       [](json::Value& v) {
         set(v, "packageCommands",
             R"([{"id":"p","command":"x","reason":"r","commandOwnership":"tessal_secret_scan"}])");
       },
       "selective gate command has unsupported field(s): commandOwnership"},
      {"null source path",
       [](json::Value& v) {
         set(v, "packageCommands", R"([{"id":"p","command":"x","reason":"r","sourcePath":null}])");
       },
       "p sourcePath must be a repository-relative POSIX path"},
      {"shell token",
       [](json::Value& v) { set(v, "packageCommands", R"([{"id":"p","command":"x; rm -rf /","reason":"r"}])"); },
       "p command must be display-only command text without shell control tokens"},
      {"prefix without slash", [](json::Value& v) { set(v, "privatePathPrefixes", R"(["vendor"])"); },
       "private path prefix must identify a repository-relative directory prefix: vendor"},
      {"prefix escaping", [](json::Value& v) { set(v, "privatePathPrefixes", R"(["../vendor/"])"); },
       "private path prefix must not escape the repository root"},
      {"scan id", [](json::Value& v) { at(at(v, "scanObligation"), "commandId") = "text-policy"; },
       "selective gate scanObligation tessal_secret_scan requires commandId secret-scan and reason secret_scan"},
      {"scan reuse",
       [](json::Value& v) {
         // Ownership and reason are both switched to the external form while commandId stays
         // "secret-scan", so the refusal that remains is the one about reusing that id.
         at(at(v, "scanObligation"), "commandOwnership") = "caller_owned_external";
         at(at(v, "scanObligation"), "reason") = "external_secret_scan";
       },
       "selective gate scanObligation caller_owned_external must not reuse Tessal-owned commandId secret-scan"},
      {"scan not required", [](json::Value& v) { at(at(v, "scanObligation"), "required") = false; },
       "selective gate scanObligation required must be true"},
      {"touched text", [](json::Value& v) { at(at(v, "publicApi"), "touched") = "yes"; },
       "public API touched must be boolean"},
      {"null full workspace", [](json::Value& v) { set(v, "fullWorkspaceCommand", "null"); },
       "selective gate command must be an object"},
      {"empty fallback classes",
       [](json::Value& v) {
         set(v, "fallbackCoverage",
             R"([{"command":{"id":"full","command":"make all","reason":"fallback"},"edgeClasses":[],"reason":"r"}])");
       },
       "full fallbackCoverage edgeClasses must not be empty"},
      {"fallback id twice",
       [](json::Value& v) {
         set(v, "fallbackCoverage",
             R"([{"command":{"id":"full","command":"a","reason":"f"},"edgeClasses":["witness_selector"],"reason":"r"},
                                       {"command":{"id":"full","command":"b","reason":"f"},"edgeClasses":["witness_selector"],"reason":"r"}])");
       },
       "selective gate fallbackCoverage command id must be unique: full"},
      {"edge class",
       [](json::Value& v) {
         set(v, "unknownEdges", R"([{"edgeId":"e1","edgeClass":"magic","path":"a","reason":"r"}])");
       },
       "selective gate unknown edge e1 edgeClass must be one of command_environment_registry, dynamic_or_unknown, "
       "generated_source, package_reverse_dependency, public_export_api, requirement_binding, source_owner_mapping, "
       "witness_selector, workspace_script"},
      {"edge id twice",
       [](json::Value& v) {
         set(v, "unknownEdges", R"([{"edgeId":"e1","edgeClass":"witness_selector","path":"a","reason":"r"},
                                   {"edgeId":"e1","edgeClass":"witness_selector","path":"b","reason":"r"}])");
       },
       "selective gate unknown edge edgeId must be unique: e1"},
      {"missing rules", [](json::Value& v) { v.AsObject().erase("generatedArtifactRules"); },
       "selective gate generatedArtifactRules must be an array"},
      {"witness without commands",
       [](json::Value& v) {
         set(v, "touchedRequirementWitnesses", R"([{"path":"t/a_test.go","requirementIds":["REQ-A"],"commands":[]}])");
       },
       "requirement witness t/a_test.go commands must not be empty"},
      {"empty non-claims", [](json::Value& v) { set(v, "nonClaims", "[]"); },
       "selective gate nonClaims must not be empty"},
      {"missing non-claims", [](json::Value& v) { v.AsObject().erase("nonClaims"); },
       "selective gate nonClaims must be an array"},
      {"non-claim not a text", [](json::Value& v) { set(v, "nonClaims", R"(["a", 1])"); },
       "selective gate nonClaims must be an array"},
      {"non-claims equal once trimmed", [](json::Value& v) { set(v, "nonClaims", R"(["a", " a"])"); },
       "selective gate nonClaims must be sorted and unique"},
      // The non-claims are admitted last: an earlier member's fault is the one told.
      {"non-claims and an edge both refused",
       [](json::Value& v) {
         set(v, "nonClaims", "[]");
         set(v, "unknownEdges", R"([{"edgeId":"e1","edgeClass":"witness_selector","path":"a","reason":"r"},
                                   {"edgeId":"e1","edgeClass":"witness_selector","path":"b","reason":"r"}])");
       },
       "selective gate unknown edge edgeId must be unique: e1"},
  };
  // An input that is not an object cannot be reached by altering the base document, so it is tried
  // on its own before the table.
  EXPECT_EQ(errors::MessageOf([] { Build(json::List{}); }), "selective gate plan input must be an object");
  for (const Case& c : cases) {
    json::Value v = base();
    c.mutate(v);
    // Build takes its argument by value and v is passed without a move, so the call works on a
    // copy. The whole text is compared, not a part of it.
    EXPECT_EQ(errors::MessageOf([&] { Build(v); }), c.message) << c.name;
  }
  // Optional lists may be null.
  json::Value v = base();
  set(v, "unknownEdges", "null");
  set(v, "fallbackCoverage", "null");
  set(v, "pathTriggeredCommands", "null");
  // An empty message means nothing was thrown. The base input lacks these three members
  // altogether, so null and absent are both accepted for them; fullWorkspaceCommand differs, since
  // null is refused there.
  EXPECT_EQ(errors::MessageOf([&] { Build(v); }), "");
}

// Every plan the planner builds in these tests, with the input it came from.
struct PlanCase {
  std::string name;
  // Alters a fresh base input in place. It must leave the input admissible, because the table's
  // users build the plan outside any error check.
  std::function<void(json::Value&)> mutate;
  // Receives the finished plan and the exit code Build returned with it, 0 for "ok" and 1 for
  // "fail_closed".
  std::function<void(const json::Value& plan, int exitCode)> check;
};

// Position matters: other tests use entry 0 (the empty change), entry 1 (seven commands in a fixed
// order) and entry 5 (a failing plan with an uncovered edge). Inserting or moving a case among the
// first six would silently give those tests a different plan, so new cases belong after them.
const std::vector<PlanCase>& planCases() {
  static const std::vector<PlanCase> cases = {
      {"empty change", [](json::Value&) {},
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         EXPECT_EQ(p.Find("planState")->AsString(), "ok");
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]"));
         // With no package commands, nothing touched and no path changed, all six optional gates
         // are reported as skipped. This order is fixed and does not follow the alphabet; later
         // cases drop single entries from it.
         EXPECT_THAT(ids(*p.Find("skippedGates")),
                     ElementsAre("package-gates", "requirement-impact", "generated-artifacts", "dependency-freshness",
                                 "public-api", "artifact-integrity"));
         // The count pins the plan's key set even for an empty change: lists with nothing in them
         // are still present as keys.
         EXPECT_EQ(p.AsObject().size(), 16u);
       }},
      {"order of commands",
       [](json::Value& v) {
         set(v, "fullWorkspaceCommand", R"({"id":"all","command":"make all","reason":"full"})");
         set(v, "packageCommands",
             R"([{"id":"pkg-b","command":"make b","reason":"pkg"},{"id":"pkg-a","command":"make a","reason":"pkg"}])");
         set(v, "changedPaths", R"(["src/a.go","docs/x.md"])");
         set(v, "pathTriggeredCommands", R"([
           {"command":{"id":"zeta","command":"make z","reason":"path"},"pathPatterns":["src/**/*.go"]},
           {"command":{"id":"docs","command":"make docs","reason":"path"},"pathPatterns":["docs","src"]},
           {"command":{"id":"lint","command":"make lint","reason":"always"},"pathPatterns":["src"]},
           {"command":{"id":"never","command":"make n","reason":"path"},"pathPatterns":["other"]}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "all full", "pkg-b pkg", "pkg-a pkg", "docs path", "zeta path"));
         // package-gates has left the list because package commands were given. The triggered and
         // full workspace commands do not affect the other five gates.
         EXPECT_THAT(ids(*p.Find("skippedGates")),
                     ElementsAre("requirement-impact", "generated-artifacts", "dependency-freshness", "public-api",
                                 "artifact-integrity"));
       }},
      {"scan merged into base command",
       [](json::Value& v) {
         set(v, "baseCommands",
             R"([{"id":"secret-scan","command":"corvane secret-scan --input -","reason":"secret_scan"}])");
         set(v, "packageCommands",
             R"([{"id":"secret-scan","command":"corvane secret-scan --input -","reason":"secret_scan"}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         // Base, scan obligation and package list all offer the same id, text and empty source
         // path with the same reason, so one command results. Its ownership mark comes from the
         // scan obligation, which shows that merging adds the mark to a command already listed
         // without one.
         EXPECT_THAT(commandLines(p), ElementsAre("secret-scan secret_scan [tessal_secret_scan]"));
       }},
      {"reason collision",
       [](json::Value& v) {
         set(v, "baseCommands", R"([{"id":"secret-scan","command":"corvane secret-scan --input -","reason":"mine"}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         // The base command and the scan obligation share a key but give the reasons "mine" and
         // "secret_scan". The first one offered stays as it was, without taking over the ownership
         // mark, and the clash becomes a failure, which makes the exit code 1.
         EXPECT_THAT(commandLines(p), ElementsAre("secret-scan mine"));
         EXPECT_THAT(texts(*p.Find("failures")),
                     ElementsAre("selective gate command reason collision for secret-scan"));
       }},
      {"equal keys keep the caller's order",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["src/a.go"])");
         set(v, "pathTriggeredCommands", R"([
           {"command":{"id":"t","command":"make t","reason":"second"},"pathPatterns":["src"]},
           {"command":{"id":"t","command":"make t","reason":"first"},"pathPatterns":["src"]}])");
       },
       [](const json::Value& p, int exit) {
         // Two triggered rules with one key and different reasons collide, hence the failing exit
         // code. Because triggered commands are sorted by key, the sort has to be stable:
         // otherwise the rule with reason "first" could come out ahead and the kept reason would
         // vary.
         EXPECT_EQ(exit, 1);
         // The first rule in the caller's order fixes the reason kept.
         EXPECT_THAT(commandLines(p),
                     ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]", "t second"));
       }},
      {"unknown edges",
       [](json::Value& v) {
         set(v, "fallbackCoverage", R"([
           {"command":{"id":"wide-b","command":"make wide-b","reason":"fallback"},"edgeClasses":["witness_selector","dynamic_or_unknown"],"reason":"b"},
           {"command":{"id":"wide-a","command":"make wide-a","reason":"fallback"},"edgeClasses":["witness_selector"],"reason":"a"},
           {"command":{"id":"idle","command":"make idle","reason":"fallback"},"edgeClasses":["workspace_script"],"reason":"c"}])");
         set(v, "unknownEdges", R"([
           {"edgeId":"e2","edgeClass":"generated_source","path":"gen/x","reason":"?"},
           {"edgeId":"e1","edgeClass":"witness_selector","path":"t/x","reason":"?"},
           {"edgeId":"e0","edgeClass":"dynamic_or_unknown","path":"t/y","reason":"?"}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         const json::List& edges = p.Find("unknownEdges")->AsList();
         // Stops the case here if the count is off, since the next lines index the list directly.
         ASSERT_EQ(edges.size(), 3u);
         // Edges are ordered by edgeId, so index 1 is e1 although the input lists e2, e1, e0. Its
         // fallback ids are sorted too: wide-a comes first even though the caller declared wide-b
         // before it.
         EXPECT_THAT(texts(*edges[1].Find("fallbackCommandIds")), ElementsAre("wide-a", "wide-b"));
         // Index 2 is e2, whose class generated_source appears in none of the three fallback
         // entries. That single uncovered edge is what makes the plan fail.
         EXPECT_EQ(edges[2].Find("coverageState")->AsString(), "uncovered");
         EXPECT_THAT(
             texts(*p.Find("failures")),
             ElementsAre("unknown selective planner edge lacks declared fallback coverage: e2 (generated_source)"));
         // Only fallbacks that cover some edge become required commands: wide-b covers e0 and e1,
         // wide-a covers e1, and idle covers a class no edge has. The order here is not that of
         // the sorted fallback ids on the edge.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "wide-b fallback", "wide-a fallback"));
         // The plan repeats the declared coverage in full, idle included, so the entry count
         // follows the input and not the edges.
         EXPECT_EQ(p.Find("fallbackCoverage")->AsList().size(), 3u);
       }},
      {"generated artifacts",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["gen/a.pb.go","gen/c.pb.go","proto/c.proto"])");
         set(v, "generatedArtifactRules", R"([
           {"path":"gen/c.pb.go","generator":"protoc","command":"make proto","sourceOfTruthPatterns":["proto/**/*.proto"]},
           {"path":"gen/a.pb.go","generator":"protoc","command":"make proto","sourceOfTruthPatterns":["proto/a.proto"]},
           {"path":"gen/b.pb.go","generator":"protoc","command":"make proto","sourceOfTruthPatterns":["proto/b.proto"]}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         // gen/a.pb.go changed while its source proto/a.proto did not, which is a failure.
         // gen/c.pb.go changed together with proto/c.proto, which its pattern matches, so it is
         // accepted.
         EXPECT_THAT(texts(*p.Find("failures")),
                     ElementsAre("changed generated artifact without source change: gen/a.pb.go"));
         // The command reason is "generated_artifact_" followed by the artifact's own reason,
         // which explains the doubled words for gen/a.pb.go. The records come by path, a before c,
         // against the caller's order. gen/b.pb.go gets no command, as neither it nor its source
         // changed.
         EXPECT_THAT(commandLines(p),
                     ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                 "generated-artifact generated_artifact_generated_artifact_changed @gen/a.pb.go",
                                 "generated-artifact generated_artifact_source_changed @gen/c.pb.go"));
         EXPECT_THAT(ids(*p.Find("skippedGates")), ::testing::Not(::testing::Contains("generated-artifacts")));
       }},
      {"mirror matched by its own source pattern",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["gen/x.go"])");
         // Two rules for one path keep the caller's order.
         set(v, "generatedArtifactRules", R"([
           {"path":"gen/x.go","generator":"second","command":"make x2","sourceOfTruthPatterns":["gen"]},
           {"path":"gen/x.go","generator":"first","command":"make x1","sourceOfTruthPatterns":["gen/*.go"]}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         std::vector<std::string> generators;
         for (const json::Value& g : p.Find("generatedArtifacts")->AsList()) {
           EXPECT_EQ(g.Find("reason")->AsString(), "source_changed");
           generators.push_back(g.Find("generator")->AsString());
         }
         EXPECT_THAT(generators, ElementsAre("second", "first"));
         // The lines are equal, yet these are two commands: their texts are "make x2" and "make
         // x1", so their keys differ and neither is dropped.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "generated-artifact generated_artifact_source_changed @gen/x.go",
                                                  "generated-artifact generated_artifact_source_changed @gen/x.go"));
         // Re-admission keeps the document's order of the two records as well.
         std::vector<std::string> readmitted;
         // The loop binds to a member of the temporary projection, which keeps the whole
         // projection alive until the loop ends.
         for (const json::Value& g : AdmitEvidencePlan(p).Generated)
           readmitted.push_back(g.Find("generator")->AsString());
         EXPECT_THAT(readmitted, ElementsAre("second", "first"));
       }},
      {"proof-like paths and witnesses",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["tests/A_test.go","tests/b_test.go","tests/ignored_test.go"])");
         set(v, "proofLikePathPatterns", R"(["tests/*_test.go"])");
         set(v, "ignoredProofLikePaths", R"(["tests/ignored_test.go"])");
         set(v, "touchedRequirementWitnesses",
             R"([{"path":"tests/b_test.go","requirementIds":["REQ-B"],"commands":["go test ./tests"]},
                                                  {"path":"tests/w_test.go","requirementIds":["REQ-W"],"commands":["go test ./w"]}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         EXPECT_THAT(texts(*p.Find("proofLikePaths")), ElementsAre("tests/A_test.go", "tests/b_test.go"));
         EXPECT_THAT(texts(*p.Find("failures")),
                     ElementsAre("proof-like path changed without requirement witness binding: tests/A_test.go"));
         // requirement-impact is required here although the input says touched is false: the
         // changed proof-like paths are enough. Both witnesses give a command, including
         // tests/w_test.go, which is not among the changed paths; being listed as touched is what
         // counts.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "requirement-impact changed_requirement_or_proof_surface",
                                                  "requirement-witness changed_requirement_witness @tests/b_test.go",
                                                  "requirement-witness changed_requirement_witness @tests/w_test.go"));
       }},
      {"witness without requirement impact",
       [](json::Value& v) {
         set(v, "touchedRequirementWitnesses",
             R"([{"path":"t/w_test.go","requirementIds":["REQ-W"],"commands":["go test ./w"]}])");
         set(v, "dependencyFreshness", R"({"command":"make deps","paths":["go.sum"]})");
         set(v, "publicApi", R"({"command":"make api","touched":true})");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         // No path changed at all, yet three gates run: the witness because it is listed,
         // dependency freshness because its paths list is not empty, and the public API because
         // its touched flag is true.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "requirement-witness changed_requirement_witness @t/w_test.go",
                                                  "dependency-freshness workspace_dependency_surface_changed",
                                                  "public-api public_api_contract_surface_changed"));
         // A touched witness alone does not call for requirement-impact, which stays among the
         // skipped gates even while the witness command itself is required.
         EXPECT_THAT(ids(*p.Find("skippedGates")),
                     ElementsAre("package-gates", "requirement-impact", "generated-artifacts", "artifact-integrity"));
         EXPECT_TRUE(p.Find("publicApiContractTouched")->AsBool());
       }},
      {"generated rules sharing a path with both reasons",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["gen/x.go","proto/x.proto"])");
         set(v, "generatedArtifactRules", R"([
           {"path":"gen/x.go","generator":"a","command":"make x1","sourceOfTruthPatterns":["proto/x.proto"]},
           {"path":"gen/x.go","generator":"b","command":"make x2","sourceOfTruthPatterns":["other"]},
           {"path":"gen/x.go","generator":"c","command":"make x3","sourceOfTruthPatterns":["proto"]}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         // Each obligation offers every rule of its path: the second reason
         // collides with the first for every command of that path.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "generated-artifact generated_artifact_source_changed @gen/x.go",
                                                  "generated-artifact generated_artifact_source_changed @gen/x.go",
                                                  "generated-artifact generated_artifact_source_changed @gen/x.go"));
         // Rule b has no matching source, so it yields the missing-source failure as well as the
         // second reason for the path. The reason clash hits all three commands of gen/x.go, but
         // the text names only the id, so the failure list holds it once.
         EXPECT_THAT(texts(*p.Find("failures")),
                     ElementsAre("changed generated artifact without source change: gen/x.go",
                                 "selective gate command reason collision for generated-artifact"));
         // Commands may merge or collide, but there is still one artifact record for each of the
         // three rules.
         EXPECT_EQ(p.Find("generatedArtifacts")->AsList().size(), 3u);
       }},
      {"private prefixes are whole directories",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["a/b/c/x.zip","a/b/x.zip","a/bc/x.zip","vendor/x.zip"])");
         set(v, "archiveOrBinaryPathPatterns", R"(["**/*.zip"])");
         set(v, "privatePathPrefixes", R"(["a/b/c/","ven/"])");
         set(v, "artifactIntegrityPolicies", R"([{"command":"make verify","pathPattern":"**/*.zip","policy":"zip"}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         std::vector<std::string> checked;
         for (const json::Value& a : p.Find("artifactIntegrity")->AsList())
           checked.push_back(a.Find("path")->AsString());
         // Only a/b/c/x.zip is left out. The prefix a/b/c/ covers neither a/b/x.zip nor
         // a/bc/x.zip, and ven/ does not reach vendor/x.zip, because a prefix matches up to its
         // slash. The exit code stays 0 since the policy pattern covers all three remaining
         // archives.
         EXPECT_THAT(checked, ElementsAre("a/b/x.zip", "a/bc/x.zip", "vendor/x.zip"));
       }},
      {"archives",
       [](json::Value& v) {
         set(v, "changedPaths", R"(["dist/app.zip","vendor/lib.tar","assets/logo.bin"])");
         set(v, "archiveOrBinaryPathPatterns", R"(["**/*.bin","**/*.tar","**/*.zip"])");
         set(v, "privatePathPrefixes", R"([" vendor/ "])");
         set(v, "artifactIntegrityPolicies", R"([
           {"command":"make verify-zip","pathPattern":"dist/*.zip","policy":"zip-signed"},
           {"command":"make verify-any","pathPattern":"dist","policy":"any"}])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         // Three changed paths match the archive patterns. vendor/lib.tar is excluded by the
         // private prefix, dist/app.zip has a policy, and only assets/logo.bin is left without
         // one.
         EXPECT_THAT(texts(*p.Find("failures")),
                     ElementsAre("changed archive or binary path has no artifact integrity policy: assets/logo.bin"));
         // Both policies match dist/app.zip, the exact pattern and the plain directory "dist". One
         // command results, from the policy the caller listed first, so the order of policies
         // decides.
         EXPECT_THAT(commandLines(p), ElementsAre("lint always", "secret-scan secret_scan [tessal_secret_scan]",
                                                  "artifact-integrity zip-signed @dist/app.zip"));
         // The prefix was given as " vendor/ " and is kept trimmed; the trimmed form is also the
         // one that excluded vendor/lib.tar above.
         EXPECT_THAT(texts(*p.Find("privatePathExclusions")->Find("pathPrefixes")), ElementsAre("vendor/"));
       }},
      {"preexisting failure", [](json::Value& v) { set(v, "preexistingFailures", R"(["b", "a "])"); },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 1);
         EXPECT_EQ(p.Find("planState")->AsString(), "fail_closed");
         // Known failures are copied into the plan trimmed and sorted, so ["b", "a "] becomes a,
         // b. They fail the plan by themselves, though the planner found nothing wrong with the
         // change.
         EXPECT_THAT(texts(*p.Find("failures")), ElementsAre("a", "b"));
       }},
      // The caller's non-claims, unsorted, padded and holding one of the
      // planner's own, are merged with the planner's sorted and each once.
      {"caller non-claims",
       [](json::Value& v) {
         set(v, "nonClaims",
             R"([" z padded ", "Selective gate plans classify caller-owned change and policy facts only.", "a"])");
       },
       [](const json::Value& p, int exit) {
         EXPECT_EQ(exit, 0);
         // The indexes run 0, 2, 1 because the planner's own statements are not stored in sorted
         // order, while the plan's list is sorted. The caller's copy of one of them is folded into
         // it, and " z padded " is trimmed before sorting.
         EXPECT_THAT(texts(*p.Find("nonClaims")),
                     ElementsAre(selectiveGatePlanNonClaims()[0], selectiveGatePlanNonClaims()[2],
                                 selectiveGatePlanNonClaims()[1], "a", "z padded"));
       }},
  };
  return cases;
}

// Builds a case's plan from a fresh base on every call, so callers may alter the result freely.
// The exit code is written only when a pointer is given.
json::Value planOf(const PlanCase& c, int* exitCode = nullptr) {
  json::Value v = base();
  c.mutate(v);
  auto [plan, exit] = Build(v);
  if (exitCode) *exitCode = exit;
  return plan;
}

TEST(SelectiveGatePlanner, Plans) {
  for (const PlanCase& c : planCases()) {
    SCOPED_TRACE(c.name);
    // Starts at a value Build never returns, so a code that was not written cannot pass for 0 or
    // 1.
    int exit = -1;
    json::Value plan = planOf(c, &exit);
    c.check(plan, exit);
    // Builds the same case a second time and compares the canonical text, so any dependence on
    // state left by an earlier run would show.
    EXPECT_EQ(stablejson::Marshal(plan), stablejson::Marshal(planOf(c)));
    // Build gives up the input's rules and paths as it applies them: its plan
    // is the one made from an input kept whole.
    json::Value v = base();
    c.mutate(v);
    EXPECT_EQ(stablejson::Marshal(plan), stablejson::Marshal(buildPlan(admitInput(v))));
  }
}

TEST(SelectiveGatePlanner, EveryPlanPassesEvidenceReadmission) {
  for (const PlanCase& c : planCases()) {
    const json::Value plan = planOf(c);
    EvidencePlanProjection p;
    EXPECT_EQ(errors::MessageOf([&] { p = AdmitEvidencePlan(plan); }), "") << c.name;
    EXPECT_EQ(p.PlanState, plan.Find("planState")->AsString()) << c.name;
    // As written and read back, the plan gives the same projection.
    EXPECT_EQ(stablejson::Marshal(AdmitEvidencePlan(decode(stablejson::Marshal(plan))).Raw), stablejson::Marshal(p.Raw))
        << c.name;
    // Re-admitting the normalised plan gives the same normalised plan.
    EXPECT_EQ(stablejson::Marshal(AdmitEvidencePlan(p.Raw).Raw), stablejson::Marshal(p.Raw)) << c.name;
    // An owned plan, its texts padded to be trimmed, gives it too.
    json::Value owned = plan;
    // The claim goes at the end of the list. In the case whose claims end with "z padded" that is
    // out of order, so re-admission has to trim and sort here, not just copy.
    at(owned, "nonClaims").AsList().emplace_back(" padded claim ");
    json::Value expected = plan;
    at(expected, "nonClaims").AsList().emplace_back("padded claim");
    EXPECT_EQ(stablejson::Marshal(AdmitEvidencePlan(std::move(owned)).Raw),
              stablejson::Marshal(AdmitEvidencePlan(expected).Raw))
        << c.name;
  }
}

// The re-admitted required commands ascend by command key (id, a zero byte,
// command, a zero byte, source path), whatever order the plan gives them in:
// ids and commands that are prefixes of others, with and without a source
// path. A key given twice is refused, even where the two stand apart.
TEST(SelectiveGatePlanner, EvidenceReadmissionOrdersRequiredCommandsByKey) {
  json::Value plan = planOf(planCases().front());
  json::List& required = at(plan, "requiredCommands").AsList();
  // Two commands come from the empty change; the count is kept so that the check below can tell
  // that none of the added ones was lost.
  const size_t planned = required.size();
  auto command = [](std::string_view id, std::string_view text, std::string_view path) {
    json::Object c{{"command", text}, {"id", id}, {"reason", "always"}};
    // An empty path leaves the member out altogether. In the key, an absent path and an empty text
    // read the same.
    if (!path.empty()) c["sourcePath"] = path;
    return json::Value(std::move(c));
  };
  // The names are chosen to show why the key has zero bytes between its parts. Joined without
  // them, "a" with "make x" gives "amake x", which sorts after "a0make", as 0 is below m. With a
  // zero byte after the id, everything under "a" comes before "a0". In the same way "make"
  // precedes "make x", and a command with no path precedes the same one with a path.
  for (const auto& [id, text, path] :
       std::vector<std::tuple<std::string_view, std::string_view, std::string_view>>{{"b", "make x", ""},
                                                                                     {"a0", "make", ""},
                                                                                     {"a", "make x", "src/b.go"},
                                                                                     {"a", "make x", ""},
                                                                                     {"a", "make", "src/a.go"},
                                                                                     {"a", "make x", "src/a.go"},
                                                                                     {"a", "make", ""}}) {
    required.push_back(command(id, text, path));
  }
  auto keys = [](const EvidencePlanProjection& p) {
    std::vector<std::string> out;
    for (const json::Object* c : p.RequiredCommands) {
      const json::Value* path = c->find("sourcePath") == c->end() ? nullptr : &c->at("sourcePath");
      out.push_back(CommandKey(c->at("id").AsString(), c->at("command").AsString(), path ? path->AsString() : ""));
    }
    return out;
  };
  // Runs both overloads, the one that reads the plan and the one that takes it over. A new copy is
  // made on each pass, because the second form may empty what it is given.
  for (const bool owned : {false, true}) {
    json::Value copy = plan;
    const EvidencePlanProjection p = owned ? AdmitEvidencePlan(std::move(copy)) : AdmitEvidencePlan(plan);
    const std::vector<std::string> got = keys(p);
    EXPECT_EQ(got.size(), planned + 7) << owned;
    // Looks for a neighbouring pair whose left key is greater than or equal to the right one.
    // Finding none proves the keys strictly ascending, which also rules out equal ones.
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end(), std::greater_equal<>()) == got.end()) << owned;
  }
  // Repeats a key that is already further back in the list, with other commands between the two,
  // so comparing neighbours in the plan's own order would miss it. The reference still points into
  // plan, which was copied and not moved above.
  required.insert(required.begin(), command("a", "make x", ""));
  EXPECT_EQ(errors::MessageOf([&] { (void)AdmitEvidencePlan(plan); }),
            "selective gate plan output required command keys must be unique");
}

// An input with `edges` unknown edges of one class and `fallbacks` fallback
// entries listing it, the product that makes a plan large.
json::Value edgesTimesFallbacks(size_t edges, size_t fallbacks, std::string_view reason = "dynamic") {
  json::Value v = base();
  json::List edgeList, fallbackList;
  // Edge ids are numbered because a repeated edgeId is refused. All edges share the class
  // dynamic_or_unknown, so they all meet the same set of fallbacks.
  for (size_t i = 0; i < edges; ++i) {
    edgeList.push_back(json::Object{{"edgeId", errors::Format("edge%d", {i})},
                                    {"edgeClass", "dynamic_or_unknown"},
                                    {"path", errors::Format("src/e%d.go", {i})},
                                    {"reason", reason}});
  }
  // Each entry lists the edges' one class, so each edge ends up with the ids of all fallbacks: 10
  // edges and 100 entries give 1,000 ids in the plan from 110 input records.
  for (size_t i = 0; i < fallbacks; ++i) {
    fallbackList.push_back(json::Object{{"command", json::Object{{"id", errors::Format("fb%d", {i})},
                                                                 {"command", errors::Format("make all-%d", {i})},
                                                                 {"reason", "fallback"}}},
                                        {"edgeClasses", json::List{"dynamic_or_unknown"}},
                                        {"reason", "fallback"}});
  }
  at(v, "unknownEdges") = std::move(edgeList);
  at(v, "fallbackCoverage") = std::move(fallbackList);
  return v;
}

// The size is computed from the draft, before any plan value exists, which is what allows an
// oversized plan to be refused without building it. It must equal the written length exactly: too
// small would let a plan past the limit, too large would refuse one that fits.
TEST(SelectiveGatePlanner, PrettyPlanSizeIsTheWrittenSize) {
  std::vector<std::pair<std::string, json::Value>> inputs;
  for (const PlanCase& c : planCases()) {
    json::Value v = base();
    c.mutate(v);
    inputs.emplace_back(c.name, std::move(v));
  }
  // Counts across digit widths, uncovered edges beside covered ones, and texts
  // the writer escapes or holds as non-ASCII.
  const std::pair<size_t, size_t> shapes[] = {{1, 1}, {9, 10}, {10, 100}, {101, 3}, {0, 5}, {5, 0}};
  // The shapes cross from one to two and three digits in ids and counts, and include lists that
  // are empty on one side: 0 x 5 has no edges, and 5 x 0 leaves all five edges uncovered.
  for (auto [e, f] : shapes) inputs.emplace_back(errors::Format("%d x %d", {e, f}), edgesTimesFallbacks(e, f));
  // The reason holds characters whose written length may differ from their length in memory: a
  // quote, a backslash, a tab, and UTF-8 sequences of two, three and four bytes. The edge added
  // next has a class no fallback lists, so covered and uncovered edges stand side by side.
  json::Value mixed = edgesTimesFallbacks(12, 11, "quote \" backslash \\ tab \t é \u2028 \U0001F600");
  at(mixed, "unknownEdges")
      .AsList()
      .push_back(decode(
          R"({"edgeId":"other","edgeClass":"witness_selector","path":"src/\u00e9\u0301.go","reason":"\u0001"})"));
  inputs.emplace_back("escapes", std::move(mixed));

  for (const auto& [name, raw] : inputs) {
    SCOPED_TRACE(name);
    // Draft and plan are made from the same admitted input, so a difference can only come from the
    // measuring or the writing.
    const input in = admitInput(raw);
    const planDraft draft = draftPlan(in);
    const size_t computed = prettyPlanSize(draft);
    EXPECT_EQ(computed, stablejson::MarshalLayout(buildPlan(in), stablejson::kLayoutPretty).size());
  }

  // Fallback ids no admitted input holds: the measure of a text is the writer's.
  input in = admitInput(edgesTimesFallbacks(3, 4));
  const char* oddIDs[] = {"q\"uote", "back\\slash", "ctl\x01", "caf\xc3\xa9", "sep\xe2\x80\xa8"};
  // The ids are replaced after admission, since admission accepts only stable identifier text for
  // a command id. The measuring and the building below both see the altered input.
  for (size_t i = 0; i < in.FallbackCoverage.size(); ++i) in.FallbackCoverage[i].Command.ID = oddIDs[i];
  EXPECT_EQ(prettyPlanSize(draftPlan(in)), stablejson::MarshalLayout(buildPlan(in), stablejson::kLayoutPretty).size());
}

// The product is 2,000 x 1,000 = 2,000,000 ids. The limit of 25,165,824 bytes leaves less than 13
// bytes for each, and an id in the pretty text also needs its quotes, a comma, a line break and
// indentation.
TEST(SelectiveGatePlanner, FallbackProductIsRefusedPastTheOutputLimit) {
  // 2,000 edges each listing the ids of 1,000 fallback entries: about 40 MB of
  // plan from an input of a few hundred kilobytes.
  EXPECT_EQ(errors::MessageOf([] { Build(edgesTimesFallbacks(2000, 1000)); }),
            "selective gate plan exceeds output byte limit");
  // The limit is on the plan, whatever its state: a failing plan of the same
  // product is refused too.
  json::Value failing = edgesTimesFallbacks(2000, 1000);
  at(failing, "preexistingFailures") = json::List{"known"};
  EXPECT_EQ(errors::MessageOf([&] { Build(failing); }), "selective gate plan exceeds output byte limit");
}

TEST(SelectiveGatePlanReadmission, OrderOfListsDoesNotChangeRaw) {
  // Entry 1 has seven required commands and five skipped gates, enough for a reversal to change
  // both lists.
  json::Value plan = planOf(planCases()[1]);
  json::Value shuffled = plan;
  auto& commands = at(shuffled, "requiredCommands").AsList();
  std::reverse(commands.begin(), commands.end());
  auto& gates = at(shuffled, "skippedGates").AsList();
  std::reverse(gates.begin(), gates.end());
  EXPECT_EQ(stablejson::Marshal(AdmitEvidencePlan(shuffled).Raw), stablejson::Marshal(AdmitEvidencePlan(plan).Raw));
  // The projection gets a name because its command pointers lead into its own Raw and must not
  // outlive it.
  const auto projection = AdmitEvidencePlan(shuffled);
  for (size_t i = 1; i < projection.RequiredCommands.size(); ++i) {
    const auto key = [](const json::Object& c) {
      return CommandKey(c.at("id").AsString(), c.at("command").AsString(),
                        c.contains("sourcePath") ? c.at("sourcePath").AsString() : "");
    };
    // Strictly less, so the check covers both the order and the uniqueness of the keys.
    EXPECT_LT(key(*projection.RequiredCommands[i - 1]), key(*projection.RequiredCommands[i]));
  }
}

TEST(SelectiveGatePlanReadmission, Refusals) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  // Rows start from the plan of the empty change, with lint at index 0 and secret-scan last. That
  // is why a pushed third command is reported as requiredCommands[2], and why removing or altering
  // the last entry hits the scan command. The later rows keep each record well formed and break
  // only a relation between records.
  const Case cases[] = {
      {"extra key", [](json::Value& p) { set(p, "extra", "1"); },
       "selective gate plan output has unsupported field(s): extra"},
      {"schema text", [](json::Value& p) { set(p, "schemaVersion", R"("1")"); },
       "selective gate plan output schemaVersion must be 1"},
      {"state", [](json::Value& p) { set(p, "planState", R"("failed")"); },
       "selective gate plan output planState must be ok or fail_closed"},
      {"missing gates", [](json::Value& p) { p.AsObject().erase("skippedGates"); },
       "selective gate plan output skippedGates must be an array"},
      {"command not object", [](json::Value& p) { at(p, "requiredCommands").AsList().push_back(1); },
       "selective gate plan output requiredCommands[2] must be an object"},
      {"state contradicts", [](json::Value& p) { set(p, "failures", R"(["x"])"); },
       "selective gate plan output planState contradicts failures"},
      {"duplicate key",
       [](json::Value& p) {
         // Copies the command first, then changes only its reason. The reason is no part of the
         // key, so the two entries still count as duplicates.
         json::Value again = at(p, "requiredCommands").AsList()[0];
         at(again, "reason") = "other";
         at(p, "requiredCommands").AsList().push_back(again);
       },
       "selective gate plan output required command keys must be unique"},
      {"scan command missing", [](json::Value& p) { at(p, "requiredCommands").AsList().pop_back(); },
       "selective gate plan output scan obligation is missing its required command"},
      {"scan ownership lost",
       [](json::Value& p) { at(p, "requiredCommands").AsList().back().AsObject().erase("commandOwnership"); },
       "selective gate plan output scan obligation is missing its required command"},
      {"uncovered in ok plan",
       [](json::Value& p) {
         set(p, "unknownEdges",
             R"([{"coverageState":"uncovered","edgeClass":"witness_selector","edgeId":"e1","fallbackCommandIds":[],"path":"a","reason":"r"}])");
       },
       "selective gate plan output successful state contains uncovered edges"},
      {"covered without fallback",
       [](json::Value& p) {
         set(p, "unknownEdges",
             R"([{"coverageState":"covered_by_declared_fallback","edgeClass":"witness_selector","edgeId":"e1","fallbackCommandIds":["x"],"path":"a","reason":"r"}])");
       },
       "selective gate plan output unknown edge fallback relation is inconsistent"},
      {"covering fallback not required",
       [](json::Value& p) {
         set(p, "fallbackCoverage",
             R"([{"command":{"command":"make w","id":"w","reason":"f"},"edgeClasses":["witness_selector"],"reason":"r"}])");
         set(p, "unknownEdges",
             R"([{"coverageState":"covered_by_declared_fallback","edgeClass":"witness_selector","edgeId":"e1","fallbackCommandIds":["w"],"path":"a","reason":"r"}])");
       },
       "selective gate plan output covered fallback is missing its required command"},
  };
  EXPECT_EQ(errors::MessageOf([] { AdmitEvidencePlan(json::List{}); }), "selective gate plan output must be an object");
  for (const Case& c : cases) {
    json::Value plan = planOf(planCases()[0]);
    c.mutate(plan);
    EXPECT_EQ(errors::MessageOf([&] { AdmitEvidencePlan(plan); }), c.message) << c.name;
    // The overload that takes the plan over must refuse with the same text. It gets its own copy,
    // so the plan is not emptied.
    EXPECT_EQ(errors::MessageOf([&] { AdmitEvidencePlan(json::Value(plan)); }), c.message) << c.name;
  }
  // A fail-closed plan may lack its scan command and keep an uncovered edge.
  json::Value plan = planOf(planCases()[5]);
  // Entry 5 fails closed with e2 uncovered, while e0 and e1 name fallbacks that are no longer
  // among the commands after this line. In an "ok" plan a missing scan or fallback command is
  // refused, as the rows above show; here the state lifts those demands.
  at(plan, "requiredCommands") = json::List{};
  EXPECT_EQ(errors::MessageOf([&] { AdmitEvidencePlan(plan); }), "");
}

// Dereferences the result of Find directly, so the key must be present; a missing one is not
// reported as a failed expectation.
const json::Value& member(const json::Value& v, std::string_view key) { return *v.Find(key); }

// The list form of the sorted text admitter admits exactly what the vector
// form does, with the same first refusal.
TEST(SelectiveGatePlanReadmission, SortedTextListAdmitsAsSortedTextArray) {
  // Covers unsorted and padded texts, an empty list, a value that is no list, a non-text item, a
  // blank text and repeats. [" ", 1] has two faults, which checks that both forms report the same
  // one first. ["a", " a"] repeats only once trimmed.
  const std::string cases[] = {
      R"(["b", " a ", "c"])", R"([])",         R"("a")",         R"(["a", 1])",
      R"([" ", 1])",          R"(["a", " "])", R"(["a", " a"])", R"(["b", "a", "b"])",
  };
  for (const std::string& text : cases) {
    const json::Value raw = admission::DecodeJSONBytes(text, 1 << 20);
    for (bool allowEmpty : {true, false}) {
      std::string want, got;
      std::vector<std::string> texts;
      json::List values;
      // When the call throws, the assignment does not happen and the vector stays empty. The list
      // form behaves alike, so the value comparison below holds for refused inputs too.
      want = errors::MessageOf([&] { texts = sortedTextArray(raw, "ctx", allowEmpty); });
      got = errors::MessageOf([&] { values = sortedTextList(raw, "ctx", allowEmpty); });
      EXPECT_EQ(got, want) << text << allowEmpty;
      EXPECT_EQ(json::Value(values), json::Value(admit::StringSliceToAny(texts))) << text << allowEmpty;
      // The owned form, which moves the texts out, admits the same.
      json::List moved;
      // Wrapping raw in a new value makes a temporary copy, which selects the overload that moves
      // texts out and leaves raw intact for the next pass.
      got = errors::MessageOf([&] { moved = sortedTextList(json::Value(raw), "ctx", allowEmpty); });
      EXPECT_EQ(got, want) << text << allowEmpty;
      EXPECT_EQ(json::Value(std::move(moved)), json::Value(std::move(values))) << text << allowEmpty;
    }
  }
}

TEST(SelectiveGatePlanEnvelope, Bounds) {
  json::Value plan = planOf(planCases()[0]);
  json::List paths;
  // Starting at 100 gives all thirty paths three digits, p/100 to p/129, so their text order is
  // also their number order.
  for (int i = 0; i < 30; ++i) paths.emplace_back("p/" + std::to_string(100 + i));
  at(plan, "changedPaths") = paths;
  json::Value e = AgentEnvelope(plan);
  EXPECT_EQ(member(e, "contextRefs").AsList().size(), 24u);
  std::vector<std::string> omitted;
  for (const json::Value& o : member(e, "omitted").AsList()) {
    omitted.push_back(member(o, "omissionId").AsString() + " " + std::to_string(member(o, "omittedCount").AsInteger()));
  }
  // Thirty paths and one further context reference make 31; 24 are shown and 7 are counted as
  // omitted.
  EXPECT_THAT(omitted, ElementsAre("tessal.agent.omission.selective-plan-context 7"));
  // The builder rewrites the fan-out of a cut envelope; the declared one is "wide".
  EXPECT_EQ(envelopeInput(plan).Bounds->at("fanout").AsString(), "wide");
  EXPECT_EQ(envelopeInput(planOf(planCases()[0])).Bounds->at("fanout").AsString(), "bounded");

  json::List commands;
  for (int i = 0; i < 25; ++i) {
    commands.push_back(json::Object{{"command", "make c"}, {"id", "c" + std::to_string(10 + i)}, {"reason", "r"}});
  }
  // Starts again from a plan without changed paths. Otherwise the thirty paths would still be cut
  // and the first omission might not be the one for commands.
  plan = planOf(planCases()[0]);
  at(plan, "requiredCommands") = commands;
  e = AgentEnvelope(plan);
  EXPECT_EQ(member(e, "commands").AsList().size(), 24u);
  // Receipt references are cut together with the commands: 25 commands give 24 of each, and one
  // omission of 1.
  EXPECT_EQ(member(e, "receiptRefs").AsList().size(), 24u);
  EXPECT_EQ(member(member(e, "omitted").AsList()[0], "omittedCount").AsInteger(), 1);
}

TEST(SelectiveGatePlanEnvelope, FailuresAndStates) {
  json::Value plan = planOf(planCases()[0]);
  at(plan, "planState") = "fail_closed";
  at(plan, "failures") = json::List{"one", "two"};
  json::Value e = AgentEnvelope(plan);
  EXPECT_EQ(member(member(e, "sourceReport"), "state").AsString(), "failed");
  std::vector<std::string> blockers, questions;
  // Each failure gives one blocker and one question, numbered from 001 in three digits in the
  // order of the failures.
  for (const json::Value& b : member(e, "blockedPreconditions").AsList())
    blockers.push_back(member(b, "preconditionId").AsString());
  for (const json::Value& q : member(e, "clarificationQuestions").AsList())
    questions.push_back(member(q, "questionId").AsString());
  EXPECT_THAT(blockers, ElementsAre("tessal.agent.blocked-precondition.selective-plan.001",
                                    "tessal.agent.blocked-precondition.selective-plan.002"));
  EXPECT_THAT(questions, ElementsAre("tessal.agent.clarify.selective-plan-failure.001",
                                     "tessal.agent.clarify.selective-plan-failure.002"));

  json::Value ok = planOf(planCases()[0]);
  // Without planState the envelope is still made and reports "passed", since building it does not
  // check the plan.
  ok.AsObject().erase("planState");
  at(ok, "requiredCommands") = json::List{};
  e = AgentEnvelope(ok);
  EXPECT_EQ(member(member(e, "sourceReport"), "state").AsString(), "passed");
  EXPECT_THAT(member(e, "blockedPreconditions").AsList(), IsEmpty());
  for (const json::Value& s : member(e, "actionPlan").AsList()) {
    if (member(s, "stepId").AsString() != "tessal.agent.selective-gate-plan.verify") continue;
    EXPECT_EQ(member(s, "instruction").AsString(),
              "No required commands are listed; inspect plan failures and caller "
              "policy before treating the scope as proven.");
    // With no command to point at, the verify step cites the first context reference instead, one
    // that exists even though no path changed.
    EXPECT_EQ(member(s, "evidenceRefs"), json::Value(json::List{"tessal.agent.context.selective-plan.001"}));
  }

  // The plan hash covers keys the envelope does not read.
  json::Value other = planOf(planCases()[0]);
  at(other, "skippedGates") = json::List{};
  EXPECT_NE(member(member(AgentEnvelope(other), "sourceReport"), "stableHash"),
            member(member(AgentEnvelope(planOf(planCases()[0])), "sourceReport"), "stableHash"));
}

}  // namespace
}  // namespace corvane::selectivegateplan
