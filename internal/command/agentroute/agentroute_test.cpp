/*
 * Checks the agent route from its static table, through input admission and the route report, to
 * the brief and full envelopes projected from that report. Small helpers assemble a JSON input,
 * build its report and turn values into compact text, so that a whole subtree can be compared with
 * one literal. The envelope tests mostly start from a built report and sometimes edit it, because
 * AgentBrief and FullAgentEnvelope accept a report object that admission would never have
 * produced. The tests share no mutable state and run in any order; the table and the vocabularies
 * are only read.
 */
#include "internal/command/agentroute/agentroute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::agentroute {
namespace {

using ::testing::ElementsAre;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// An input for `goal` with the given extra members (JSON text after a comma).
json::Value input(std::string_view goal, std::string_view extra = "") {
  // The fixed routeId "demo.route" is the prefix that the expected ids further down are written
  // with, such as "demo.route.blocker.unknown-goal", so changing it breaks those literals. The
  // goal is spliced in unescaped and must not contain a quote or a backslash.
  std::string text =
      R"({"schemaVersion":1,"routeId":"demo.route","mode":"observe","goal":")" + std::string(goal) + "\"";
  // The comma is added only when there are extra members, since a trailing comma would make the
  // text invalid JSON. Callers therefore pass members without a leading comma, such as
  // "openBrowser":true.
  if (!extra.empty()) text += "," + std::string(extra);
  return decode(text + "}");
}

// Gives one line of compact JSON for comparing with a literal. The marshalled text ends in a line
// feed, which pop_back removes; without that step each expected string would need its own final
// line feed.
std::string canon(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  text.pop_back();
  return text;
}

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

// Uses a default Renderer, which is why the expected argument vectors start with "corvane".
// Admission failures pass straight through as exceptions, so the refusal tests wrap this call in
// errors::MessageOf.
Result route(std::string_view goal, std::string_view extra = "") {
  return BuildWithRenderer(input(goal, extra), cliexec::Renderer());
}

// ---------------------------------------------------------------------------
// The route table, one line per row: goal, family, groups, bundles, and the
// commands as "command<input kind[ extra...][ flag=kind]".

struct tableRow {
  // The any and bundles texts are in the form joinGroups produces, and the commands in the form
  // commandLine produces. A changed separator in either helper must be changed in the expected
  // rows too.
  std::string_view goal, family, any, bundles;
  std::vector<std::string_view> commands;
};

// Kinds within a group are joined by a space and groups by " ; ", so {{a, b}, {c}} becomes "a b ;
// c" and an empty list becomes "". The group separator depends on the text so far, so an empty
// leading group would leave no trace.
std::string joinGroups(const std::vector<std::vector<std::string_view>>& groups) {
  std::string out;
  for (const auto& g : groups) {
    if (!out.empty()) out += " ; ";
    for (size_t i = 0; i < g.size(); ++i) out += (i ? " " : "") + std::string(g[i]);
  }
  return out;
}

// Flattens the fields that shape the argument vector, in a fixed order: command, input kind, extra
// arguments, then flag=kind pairs. For the TypeScript route this gives
// "typescript-public-api-surfaces<typescript_public_api_manifest
// --repo-root=typescript_public_api_repo_root". Why is left out, because the table test only
// requires it to be non-empty.
std::string commandLine(const commandSpec& c) {
  std::string out = std::string(c.Command) + "<" + std::string(c.InputKind);
  for (std::string_view e : c.ExtraArgs) out += " " + std::string(e);
  for (const auto& a : c.ArgInputs) out += " " + std::string(a.Flag) + "=" + std::string(a.InputKind);
  return out;
}

TEST(RouteTable, MatchesTheRoutes) {
  const std::vector<tableRow> want = {
      {"admit_receipts",
       "selective_evidence",
       "selective_evidence obligation_decision_input obligation_decision",
       "",
       {"selective-gate-evidence<selective_evidence",
        "selective-gate-obligation-decision-input<obligation_decision_input",
        "obligation-decision<obligation_decision"}},
      {"adopt_repository",
       "adoption",
       "adoption_workflow capability_map scaffold_project_structure",
       "",
       {"adoption-workflow-plan<adoption_workflow", "capability-map-admission<capability_map",
        "scaffold-project-structure<scaffold_project_structure"}},
      {"author_requirements",
       "requirement_source",
       "authoring_plan capability_map",
       "",
       {"capability-map-admission<capability_map", "requirement-authoring-plan<authoring_plan"}},
      {"bind_requirement_proofs",
       "requirement_proof_binding",
       "proof_binding binding_witness_plan_input witness_command_catalog",
       "",
       {"requirement-bindings<proof_binding", "witness-plan<binding_witness_plan_input",
        "witness-plan<witness_command_catalog", "proof-slice<proof_binding"}},
      {"check_overview_claims", "requirement_source", "overview_claims", "", {"spec-overview-claims<overview_claims"}},
      {"decide_obligations",
       "selective_evidence",
       "obligation_decision",
       "",
       {"obligation-decision<obligation_decision"}},
      {"inspect_coverage",
       "test_inventory_and_coverage",
       "coverage_compose_input coverage_view_input",
       "",
       {"requirement-coverage-input-compose<coverage_compose_input", "requirement-coverage-view<coverage_view_input",
        "requirement-browser-server<coverage_view_input --view coverage"}},
      {"inspect_requirement_context",
       "rendered_views",
       "",
       "requirement_context_catalog requirement_context_repo_root ; requirement_context_slice_input ; "
       "requirement_workspace_input",
       {"requirement-context-compose<requirement_context_catalog --repo-root=requirement_context_repo_root",
        "requirement-context-slice<requirement_context_slice_input",
        "requirement-browser-server<requirement_workspace_input --view workspace"}},
      {"inspect_requirement_traceability",
       "rendered_views",
       "requirement_traceability_graph_input",
       "",
       {"requirement-traceability-graph<requirement_traceability_graph_input"}},
      {"inventory_tests",
       "test_inventory_and_coverage",
       "test_discovery test_inventory coverage_compose_input coverage_view_input",
       "",
       {"test-evidence-inventory<test_discovery --projection discovery-draft", "test-evidence-inventory<test_inventory",
        "requirement-coverage-input-compose<coverage_compose_input", "requirement-coverage-view<coverage_view_input"}},
      {"plan_selective_checks",
       "selective_planning",
       "changed_path_set impact_input selective_gate_plan_input",
       "",
       {"changed-path-set<changed_path_set", "impact<impact_input", "selective-gate-plan<selective_gate_plan_input"}},
      {"release_or_deploy_evidence",
       "release_and_deployment",
       "release_authority_input registry_consumer_input deployment_evidence_input readiness_closeout_input",
       "",
       {"release-authority<release_authority_input", "registry-consumer<registry_consumer_input",
        "deployment-evidence-admission<deployment_evidence_input", "readiness-closeout<readiness_closeout_input"}},
      {"render_human_view",
       "rendered_views",
       "requirement_source proof_binding compact_proof_binding coverage_view_input spec_tree_bundle",
       "",
       {"requirement-source-view<requirement_source", "requirement-proof-view<proof_binding",
        "requirement-proof-view<compact_proof_binding --empty-local-environment-policy",
        "requirement-coverage-view<coverage_view_input", "requirement-spec-tree-view<spec_tree_bundle",
        "requirement-browser-server<requirement_source --view source",
        "requirement-browser-server<proof_binding --view proof",
        "requirement-browser-server<compact_proof_binding --empty-local-environment-policy --view proof",
        "requirement-browser-server<coverage_view_input --view coverage",
        "requirement-browser-server<spec_tree_bundle --view spec-tree"}},
      {"retire_local_infrastructure",
       "migration",
       "migration_parity migration_plan",
       "",
       {"migration-parity-admission<migration_parity", "migration-plan<migration_plan"}},
      {"review_requirement_change",
       "rendered_views",
       "requirement_semantic_diff_input",
       "",
       {"requirement-semantic-diff<requirement_semantic_diff_input"}},
      {"scaffold_first_module",
       "adoption",
       "scaffold_profile_plan scaffold_project_structure",
       "",
       {"scaffold-profile-plan<scaffold_profile_plan", "scaffold-project-structure<scaffold_project_structure"}},
      {"validate_requirement_source",
       "requirement_source",
       "requirement_source requirement_source_transition",
       "",
       {"requirement-source-admission<requirement_source",
        "requirement-source-transition<requirement_source_transition"}},
      {"verify_typescript_public_api",
       "repository_structure",
       "typescript_public_api_manifest ; typescript_public_api_repo_root",
       "",
       {"typescript-public-api-surfaces<typescript_public_api_manifest --repo-root=typescript_public_api_repo_root"}},
  };
  const auto& table = routeSpecs();
  // The expected list holds 18 different goals and each is looked up below, so a table of exactly
  // 18 rows cannot hide an additional route. A new route needs a row in the list as well as a new
  // count here.
  ASSERT_EQ(table.size(), 18u);
  EXPECT_FALSE(table.contains("unknown"));
  // Gathers the input kinds the table mentions anywhere: command inputs, flag inputs, required
  // groups and bundles. Its views point at the table's text, so they outlive the loop's temporary
  // copies of the group lists.
  std::set<std::string_view> named;
  for (const tableRow& w : want) {
    SCOPED_TRACE(w.goal);
    auto it = table.find(w.goal);
    // The assertion must be fatal, because the next line dereferences the iterator and a missing
    // goal would leave it at end().
    ASSERT_NE(it, table.end());
    const routeSpec& row = it->second;
    EXPECT_EQ(row.RouteFamily, w.family);
    EXPECT_EQ(joinGroups(row.RequiredAny), w.any);
    EXPECT_EQ(joinGroups(row.RequiredBundles), w.bundles);
    std::vector<std::string> got;
    for (const commandSpec& c : row.NextCommands) {
      got.push_back(commandLine(c));
      EXPECT_FALSE(c.Why.empty());
      named.insert(c.InputKind);
      for (const auto& a : c.ArgInputs) named.insert(a.InputKind);
    }
    // The comparison covers order as well as content. Order matters to callers, since the brief
    // packet takes the first available command as its next action.
    EXPECT_EQ(got, std::vector<std::string>(w.commands.begin(), w.commands.end()));
    EXPECT_EQ(row.StopConditions.size(), 1u);
    EXPECT_EQ(row.Escalations.size(), 1u);
    EXPECT_EQ(row.SliceNonClaims.size(), 1u);
    EXPECT_FALSE(row.SliceSummary.empty());
    for (const auto& groups : {row.RequiredAny, row.RequiredBundles}) {
      for (const auto& g : groups) named.insert(g.begin(), g.end());
    }
  }
  // Set equality works both ways: a kind used by a route but absent from the vocabulary fails, and
  // so does a vocabulary kind that no route uses. A repeated vocabulary entry would not show,
  // because the set collapses it.
  EXPECT_EQ(named, std::set<std::string_view>(inputKindValues.begin(), inputKindValues.end()));
  EXPECT_EQ(goalValues.size(), 19u);
}

// A sample of the sentences, each checked against its row.
TEST(RouteTable, Texts) {
  const auto& t = routeSpecs();
  EXPECT_EQ(t.at("admit_receipts").SliceSummary,
            "Route receipt facts to evidence admission before obligation decisions.");
  EXPECT_EQ(t.at("author_requirements").StopConditions[0],
            "Stop before writing requirements files, approving requirement meaning, or treating candidate previews as "
            "stable source authority; after owner materialization, route stable files through "
            "validate_requirement_source with a caller-owned requirement source or transition envelope.");
  EXPECT_EQ(t.at("verify_typescript_public_api").Escalations[0],
            "Escalate checkout freshness, package manager truth, command policy, and merge admission to the consuming "
            "repository.");
  EXPECT_EQ(t.at("render_human_view").SliceNonClaims[0],
            "The rendered view slice does not make HTML or Markdown canonical authority.");
  EXPECT_EQ(t.at("check_overview_claims").NextCommands[0].Why,
            "Durable overview claims must cite REQ-* records or remain non-normative prose.");
  // Index 7 counts from zero: five view commands take 0 to 4, then the browser server rows for
  // source, proof and compact proof bindings take 5, 6 and 7. Inserting a command earlier in the
  // row shifts this index.
  EXPECT_EQ(t.at("render_human_view").NextCommands[7].Why,
            "The browser server presents compact proof bindings only with an explicit local-environment policy.");
  EXPECT_EQ(t.at("plan_selective_checks").StopConditions[0],
            "Fail closed on unknown scope, dynamic edges, missing owner routes, or full-gate escalation.");
}

// ---------------------------------------------------------------------------
// Admission

TEST(Admission, Refusals) {
  // The extra text is raw JSON members for input(), and error is the expected start of the
  // message, not necessarily all of it. Most cases use the goal "unknown", which shows that the
  // optional members are admitted or refused even when no route will use them.
  struct c {
    std::string goal, extra, error;
  };
  const std::vector<c> cases = {
      {"unknown", R"("extra":1)", "agent route input has unsupported field(s): extra"},
      {"nope", "", "agent route goal must be one of "},
      {"unknown", R"("openBrowser":true)", "agent route openBrowser requires browserMode serve_local_view"},
      {"unknown", R"("openBrowser":"yes")", "agent route openBrowser must be a boolean"},
      {"unknown", R"("availableInputs":[{"kind":"changed_path_set","ref":"-"}])",
       "agent route availableInputs[0].ref must identify a materialized caller-owned artifact, not the stdin "
       "transport sentinel"},
      {"unknown", R"("availableInputs":[{"kind":"changed_path_set","ref":"."}])",
       "agent route availableInputs[0].ref must not escape the repository root"},
      {"unknown",
       R"("availableInputs":[{"kind":"changed_path_set","ref":"a.json"},{"kind":"changed_path_set","ref":"b.json"}])",
       "agent route availableInputs must contain unique input kinds"},
      {"unknown",
       R"("observedReports":[{"kind":"release","ref":"a.json","state":"passed"},)"
       R"({"kind":"coverage","ref":"a.json","state":"failed"}])",
       "agent route observedReports refs must be unique"},
      {"unknown", R"("observedReports":[{"kind":"release","ref":".","state":"passed"}])",
       "agent route observedReports[0].ref must not escape the repository root"},
      {"unknown", R"("nonClaims":["a","b","c","d","e","f","g","h","i"])",
       "agent route nonClaims must contain at most 8 entries"},
      {"unknown", R"("nonClaims":["b","a"])", "agent route nonClaims must be sorted and unique"},
      {"unknown", R"("availableInputs":{})", "agent route availableInputs must be an array"},
  };
  for (const c& x : cases) {
    SCOPED_TRACE(x.extra);
    std::string got = errors::MessageOf([&] { route(x.goal, x.extra); });
    // Only as many bytes as the expected text has are compared, so the goal case can stop after
    // "must be one of " without repeating the 19 values. A message shorter than expected still
    // fails, because substr then returns all of it.
    EXPECT_EQ(got.substr(0, x.error.size()), x.error);
  }
  EXPECT_EQ(errors::MessageOf([] { BuildWithRenderer(decode("[]"), cliexec::Renderer()); }),
            "agent route input must be an object");
  // This object also lacks routeId, goal and mode, yet the message names schemaVersion. That fixes
  // the order of the checks: the version is tested before the missing members are reported.
  EXPECT_EQ(errors::MessageOf([] { BuildWithRenderer(decode(R"({"schemaVersion":2})"), cliexec::Renderer()); }),
            "agent route schemaVersion must be 1");
  // One letter over maxRouteIDRunes, which is 96. The letters are ASCII, so runes and bytes agree
  // and the case does not tell the two ways of counting apart.
  std::string longID(97, 'a');
  EXPECT_EQ(errors::MessageOf([&] {
              BuildWithRenderer(
                  decode(R"({"schemaVersion":1,"routeId":")" + longID + R"(","goal":"unknown","mode":"observe"})"),
                  cliexec::Renderer());
            }),
            "agent route routeId must contain at most 96 runes");
  // One over the 240-rune limit. The short claim "a" sorts before the long one, so the list passes
  // as sorted and unique and only the length can be refused; it also puts the long text at index
  // 1, which the message must name.
  std::string longClaim(241, 'x');
  EXPECT_EQ(errors::MessageOf([&] { route("unknown", R"("nonClaims":["a",")" + longClaim + "\"]"); }),
            "agent route nonClaims[1] must contain at most 240 runes");
}

// The admitted side of the limits refused above. Eight non-claims are exactly the maximum, and "."
// is accepted as the ref of a repository root kind although it is refused for changed_path_set.
// Explicit nulls are admitted for these three optional members. A blocked route is an ordinary
// result with exit code 1, so no exception does not mean that the goal was routed.
TEST(Admission, Accepts) {
  EXPECT_NO_THROW(route("unknown", R"("nonClaims":["a","b","c","d","e","f","g","h"])"));
  EXPECT_NO_THROW(route("verify_typescript_public_api",
                        R"("availableInputs":[{"kind":"typescript_public_api_repo_root","ref":"."}])"));
  EXPECT_NO_THROW(route("unknown", R"("browserMode":null,"openBrowser":null,"availableInputs":null)"));
}

// ---------------------------------------------------------------------------
// Route report

TEST(Report, UnknownGoalIgnoresEverythingElse) {
  // Supplies each known input kind once, and the report below is a failed one. If the goal were
  // not decided first, the inputs could offer commands or the failed report could turn the state
  // into blocked_ambiguous_state. Kinds must be unique in an input, so this also relies on
  // inputKindValues having no repeats.
  std::string all;
  for (std::string_view k : inputKindValues) {
    if (!all.empty()) all += ",";
    all += R"({"kind":")" + std::string(k) + R"(","ref":"in/)" + std::string(k) + R"(.json"})";
  }
  Result r = route("unknown", R"("availableInputs":[)" + all +
                                  R"(],"observedReports":[{"kind":"release","ref":"r.json","state":"failed"}])");
  EXPECT_EQ(r.ExitCode, 1);
  const json::Object& o = r.Value.AsObject();
  EXPECT_EQ(o.size(), 16u);
  EXPECT_EQ(o.at("state").AsString(), "blocked_unknown_goal");
  EXPECT_EQ(o.at("selectedRouteFamily").AsString(), "unknown");
  EXPECT_EQ(canon(o.at("diagnostics")), R"([{"key":"goal","value":"unknown"}])");
  EXPECT_EQ(
      canon(o.at("omitted")),
      R"([{"reason":"Unknown goals are not routed because that would create an implicit policy owner inside Tessal."}])");
  EXPECT_EQ(o.at("guidanceSlice").AsObject().at("sliceId").AsString(), "tessal.agent-route.slice.unknown");
  EXPECT_EQ(o.at("summary").AsObject().at("availableCommandCount").AsInteger(), 0);
}

TEST(Report, AmbiguousStateStillCountsCommands) {
  Result r =
      route("plan_selective_checks", R"("availableInputs":[{"kind":"changed_path_set","ref":"changes.json"}],)"
                                     R"("observedReports":[{"kind":"release","ref":"r.json","state":"warning"}])");
  EXPECT_EQ(r.ExitCode, 1);
  const json::Object& o = r.Value.AsObject();
  EXPECT_EQ(o.at("state").AsString(), "blocked_ambiguous_state");
  // The held changed_path_set makes one of the three commands available, but the warning report
  // blocks the route, so that command is withheld from nextCommands and only counted in the
  // summary. It is not listed as omitted either: the omitted list holds just the two commands
  // whose inputs are missing, starting with impact.
  EXPECT_TRUE(o.at("nextCommands").AsList().empty());
  EXPECT_EQ(o.at("summary").AsObject().at("availableCommandCount").AsInteger(), 1);
  EXPECT_EQ(canon(o.at("diagnostics")),
            R"([{"key":"goal","value":"plan_selective_checks"},{"key":"mode","value":"observe"},)"
            R"({"key":"state","value":"blocked_ambiguous_state"},{"key":"blockingObservedReportCount","value":1}])");
  ASSERT_EQ(o.at("omitted").AsList().size(), 2u);
  EXPECT_EQ(o.at("omitted").AsList()[0].AsObject().at("command").AsString(), "impact");
}

TEST(Report, KnownChangedPathsChangeTheReason) {
  // Passes raw paths and no materialized input. The paths are counted in the summary but do not
  // satisfy the required group, so the state stays blocked_missing_input and only the reason text
  // changes.
  Result r = route("plan_selective_checks", R"("knownChangedPaths":["a.txt","b.txt"])");
  const json::Object& o = r.Value.AsObject();
  EXPECT_EQ(o.at("state").AsString(), "blocked_missing_input");
  EXPECT_EQ(canon(o.at("requiredInputs")),
            R"([{"oneOf":["changed_path_set","impact_input","selective_gate_plan_input"],"reason":"Raw )"
            R"(knownChangedPaths are diagnostic-only; materialize caller-owned changed_path_set, impact_input, or )"
            R"(selective_gate_plan_input before selective routing."}])");
  EXPECT_EQ(o.at("summary").AsObject().at("knownChangedPaths").AsInteger(), 2);
}

TEST(Report, TypeScriptRouteNeedsBothKinds) {
  Result only = route("verify_typescript_public_api",
                      R"("availableInputs":[{"kind":"typescript_public_api_manifest","ref":"api/manifest.json"}])");
  // The route has two groups of one kind each, and both must be met. With the manifest present
  // only the repository root is reported, and a group of one kind is written as "kind" where a
  // larger group is written as "oneOf".
  EXPECT_EQ(canon(only.Value.AsObject().at("requiredInputs")),
            R"([{"kind":"typescript_public_api_repo_root","reason":"The selected route requires this caller-owned )"
            R"(input before a safe next command can run."}])");
  // The command's own input is held, so the missing kind named is that of its --repo-root
  // argument. A command is runnable only when its flag inputs are available too.
  EXPECT_EQ(only.Value.AsObject().at("omitted").AsList()[0].AsObject().at("missingInputKind").AsString(),
            "typescript_public_api_repo_root");
  Result both = route("verify_typescript_public_api",
                      R"("availableInputs":[{"kind":"typescript_public_api_manifest","ref":"api/manifest.json"},)"
                      R"({"kind":"typescript_public_api_repo_root","ref":"."}])");
  EXPECT_EQ(both.ExitCode, 0);
  // Flag arguments come before --input, whatever the order of the available inputs. The order is
  // part of the contract, because the command ids hash the argument vector.
  EXPECT_THAT(
      texts(both.Value.AsObject().at("nextCommands").AsList()[0].AsObject().at("argv")),
      ElementsAre("corvane", "typescript-public-api-surfaces", "--repo-root", ".", "--input", "api/manifest.json"));
}

TEST(Report, ContextBundles) {
  Result catalog = route("inspect_requirement_context",
                         R"("availableInputs":[{"kind":"requirement_context_catalog","ref":"cat.json"}])");
  // One kind of a two-kind bundle is not enough. The record then lists all three alternative
  // bundles in full, including the catalog kind that the caller already holds, rather than only
  // the missing half.
  EXPECT_EQ(canon(catalog.Value.AsObject().at("requiredInputs").AsList()[0].AsObject().at("oneOfBundles")),
            R"([["requirement_context_catalog","requirement_context_repo_root"],["requirement_context_slice_input"],)"
            R"(["requirement_workspace_input"]])");
  Result routed = route("inspect_requirement_context",
                        R"("availableInputs":[{"kind":"requirement_context_catalog","ref":"cat.json"},)"
                        R"({"kind":"requirement_context_repo_root","ref":"."}])");
  EXPECT_EQ(routed.ExitCode, 0);
  ASSERT_EQ(routed.Value.AsObject().at("nextCommands").AsList().size(), 1u);
}

TEST(Report, BrowserServeAndOpen) {
  Result r = route("render_human_view", R"("browserMode":"serve_local_view","openBrowser":true,)"
                                        R"("availableInputs":[{"kind":"compact_proof_binding","ref":"c.json"}])");
  const json::List& next = r.Value.AsObject().at("nextCommands").AsList();
  ASSERT_EQ(next.size(), 2u);
  EXPECT_THAT(
      texts(next[0].AsObject().at("argv")),
      ElementsAre("corvane", "requirement-proof-view", "--empty-local-environment-policy", "--input", "c.json"));
  // One compact binding feeds two of this route's ten commands, which leaves the eight omitted
  // ones. Only the browser server gets --serve and --open, placed after the fixed extra arguments
  // and before --input; the plain view command before it is unaffected by the browser settings.
  EXPECT_THAT(texts(next[1].AsObject().at("argv")),
              ElementsAre("corvane", "requirement-browser-server", "--empty-local-environment-policy", "--view",
                          "proof", "--serve", "--open", "--input", "c.json"));
  EXPECT_EQ(next[1].AsObject().at("browserMode").AsString(), "serve_local_view");
  EXPECT_EQ(r.Value.AsObject().at("omitted").AsList().size(), 8u);
}

TEST(Report, ObservedReportsSortedAndNonClaimsMerged) {
  Result r = route(
      "decide_obligations",
      R"("availableInputs":[{"kind":"obligation_decision","ref":"d.json"}],)"
      R"("observedReports":[{"kind":"release","ref":"z.json","state":"passed"},)"
      R"({"kind":"coverage","ref":"a.json","state":"passed"}],)"
      R"("nonClaims":["agent-route selects a deterministic Tessal command family from explicit caller-owned facts only."])");
  const json::Object& o = r.Value.AsObject();
  EXPECT_EQ(r.ExitCode, 0);
  // The reports went in with z.json first. The kind "coverage" also sorts before "release", so
  // this check alone cannot tell sorting by ref from sorting by kind; the next test uses a single
  // kind to separate them.
  EXPECT_EQ(o.at("observedReports").AsList()[0].AsObject().at("ref").AsString(), "a.json");
  EXPECT_EQ(o.at("nonClaims").AsList().size(), 4u);
  EXPECT_EQ(o.at("callerNonClaims").AsList().size(), 1u);
}

// The reports come sorted by ref whatever cycles their order makes, and an
// input handed over gives the report of an input lent.
TEST(Report, ObservedReportsSortedFromAnyOrder) {
  // Each word is a permutation of refs chosen for its cycles. "ba" is one swap, "cab" and "bca"
  // are the two rotations of three, and "badc" is two separate swaps. In "ebdac" the b already
  // stands in place while the other four form one cycle, so an in-place reordering that follows
  // cycles meets fixed points and long cycles alike.
  const std::vector<std::string> orders = {"a", "ba", "cab", "bca", "dcba", "badc", "cdab", "ebdac", "fedcba"};
  for (const std::string& order : orders) {
    std::string reports;
    for (char c : order) {
      if (!reports.empty()) reports += ",";
      reports += R"({"kind":"release","ref":")" + std::string(1, c) + R"(.json","state":"passed"})";
    }
    const json::Value lent = input("decide_obligations", R"("observedReports":[)" + reports + "]");
    const Result fromLent = BuildWithRenderer(lent, cliexec::Renderer());
    // The explicit copy is a temporary, so it selects the overload that takes over and releases
    // its input, while the const value above selects the borrowing one. Passing lent itself would
    // run the same overload twice and prove nothing.
    const Result handedOver = BuildWithRenderer(json::Value(lent), cliexec::Renderer());
    EXPECT_EQ(canon(handedOver.Value), canon(fromLent.Value)) << order;
    std::string refs;
    for (const json::Value& r : fromLent.Value.AsObject().at("observedReports").AsList()) {
      refs += r.AsObject().at("ref").AsString().substr(0, 1);
    }
    std::string sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(refs, sorted) << order;
  }
}

// ---------------------------------------------------------------------------
// Ids

TEST(Ids, HashesAndSlugs) {
  // The SHA-256 of "abc" starts with the bytes ba 78 16 bf 8f 01 cf ea. Each byte gives two
  // letters, high half first, with 0 as "a" and 15 as "p": ba becomes "lk", 78 becomes "hi", and
  // so on to ea as "ok".
  EXPECT_EQ(shortTextHash("abc"), "lkhibglpipabmpok");
  struct c {
    std::string in, out;
  };
  // Runs of other characters collapse to one hyphen and hyphens at the ends are trimmed, so "!!!"
  // leaves nothing. The bytes E2 84 AA are the Kelvin sign, whose lower case is the ASCII letter
  // k, so lower-casing has to come before the ASCII filter. Invalid bytes act as separators. The
  // literals are split because a hex escape would otherwise swallow the following "e" or "b" as
  // more digits.
  for (const c& x : std::vector<c>{{"changed_path_set", "changed-path-set"},
                                   {"a--b", "a-b"},
                                   {"-a-", "a"},
                                   {"A_B", "a-b"},
                                   {"!!!", ""},
                                   {"\xE2\x84\xAA"
                                    "elvin",
                                    "kelvin"},
                                   {"caf\xC3\xA9", "caf"},
                                   {"a\xFF\xFE"
                                    "b",
                                    "a-b"}}) {
    EXPECT_EQ(sanitizeRefID(x.in), x.out) << x.in;
  }
}

TEST(Ids, CommandSuffixAndLabels) {
  EXPECT_EQ(commandRefSuffix(json::Object{}), "command." + shortTextHash("command"));
  // An argv with an element that is not a string is treated like a missing argv: the name and the
  // hashed text both fall back to "command", and the call does not throw.
  EXPECT_EQ(commandRefSuffix(json::Object{{"argv", json::List{1}}}), "command." + shortTextHash("command"));
  // The argv texts are joined by a NUL byte before hashing, so the boundaries between arguments
  // count towards the id. The length 14 is 7 + 1 + 6 and must be given, since a string built from
  // the bare literal would end at the NUL and hold only "corvane".
  EXPECT_EQ(commandRefSuffix(json::Object{{"command", "impact"}, {"argv", json::List{"corvane", "impact"}}}),
            "impact." + shortTextHash(std::string("corvane\0impact", 14)));
  // A trailing --input has no value, so the result is empty and nothing is read past the end of
  // the list.
  EXPECT_EQ(commandInputRef(json::Object{{"argv", json::List{"x", "--input"}}}), "");
  EXPECT_EQ(commandInputRef(json::Object{{"argv", json::List{"--repo-root", ".", "--input", "a"}}}), "a");

  EXPECT_EQ(requiredInputLabel(json::Object{{"kind", "changed_path_set"}}), "changed_path_set");
  // An empty kind counts as absent and lets oneOf decide. The alternatives are sorted, so b, a
  // gives "a_or_b" and the label does not depend on the order in the record.
  EXPECT_EQ(requiredInputLabel(json::Object{{"kind", ""}, {"oneOf", json::List{"b", "a"}}}), "a_or_b");
  // A oneOf that is present but empty yields an empty label; the generic "caller_owned_input" is
  // used only when the record names no alternatives at all, as in the next line.
  EXPECT_EQ(requiredInputLabel(json::Object{{"oneOf", json::List{}}}), "");
  EXPECT_EQ(requiredInputLabel(json::Object{}), "caller_owned_input");
  Result catalog = route("inspect_requirement_context");
  EXPECT_EQ(requiredInputLabel(catalog.Value.AsObject().at("requiredInputs").AsList()[0].AsObject()),
            "requirement_context_catalog_and_requirement_context_repo_root_or_requirement_context_slice_input_or_"
            "requirement_workspace_input");
}

// ---------------------------------------------------------------------------
// Brief packet

json::Object reportOf(std::string_view goal, std::string_view extra) { return route(goal, extra).Value.AsObject(); }

TEST(Brief, Routed) {
  json::Object report =
      reportOf("plan_selective_checks",
               R"("availableInputs":[{"kind":"changed_path_set","ref":"a.json"},)"
               R"({"kind":"impact_input","ref":"b.json"},{"kind":"selective_gate_plan_input","ref":"c.json"}])");
  json::Value brief = AgentBrief(report);
  const json::Object& b = brief.AsObject();
  EXPECT_EQ(b.size(), 11u);
  const json::Object& action = b.at("nextAction").AsObject();
  EXPECT_EQ(action.at("argvState").AsString(), "inline");
  EXPECT_EQ(action.at("commandRef").AsString(), "changed-path-set");
  // All three commands are available; the first becomes the next action and the other two are
  // counted as alternatives without being listed.
  EXPECT_EQ(b.at("omissionSummary").AsObject().at("availableAlternativeCommandCount").AsInteger(), 2);
  EXPECT_EQ(b.at("detailAccess").AsObject().at("sourceReportDigest").AsString(),
            digest::StableJSONSHA256Ref(json::Value(report)));
  // The brief hashes the flag and its value joined by a NUL, 7 + 1 + 6 = 14 bytes, so its refId
  // differs from the one in the full envelope for the same file. The pointer ends in 3 because the
  // argument vector is corvane, changed-path-set, --input, a.json, counted from zero.
  EXPECT_EQ(canon(b.at("contextRefs")),
            R"([{"refId":"demo.route.input.)" + shortTextHash(std::string("--input\0a.json", 14)) +
                R"(","role":"caller_owned_input","sourceReportPointer":"/nextCommands/0/argv/3"}])");
  // The full envelope names the same input by its value alone.
  json::Value full = FullAgentEnvelope(report);
  std::string fullText = canon(full);
  EXPECT_NE(fullText.find("demo.route.input." + shortTextHash("a.json")), std::string::npos);
  EXPECT_NE(fullText.find(action.at("commandId").AsString()), std::string::npos);
}

TEST(Brief, Blockers) {
  json::Object report = reportOf("verify_typescript_public_api",
                                 R"("observedReports":[{"kind":"release","ref":"a.json","state":"passed"},)"
                                 R"({"kind":"coverage","ref":"b.json","state":"failed"},)"
                                 R"({"kind":"coverage","ref":"c.json","state":"blocked"},)"
                                 R"({"kind":"release","ref":"d.json","state":"warning"}])");
  json::Value brief = AgentBrief(report);
  const json::Object& b = brief.AsObject();
  EXPECT_TRUE(b.at("nextAction").IsNull());
  const json::List& blockers = b.at("blockers").AsList();
  // Five things block this route: two missing inputs and the reports at positions 2, 3 and 4. The
  // brief keeps maxBriefBlockerItems of them, required inputs first, so the warning report d.json
  // is the one left out and counted below.
  ASSERT_EQ(blockers.size(), 4u);
  EXPECT_EQ(blockers[1].AsObject().at("blockerId").AsString(), "demo.route.blocker.required-input.02");
  // The blocker id counts report positions from one and the pointer counts from zero, so b.json is
  // "02" at /observedReports/1. The passed report before it is skipped but keeps its number, which
  // lets a reader find the report again from the id.
  EXPECT_EQ(canon(blockers[2]), R"({"blockerId":"demo.route.blocker.observed-report.02","kind":"observed_report",)"
                                R"("sourceReportPointer":"/observedReports/1","state":"failed","subject":"coverage"})");
  EXPECT_EQ(blockers[3].AsObject().at("blockerId").AsString(), "demo.route.blocker.observed-report.03");
  EXPECT_EQ(b.at("omissionSummary").AsObject().at("omittedBlockerCount").AsInteger(), 1);

  json::Value unknown = AgentBrief(reportOf("unknown", ""));
  EXPECT_EQ(canon(unknown.AsObject().at("blockers")),
            R"([{"blockerId":"demo.route.blocker.unknown-goal","kind":"unknown_goal"}])");
  // The report of an unknown goal does carry one omitted record, but that record holds only a
  // reason and names no command. It is therefore not counted as an omitted command.
  EXPECT_EQ(unknown.AsObject().at("omissionSummary").AsObject().at("sourceOmittedCommandCount").AsInteger(), 0);
}

TEST(Brief, SummaryFaults) {
  json::Object report = reportOf("decide_obligations", "");
  report.erase("reportId");
  // Each call edits a fresh copy, so a bad count from one case does not leak into the next. The
  // edit bypasses BuildWithRenderer, which is the only way these tests reach the summary faults.
  auto withCount = [&](json::Value count) {
    json::Object r = report;
    r["summary"].AsObject().insert_or_assign("availableCommandCount", std::move(count));
    return r;
  };
  EXPECT_EQ(AgentBrief(report).AsObject().at("packetId").AsString(), "tessal.agent-route.unknown.agent-brief");
  // The route is blocked and has no next action to subtract, so the count of 3 is passed on whole.
  // In the routed case above, 3 available commands leave 2 alternatives.
  EXPECT_EQ(AgentBrief(withCount(json::Value::Number("3")))
                .AsObject()
                .at("omissionSummary")
                .AsObject()
                .at("availableAlternativeCommandCount")
                .AsInteger(),
            3);
  // The spelling of the number is judged as well as its value: "3.0" and "1e2" are whole numbers
  // but are refused for their fraction and exponent, with the same message as a negative count.
  for (std::string_view bad : {"-1", "3.0", "1e2"}) {
    EXPECT_EQ(errors::MessageOf([&] { AgentBrief(withCount(json::Value::Number(bad))); }),
              "agent-route report summary availableCommandCount must be a non-negative integer");
  }
  json::Object noProfile = report;
  noProfile["summary"].AsObject().erase("launcherProfile");
  EXPECT_EQ(errors::MessageOf([&] { AgentBrief(noProfile); }),
            "agent-route report summary launcherProfile must be non-empty");
}

// A routed report whose next command carries one long --input value of
// `length` bytes and `extraArgs` plain arguments.
json::Object longReport(size_t length, size_t extraArgs) {
  // Starts from a routed report so that nextCommands has an element to edit. The argument vector
  // is replaced after the build, so the long values never pass through admission; the remaining
  // fields stay as built.
  json::Object report =
      reportOf("decide_obligations", R"("availableInputs":[{"kind":"obligation_decision","ref":"d.json"}])");
  json::Object& command = report["nextCommands"].AsList()[0].AsObject();
  json::List argv{"corvane", "obligation-decision"};
  for (size_t i = 0; i < extraArgs; ++i) argv.emplace_back(std::string(100, 'x'));
  argv.emplace_back("--input");
  argv.emplace_back(std::string(length, 'p'));
  command.insert_or_assign("argv", std::move(argv));
  return report;
}

// Measures with the layout the limit is defined on, final line feed included. Compact text would
// be shorter and would put the boundary in the wrong place.
size_t prettyBytes(const json::Value& v) { return stablejson::MarshalLayout(v, stablejson::kLayoutPretty).size(); }

TEST(Brief, SizeBoundAndCompaction) {
  // Find the input length at which the inline packet reaches exactly the bound.
  size_t base = prettyBytes(AgentBrief(longReport(1, 0)));
  // One more byte of input adds one byte to the packet, because the ids and the digest that depend
  // on it have a fixed length. If the packet for length 1 took 1500 bytes, the exact length would
  // be 1 + (3072 - 1500) = 1573. The subtraction cannot wrap, since AgentBrief throws rather than
  // return a packet above the limit.
  size_t exact = 1 + (maxAgentBriefBytes - base);
  json::Value fits = AgentBrief(longReport(exact, 0));
  EXPECT_EQ(prettyBytes(fits), maxAgentBriefBytes);
  EXPECT_EQ(fits.AsObject().at("nextAction").AsObject().at("argvState").AsString(), "inline");

  // One byte over the limit triggers the single compaction. The argv is removed as a whole instead
  // of being cut short, and argvState tells the reader to fetch the command from the source
  // report.
  json::Value compacted = AgentBrief(longReport(exact + 1, 0));
  const json::Object& action = compacted.AsObject().at("nextAction").AsObject();
  EXPECT_EQ(action.at("argvState").AsString(), "detail_required");
  EXPECT_FALSE(action.contains("argv"));
  EXPECT_LE(prettyBytes(compacted), maxAgentBriefBytes);

  // Plain arguments hash into the ids only; a huge value stays beyond reach
  // of compaction only when the ids themselves grow, so exceed with blockers
  // of long report ids instead.
  json::Object big = longReport(exact + 1, 40);
  // The packetId alone becomes 3000 + 12 bytes, and the command id repeats the same prefix, so the
  // packet stays over 3072 bytes even after its argv is dropped. Only then does the call throw.
  big.insert_or_assign("reportId", std::string(3000, 'r'));
  EXPECT_EQ(errors::MessageOf([&] { AgentBrief(big); }), "agent-route brief exceeds 3072 bytes");
}

// ---------------------------------------------------------------------------
// Full envelope and mode switch

TEST(Full, BlockedOnChangedPathSet) {
  json::Object report = reportOf("plan_selective_checks", R"("knownChangedPaths":[])");
  // A single-kind record, as a caller-built report may carry.
  report.insert_or_assign("requiredInputs",
                          json::List{json::Object{{"kind", "changed_path_set"}, {"reason", "missing"}}});
  json::Value env = FullAgentEnvelope(report);
  const json::Object& e = env.AsObject();
  EXPECT_EQ(e.at("clarificationQuestions").AsList().size(), 1u);
  // The step id is built from the label of the required input, turned into a slug:
  // changed_path_set becomes changed-path-set.
  EXPECT_EQ(e.at("actionPlan").AsList()[0].AsObject().at("stepId").AsString(),
            "demo.route.action.provide-changed-path-set");
  EXPECT_TRUE(e.at("commands").AsList().empty());
  // The envelope has its own state vocabulary. A blocked report appears as "failed" and a routed
  // one as "passed", so the route's state name must not be expected in this field.
  EXPECT_EQ(e.at("sourceReport").AsObject().at("state").AsString(), "failed");
  EXPECT_EQ(e.at("contextRefs").AsList().size(), 4u);
  EXPECT_EQ(e.at("costContract").AsObject().at("stopReason").AsString(), "blocked_precondition");
}

TEST(Full, FifteenFailingReportsAreCapped) {
  std::string reports;
  for (int i = 0; i < 15; ++i) {
    if (i) reports += ",";
    // Two digits are enough for 00 to 14 and keep the refs in numeric order when sorted as text,
    // so each report's position matches the number in its name plus one.
    reports += errors::Format(R"({"kind":"coverage","ref":"r%02d.json","state":"failed"})", {i});
  }
  json::Object report =
      reportOf("decide_obligations", R"("availableInputs":[{"kind":"obligation_decision","ref":"d.json"}],)"
                                     R"("observedReports":[)" +
                                         reports + "]");
  json::Value env = FullAgentEnvelope(report);
  const json::List& pre = env.AsObject().at("blockedPreconditions").AsList();
  // The needed input is available, so failing reports are the only source of preconditions and the
  // 15 of them are cut to 12. The assertion is fatal because back() on an empty list would be
  // undefined.
  ASSERT_EQ(pre.size(), 12u);
  EXPECT_EQ(pre.back().AsObject().at("preconditionId").AsString(), "demo.route.blocked.observed-report.12");
}

TEST(Full, KeptObservedPreconditionsAreTheFirstByID) {
  // 120 reports, failing at positions 3, 7 and every tenth: ids of three digits
  // sort among those of two, and the passed reports between them keep their
  // positions in the ids.
  std::string reports;
  for (int position = 1; position <= 120; ++position) {
    // Fourteen positions fail: 3, 7 and the twelve multiples of ten up to 120. That is two more
    // than the envelope keeps, so the test can see which ones are dropped.
    bool failing = position == 3 || position == 7 || position % 10 == 0;
    if (position > 1) reports += ",";
    // Three digits keep the text order of the refs equal to the position, so sorting by ref does
    // not move any report. The kind changes at multiples of 20, which lets the description check
    // below show that an id is paired with the right report.
    reports += errors::Format(R"({"kind":"%s","ref":"r%03d.json","state":"%s"})",
                              {position % 20 == 0 ? "release" : "coverage", position, failing ? "warning" : "passed"});
  }
  json::Object report =
      reportOf("decide_obligations", R"("availableInputs":[{"kind":"obligation_decision","ref":"d.json"}],)"
                                     R"("observedReports":[)" +
                                         reports + "]");
  json::Value env = FullAgentEnvelope(report);
  std::vector<std::string> ids;
  for (const json::Value& p : env.AsObject().at("blockedPreconditions").AsList()) {
    const json::Object& o = p.AsObject();
    std::string number =
        o.at("preconditionId").AsString().substr(std::string("demo.route.blocked.observed-report.").size());
    ids.push_back(number);
    int position = std::stoi(number);
    // Reads the position back from the id and expects the ref built from that same number. An
    // implementation that numbered only the failing reports would give position 7 the id 02 and
    // fail here.
    EXPECT_EQ(o.at("evidenceRefs"), json::Value(json::List{errors::Format("r%03d.json", {position})})) << number;
    EXPECT_EQ(o.at("description").AsString(),
              errors::Format("Observed %s report is warning.", {position % 20 == 0 ? "release" : "coverage"}))
        << number;
    EXPECT_EQ(o.at("owner").AsString(), "consumer_repository");
  }
  // The ids are compared as text, so 100, 110 and 120 sort between 10 and 20. The cut to twelve
  // follows that order, which drops 80 and 90 while keeping the three later positions; taking the
  // first twelve by position would drop 110 and 120 instead.
  EXPECT_THAT(ids, ElementsAre("03", "07", "10", "100", "110", "120", "20", "30", "40", "50", "60", "70"));
  const json::Object& cost = env.AsObject().at("costContract").AsObject();
  // The cost contract counts the preconditions that were kept, not the 14 that were found.
  EXPECT_EQ(cost.at("blockedPreconditionCount").AsInteger(), 12);
}

TEST(Full, RoutedWithOmittedCommands) {
  json::Object report =
      reportOf("plan_selective_checks", R"("availableInputs":[{"kind":"changed_path_set","ref":"a.json"}])");
  json::Value env = FullAgentEnvelope(report);
  const json::Object& e = env.AsObject();
  EXPECT_EQ(e.at("sourceReport").AsObject().at("state").AsString(), "passed");
  EXPECT_EQ(e.at("commands").AsList().size(), 1u);
  EXPECT_EQ(e.at("bounds").AsObject().at("fanout").AsString(), "wide_or_full_gate_required");
  // A routed goal can still have commands it could not offer: impact and selective-gate-plan lack
  // their inputs and are listed as omitted, while the envelope reports the source as passed.
  EXPECT_EQ(e.at("omitted").AsList().size(), 2u);
}

TEST(Full, SharedInputAndUnknownGoal) {
  // requirement-bindings and proof-slice read the same proof binding.
  json::Value env = FullAgentEnvelope(
      reportOf("bind_requirement_proofs", R"("availableInputs":[{"kind":"proof_binding","ref":"p.json"}])"));
  size_t inputs = 0;
  for (const json::Value& ref : env.AsObject().at("contextRefs").AsList()) {
    if (ref.AsObject().at("role").AsString() == "caller_owned_input") ++inputs;
  }
  // Both commands pass p.json to --input, and the full envelope forms the ref id from the value
  // alone, so the two uses yield the same id and appear once. The two commands themselves are both
  // kept.
  EXPECT_EQ(inputs, 1u);
  EXPECT_EQ(env.AsObject().at("commands").AsList().size(), 2u);

  json::Value unknown = FullAgentEnvelope(reportOf("unknown", ""));
  // The omitted record of an unknown goal names no command. It still gets a numbered id, and its
  // subject is the empty string rather than a missing member, so readers can rely on the field
  // being there.
  const json::Object& omitted = unknown.AsObject().at("omitted").AsList()[0].AsObject();
  EXPECT_EQ(omitted.at("omissionId").AsString(), "demo.route.omitted.command.01");
  EXPECT_EQ(omitted.at("subject").AsString(), "");
}

TEST(Mode, Switch) {
  // A named value selects the overload that only borrows its input, so the same input can be used
  // for the three calls below.
  json::Value in = input("decide_obligations", R"("availableInputs":[{"kind":"obligation_decision","ref":"d.json"}])");
  EXPECT_EQ(
      BuildEnvelopeModeWithRenderer(in, cliexec::Renderer(), "brief").Value.AsObject().at("packetKind").AsString(),
      "tessal.agent-route.brief");
  EXPECT_EQ(BuildEnvelopeModeWithRenderer(in, cliexec::Renderer(), "full").ExitCode, 0);
  // Mode names are matched exactly, including case, and the refused name is repeated in the
  // message as it was given.
  EXPECT_EQ(errors::MessageOf([&] { BuildEnvelopeModeWithRenderer(in, cliexec::Renderer(), "Full"); }),
            "unsupported agent-route envelope mode: Full");
  // Both the input and the mode are wrong, and the admission message wins. The report is thus
  // built before the mode is looked at, and swapping those steps would change which error a caller
  // sees.
  EXPECT_EQ(errors::MessageOf([] { BuildEnvelopeModeWithRenderer(decode("[]"), cliexec::Renderer(), "Full"); }),
            "agent route input must be an object");
}

}  // namespace
}  // namespace corvane::agentroute
