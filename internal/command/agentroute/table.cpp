// The vocabularies and the static route table.
#include "internal/command/agentroute/agentroute.h"

namespace corvane::agentroute {

// The entries stand in byte order, so a new goal belongs at its sorted place. The table built
// further down has a key for each goal here except "unknown", which leaves that one goal without a
// route: looking it up finds nothing, and the caller has to handle the miss. A goal added here
// needs its own entry in buildRouteSpecs, since nothing in this code checks one list against the
// other. The views point at string literals, which live as long as the program.
const std::vector<std::string_view> goalValues = {
    "admit_receipts",
    "adopt_repository",
    "author_requirements",
    "bind_requirement_proofs",
    "check_overview_claims",
    "decide_obligations",
    "inspect_coverage",
    "inspect_requirement_context",
    "inspect_requirement_traceability",
    "inventory_tests",
    "plan_selective_checks",
    "release_or_deploy_evidence",
    "render_human_view",
    "retire_local_infrastructure",
    "review_requirement_change",
    "scaffold_first_module",
    "unknown",
    "validate_requirement_source",
    "verify_typescript_public_api",
};

// These names are repeated as plain strings in the route table, both in the groups of input kinds
// and in the commands. The compiler can't catch a misspelling there, so a renamed kind has to be
// changed in both places. Each kind listed here is used by at least one route. The two kinds
// ending in "repo_root" differ from the rest: in the table they are passed through a "--repo-root"
// flag and are never the main input of a command.
const std::vector<std::string_view> inputKindValues = {
    "adoption_workflow",
    "authoring_plan",
    "binding_witness_plan_input",
    "capability_map",
    "changed_path_set",
    "compact_proof_binding",
    "coverage_compose_input",
    "coverage_view_input",
    "deployment_evidence_input",
    "impact_input",
    "migration_parity",
    "migration_plan",
    "obligation_decision",
    "obligation_decision_input",
    "overview_claims",
    "proof_binding",
    "readiness_closeout_input",
    "registry_consumer_input",
    "release_authority_input",
    "requirement_context_catalog",
    "requirement_context_repo_root",
    "requirement_context_slice_input",
    "requirement_semantic_diff_input",
    "requirement_source",
    "requirement_source_transition",
    "requirement_traceability_graph_input",
    "requirement_workspace_input",
    "scaffold_profile_plan",
    "scaffold_project_structure",
    "selective_evidence",
    "selective_gate_plan_input",
    "spec_tree_bundle",
    "test_discovery",
    "test_inventory",
    "typescript_public_api_manifest",
    "typescript_public_api_repo_root",
    "witness_command_catalog",
};

// Two of these words, "adoption" and "requirement_source", also occur as the first field of route
// entries, but the lists are separate. Route entries use other words there too, such as
// "rendered_views" and "migration", which are not report kinds, so one set can't be used to check
// the other.
const std::vector<std::string_view> reportKindValues = {
    "adoption", "coverage", "evidence", "obligation", "proof_binding", "release", "requirement_source", "transition",
};

// Like the other vectors here, this one is filled by dynamic initialization at program start. A
// static initializer in another source file must not read it, because the order between source
// files is not fixed.
const std::vector<std::string_view> reportStateValues = {"blocked", "failed", "passed", "skipped", "warning"};

// These words name modes and are not the values of the "--view" argument in the route table, which
// are "source", "proof", "coverage", "spec-tree" and "workspace".
const std::vector<std::string_view> browserModeValues = {"serve_local_view", "view_plan"};

namespace {

// Builds the whole table by value on each call; routeSpecs makes the single call and keeps the
// result. The transparent comparator std::less<> lets find accept other string-like keys without a
// conversion to the key type. The keys are views of literals, so they stay valid after the
// function returns.
std::map<std::string_view, routeSpec, std::less<>> buildRouteSpecs() {
  // Entries are added with operator[] and then assigned, so a key written twice raises no error:
  // the later entry silently replaces the earlier one. Iteration follows the byte order of the
  // keys, whatever the order of the statements below.
  std::map<std::string_view, routeSpec, std::less<>> t;
  // The fields are positional, here and in the entries below: a slice name, two lists of
  // input-kind groups, the commands, the stop conditions, the escalations, a one-line summary and
  // the non-claims. A command holds its name, its input kind, fixed extra arguments, flags paired
  // with the input kind that supplies their value, and a reason. Swapping two fields of the same
  // type would still compile. The three commands here form a chain: evidence is admitted,
  // projected into a decision input, then decided.
  t["admit_receipts"] = {
      "selective_evidence",
      {{"selective_evidence", "obligation_decision_input", "obligation_decision"}},
      {},
      {
          {"selective-gate-evidence",
           "selective_evidence",
           {},
           {},
           "Receipts must be admitted against the caller-owned selective plan before obligation decisions consume "
           "them."},
          {"selective-gate-obligation-decision-input",
           "obligation_decision_input",
           {},
           {},
           "Admitted evidence must be projected with caller-owned routes, currentness, and trust context before the "
           "final obligation decision."},
          {"obligation-decision",
           "obligation_decision",
           {},
           {},
           "Blocking proof obligations must be decided from admitted evidence, not from raw receipt presence."},
      },
      {"Stop on missing, stale, invalid, untrusted, blocked, unavailable, or unknown-scope evidence."},
      {"Escalate producer trust, freshness, and merge policy to the consuming repository owner."},
      "Route receipt facts to evidence admission before obligation decisions.",
      {"The selective evidence slice does not authenticate producers or approve merge."},
  };
  // The three commands take three different kinds, so a caller holding only a capability map
  // matches just the second one. The capability-map step repeats in author_requirements and the
  // scaffold step in scaffold_first_module, each with its own reason text, so a change to either
  // command name has to be made in both entries.
  t["adopt_repository"] = {
      "adoption",
      {{"adoption_workflow", "capability_map", "scaffold_project_structure"}},
      {},
      {
          {"adoption-workflow-plan",
           "adoption_workflow",
           {},
           {},
           "Repository adoption should start from a caller-owned workflow plan instead of ambient repository "
           "scanning."},
          {"capability-map-admission",
           "capability_map",
           {},
           {},
           "Repositories without durable specs may first admit caller-owned code, test, and document observations "
           "as candidate-only capability seeds."},
          {"scaffold-project-structure",
           "scaffold_project_structure",
           {},
           {},
           "Initial files may be planned as a dry-run scaffold; the caller owns materialization and overwrite "
           "policy."},
      },
      {"Stop before writing files or claiming module boundaries; Tessal only returns deterministic adoption "
       "guidance."},
      {"Escalate boundary selection to the consuming repository owner when candidate surfaces are ambiguous."},
      "Route adoption work through explicit workflow plans and dry-run scaffolding.",
      {"The adoption slice does not select final module boundaries or write files."},
  };
  // The input-kind group names authoring_plan first, while the commands put
  // capability-map-admission first, because the map yields the candidate seeds that come before a
  // plan. The order of the group therefore can't be read as the order of work. The stop text sends
  // the work on to validate_requirement_source once the owner has written stable files, so
  // renaming that goal means editing this sentence too.
  t["author_requirements"] = {
      "requirement_source",
      {{"authoring_plan", "capability_map"}},
      {},
      {
          {"capability-map-admission",
           "capability_map",
           {},
           {},
           "Capability maps convert caller-owned observations into candidate requirement and proof-binding seeds "
           "before any stable requirement source is materialized."},
          {"requirement-authoring-plan",
           "authoring_plan",
           {},
           {},
           "Temporary design, plan, PR, code, or test observations must become candidate-only requirement updates "
           "before owner materialization."},
      },
      {"Stop before writing requirements files, approving requirement meaning, or treating candidate previews as "
       "stable source authority; after owner materialization, route stable files through validate_requirement_source "
       "with a caller-owned requirement source or transition envelope."},
      {"Escalate candidate meaning, owner boundary, proof adequacy, native witness execution, and merge policy to "
       "the consuming repository owner."},
      "Route temporary design and implementation observations into candidate-only requirement authoring packets.",
      {"The authoring slice does not infer requirement meaning or materialize stable requirement source files."},
  };
  // Neither the command name nor the input kind is unique in this list. "witness-plan" appears
  // twice, once for binding_witness_plan_input and once for witness_command_catalog, and
  // proof_binding feeds both requirement-bindings and proof-slice. Code that picks a step has to
  // look at the pair: a lookup by name alone would stop at the first witness-plan and miss the
  // catalog form.
  t["bind_requirement_proofs"] = {
      "requirement_proof_binding",
      {{"proof_binding", "binding_witness_plan_input", "witness_command_catalog"}},
      {},
      {
          {"requirement-bindings",
           "proof_binding",
           {},
           {},
           "Proof bindings own the route from requirements to scenarios, witnesses, commands, and environment "
           "classes."},
          {"witness-plan",
           "binding_witness_plan_input",
           {},
           {},
           "Binding-derived witness-plan inputs combine admitted proof bindings with witness vocabulary before "
           "native command safety is projected."},
          {"witness-plan",
           "witness_command_catalog",
           {},
           {},
           "Witness command safety should be checked before native execution is treated as proof evidence."},
          {"proof-slice",
           "proof_binding",
           {},
           {},
           "Bounded proof slices give agents local route context without loading full graphs."},
      },
      {"Stop before claiming proof adequacy; tests and native witnesses own executable behavior."},
      {"Escalate missing semantic owners, weak witnesses, and freshness questions to the consuming repository."},
      "Route requirement proof work through bindings, witness plans, and bounded proof slices.",
      {"The proof-binding slice does not execute native witnesses or prove semantic adequacy."},
  };
  // Shares its slice name, "requirement_source", with author_requirements and
  // validate_requirement_source, so the slice name does not identify a goal. The one command works
  // on claims that the caller has already extracted, which is why the escalation covers the
  // completeness of that extraction.
  t["check_overview_claims"] = {
      "requirement_source",
      {{"overview_claims"}},
      {},
      {
          {"spec-overview-claims",
           "overview_claims",
           {},
           {},
           "Durable overview claims must cite REQ-* records or remain non-normative prose."},
      },
      {"Stop when normative overview prose lacks a requirement citation."},
      {"Escalate claim extraction completeness to the consuming repository; Tessal admits the extracted facts "
       "only."},
      "Route overview claim checks through caller-owned extracted Markdown claim facts.",
      {"The overview slice does not parse Markdown or judge product claim adequacy."},
  };
  // This is the last step of admit_receipts offered alone, for a caller who already holds a
  // finished obligation_decision. A caller who has only raw evidence finds no matching kind here
  // and needs the longer route. Its stop list also names deferred, advisory and not-applicable
  // states, which the admit_receipts text leaves out.
  t["decide_obligations"] = {
      "selective_evidence",
      {{"obligation_decision"}},
      {},
      {
          {"obligation-decision",
           "obligation_decision",
           {},
           {},
           "Merge-relevant proof obligations need an explicit decision input instead of raw command results."},
      },
      {"Stop on missing, stale, invalid, blocked, deferred, advisory, or not-applicable obligation states."},
      {"Escalate final merge admission to the consuming repository owner."},
      "Route obligation decisions after evidence has been admitted by its own command.",
      {"The obligation slice does not make consumer merge decisions."},
  };
  // The kind coverage_view_input leads to two commands, a report and a browser view. The browser
  // command is shared by several kinds of input, so the pair "--view", "coverage" is what makes it
  // show coverage. The arguments are separate list items, one for the flag and one for its value.
  // The compose step stands first because it takes the separate facts from which a coverage view
  // is put together.
  t["inspect_coverage"] = {
      "test_inventory_and_coverage",
      {{"coverage_compose_input", "coverage_view_input"}},
      {},
      {
          {"requirement-coverage-input-compose",
           "coverage_compose_input",
           {},
           {},
           "Coverage views should be composed from explicit caller-owned requirement source, proof binding, test "
           "inventory, universe, and local environment policy before inspection."},
          {"requirement-coverage-view",
           "coverage_view_input",
           {},
           {},
           "Coverage inspection should join admitted requirement, proof-binding, and test-inventory inputs."},
          {"requirement-browser-server",
           "coverage_view_input",
           {"--view", "coverage"},
           {},
           "Browser views are presentation-only inspection surfaces over caller-owned coverage input."},
      },
      {"Stop when tests are route-only, lack a declared assertion signal, are unbound, or are outside the "
       "caller-owned coverage universe."},
      {"Escalate coverage completeness and native test execution to the consuming repository."},
      "Route coverage inspection through admitted requirement, proof-binding, and test inventory inputs.",
      {"The coverage slice does not claim inventory completeness outside the caller-owned universe."},
  };
  // The only entry that leaves the first list of groups empty and fills the second. It holds three
  // alternative starting points: a catalog together with a repo root, a finished slice input, or a
  // finished workspace input. The catalog and the root share one group because
  // requirement-context-compose uses both, the catalog as its input and the root through
  // "--repo-root". The steps are not a pipeline to be run through: the stop text leaves it to the
  // caller to produce the input for a later step.
  t["inspect_requirement_context"] = {
      "rendered_views",
      {},
      {{"requirement_context_catalog", "requirement_context_repo_root"},
       {"requirement_context_slice_input"},
       {"requirement_workspace_input"}},
      {
          {"requirement-context-compose",
           "requirement_context_catalog",
           {},
           {{"--repo-root", "requirement_context_repo_root"}},
           "An explicit catalog and caller-selected root compose a content-bound semantic context without ambient "
           "scanning."},
          {"requirement-context-slice",
           "requirement_context_slice_input",
           {},
           {},
           "A materialized slice input selects the smallest bounded reference-closed semantic context."},
          {"requirement-browser-server",
           "requirement_workspace_input",
           {"--view", "workspace"},
           {},
           "A materialized workspace input can be inspected through the presentation-only loopback browser."},
      },
      {"Stop before inventing a catalog, repo root, selector, or intermediate operation input; caller "
       "materialization owns those transitions."},
      {"Escalate specification meaning, source freshness, and omitted semantic classes to the consuming repository "
       "owner."},
      "Route bounded semantic context inspection through explicit composition, materialized slicing, or a "
      "materialized browser workspace.",
      {"The semantic context route does not read unlisted files, materialize intermediate JSON, or promote a "
       "derived slice to requirement authority."},
  };
  // One kind and one command, so there is nothing to choose between. The slice name
  // "rendered_views" is shared with inspect_requirement_context, render_human_view and
  // review_requirement_change. The texts keep evidence reported by a caller apart from verified
  // coverage, and an edit should preserve that distinction.
  t["inspect_requirement_traceability"] = {
      "rendered_views",
      {{"requirement_traceability_graph_input"}},
      {},
      {
          {"requirement-traceability-graph",
           "requirement_traceability_graph_input",
           {},
           {},
           "A materialized graph input keeps specification, proof, code traceability, and native execution evidence "
           "planes distinct."},
      },
      {"Stop before scanning code, inferring topology, authenticating caller-reported evidence, or synthesizing "
       "cross-plane coverage."},
      {"Escalate code topology, native execution truth, and evidence currentness to their consuming-repository "
       "owners."},
      "Route traceability inspection through an explicit caller-materialized graph input.",
      {"The traceability route does not discover code, execute tests, or turn caller-reported evidence into "
       "verified coverage."},
  };
  // The command test-evidence-inventory appears twice, and the arguments set the two uses apart.
  // Discovered facts go in with "--projection", "discovery-draft" and give only candidate
  // guidance, while a strict test_inventory goes in without extra arguments. Dropping the
  // projection from the first form would run both kinds the same way. The last two steps take the
  // same kinds as the first two commands of inspect_coverage.
  t["inventory_tests"] = {
      "test_inventory_and_coverage",
      {{"test_discovery", "test_inventory", "coverage_compose_input", "coverage_view_input"}},
      {},
      {
          {"test-evidence-inventory",
           "test_discovery",
           {"--projection", "discovery-draft"},
           {},
           "Caller-owned discovered test facts must become candidate-only inventory guidance before any strict "
           "semantic inventory is materialized."},
          {"test-evidence-inventory",
           "test_inventory",
           {},
           {},
           "Test evidence must be inventoried with semantic oracle and falsifier metadata before coverage views "
           "consume it."},
          {"requirement-coverage-input-compose",
           "coverage_compose_input",
           {},
           {},
           "Coverage input composition removes consumer-local glue after strict source, binding, inventory, "
           "universe, and environment-policy facts exist."},
          {"requirement-coverage-view",
           "coverage_view_input",
           {},
           {},
           "Coverage reports should be derived from admitted inventory plus requirement and proof-binding facts."},
      },
      {"Stop when discovered tests are candidate-only, or when an inventory entry lacks a semantic oracle, "
       "falsifier, command reference, or source selector."},
      {"Escalate test intent and native execution to the consuming repository."},
      "Route test inventory work from explicit discovery facts to strict semantic evidence records before coverage "
      "views consume them.",
      {"The test inventory slice does not infer test intent from source code or execute tests."},
  };
  // The steps narrow from changed paths to impact and then to a choice of checks, and each has its
  // own input kind, so a caller can enter at the stage it has reached. With an impact_input in
  // hand, for example, the matching command is impact and the changed-path step lies behind. No
  // step runs a check; the stop text demands failing closed when the scope is unknown.
  t["plan_selective_checks"] = {
      "selective_planning",
      {{"changed_path_set", "impact_input", "selective_gate_plan_input"}},
      {},
      {
          {"changed-path-set",
           "changed_path_set",
           {},
           {},
           "Changed paths must be admitted from caller-owned git facts before impact analysis."},
          {"impact",
           "impact_input",
           {},
           {},
           "Impact analysis maps a caller-owned impact input to proof obligations and fail-closed escalation."},
          {"selective-gate-plan",
           "selective_gate_plan_input",
           {},
           {},
           "Selective gate planning chooses checks from a caller-owned planner input without executing them."},
      },
      {"Fail closed on unknown scope, dynamic edges, missing owner routes, or full-gate escalation."},
      {"Escalate command execution and CI scheduling to the consuming repository."},
      "Route selective checks from admitted changed-path facts to plans, not execution.",
      {"The selective planning slice does not discover git state or run CI commands."},
  };
  // Four kinds map one to one onto four commands. They are kept apart on purpose, as the stop text
  // treats mixed evidence classes as a reason to halt: a passing release-authority report says
  // nothing about the deployment. Folding two of these commands into one step would go against
  // that rule.
  t["release_or_deploy_evidence"] = {
      "release_and_deployment",
      {{"release_authority_input", "registry_consumer_input", "deployment_evidence_input", "readiness_closeout_input"}},
      {},
      {
          {"release-authority",
           "release_authority_input",
           {},
           {},
           "Release authority checks package and provenance facts without becoming the publisher."},
          {"registry-consumer",
           "registry_consumer_input",
           {},
           {},
           "Registry consumer checks installed artifact facts against caller-owned release evidence."},
          {"deployment-evidence-admission",
           "deployment_evidence_input",
           {},
           {},
           "Deployment evidence requires a separate admission route from release packaging."},
          {"readiness-closeout",
           "readiness_closeout_input",
           {},
           {},
           "Readiness closeout must remain falsifiable and distinct from deployment execution."},
      },
      {"Stop when release, registry, CI, deployment, rollback, or readiness evidence classes are missing or "
       "conflated."},
      {"Escalate publication, deployment, rollback, and production readiness to the consuming repository."},
      "Route release and deployment evidence through separate package, registry, deployment, and readiness reports.",
      {"The release slice does not publish packages, deploy services, or approve readiness."},
  };
  // Five input kinds each appear twice, first with a command that renders a view and then with
  // requirement-browser-server, which gives ten commands. The browser form needs the "--view"
  // value that fits its kind. The value "proof" serves both proof_binding and
  // compact_proof_binding, so "--view" alone doesn't tell those two apart. The compact kind also
  // carries "--empty-local-environment-policy" in both of its forms, because it has to be given an
  // explicit policy before rendering. A new kind here would need both forms to keep the pattern.
  t["render_human_view"] = {
      "rendered_views",
      {{"requirement_source", "proof_binding", "compact_proof_binding", "coverage_view_input", "spec_tree_bundle"}},
      {},
      {
          {"requirement-source-view",
           "requirement_source",
           {},
           {},
           "Human source views render structured requirement records without becoming authority."},
          {"requirement-proof-view",
           "proof_binding",
           {},
           {},
           "Human proof views render proof routes without replacing bindings."},
          {"requirement-proof-view",
           "compact_proof_binding",
           {"--empty-local-environment-policy"},
           {},
           "Compact proof views require an explicit local-environment policy before rendering."},
          {"requirement-coverage-view",
           "coverage_view_input",
           {},
           {},
           "Coverage views show tests and scenarios linked to requirements."},
          {"requirement-spec-tree-view",
           "spec_tree_bundle",
           {},
           {},
           "Spec-tree views render caller-owned hierarchy records without inferring hierarchy from paths."},
          {"requirement-browser-server",
           "requirement_source",
           {"--view", "source"},
           {},
           "The browser server presents caller-owned requirement source inputs over loopback only."},
          {"requirement-browser-server",
           "proof_binding",
           {"--view", "proof"},
           {},
           "The browser server presents caller-owned proof binding inputs over loopback only."},
          {"requirement-browser-server",
           "compact_proof_binding",
           {"--empty-local-environment-policy", "--view", "proof"},
           {},
           "The browser server presents compact proof bindings only with an explicit local-environment policy."},
          {"requirement-browser-server",
           "coverage_view_input",
           {"--view", "coverage"},
           {},
           "The browser server presents caller-owned coverage inputs over loopback only."},
          {"requirement-browser-server",
           "spec_tree_bundle",
           {"--view", "spec-tree"},
           {},
           "The browser server presents caller-owned spec-tree inputs over loopback only."},
      },
      {"Stop before treating generated HTML or Markdown as structured source authority."},
      {"Escalate tracked rendered-artifact freshness to the consuming repository when generated files are "
       "committed."},
      "Route human inspection to presentation-only views over caller-owned structured inputs.",
      {"The rendered view slice does not make HTML or Markdown canonical authority."},
  };
  // The order carries the rule of this route: parity is admitted first, and the plan for removal
  // is derived from it. Listing migration-plan first would suggest that deletion can be planned
  // before the replacement has been shown to match. Neither command approves a deletion; that
  // decision is escalated.
  t["retire_local_infrastructure"] = {
      "migration",
      {{"migration_parity", "migration_plan"}},
      {},
      {
          {"migration-parity-admission",
           "migration_parity",
           {},
           {},
           "Local proof infrastructure can be retired only after caller-owned parity evidence is admitted."},
          {"migration-plan",
           "migration_plan",
           {},
           {},
           "Retirement actions must be derived from admitted parity and post-retirement validation facts."},
      },
      {"Stop before deleting local owners unless parity and post-retirement validation are admitted."},
      {"Escalate semantic equivalence and removal approval to the consuming repository."},
      "Route local infrastructure retirement through admitted parity before deletion planning.",
      {"The migration slice does not approve deletion of consumer-owned proof owners."},
  };
  // The single input already contains both the baseline and the current snapshot. The route
  // therefore names no repository root or Git argument, and a caller who has only a checkout must
  // build the diff input first.
  t["review_requirement_change"] = {
      "rendered_views",
      {{"requirement_semantic_diff_input"}},
      {},
      {
          {"requirement-semantic-diff",
           "requirement_semantic_diff_input",
           {},
           {},
           "A materialized baseline/current diff input preserves owner-declared comparison semantics and snapshot "
           "identities."},
      },
      {"Stop before fabricating baseline/current snapshots or treating semantic diff as Git, freshness, or merge "
       "evidence."},
      {"Escalate requirement meaning and acceptance of changes to the consuming repository owner."},
      "Route requirement change review through a caller-materialized semantic diff input.",
      {"The semantic diff route does not create baselines, read Git, or approve a change."},
  };
  // Both kinds sit in one group, although the profile plan and the project structure go to
  // different commands. Unlike adopt_repository, this route has no workflow or capability-map
  // step; it starts from hints that the caller has already reviewed.
  t["scaffold_first_module"] = {
      "adoption",
      {{"scaffold_profile_plan", "scaffold_project_structure"}},
      {},
      {
          {"scaffold-profile-plan",
           "scaffold_profile_plan",
           {},
           {},
           "Scaffold profile planning turns caller-reviewed hints into deterministic profile draft data."},
          {"scaffold-project-structure",
           "scaffold_project_structure",
           {},
           {},
           "First-module scaffolding should be a dry-run plan; the consumer owns final files."},
      },
      {"Stop before writing files, inventing requirement text, or claiming a stable boundary."},
      {"Escalate stack, module boundary, and owner choices to the consuming repository."},
      "Route first-module setup through dry-run scaffold and profile plans.",
      {"The scaffold slice does not invent final requirement text or materialize files."},
  };
  // Handles stable records, in contrast to author_requirements, which stops at candidates. A
  // single state of the records goes to requirement-source-admission, and a change between states
  // goes to requirement-source-transition, which calls for replacement, evidence and owner facts
  // that a plain source does not have to show.
  t["validate_requirement_source"] = {
      "requirement_source",
      {{"requirement_source", "requirement_source_transition"}},
      {},
      {
          {"requirement-source-admission",
           "requirement_source",
           {},
           {},
           "Structured requirement records are the machine-admissible source for requirement state."},
          {"requirement-source-transition",
           "requirement_source_transition",
           {},
           {},
           "Lifecycle changes need explicit replacement, evidence, and owner facts."},
      },
      {"Stop when blocking active requirements lack proof routes, owners, or lifecycle evidence."},
      {"Escalate requirement meaning and proof adequacy to the consuming repository owner."},
      "Route requirement source work through machine-admissible records and lifecycle transition checks.",
      {"The requirement source slice does not own product meaning or proof adequacy."},
  };
  // The first list has two groups of one kind each, where the other filled entries have a single
  // group. That fits the command, which needs both at once: the manifest is its input and the root
  // is the value of "--repo-root". Merging them into one group would make them look like the
  // alternatives of render_human_view. The second list stays empty, unlike in
  // inspect_requirement_context, which also pairs an input with a root.
  t["verify_typescript_public_api"] = {
      "repository_structure",
      {{"typescript_public_api_manifest"}, {"typescript_public_api_repo_root"}},
      {},
      {
          {"typescript-public-api-surfaces",
           "typescript_public_api_manifest",
           {},
           {{"--repo-root", "typescript_public_api_repo_root"}},
           "This is an explicit filesystem-scan command: it verifies a caller-owned TypeScript public API manifest "
           "against a caller-selected checkout root."},
      },
      {"Stop before guessing repo roots, discovering package intent, claiming repository freshness, or treating "
       "public API verification as merge readiness."},
      {"Escalate checkout freshness, package manager truth, command policy, and merge admission to the consuming "
       "repository."},
      "Route TypeScript public API checks through an explicit manifest plus caller-selected filesystem snapshot.",
      {"The TypeScript public API slice does not infer repository intent, prove checkout freshness, or approve "
       "merge."},
  };
  return t;
}

}  // namespace

// Gives all callers the same read-only table. The map is const, so operator[] is not available on
// it; use find, and expect end() for "unknown" or for a goal that is not in the vocabulary.
const std::map<std::string_view, routeSpec, std::less<>>& routeSpecs() {
  // The table is built on the first call, and the language guarantees that this happens once even
  // when several threads arrive together. The map is allocated with new and never deleted, so a
  // reference to it remains usable while other static objects are being destroyed at exit. Making
  // it a plain static object would lose that.
  static const auto* table = new std::map<std::string_view, routeSpec, std::less<>>(buildRouteSpecs());
  return *table;
}

}  // namespace corvane::agentroute
