// The generated contract metadata, one record per command id, as constants.
//
// Each contract identity is the SHA-256 of its definition text: for the input
// contract the line "<command id> input contract" followed by the input schema
// summary lines, for the output contract the line "<command id> output
// contract"; lines end with a line feed. They are written out as constants so
// that start-up computes nothing.
#include "internal/app/command_contract_generated.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace corvane::app {
namespace {

// A pointer and a count into one of the constant arrays below. It has no constructor and owns
// nothing, so a record that holds it can be a compile-time constant. A command without such an
// array uses {nullptr, 0}, since C++ has no arrays of length zero; readers must go by the size and
// not dereference the pointer first.
struct textSpan {
  const std::string_view* data;
  std::size_t size;
};

// The same pair for flag choices. Its target arrays are const and not constexpr, which is enough:
// the address of an object with static storage is a constant even where its contents are not.
struct choiceSpan {
  const flagChoice* data;
  std::size_t size;
};

// One command's metadata in the order used by the rows of kEntries: id, input identity, output
// identity, summary, choices, route. The rows are filled by position, and input and output have
// the same type, so swapping them would still compile. The route is stored because it can't be
// derived from the id: change-workflow-plan has the two tokens "change" and "plan", while
// adoption-checklist is a single token with its dash kept.
struct metadataEntry {
  // The sort key of kEntries and the text that findEntry compares.
  std::string_view name;
  std::string_view input;
  std::string_view output;
  // These lines are part of the text behind the input identity, so their wording and order both
  // count. A changed line needs a new digest in the input field, because the digest is stored as
  // written and not computed here.
  textSpan summary;
  // Entries have to be in ascending flag order, because a flagChoiceList made from this span is
  // searched by halving.
  choiceSpan choices;
  textSpan route;
};

// The flag choices are textList entries, so that a descriptor's choice list
// can view them and hand out its value lists without copying them.

// Value lists shared by several records.
constexpr std::string_view kAutoNever[] = {"auto", "never"};
// Changing a shared list changes the choices of every record that refers to it. This one serves
// the --format flag of both adoption and integration commands, so a format meant for one command
// needs a list of its own.
constexpr std::string_view kJsonText[] = {"json", "text"};
// Used for --action by the two recover commands, adopt-materialize-recover and
// integration-recover.
constexpr std::string_view kResumeRollback[] = {"resume", "rollback"};
// Used for --operation by integration-apply and integration-plan; the check, source and recover
// records have no such flag.
constexpr std::string_view kInstallRemoveUpdate[] = {"install", "remove", "update"};
constexpr std::string_view kClaudeCodex[] = {"claude", "codex"};
// The values are kept in ascending order, as in the other shared lists. The order is visible to
// callers, since the lists are handed out as they stand.
constexpr std::string_view kAdoptionModes[] = {"audit-from-code", "code-baseline", "fresh"};
// Shared by two flags with different names: --stack of adopt-plan and --preset of stack-preset. A
// preset added here appears in both commands' choices at once.
constexpr std::string_view kStackPresets[] = {"generated_docs_contract_repo", "python_service", "python_typescript_service", "typescript_monorepo", "typescript_workspace", "velaric_runtime_repo"};

// adopt-materialize-apply
constexpr std::string_view kRoute_adopt_materialize_apply[] = {"adopt", "materialize", "apply"};
// This text and that of adopt-materialize-plan differ in one word of the last line, apply-input
// against plan-input. The two inputs still have separate definitions, so the arrays can't be
// merged into one.
constexpr std::string_view kSummary_adopt_materialize_apply[] = {
    "schemaVersion=2",
    "owner-admitted adoption plan, requirement sources, proof bindings, and direct test inventory",
    "root-shape-only definition tessal.adoption-materialization.apply-input.v2.root-shape; nested fields, types, cardinalities, and cross-record closure remain native-owner claims",
};
// Each row pairs a flag with a textList built from the address and length of a shared array.
// Taking the length with std::size keeps it right when a value is added to the array. The rows
// stand in flag order, "--color" before "--format".
const flagChoice kChoices_adopt_materialize_apply[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// adopt-materialize-plan
constexpr std::string_view kRoute_adopt_materialize_plan[] = {"adopt", "materialize", "plan"};
constexpr std::string_view kSummary_adopt_materialize_plan[] = {
    "schemaVersion=2",
    "owner-admitted adoption plan, requirement sources, proof bindings, and direct test inventory",
    "root-shape-only definition tessal.adoption-materialization.plan-input.v2.root-shape; nested fields, types, cardinalities, and cross-record closure remain native-owner claims",
};
const flagChoice kChoices_adopt_materialize_plan[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// adopt-materialize-recover
constexpr std::string_view kRoute_adopt_materialize_recover[] = {"adopt", "materialize", "recover"};
// This command has choices but no summary array, so its record passes {nullptr, 0} for the
// summary. "--action" comes first because 'a' sorts before 'c' and 'f'.
const flagChoice kChoices_adopt_materialize_recover[] = {
    {"--action", {kResumeRollback, std::size(kResumeRollback)}},
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// adopt-plan
constexpr std::string_view kRoute_adopt_plan[] = {"adopt", "plan"};
// Flag order again decides the rows: --color, --format, --mode, --stack. A new flag such as
// "--quiet" would have to go between --mode and --stack; at the end of the array, a binary search
// could miss it.
const flagChoice kChoices_adopt_plan[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
    {"--mode", {kAdoptionModes, std::size(kAdoptionModes)}},
    {"--stack", {kStackPresets, std::size(kStackPresets)}},
};
// adoption-checklist
constexpr std::string_view kRoute_adoption_checklist[] = {"adoption-checklist"};
constexpr std::string_view kSummary_adoption_checklist[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.adoption-checklist.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// adoption-contract-envelope
constexpr std::string_view kRoute_adoption_contract_envelope[] = {"adoption-contract-envelope"};
// In this two-line form the number in the first line and the one in the definition name agree:
// schemaVersion=2 goes with input.v2. Raising the version means changing both lines and then the
// input identity.
constexpr std::string_view kSummary_adoption_contract_envelope[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.adoption-contract-envelope.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// adoption-doctor
constexpr std::string_view kRoute_adoption_doctor[] = {"adoption-doctor"};
constexpr std::string_view kSummary_adoption_doctor[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.adoption-doctor.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// adoption-workflow-plan
constexpr std::string_view kRoute_adoption_workflow_plan[] = {"adoption-workflow-plan"};
constexpr std::string_view kSummary_adoption_workflow_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.adoption-workflow-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// agent-route
constexpr std::string_view kRoute_agent_route[] = {"agent-route"};
// Bare field names in alphabetical order, with the definition line last. The schemaVersion line
// has no number here; the version shows only in the definition name, which ends in
// input.v2.root-shape.
constexpr std::string_view kSummary_agent_route[] = {
    "availableInputs",
    "browserMode",
    "goal",
    "knownChangedPaths",
    "mode",
    "nonClaims",
    "observedReports",
    "openBrowser",
    "routeId",
    "schemaVersion",
    "root-shape-only definition tessal.agent-route.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// binding-partition
constexpr std::string_view kRoute_binding_partition[] = {"binding-partition"};
constexpr std::string_view kSummary_binding_partition[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.binding-partition.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// branch-authority
constexpr std::string_view kRoute_branch_authority[] = {"branch-authority"};
constexpr std::string_view kSummary_branch_authority[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.branch-authority.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// capability-map-admission
constexpr std::string_view kRoute_capability_map_admission[] = {"capability-map-admission"};
constexpr std::string_view kSummary_capability_map_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.capability-map-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// change-workflow-plan
constexpr std::string_view kRoute_change_workflow_plan[] = {"change", "plan"};
// The definition name follows the command id, change-workflow-plan, and not the route `change
// plan`. The same id is the first part of the text behind the identity.
constexpr std::string_view kSummary_change_workflow_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.change-workflow-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
const flagChoice kChoices_change_workflow_plan[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// changed-path-set
constexpr std::string_view kRoute_changed_path_set[] = {"changed-path-set"};
constexpr std::string_view kSummary_changed_path_set[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.changed-path-set.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// completion-criteria
constexpr std::string_view kRoute_completion_criteria[] = {"completion-criteria"};
constexpr std::string_view kSummary_completion_criteria[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.completion-criteria.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// conformance-profile
constexpr std::string_view kRoute_conformance_profile[] = {"conformance-profile"};
constexpr std::string_view kSummary_conformance_profile[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.conformance-profile.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// custom-rule-boundary
constexpr std::string_view kRoute_custom_rule_boundary[] = {"custom-rule-boundary"};
constexpr std::string_view kSummary_custom_rule_boundary[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.custom-rule-boundary.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// deployment-evidence-admission
constexpr std::string_view kRoute_deployment_evidence_admission[] = {"deployment-evidence-admission"};
constexpr std::string_view kSummary_deployment_evidence_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.deployment-evidence-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// document-lifecycle-boundary
constexpr std::string_view kRoute_document_lifecycle_boundary[] = {"document-lifecycle-boundary"};
constexpr std::string_view kSummary_document_lifecycle_boundary[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.document-lifecycle-boundary.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// evidence-graph
constexpr std::string_view kRoute_evidence_graph[] = {"evidence-graph"};
// The definition named here is that of requirement-bindings, because the three commands
// evidence-graph, proof-slice and requirement-bindings list the same two lines. Their input
// identities differ all the same, since the text behind each one starts with the command's own id.
// A change to the shared definition's version touches three arrays and three digests.
constexpr std::string_view kSummary_evidence_graph[] = {
    "schemaVersion=1",
    "structural JSON Schema definition tessal.requirement-bindings.input.v1.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// external-consumer
constexpr std::string_view kRoute_external_consumer[] = {"external-consumer"};
constexpr std::string_view kSummary_external_consumer[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.external-consumer.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// gradual-adoption
constexpr std::string_view kRoute_gradual_adoption[] = {"gradual-adoption"};
constexpr std::string_view kSummary_gradual_adoption[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.gradual-adoption.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// gradual-adoption-bootstrap
constexpr std::string_view kRoute_gradual_adoption_bootstrap[] = {"gradual-adoption-bootstrap"};
constexpr std::string_view kSummary_gradual_adoption_bootstrap[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.gradual-adoption-bootstrap.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// gradual-adoption-guidance
constexpr std::string_view kRoute_gradual_adoption_guidance[] = {"gradual-adoption-guidance"};
constexpr std::string_view kSummary_gradual_adoption_guidance[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.gradual-adoption-guidance.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// help
constexpr std::string_view kRoute_help[] = {"help"};
// impact
constexpr std::string_view kRoute_impact[] = {"impact"};
constexpr std::string_view kSummary_impact[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.impact.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// integration-apply
constexpr std::string_view kRoute_integration_apply[] = {"integration", "apply"};
// The longest choice table together with that of adopt-plan: four flags, in the order --color,
// --format, --operation, --tool. integration-plan repeats the same four rows in a separate array,
// so a new operation belongs in the shared value list, while a new flag has to be added to each
// array.
const flagChoice kChoices_integration_apply[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
    {"--operation", {kInstallRemoveUpdate, std::size(kInstallRemoveUpdate)}},
    {"--tool", {kClaudeCodex, std::size(kClaudeCodex)}},
};
// integration-check
constexpr std::string_view kRoute_integration_check[] = {"integration", "check"};
// No --color row here, nor in integration-source, although both have --format. Looking up
// "--color" in these choices finds nothing, so a caller must be ready for a null result from find.
const flagChoice kChoices_integration_check[] = {
    {"--format", {kJsonText, std::size(kJsonText)}},
    {"--tool", {kClaudeCodex, std::size(kClaudeCodex)}},
};
// integration-plan
constexpr std::string_view kRoute_integration_plan[] = {"integration", "plan"};
const flagChoice kChoices_integration_plan[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
    {"--operation", {kInstallRemoveUpdate, std::size(kInstallRemoveUpdate)}},
    {"--tool", {kClaudeCodex, std::size(kClaudeCodex)}},
};
// integration-recover
constexpr std::string_view kRoute_integration_recover[] = {"integration", "recover"};
const flagChoice kChoices_integration_recover[] = {
    {"--action", {kResumeRollback, std::size(kResumeRollback)}},
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// integration-source
constexpr std::string_view kRoute_integration_source[] = {"integration", "source"};
const flagChoice kChoices_integration_source[] = {
    {"--format", {kJsonText, std::size(kJsonText)}},
    {"--tool", {kClaudeCodex, std::size(kClaudeCodex)}},
};
// json-report-cli-adapter-source
constexpr std::string_view kRoute_json_report_cli_adapter_source[] = {"json-report-cli-adapter-source"};
// migration-parity-admission
constexpr std::string_view kRoute_migration_parity_admission[] = {"migration-parity-admission"};
// The lines are opaque text to this code: the [] after a field name is neither parsed nor removed,
// and it counts towards the digest like any other character.
constexpr std::string_view kSummary_migration_parity_admission[] = {
    "schemaVersion=1",
    "paritySetId",
    "sourceProofOwners[]",
    "targetTessalRefs[]",
    "parityRecords[]",
    "nonClaims[]",
    "root-shape-only definition tessal.migration-parity-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// migration-plan
constexpr std::string_view kRoute_migration_plan[] = {"migration-plan"};
constexpr std::string_view kSummary_migration_plan[] = {
    "schemaVersion=1",
    "migrationId",
    "sourceProofOwners[]",
    "targetTessalRefs[]",
    "parityEvidenceRefs[]",
    "retainedOwners[]",
    "retirementCandidates[]",
    "followUpCommands[]",
    "nonClaims[]",
    "root-shape-only definition tessal.migration-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// native-evidence-guidance
constexpr std::string_view kRoute_native_evidence_guidance[] = {"native-evidence-guidance"};
const flagChoice kChoices_native_evidence_guidance[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// next
constexpr std::string_view kRoute_next[] = {"next"};
const flagChoice kChoices_next[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// obligation-decision
constexpr std::string_view kRoute_obligation_decision[] = {"obligation-decision"};
constexpr std::string_view kSummary_obligation_decision[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.obligation-decision.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// package-runtime-dependency-admission
constexpr std::string_view kRoute_package_runtime_dependency_admission[] = {"package-runtime-dependency-admission"};
// Besides [] for lists, this summary writes {} after admissibleLocations and packageResolution.
// The markers are carried into the metadata exactly as they stand.
constexpr std::string_view kSummary_package_runtime_dependency_admission[] = {
    "schemaVersion=1",
    "reportId",
    "expectedDependencySpec",
    "expectedLockfileIntegrity",
    "expectedPackageName",
    "expectedPackageVersion",
    "admissibleLocations{}",
    "packageResolution{}",
    "nonClaims[]",
    "root-shape-only definition tessal.package-runtime-dependency-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// pilot-admission
constexpr std::string_view kRoute_pilot_admission[] = {"pilot-admission"};
constexpr std::string_view kSummary_pilot_admission[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.pilot-admission.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// producer-policy-self-proof
constexpr std::string_view kRoute_producer_policy_self_proof[] = {"producer-policy-self-proof"};
constexpr std::string_view kSummary_producer_policy_self_proof[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.producer-policy-self-proof.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// proof-obligation-algebra
constexpr std::string_view kRoute_proof_obligation_algebra[] = {"proof-obligation-algebra"};
constexpr std::string_view kSummary_proof_obligation_algebra[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.proof-obligation-algebra.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// proof-receipt-admission
constexpr std::string_view kRoute_proof_receipt_admission[] = {"proof-receipt-admission"};
constexpr std::string_view kSummary_proof_receipt_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.proof-receipt-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// proof-slice
constexpr std::string_view kRoute_proof_slice[] = {"proof-slice"};
constexpr std::string_view kSummary_proof_slice[] = {
    "schemaVersion=1",
    "structural JSON Schema definition tessal.requirement-bindings.input.v1.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// readiness-closeout
constexpr std::string_view kRoute_readiness_closeout[] = {"readiness-closeout"};
constexpr std::string_view kSummary_readiness_closeout[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.readiness-closeout.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// receipt-currentness-scope
constexpr std::string_view kRoute_receipt_currentness_scope[] = {"receipt-currentness-scope"};
constexpr std::string_view kSummary_receipt_currentness_scope[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.receipt-currentness-scope.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// receipt-producer-admission
constexpr std::string_view kRoute_receipt_producer_admission[] = {"receipt-producer-admission"};
constexpr std::string_view kSummary_receipt_producer_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.receipt-producer-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// receipt-trust-class
constexpr std::string_view kRoute_receipt_trust_class[] = {"receipt-trust-class"};
constexpr std::string_view kSummary_receipt_trust_class[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.receipt-trust-class.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// registry-consumer
constexpr std::string_view kRoute_registry_consumer[] = {"registry-consumer"};
constexpr std::string_view kSummary_registry_consumer[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.registry-consumer.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// registry-consumer-proof-input-compose
constexpr std::string_view kRoute_registry_consumer_proof_input_compose[] = {"registry-consumer-proof-input-compose"};
constexpr std::string_view kSummary_registry_consumer_proof_input_compose[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.registry-consumer-proof-input-compose.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// release-authority
constexpr std::string_view kRoute_release_authority[] = {"release-authority"};
constexpr std::string_view kSummary_release_authority[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.release-authority.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// rendered-artifact-freshness
constexpr std::string_view kRoute_rendered_artifact_freshness[] = {"rendered-artifact-freshness"};
constexpr std::string_view kSummary_rendered_artifact_freshness[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.rendered-artifact-freshness.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// repo-profile-admission
constexpr std::string_view kRoute_repo_profile_admission[] = {"repo-profile-admission"};
constexpr std::string_view kSummary_repo_profile_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.repo-profile-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// repository-inventory
constexpr std::string_view kRoute_repository_inventory[] = {"repository-inventory"};
// requirement-authoring-plan
constexpr std::string_view kRoute_requirement_authoring_plan[] = {"requirement-authoring-plan"};
constexpr std::string_view kSummary_requirement_authoring_plan[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-authoring-plan.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-bindings
constexpr std::string_view kRoute_requirement_bindings[] = {"requirement-bindings"};
constexpr std::string_view kSummary_requirement_bindings[] = {
    "schemaVersion=1",
    "structural JSON Schema definition tessal.requirement-bindings.input.v1.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-browser-server
constexpr std::string_view kRoute_requirement_browser_server[] = {"requirement-browser-server"};
// The rules in these lines, such as the timeout range 1..7200 or the flags that one-shot-question
// needs, are descriptive text. Nothing in this table enforces them, so editing a number here
// changes the summary and its digest and no behaviour of the lookup code.
constexpr std::string_view kSummary_requirement_browser_server[] = {
    "aggregate input contract v4; workspace schemaVersion=3 requires context4, optional diff3 and graph3; source2 and coverage3 delegate to their owners",
    "workspace mode: diffInput=tessal.requirement-semantic-diff-input schemaVersion=3 (optional)",
    "workspace mode: graphInput=tessal.requirement-traceability-graph-input schemaVersion=3 (optional)",
    "--session-mode values: browse|one-shot-question",
    "one-shot-question requires --view workspace --serve --open",
    "--session-timeout-seconds is 1..7200 and requires one-shot-question",
    "source|proof|coverage|spec-tree modes retain their owner input contracts",
    "root-shape-only definition tessal.requirement-browser-server.input.v4.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-context-compose
constexpr std::string_view kRoute_requirement_context_compose[] = {"requirement-context-compose"};
constexpr std::string_view kSummary_requirement_context_compose[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-context-compose.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-context-slice
constexpr std::string_view kRoute_requirement_context_slice[] = {"requirement-context-slice"};
constexpr std::string_view kSummary_requirement_context_slice[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-context-slice.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-coverage-input-compose
constexpr std::string_view kRoute_requirement_coverage_input_compose[] = {"requirement-coverage-input-compose"};
constexpr std::string_view kSummary_requirement_coverage_input_compose[] = {
    "schemaVersion=3",
    "root-shape-only definition tessal.requirement-coverage-input-compose.input.v3.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-coverage-view
constexpr std::string_view kRoute_requirement_coverage_view[] = {"requirement-coverage-view"};
constexpr std::string_view kSummary_requirement_coverage_view[] = {
    "schemaVersion=3",
    "root-shape-only definition tessal.requirement-coverage-view.input.v3.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-impact-input-compose
constexpr std::string_view kRoute_requirement_impact_input_compose[] = {"requirement-impact-input-compose"};
constexpr std::string_view kSummary_requirement_impact_input_compose[] = {
    "schemaVersion=3",
    "root-shape-only definition tessal.requirement-impact-input-compose.input.v3.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-proof-resolver
constexpr std::string_view kRoute_requirement_proof_resolver[] = {"requirement-proof-resolver"};
constexpr std::string_view kSummary_requirement_proof_resolver[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.requirement-proof-resolver.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-proof-source-set
constexpr std::string_view kRoute_requirement_proof_source_set[] = {"requirement-proof-source-set"};
constexpr std::string_view kSummary_requirement_proof_source_set[] = {
    "canonicalEnvelope",
    "schemaVersion",
    "sourceSet",
    "sources",
    "root-shape-only definition tessal.requirement-proof-source-set.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-proof-view
constexpr std::string_view kRoute_requirement_proof_view[] = {"requirement-proof-view"};
constexpr std::string_view kSummary_requirement_proof_view[] = {
    "schemaVersion=2",
    "root-shape-only definition tessal.requirement-proof-view.input.v2.root-shape; nested fields, types, and cardinalities are non-claims",
};
// requirement-semantic-diff
constexpr std::string_view kRoute_requirement_semantic_diff[] = {"requirement-semantic-diff"};
constexpr std::string_view kSummary_requirement_semantic_diff[] = {
    "schemaVersion=3",
    "structural JSON Schema definition tessal.requirement-semantic-diff.input.v3.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-source-admission
constexpr std::string_view kRoute_requirement_source_admission[] = {"requirement-source-admission"};
// requirement-source-view lists the same two lines, because both commands name the
// requirement-source definition. As with evidence-graph, the ids keep the two identities apart.
constexpr std::string_view kSummary_requirement_source_admission[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-source.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-source-transition
constexpr std::string_view kRoute_requirement_source_transition[] = {"requirement-source-transition"};
constexpr std::string_view kSummary_requirement_source_transition[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-source-transition.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-source-view
constexpr std::string_view kRoute_requirement_source_view[] = {"requirement-source-view"};
constexpr std::string_view kSummary_requirement_source_view[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-source.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-spec-tree
constexpr std::string_view kRoute_requirement_spec_tree[] = {"requirement-spec-tree"};
constexpr std::string_view kSummary_requirement_spec_tree[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-spec-tree.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-spec-tree-view
constexpr std::string_view kRoute_requirement_spec_tree_view[] = {"requirement-spec-tree-view"};
// The definition is that of requirement-spec-tree, without the -view of this command's id. The
// name is therefore not always the id plus a suffix, and shouldn't be generated that way.
constexpr std::string_view kSummary_requirement_spec_tree_view[] = {
    "schemaVersion=2",
    "structural JSON Schema definition tessal.requirement-spec-tree.input.v2.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// requirement-traceability-graph
constexpr std::string_view kRoute_requirement_traceability_graph[] = {"requirement-traceability-graph"};
constexpr std::string_view kSummary_requirement_traceability_graph[] = {
    "schemaVersion=3",
    "structural JSON Schema definition tessal.requirement-traceability-graph.input.v3.json-schema; canonicalization and semantic validity remain native admission obligations",
};
// scaffold-profile-plan
constexpr std::string_view kRoute_scaffold_profile_plan[] = {"scaffold-profile-plan"};
constexpr std::string_view kSummary_scaffold_profile_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.scaffold-profile-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// scaffold-project-structure
constexpr std::string_view kRoute_scaffold_project_structure[] = {"scaffold-project-structure"};
constexpr std::string_view kSummary_scaffold_project_structure[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.scaffold-project-structure.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// secret-scan
constexpr std::string_view kRoute_secret_scan[] = {"secret-scan"};
constexpr std::string_view kSummary_secret_scan[] = {
    "files",
    "nonClaims",
    "reportId",
    "schemaVersion",
    "root-shape-only definition tessal.secret-scan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// selective-gate-evidence
constexpr std::string_view kRoute_selective_gate_evidence[] = {"selective-gate-evidence"};
constexpr std::string_view kSummary_selective_gate_evidence[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.selective-gate-evidence.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// selective-gate-obligation-decision-input
constexpr std::string_view kRoute_selective_gate_obligation_decision_input[] = {"selective-gate-obligation-decision-input"};
constexpr std::string_view kSummary_selective_gate_obligation_decision_input[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.selective-gate-obligation-decision-input.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// selective-gate-plan
constexpr std::string_view kRoute_selective_gate_plan[] = {"selective-gate-plan"};
constexpr std::string_view kSummary_selective_gate_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.selective-gate-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// self-check
constexpr std::string_view kRoute_self_check[] = {"self-check"};
constexpr std::string_view kSummary_self_check[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.self-check.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// spec-overview-claims
constexpr std::string_view kRoute_spec_overview_claims[] = {"spec-overview-claims"};
// Here the definition line isn't the last one: a rule about requirementsPath follows it. Code that
// reads a summary can't take the final line for the definition name.
constexpr std::string_view kSummary_spec_overview_claims[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.spec-overview-claims.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
    "requirementsPath equals specPackagePath plus the requirement-source filename suffix",
};
// spec-proof-bundle-admission
constexpr std::string_view kRoute_spec_proof_bundle_admission[] = {"spec-proof-bundle-admission"};
constexpr std::string_view kSummary_spec_proof_bundle_admission[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.spec-proof-bundle-admission.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// stack-preset
constexpr std::string_view kRoute_stack_preset[] = {"stack-preset"};
const flagChoice kChoices_stack_preset[] = {
    {"--preset", {kStackPresets, std::size(kStackPresets)}},
};
// status
constexpr std::string_view kRoute_status[] = {"status"};
const flagChoice kChoices_status[] = {
    {"--color", {kAutoNever, std::size(kAutoNever)}},
    {"--format", {kJsonText, std::size(kJsonText)}},
};
// test-evidence-inventory
constexpr std::string_view kRoute_test_evidence_inventory[] = {"test-evidence-inventory"};
// One line carries several versions, as the aggregate contract v3 covers inventories whose own
// schemaVersion is 1 or 3. There is no separate schemaVersion line to look for, unlike in most
// summaries.
constexpr std::string_view kSummary_test_evidence_inventory[] = {
    "aggregate input contract v3; direct inventory schemaVersion=1; proof-binding-derived projection schemaVersion=3; discovery-draft projection schemaVersion=1",
    "root-shape-only definition tessal.test-evidence-inventory.input.v3.root-shape; nested fields, types, and cardinalities are non-claims",
};
// text-policy
constexpr std::string_view kRoute_text_policy[] = {"text-policy"};
constexpr std::string_view kSummary_text_policy[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.text-policy.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// typescript-public-api-surfaces
constexpr std::string_view kRoute_typescript_public_api_surfaces[] = {"typescript-public-api-surfaces"};
// The three limits are plain byte counts: 8388608 is 8 MiB for one source file, 262144 is 256 KiB
// for a package manifest and 67108864 is 64 MiB for all reads together. Eight source files of the
// largest size, 8 x 8388608, already reach the aggregate limit. The numbers are text in this
// table, so they don't follow a limit that is changed elsewhere.
constexpr std::string_view kSummary_typescript_public_api_surfaces[] = {
    "schemaVersion=1",
    "machineContract=public_api_surfaces",
    "entries[].packageManifestPath",
    "entries[].packageName",
    "entries[].exportKey",
    "entries[].exportConditions[] (non-empty, sorted unique by condition)",
    "entries[].exportConditions[].condition",
    "entries[].exportConditions[].path",
    "entries[].exportConditions[].sourcePath (declared and canonical target .ts/.mts/.cts)",
    "entries[].runtimeExports[]",
    "entries[].typeExports[]",
    "entries[].deniedExportKeys[] (optional)",
    "sourceGrammar=bounded_lexical_advisory_exports_v1",
    "maxSourceFileBytes=8388608",
    "maxPackageManifestBytes=262144",
    "maxAggregateFileReadBytes=67108864",
    "root-shape-only definition tessal.typescript-public-api-surfaces.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// view
constexpr std::string_view kRoute_view[] = {"view"};
// witness-plan
constexpr std::string_view kRoute_witness_plan[] = {"witness-plan"};
constexpr std::string_view kSummary_witness_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.witness-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// witness-scheduler-plan
constexpr std::string_view kRoute_witness_scheduler_plan[] = {"witness-scheduler-plan"};
constexpr std::string_view kSummary_witness_scheduler_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.witness-scheduler-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// workspace-changed-package-plan
constexpr std::string_view kRoute_workspace_changed_package_plan[] = {"workspace-changed-package-plan"};
constexpr std::string_view kSummary_workspace_changed_package_plan[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.workspace-changed-package-plan.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// workspace-manifest-facts
constexpr std::string_view kRoute_workspace_manifest_facts[] = {"workspace-manifest-facts"};
constexpr std::string_view kSummary_workspace_manifest_facts[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.workspace-manifest-facts.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// workspace-registry
constexpr std::string_view kRoute_workspace_registry[] = {"workspace-registry"};
constexpr std::string_view kSummary_workspace_registry[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.workspace-registry.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};
// workspace-shard-partition
constexpr std::string_view kRoute_workspace_shard_partition[] = {"workspace-shard-partition"};
constexpr std::string_view kSummary_workspace_shard_partition[] = {
    "schemaVersion=1",
    "root-shape-only definition tessal.workspace-shard-partition.input.v1.root-shape; nested fields, types, and cardinalities are non-claims",
};

// The records in ascending command id order, so that a lookup is a binary search.
constexpr metadataEntry kEntries[] = {
    {"adopt-materialize-apply",
     "sha256:0bbb21fe36bef3fb25f5c912d6f2395dcfb882294b30ab18fb2b9743bb132a9c",
     "sha256:1c359fcf77dffaa7504b51674f30b69516b68528bc894326be98cb9731c24ac8",
     {kSummary_adopt_materialize_apply, std::size(kSummary_adopt_materialize_apply)},
     {kChoices_adopt_materialize_apply, std::size(kChoices_adopt_materialize_apply)},
     {kRoute_adopt_materialize_apply, std::size(kRoute_adopt_materialize_apply)}},
    {"adopt-materialize-plan",
     "sha256:a7ef58c0e499999e06c489457bb5a3d6d39eb34e8650f2def88d1d8ae5b3e58b",
     "sha256:1aa05827086febdd0ffe2650a41b3386a387f4135ce73967e34e68b22eadef4d",
     {kSummary_adopt_materialize_plan, std::size(kSummary_adopt_materialize_plan)},
     {kChoices_adopt_materialize_plan, std::size(kChoices_adopt_materialize_plan)},
     {kRoute_adopt_materialize_plan, std::size(kRoute_adopt_materialize_plan)}},
    {"adopt-materialize-recover",
     "",
     "sha256:61679db03837dee59082cbcee873b2c71e2ab7a32432bb918f713a1cf5e79f51",
     {nullptr, 0},
     {kChoices_adopt_materialize_recover, std::size(kChoices_adopt_materialize_recover)},
     {kRoute_adopt_materialize_recover, std::size(kRoute_adopt_materialize_recover)}},
    {"adopt-plan",
     "",
     "sha256:08efb50ed2606819c51a28d32b26dbe291c9eeed06649be371f3a793872af997",
     {nullptr, 0},
     {kChoices_adopt_plan, std::size(kChoices_adopt_plan)},
     {kRoute_adopt_plan, std::size(kRoute_adopt_plan)}},
    {"adoption-checklist",
     "sha256:b209a2ac50e08ae887842ab13406264e59c0269894d567a8a682e010e6e7c176",
     "sha256:953ee7abfd274258d6be132e5507a594fad6b42afda7505d93c182f4314fadc2",
     {kSummary_adoption_checklist, std::size(kSummary_adoption_checklist)},
     {nullptr, 0},
     {kRoute_adoption_checklist, std::size(kRoute_adoption_checklist)}},
    {"adoption-contract-envelope",
     "sha256:a531e755fb9095135d20f30ba964856038a78c8e5f55dabe058057925c7b7efb",
     "sha256:2deb9b7de95d76037b86f7af7e0a396c3b1b9725865f6b750bc7de41c5e79257",
     {kSummary_adoption_contract_envelope, std::size(kSummary_adoption_contract_envelope)},
     {nullptr, 0},
     {kRoute_adoption_contract_envelope, std::size(kRoute_adoption_contract_envelope)}},
    {"adoption-doctor",
     "sha256:068dea88272af6d5e0723c259fec5dc6a4780d1e931dfab89b3758498fbd62ca",
     "sha256:656b8b9052169bd313822840ce84a9c7e66485c70de9eb4a7793e10ffa165d9c",
     {kSummary_adoption_doctor, std::size(kSummary_adoption_doctor)},
     {nullptr, 0},
     {kRoute_adoption_doctor, std::size(kRoute_adoption_doctor)}},
    {"adoption-workflow-plan",
     "sha256:45a9ea1fb8ebe0b21faa28efe2df1f3bc5e94912facdf7b71e20bc8a71a6cb54",
     "sha256:679215d699f509e012b1d885aaa543a62ff1d329c1a6c30c1717eb79d6304299",
     {kSummary_adoption_workflow_plan, std::size(kSummary_adoption_workflow_plan)},
     {nullptr, 0},
     {kRoute_adoption_workflow_plan, std::size(kRoute_adoption_workflow_plan)}},
    {"agent-route",
     "sha256:180fa7fb549091d4e150b0fa18ee9a7f5c1f4531c20d14b3b532c1ac4aa88f60",
     "sha256:10c69a0856959af40e334b954dd0220de968c090c2e56e6b0ac3d9630162c056",
     {kSummary_agent_route, std::size(kSummary_agent_route)},
     {nullptr, 0},
     {kRoute_agent_route, std::size(kRoute_agent_route)}},
    {"binding-partition",
     "sha256:67aaca3e4c1757f46834bb333655a349b103bda92f620bb649f0e6fe125ad2e8",
     "sha256:8a2a0f1732d36d68184b08ce1a7d80601275ce361474183bdbb83e8fd66f0650",
     {kSummary_binding_partition, std::size(kSummary_binding_partition)},
     {nullptr, 0},
     {kRoute_binding_partition, std::size(kRoute_binding_partition)}},
    {"branch-authority",
     "sha256:7095b4332983ec188062043239dcfbfbf6571fb8496a7933287bec393dbeca00",
     "sha256:6f755a3380a8f810bdceadab0fbf00a500b4f17f896b072eb1b88b6e40db1c74",
     {kSummary_branch_authority, std::size(kSummary_branch_authority)},
     {nullptr, 0},
     {kRoute_branch_authority, std::size(kRoute_branch_authority)}},
    {"capability-map-admission",
     "sha256:f139d8b6327a72a2b98de0ed406528901f57b56dd87f4a17417045cc3f0d1f23",
     "sha256:b17ca44461bfa3b748beb9769b7791c6e7c53a3f877b1942872679476c47d0a5",
     {kSummary_capability_map_admission, std::size(kSummary_capability_map_admission)},
     {nullptr, 0},
     {kRoute_capability_map_admission, std::size(kRoute_capability_map_admission)}},
    {"change-workflow-plan",
     "sha256:f8745a27f6ca8b4b4fbec939b7e74b15ea0f18543e616ce46fb3b0d82a4d1568",
     "sha256:63248337f842b8b1020385ab7ea7c0d769ff21810b9ca486e722491ae0ce87f4",
     {kSummary_change_workflow_plan, std::size(kSummary_change_workflow_plan)},
     {kChoices_change_workflow_plan, std::size(kChoices_change_workflow_plan)},
     {kRoute_change_workflow_plan, std::size(kRoute_change_workflow_plan)}},
    {"changed-path-set",
     "sha256:4a46bda515b003a2a6faf54cf9c8e8facd2007a037f3052a4fa7d62e495e3fbf",
     "sha256:170522619d543055161eedb1211548a0f758107110d5f846cb51e5e824f1b7f5",
     {kSummary_changed_path_set, std::size(kSummary_changed_path_set)},
     {nullptr, 0},
     {kRoute_changed_path_set, std::size(kRoute_changed_path_set)}},
    {"completion-criteria",
     "sha256:a5a91d2897c534db64a80ea14acfadbb8dfd635766ec6d8465622f6a91c6fba5",
     "sha256:3840a72508ae04e75690abb9d222ae42535d8593c64fc346e9d6453ea2bb78d3",
     {kSummary_completion_criteria, std::size(kSummary_completion_criteria)},
     {nullptr, 0},
     {kRoute_completion_criteria, std::size(kRoute_completion_criteria)}},
    {"conformance-profile",
     "sha256:79f7a38e15b75d337b46538626881092eb0f9cf68fc4a5c73e1345019472248c",
     "sha256:060cb817468d9ccf3fd3ef760f1e6f9126dabd238e509129d1bb53541a87d757",
     {kSummary_conformance_profile, std::size(kSummary_conformance_profile)},
     {nullptr, 0},
     {kRoute_conformance_profile, std::size(kRoute_conformance_profile)}},
    {"custom-rule-boundary",
     "sha256:28e4ce081289154faf3a3ea38d4544e531b95c5e7454b3fba699684566019b8a",
     "sha256:c58594e3e16dde6dcf99e0548a3284306db785f9f8c9817bb2dc7bf86a7e3920",
     {kSummary_custom_rule_boundary, std::size(kSummary_custom_rule_boundary)},
     {nullptr, 0},
     {kRoute_custom_rule_boundary, std::size(kRoute_custom_rule_boundary)}},
    {"deployment-evidence-admission",
     "sha256:289711f5fc3cfc3c224dd41c0bccf5f2a2d74ff88799c67b22acba1f1ab9f77e",
     "sha256:fa0f5d5fb88b8326470e9929e4a75b014fb936b04f6dade13ae83db8cdaa5327",
     {kSummary_deployment_evidence_admission, std::size(kSummary_deployment_evidence_admission)},
     {nullptr, 0},
     {kRoute_deployment_evidence_admission, std::size(kRoute_deployment_evidence_admission)}},
    {"document-lifecycle-boundary",
     "sha256:5e344a3f98b8fae2c4da9d4cccf6f3e6acc6f3bdcd087d9864518fcee57b5c07",
     "sha256:d8e201f372ae55c368d0377714494209f3bea3b16acf1adc0348ba7a620b77f5",
     {kSummary_document_lifecycle_boundary, std::size(kSummary_document_lifecycle_boundary)},
     {nullptr, 0},
     {kRoute_document_lifecycle_boundary, std::size(kRoute_document_lifecycle_boundary)}},
    {"evidence-graph",
     "sha256:f49c89f0103123f346fcb6ab26782c5f4731c77383154a71750cd6786ff2e66f",
     "sha256:fa0dd48cc3c795ea85c539828784a2b86105a31e91bd14a4e554adfd0c88cf39",
     {kSummary_evidence_graph, std::size(kSummary_evidence_graph)},
     {nullptr, 0},
     {kRoute_evidence_graph, std::size(kRoute_evidence_graph)}},
    {"external-consumer",
     "sha256:95e0aa3e8f6eb0403eeb8f6c02736067f94813d997b223c4645858e7347491b7",
     "sha256:35e0ab1c5b5eecbaabe8ed96b08bfa5716579004a786fb2c5cde68f3df0639c2",
     {kSummary_external_consumer, std::size(kSummary_external_consumer)},
     {nullptr, 0},
     {kRoute_external_consumer, std::size(kRoute_external_consumer)}},
    {"gradual-adoption",
     "sha256:b347ff375d2675c90706ede9fbdbca04173d391ce181b52f78d51ca00fb3c59f",
     "sha256:f1b1b95a765310ccc7777ce4a9624aaa9819f5105a7e188bc18ddc8f09174256",
     {kSummary_gradual_adoption, std::size(kSummary_gradual_adoption)},
     {nullptr, 0},
     {kRoute_gradual_adoption, std::size(kRoute_gradual_adoption)}},
    {"gradual-adoption-bootstrap",
     "sha256:f7884f2cbd3d8eb7c316aaa5dbcd1df15e9c52f37541bfe1b57671627ea3b0f8",
     "sha256:88c414682fa71a3f3ba4ba0fa8f7c242b04673b64e12d0fb51e91caec4450f03",
     {kSummary_gradual_adoption_bootstrap, std::size(kSummary_gradual_adoption_bootstrap)},
     {nullptr, 0},
     {kRoute_gradual_adoption_bootstrap, std::size(kRoute_gradual_adoption_bootstrap)}},
    {"gradual-adoption-guidance",
     "sha256:c7fb1b410a6ba1f90874b2aeda3b6da7bc45127427d6dfea972d27bc91bce63a",
     "sha256:04d3618a90db8bd0c4191a5694c92c94b006e7009f743018c56ae5381dd6b30d",
     {kSummary_gradual_adoption_guidance, std::size(kSummary_gradual_adoption_guidance)},
     {nullptr, 0},
     {kRoute_gradual_adoption_guidance, std::size(kRoute_gradual_adoption_guidance)}},
    {"help",
     "",
     "",
     {nullptr, 0},
     {nullptr, 0},
     {kRoute_help, std::size(kRoute_help)}},
    {"impact",
     "sha256:ef28defdf3d37caf63620618c1c03c079d9fe070ad8cac332e2185243e1f6ffe",
     "sha256:3435513c2a0f5e11a36f8c685608a840d90b62fc79a53ccf81d4bcda1e2bcf80",
     {kSummary_impact, std::size(kSummary_impact)},
     {nullptr, 0},
     {kRoute_impact, std::size(kRoute_impact)}},
    {"integration-apply",
     "",
     "sha256:f820dd5c79458f41afc3fd9cd78e696061ef91e997d4624dc2e01589fe08402b",
     {nullptr, 0},
     {kChoices_integration_apply, std::size(kChoices_integration_apply)},
     {kRoute_integration_apply, std::size(kRoute_integration_apply)}},
    {"integration-check",
     "",
     "sha256:ffd1e9da6e286b28ea76f5d677edb6fa8d0303864f74385a318148ddac39775f",
     {nullptr, 0},
     {kChoices_integration_check, std::size(kChoices_integration_check)},
     {kRoute_integration_check, std::size(kRoute_integration_check)}},
    {"integration-plan",
     "",
     "sha256:43dca1673e67743a8bedbcafbb875baa6593652a49dfab049710fca31b3db2ca",
     {nullptr, 0},
     {kChoices_integration_plan, std::size(kChoices_integration_plan)},
     {kRoute_integration_plan, std::size(kRoute_integration_plan)}},
    {"integration-recover",
     "",
     "sha256:9ffb5cb531ef2ef29bfe255f56b407658a0f3608e750c7d2cd6a8988c0a7b169",
     {nullptr, 0},
     {kChoices_integration_recover, std::size(kChoices_integration_recover)},
     {kRoute_integration_recover, std::size(kRoute_integration_recover)}},
    {"integration-source",
     "",
     "sha256:54347f1496d291f8843d16b93c9712d2e717948a889e204b45f8a4759b524038",
     {nullptr, 0},
     {kChoices_integration_source, std::size(kChoices_integration_source)},
     {kRoute_integration_source, std::size(kRoute_integration_source)}},
    {"json-report-cli-adapter-source",
     "",
     "sha256:78629bc22c6b2369f0c1042d5873eb91e1f0f345cc14666e16d295882d2e2bc1",
     {nullptr, 0},
     {nullptr, 0},
     {kRoute_json_report_cli_adapter_source, std::size(kRoute_json_report_cli_adapter_source)}},
    {"migration-parity-admission",
     "sha256:6cdde6874afd0a6ba63fe2b2b0131ee2529f3c7dbf1f54e972cd23c102bfe984",
     "sha256:8214f994170c3e2fdf4f098d146387455d4fdede6d2783ff0c47b73a5a8f41e6",
     {kSummary_migration_parity_admission, std::size(kSummary_migration_parity_admission)},
     {nullptr, 0},
     {kRoute_migration_parity_admission, std::size(kRoute_migration_parity_admission)}},
    {"migration-plan",
     "sha256:cb5e548b017dd0b4b4b5dabc886495334b2fc13d6e5733ac295936da8abd8e04",
     "sha256:1aedcbc108c6333f42e47faff60f9014a79427e8cc7b2ccf4766718777de215e",
     {kSummary_migration_plan, std::size(kSummary_migration_plan)},
     {nullptr, 0},
     {kRoute_migration_plan, std::size(kRoute_migration_plan)}},
    {"native-evidence-guidance",
     "",
     "sha256:01757c32f69187a8631f7100f93e92ddd63f51510f464fee83fe484d9c4554d4",
     {nullptr, 0},
     {kChoices_native_evidence_guidance, std::size(kChoices_native_evidence_guidance)},
     {kRoute_native_evidence_guidance, std::size(kRoute_native_evidence_guidance)}},
    {"next",
     "",
     "sha256:8afe5659c2c4ab9a37043b9d4a5da1c5b4794bb878085365bacc93c2896eb6fa",
     {nullptr, 0},
     {kChoices_next, std::size(kChoices_next)},
     {kRoute_next, std::size(kRoute_next)}},
    {"obligation-decision",
     "sha256:dea12ba3bb6ef8032cd5086e44dfabf8d92b2841c5c99d1d17ce3ed171b08359",
     "sha256:f1dee44f1f86cf4c6112ea0861bc046ab014b72a6db1548cd57f243cee01e71e",
     {kSummary_obligation_decision, std::size(kSummary_obligation_decision)},
     {nullptr, 0},
     {kRoute_obligation_decision, std::size(kRoute_obligation_decision)}},
    {"package-runtime-dependency-admission",
     "sha256:82e44a9155e2b7628cbcc9a89339653b341a483392c87b7fbd90b676d49b0835",
     "sha256:6c8e6d4f447afb5e8eb359e6fbfa20727fe45ca3cfa4aa21db46c2e3d2a8185b",
     {kSummary_package_runtime_dependency_admission, std::size(kSummary_package_runtime_dependency_admission)},
     {nullptr, 0},
     {kRoute_package_runtime_dependency_admission, std::size(kRoute_package_runtime_dependency_admission)}},
    {"pilot-admission",
     "sha256:a36be8d395f3f4ad91a8f028ba693a2225c728da33d65a9a4deec55d127f6a3b",
     "sha256:5e18525cf88fbed6cad54b3c6198ce5b9844505b7e12d79a8e7f4407f51fd713",
     {kSummary_pilot_admission, std::size(kSummary_pilot_admission)},
     {nullptr, 0},
     {kRoute_pilot_admission, std::size(kRoute_pilot_admission)}},
    {"producer-policy-self-proof",
     "sha256:44f433ccd17d675c96b3c0602b7606260b9e372ca34e7b0ebb8a386a87d06475",
     "sha256:1d43e7572ed5dc79ec4bf181449619a4208d023a11f8b7b3a5332153a793f4f1",
     {kSummary_producer_policy_self_proof, std::size(kSummary_producer_policy_self_proof)},
     {nullptr, 0},
     {kRoute_producer_policy_self_proof, std::size(kRoute_producer_policy_self_proof)}},
    {"proof-obligation-algebra",
     "sha256:19eeab03403a0d5005bc1351bd80bc0704153ab13bbaa072ed871b676b9d1658",
     "sha256:f55d58ea7063083666bbd6026304c90b6d000e9e4ea3200293dcd34cd6dbe39a",
     {kSummary_proof_obligation_algebra, std::size(kSummary_proof_obligation_algebra)},
     {nullptr, 0},
     {kRoute_proof_obligation_algebra, std::size(kRoute_proof_obligation_algebra)}},
    {"proof-receipt-admission",
     "sha256:5d812198761ace9cc827b7dc204b6528cb9e3ff24fa334e2c53c4edebd9c31cb",
     "sha256:35416ae9f3576d6445fda1c7d2886a0719d8eedd4ffe54a310863f9bf384d8d0",
     {kSummary_proof_receipt_admission, std::size(kSummary_proof_receipt_admission)},
     {nullptr, 0},
     {kRoute_proof_receipt_admission, std::size(kRoute_proof_receipt_admission)}},
    {"proof-slice",
     "sha256:d327674f0d776b5836bff82abf25a29fc88fb1c0a8f5c513aad2903fed9a42fe",
     "sha256:4b14526f2bf009ed54a5bc59bd4c94b3ce9d148b22080bc97ab63434f3ed3330",
     {kSummary_proof_slice, std::size(kSummary_proof_slice)},
     {nullptr, 0},
     {kRoute_proof_slice, std::size(kRoute_proof_slice)}},
    {"readiness-closeout",
     "sha256:c43811261100c3720e5cf59cb5e2fc0f936b6eddfec47db09df2332960658d62",
     "sha256:d9630177a91f69bd021f411bc9168fccb39f28e8ef24eb4deab0e08c81434c6b",
     {kSummary_readiness_closeout, std::size(kSummary_readiness_closeout)},
     {nullptr, 0},
     {kRoute_readiness_closeout, std::size(kRoute_readiness_closeout)}},
    {"receipt-currentness-scope",
     "sha256:302111f75bc3104d4833d32d58b2392dbbbfb2ebad8d17528d53cf3d13d12f61",
     "sha256:ece904e569906f31ee99478cb3b4641237abf148cfc848e91f32f0154c29f5b3",
     {kSummary_receipt_currentness_scope, std::size(kSummary_receipt_currentness_scope)},
     {nullptr, 0},
     {kRoute_receipt_currentness_scope, std::size(kRoute_receipt_currentness_scope)}},
    {"receipt-producer-admission",
     "sha256:d7f89bd9eedb0e7fc2840b3524d56755676c8cc79e30ab482b37d7802500bdeb",
     "sha256:166cc8a17b61924dbdd0de708de03def0ce109d836ceb4c0927d8b4bd09b3b50",
     {kSummary_receipt_producer_admission, std::size(kSummary_receipt_producer_admission)},
     {nullptr, 0},
     {kRoute_receipt_producer_admission, std::size(kRoute_receipt_producer_admission)}},
    {"receipt-trust-class",
     "sha256:27d9a2740a086e4ebd2e77bbc11eeb3739edccd8a8251a05a48a3878dbbbec14",
     "sha256:3301c9bb049333b895607e84e79a499df82b681dd0dacd2f35fc9d4a2d95f23e",
     {kSummary_receipt_trust_class, std::size(kSummary_receipt_trust_class)},
     {nullptr, 0},
     {kRoute_receipt_trust_class, std::size(kRoute_receipt_trust_class)}},
    {"registry-consumer",
     "sha256:93337e7faaa5a6b874ea910d99ad3e8a9c346f78faabff2f216c18c3c17def4d",
     "sha256:091d82ec1686ae4d40f3bffdd32da8d063b6b0260d6da8949152039305c3bb72",
     {kSummary_registry_consumer, std::size(kSummary_registry_consumer)},
     {nullptr, 0},
     {kRoute_registry_consumer, std::size(kRoute_registry_consumer)}},
    {"registry-consumer-proof-input-compose",
     "sha256:f88a3048e8a4f27e2c125a5f8d473262a936af78187f5845fc6715470b6d4111",
     "sha256:189895bec5512e76100cea683e2136579f4f02f7de21ef65c8ec36799e4f4a16",
     {kSummary_registry_consumer_proof_input_compose, std::size(kSummary_registry_consumer_proof_input_compose)},
     {nullptr, 0},
     {kRoute_registry_consumer_proof_input_compose, std::size(kRoute_registry_consumer_proof_input_compose)}},
    {"release-authority",
     "sha256:7757e1228aff2e3ca60abb7d6e7bd2b2d8a3e4c5ea77aec2cfba36ed7f784b59",
     "sha256:facf86b43a0abab7179ce75d4b2b02576c650061c4fd77cda0b1cda4be0197e6",
     {kSummary_release_authority, std::size(kSummary_release_authority)},
     {nullptr, 0},
     {kRoute_release_authority, std::size(kRoute_release_authority)}},
    {"rendered-artifact-freshness",
     "sha256:ef033e901e1f9a5d6090ccfeecae3e3d52ca5a5c14d6daa2593bc57566ec2911",
     "sha256:eb12485490090c18c51dd2836e8c056a0cdf22e249b137a1f3d5805a72943e17",
     {kSummary_rendered_artifact_freshness, std::size(kSummary_rendered_artifact_freshness)},
     {nullptr, 0},
     {kRoute_rendered_artifact_freshness, std::size(kRoute_rendered_artifact_freshness)}},
    {"repo-profile-admission",
     "sha256:570e7822decb92e7904637d9442e9d52a66992890e81e518ce6299828259ea60",
     "sha256:6baa8b5c425296fe0717414f26dff25e74694f8cb9851ae33ac08a0e3f5c1d7b",
     {kSummary_repo_profile_admission, std::size(kSummary_repo_profile_admission)},
     {nullptr, 0},
     {kRoute_repo_profile_admission, std::size(kRoute_repo_profile_admission)}},
    {"repository-inventory",
     "",
     "sha256:9509df616482f448365c39913a285f2550f1b6b648974138f4281d2978359f84",
     {nullptr, 0},
     {nullptr, 0},
     {kRoute_repository_inventory, std::size(kRoute_repository_inventory)}},
    {"requirement-authoring-plan",
     "sha256:a4a3d129d47197cbd54a3768ea219a14a06cfea8911584a5f40d82f5435a715a",
     "sha256:f8a03e0f4f79760a8c895273fa1162be3653f7198d4bf58274fa39fd4794cc14",
     {kSummary_requirement_authoring_plan, std::size(kSummary_requirement_authoring_plan)},
     {nullptr, 0},
     {kRoute_requirement_authoring_plan, std::size(kRoute_requirement_authoring_plan)}},
    {"requirement-bindings",
     "sha256:0a7e9ed7f3f73d9a9f108c2e0d970ff55946164aa38a88977c5aec6fe3e18665",
     "sha256:d27110c9b842f8c05844c40be094634f257117ea6fbb81c9199b6c73aca973c8",
     {kSummary_requirement_bindings, std::size(kSummary_requirement_bindings)},
     {nullptr, 0},
     {kRoute_requirement_bindings, std::size(kRoute_requirement_bindings)}},
    {"requirement-browser-server",
     "sha256:2893d6929d1a999c230c0f7b953d40cc9341a50646de41976cd52bbf2d728e90",
     "sha256:15320a9c30df257db08bf1c3da09c9bf166b06735aed83b682911af8d4b5a544",
     {kSummary_requirement_browser_server, std::size(kSummary_requirement_browser_server)},
     {nullptr, 0},
     {kRoute_requirement_browser_server, std::size(kRoute_requirement_browser_server)}},
    {"requirement-context-compose",
     "sha256:66d6a943b75b649b16319c43760186e7565f8161a507313f919395c0fac3528c",
     "sha256:3b81a6eb571c153847ac6f61870bdbc72ff9ea585985d1e4a1c09866ae0a8fb0",
     {kSummary_requirement_context_compose, std::size(kSummary_requirement_context_compose)},
     {nullptr, 0},
     {kRoute_requirement_context_compose, std::size(kRoute_requirement_context_compose)}},
    {"requirement-context-slice",
     "sha256:ad339065e0e0fde58a1877f334013fa6982f0abff03606eb0c141aa302ef90bb",
     "sha256:5024ddb5f1355a6e96c67bb08ccf504ce497babf7c7af9144ed27cf2de7fccac",
     {kSummary_requirement_context_slice, std::size(kSummary_requirement_context_slice)},
     {nullptr, 0},
     {kRoute_requirement_context_slice, std::size(kRoute_requirement_context_slice)}},
    {"requirement-coverage-input-compose",
     "sha256:e45ddc54c4a27a61c0281980e3000015250b4879f6f2badb7072e2435ee82106",
     "sha256:4ec75d600047706bddb28a306e2ca31cd6620e61126851805ec4251c2667f638",
     {kSummary_requirement_coverage_input_compose, std::size(kSummary_requirement_coverage_input_compose)},
     {nullptr, 0},
     {kRoute_requirement_coverage_input_compose, std::size(kRoute_requirement_coverage_input_compose)}},
    {"requirement-coverage-view",
     "sha256:2b7dd5c43e1bff8296d87595fb78bd652ac04fcb2a5936c40a9a3d4ae8325e15",
     "sha256:122401be39a44cb59b02327e68380a32d68610985a30dbdcad15476a6b602575",
     {kSummary_requirement_coverage_view, std::size(kSummary_requirement_coverage_view)},
     {nullptr, 0},
     {kRoute_requirement_coverage_view, std::size(kRoute_requirement_coverage_view)}},
    {"requirement-impact-input-compose",
     "sha256:3cd6726ce1a54fa3b70f29e1f073588b6d2742ab8b335a29914b1ae55422aff5",
     "sha256:f4962a6962d04c7476e8fe18114452c248e5b6e17c4f2def8695ed1f7a885280",
     {kSummary_requirement_impact_input_compose, std::size(kSummary_requirement_impact_input_compose)},
     {nullptr, 0},
     {kRoute_requirement_impact_input_compose, std::size(kRoute_requirement_impact_input_compose)}},
    {"requirement-proof-resolver",
     "sha256:72f9740e3c710adce20ab5312013b193ce304c83eec94084815161aed97bb6aa",
     "sha256:a8e857cd8ae0120345ad7995a4f092feafe81b7c09b88f7ca20317a018ac80d9",
     {kSummary_requirement_proof_resolver, std::size(kSummary_requirement_proof_resolver)},
     {nullptr, 0},
     {kRoute_requirement_proof_resolver, std::size(kRoute_requirement_proof_resolver)}},
    {"requirement-proof-source-set",
     "sha256:738afe698e9f4221152f80fdb98c827378f8b173745ea41b433afc0140eba268",
     "sha256:306e109c6d1e62b522b1bfe3b1d9dbe6afaf1cb74ca9590aad68642737262acc",
     {kSummary_requirement_proof_source_set, std::size(kSummary_requirement_proof_source_set)},
     {nullptr, 0},
     {kRoute_requirement_proof_source_set, std::size(kRoute_requirement_proof_source_set)}},
    {"requirement-proof-view",
     "sha256:0df64982758635878fddf3dffc7a339b0629677f99956cb5c9b1e0ecdcb94c32",
     "sha256:8d0d02d3002d1fbb235d78f4f545818f91a95c93e30564bcde583cb470145389",
     {kSummary_requirement_proof_view, std::size(kSummary_requirement_proof_view)},
     {nullptr, 0},
     {kRoute_requirement_proof_view, std::size(kRoute_requirement_proof_view)}},
    {"requirement-semantic-diff",
     "sha256:2b56e9344d5186048a1c4c19baa5b9a5bef9cd8f962c96f4315069204463930b",
     "sha256:b0ed2d7d7944fa7a430ec2ac9d2eb2468f5571504c8952d26d14649bcc3e6624",
     {kSummary_requirement_semantic_diff, std::size(kSummary_requirement_semantic_diff)},
     {nullptr, 0},
     {kRoute_requirement_semantic_diff, std::size(kRoute_requirement_semantic_diff)}},
    {"requirement-source-admission",
     "sha256:e96bae765be03b950abca556437c1503af23a78a8dfc79138669991756b4408a",
     "sha256:3f3b97c26b66e5497d3d79a5a9ffb21fcf152f96e1bec66e944cb783da55070e",
     {kSummary_requirement_source_admission, std::size(kSummary_requirement_source_admission)},
     {nullptr, 0},
     {kRoute_requirement_source_admission, std::size(kRoute_requirement_source_admission)}},
    {"requirement-source-transition",
     "sha256:2bd3b1734182cbd894a83f697f5def6c18e69822ff9a23a6ad55304364eea77a",
     "sha256:e4ac7f67ad6b4ef404c068db0b3ee7092e8634b83a6bd5ec5863850300f642b3",
     {kSummary_requirement_source_transition, std::size(kSummary_requirement_source_transition)},
     {nullptr, 0},
     {kRoute_requirement_source_transition, std::size(kRoute_requirement_source_transition)}},
    {"requirement-source-view",
     "sha256:def4881f63bf1f1d11e2b931029c6953ec25b64efaa020e9d18375cf71128d1e",
     "sha256:b2bb37c4b2ce360d0b7469485ed17b991e7cf3c60aeb2d79bf0b34f35967d864",
     {kSummary_requirement_source_view, std::size(kSummary_requirement_source_view)},
     {nullptr, 0},
     {kRoute_requirement_source_view, std::size(kRoute_requirement_source_view)}},
    {"requirement-spec-tree",
     "sha256:48bf4a7827dce800a5ca0329a4b5d86c8d5a13b77ad278d5dd2b279d1beeec83",
     "sha256:721a811a5c547b2a862f731281673556e87ea85587016b306d2a57ca34b5c390",
     {kSummary_requirement_spec_tree, std::size(kSummary_requirement_spec_tree)},
     {nullptr, 0},
     {kRoute_requirement_spec_tree, std::size(kRoute_requirement_spec_tree)}},
    {"requirement-spec-tree-view",
     "sha256:935971939c08415f4b5baf84adfa3c1798c913e7b3b8b161b7305166c1b72eb1",
     "sha256:a2640b5476a4bae439f86720434ba2ffa75d9c40868f00707cc01e6ce8ae12de",
     {kSummary_requirement_spec_tree_view, std::size(kSummary_requirement_spec_tree_view)},
     {nullptr, 0},
     {kRoute_requirement_spec_tree_view, std::size(kRoute_requirement_spec_tree_view)}},
    {"requirement-traceability-graph",
     "sha256:9567eb008ca5001ce2ab674fc7c7e8ca46516f90841fec361c9faaf623bc6a26",
     "sha256:1520f0a55c296dfb9b229d8f5e42505e0f4157375007e9886dab594795777f6a",
     {kSummary_requirement_traceability_graph, std::size(kSummary_requirement_traceability_graph)},
     {nullptr, 0},
     {kRoute_requirement_traceability_graph, std::size(kRoute_requirement_traceability_graph)}},
    {"scaffold-profile-plan",
     "sha256:dba1893ad009e4a523d32cf0c9fa905f1be2e108164a0f160baa5d841072a132",
     "sha256:1be797e5e9139279602184c0aa61ce7963ba9bbd07a4f540d8557734492894b6",
     {kSummary_scaffold_profile_plan, std::size(kSummary_scaffold_profile_plan)},
     {nullptr, 0},
     {kRoute_scaffold_profile_plan, std::size(kRoute_scaffold_profile_plan)}},
    {"scaffold-project-structure",
     "sha256:e582b54715ebec32057722bcf02d9260120b19f1f4fb86b6ea8c44d5fc5a8a78",
     "sha256:d700a94f1aceeb6df5187c37e4bc31a42365b1ac246875815eafbf0418e87448",
     {kSummary_scaffold_project_structure, std::size(kSummary_scaffold_project_structure)},
     {nullptr, 0},
     {kRoute_scaffold_project_structure, std::size(kRoute_scaffold_project_structure)}},
    {"secret-scan",
     "sha256:8cfe8b7c1925eefa10be30aa71ae0c7fa6cb7b7803fb0adbce7aa348867d3adb",
     "sha256:f54ff90d4c67bbb1f6cf6d59f83db57377686cab03acce6cf414e1c3e58ac5e9",
     {kSummary_secret_scan, std::size(kSummary_secret_scan)},
     {nullptr, 0},
     {kRoute_secret_scan, std::size(kRoute_secret_scan)}},
    {"selective-gate-evidence",
     "sha256:09506acaf7a425d8de8a5005271ecdbc3617c0bc99f83d5049e8e0d4be2f46fe",
     "sha256:4ea2453e9f13bdfd5b5b6fe72a4c76c183beb9454d72700bdf6338a86c5a2dfd",
     {kSummary_selective_gate_evidence, std::size(kSummary_selective_gate_evidence)},
     {nullptr, 0},
     {kRoute_selective_gate_evidence, std::size(kRoute_selective_gate_evidence)}},
    {"selective-gate-obligation-decision-input",
     "sha256:f9107049522ef7e1cbd7531b5560096975a64b75bc802414225d368426de6624",
     "sha256:b4e58b6f4b093fce5457cdba9344bb3cfea0e8beb0d00b50cff4e194d24bc05e",
     {kSummary_selective_gate_obligation_decision_input, std::size(kSummary_selective_gate_obligation_decision_input)},
     {nullptr, 0},
     {kRoute_selective_gate_obligation_decision_input, std::size(kRoute_selective_gate_obligation_decision_input)}},
    {"selective-gate-plan",
     "sha256:a4daf5e9960fecb8051b1be8acc683b2c50ffff0ae6678afc76eb45807bb9cf3",
     "sha256:d2c58604b0f7c55da72bd50e023b1411aa93535becbe3f4c0db18fc8c550e63d",
     {kSummary_selective_gate_plan, std::size(kSummary_selective_gate_plan)},
     {nullptr, 0},
     {kRoute_selective_gate_plan, std::size(kRoute_selective_gate_plan)}},
    {"self-check",
     "sha256:4232a3e46923feeeffab43b0e3d8988dab2e720ffd8a6939e2b29d1d1bc3f6ac",
     "sha256:02269e75a55c96d5118ff58df4918d1d0d8922198d9e03936c221ef753a262ad",
     {kSummary_self_check, std::size(kSummary_self_check)},
     {nullptr, 0},
     {kRoute_self_check, std::size(kRoute_self_check)}},
    {"spec-overview-claims",
     "sha256:8419a151e1ec7eb2a03cf2a459f6eaab48ca5c3d09cad1adf82861c9375d7c10",
     "sha256:38e0ffd60a5e1a2691a794cf77867f2de17562728664fef08721bc4764676410",
     {kSummary_spec_overview_claims, std::size(kSummary_spec_overview_claims)},
     {nullptr, 0},
     {kRoute_spec_overview_claims, std::size(kRoute_spec_overview_claims)}},
    {"spec-proof-bundle-admission",
     "sha256:3550ab92bec820057d6433f5977b1d0c1617c7816faa9d09b522ded4ddc7d341",
     "sha256:30d61e09fee8e4878e84825a56c2686a95483ca770514999aeb9dbcc7b225b22",
     {kSummary_spec_proof_bundle_admission, std::size(kSummary_spec_proof_bundle_admission)},
     {nullptr, 0},
     {kRoute_spec_proof_bundle_admission, std::size(kRoute_spec_proof_bundle_admission)}},
    {"stack-preset",
     "",
     "sha256:ce8740d9daf49ad1cd8b623ad0454cb8b7e05fbdc23d0bb390f507aaf137350e",
     {nullptr, 0},
     {kChoices_stack_preset, std::size(kChoices_stack_preset)},
     {kRoute_stack_preset, std::size(kRoute_stack_preset)}},
    {"status",
     "",
     "sha256:3ef342a18302da2fd00f3ebd0c8765ad0cb08921925170272448358e0259fb76",
     {nullptr, 0},
     {kChoices_status, std::size(kChoices_status)},
     {kRoute_status, std::size(kRoute_status)}},
    {"test-evidence-inventory",
     "sha256:fa8efcb85e00c62c55d07aa0a559009caaa90ad8ab71ea188bf4bf11958114a8",
     "sha256:0218f3a825984a70c4ef72ccd3ef6cd94daae61ae989b26db61e7bd7fb7e3b32",
     {kSummary_test_evidence_inventory, std::size(kSummary_test_evidence_inventory)},
     {nullptr, 0},
     {kRoute_test_evidence_inventory, std::size(kRoute_test_evidence_inventory)}},
    {"text-policy",
     "sha256:a865643a72083595c5b0dd4fb603a126eb6c20b2d12420246891b4817d6a362a",
     "sha256:224fae1f9b928fccc4e60cd711de0f45f391bf5cd118026d51e731300be0233f",
     {kSummary_text_policy, std::size(kSummary_text_policy)},
     {nullptr, 0},
     {kRoute_text_policy, std::size(kRoute_text_policy)}},
    {"typescript-public-api-surfaces",
     "sha256:c993ecb4fb43b78889ca22c31e355ae2a45c6b20ebddac9dfaa08abef7f0bd0b",
     "sha256:3446e6f4df373eb5d15473af4dbcc1bb19119ff99ce5d66a5d0182919e2c0fee",
     {kSummary_typescript_public_api_surfaces, std::size(kSummary_typescript_public_api_surfaces)},
     {nullptr, 0},
     {kRoute_typescript_public_api_surfaces, std::size(kRoute_typescript_public_api_surfaces)}},
    {"view",
     "",
     "sha256:8f223cc75aaeece2bdff5302329344adf5f6285fbbfb3d9893a9cd6e0af5acea",
     {nullptr, 0},
     {nullptr, 0},
     {kRoute_view, std::size(kRoute_view)}},
    {"witness-plan",
     "sha256:bae13b048a6b471fd598e0cf136dbc249be83bd864862b4f853a5f570772d745",
     "sha256:5614e74229ac3a2e10bbeb08e380c1451735799d12f4edd304747f9675d2832b",
     {kSummary_witness_plan, std::size(kSummary_witness_plan)},
     {nullptr, 0},
     {kRoute_witness_plan, std::size(kRoute_witness_plan)}},
    {"witness-scheduler-plan",
     "sha256:7d55716f8918b6b85ca81054c7554b9fd145092b565993f8b3b4607d54dd0b78",
     "sha256:d558b4af758bab90169fdd219eb6ac065a752a2945b576f3c8b15bad0c16468d",
     {kSummary_witness_scheduler_plan, std::size(kSummary_witness_scheduler_plan)},
     {nullptr, 0},
     {kRoute_witness_scheduler_plan, std::size(kRoute_witness_scheduler_plan)}},
    {"workspace-changed-package-plan",
     "sha256:b8686d9e94dd1ac173336c9458f7042c85686e3458bcef7632d05a0f40f4e744",
     "sha256:8856213753abab441daa3a7a863abe6691f989b6b30c59c18ecaf2dcbde3a606",
     {kSummary_workspace_changed_package_plan, std::size(kSummary_workspace_changed_package_plan)},
     {nullptr, 0},
     {kRoute_workspace_changed_package_plan, std::size(kRoute_workspace_changed_package_plan)}},
    {"workspace-manifest-facts",
     "sha256:75cc28c41632009ac462612820fb25d30e27742fa3ff2f30385c5ed98bfe5ddb",
     "sha256:9eb8031d6c77dec89ad27e26e21d36c48431b0d4da4ea31bcbfb74475d4a9ef7",
     {kSummary_workspace_manifest_facts, std::size(kSummary_workspace_manifest_facts)},
     {nullptr, 0},
     {kRoute_workspace_manifest_facts, std::size(kRoute_workspace_manifest_facts)}},
    {"workspace-registry",
     "sha256:8f234f81423a9a0db3a658f6f67918546fe2da737dc4a6b1d815317adeb479ac",
     "sha256:ef1b2ce925a8a72a3c274165b8ada4f0e934270aa51f0ac9d86e7c28b49152c9",
     {kSummary_workspace_registry, std::size(kSummary_workspace_registry)},
     {nullptr, 0},
     {kRoute_workspace_registry, std::size(kRoute_workspace_registry)}},
    {"workspace-shard-partition",
     "sha256:9758b9beb11188249ed2959c2c29c1aa3b24a41d8f3e95c7f720ab4057c3524a",
     "sha256:d4d79484cdd8da83760932e8acae3dca12824426ab4631e013132750d02c9927",
     {kSummary_workspace_shard_partition, std::size(kSummary_workspace_shard_partition)},
     {nullptr, 0},
     {kRoute_workspace_shard_partition, std::size(kRoute_workspace_shard_partition)}},
};

// Stops the build when a row is added to or dropped from kEntries without this number being
// changed on purpose. It checks the count alone: two rows in the wrong order or a repeated id
// would still compile, and findEntry would then miss records.
static_assert(std::size(kEntries) == 92);

// Copies a span into strings that own their text. For {nullptr, 0} the range is empty, as adding
// zero to a null pointer is allowed in C++, and the result is an empty vector. The range
// constructor is needed because std::string converts from std::string_view only explicitly.
std::vector<std::string> toStrings(const std::string_view* data, std::size_t size) {
  return std::vector<std::string>(data, data + size);
}

// Turns a constant row into a record that owns all its strings, so the caller can change or keep
// it without touching the tables. This allocates for the identities, the lists and the map;
// viewGeneratedContractFields is the cheaper way to the lists alone.
generatedCommandContractMetadata toRecord(const metadataEntry& e) {
  generatedCommandContractMetadata m;
  m.InputContractSHA256 = std::string(e.input);
  m.InputSchemaSummary = toStrings(e.summary.data, e.summary.size);
  m.OutputContractSHA256 = std::string(e.output);
  // The loop doesn't run for a command without choices, so its null data pointer is never read and
  // FlagChoices stays empty.
  for (std::size_t i = 0; i < e.choices.size; ++i) {
    // strings() turns the viewed values into strings for the map. emplace keeps the first entry
    // when a key repeats, so a flag listed twice in a choice table would silently lose its second
    // value list.
    m.FlagChoices.emplace(std::string(e.choices.data[i].flag), e.choices.data[i].values.strings());
  }
  m.RouteTokens = toStrings(e.route.data, e.route.size);
  return m;
}

// The one lookup behind both per-name functions: it returns the row with exactly this id, or null.
// The pointer goes to static data and stays valid for the whole process. The match is exact and
// case-sensitive, so neither a prefix of an id nor a route such as "change plan" finds anything.
const metadataEntry* findEntry(std::string_view name) {
  const metadataEntry* end = std::end(kEntries);
  // The comparison is by character code, and rows must be sorted the same way. A dash sorts before
  // letters, so "adopt-plan" stands before "adoption-checklist" and "change-workflow-plan" before
  // "changed-path-set"; an id that is a prefix of another, like "gradual-adoption", comes first.
  const metadataEntry* it = std::lower_bound(std::begin(kEntries), end, name,
                                             [](const metadataEntry& e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first row that isn't less than the name, which need not be a match.
  // "helper" lands on "impact" and is rejected by the name test. "zebra" lands on the end, which
  // must be tested first because there is no row to read there.
  return it == end || it->name != name ? nullptr : it;
}

}  // namespace

// Builds a fresh owning record on each call, so two calls for the same id give independent copies.
// An unknown id gives an empty optional, not an error; what that means is left to the caller.
std::optional<generatedCommandContractMetadata> generatedCommandContractMetadataFor(std::string_view name) {
  const metadataEntry* e = findEntry(name);
  if (e == nullptr) return std::nullopt;
  return toRecord(*e);
}

// Fills the three lists with views of the constant arrays and leaves the two identities out; those
// come from generatedCommandContractMetadataFor. The result tells whether the id was found, and a
// caller has to look at it, because on false the lists hold whatever they held before.
bool viewGeneratedContractFields(std::string_view name, textList& routeTokens, textList& inputSchemaSummary,
                                 flagChoiceList& flagChoices) {
  const metadataEntry* e = findEntry(name);
  // Leaving before the first assignment means the three lists are either all replaced or all
  // untouched.
  if (e == nullptr) return false;
  // Assigning a temporary uses the move operator, which drops texts that the target owned before.
  // A command without a summary or choices gets a list of size zero here. Later changes through
  // push_back or operator[] first make an owned copy, so the shared arrays are never written to.
  routeTokens = textList(e->route.data, e->route.size);
  inputSchemaSummary = textList(e->summary.data, e->summary.size);
  flagChoices = flagChoiceList(e->choices.data, e->choices.size);
  return true;
}

// All records as one map, for callers that walk over the commands. It holds converted copies of
// the rows, so it costs memory for every command; a single lookup is cheaper through
// generatedCommandContractMetadataFor. Callers share the one table and get it as const.
const generatedCommandContractMetadataMap& generatedCommandContractMetadataByName() {
  // Built on first use and kept for the whole process; never destroyed.
  static const generatedCommandContractMetadataMap& table = *[] {
    // The initializer of a local static runs once, even when several threads arrive together; the
    // others wait for it. Because the map is allocated and not a static object itself, code that
    // runs during process exit can still read it.
    auto* m = new generatedCommandContractMetadataMap;
    // Ids in kEntries are distinct, so each row gets its own key. With a repeated id, emplace
    // would keep the first row and say nothing.
    for (const metadataEntry& e : kEntries) m->emplace(std::string(e.name), toRecord(e));
    return m;
  }();
  return table;
}


// ---- Text lists and choice lists -------------------------------------------

textList::textList(std::vector<std::string>&& texts) {
  auto owned = std::make_unique<ownedTexts>();
  owned->texts = std::move(texts);
  // adopt comes last because it builds the views from the texts, which must already be in their
  // final place.
  adopt(std::move(owned));
}

// A copy behaves like its source: a view stays a view of the same memory, while a list that owns
// its texts gets texts of its own. The copy of a view costs no string copies, but the viewed
// memory must live as long as the copy; use owningCopy where that isn't certain.
textList::textList(const textList& other) : data_(other.data_), size_(other.size_), block_(other.block_) {
  // After the initializers, data_ still points at the other list's views. For an owning source
  // those disappear with it, so they are replaced by copies here. For a plain view there is
  // nothing to do.
  if (other.owned_) assign(other.begin(), other.end());
}

// Makes the copy first and then moves it in. If copying runs out of memory, the exception leaves
// before the target has changed, since the move step can't throw. The address test merely saves a
// needless copy.
textList& textList::operator=(const textList& other) {
  if (this != &other) *this = textList(other);
  return *this;
}

// Takes the other list's pointer, size and storage together and leaves it empty. Taking data_ as
// it stands is right for owned texts too: the views lie in the block behind owned_, and that block
// changes its owner but not its address.
textList& textList::operator=(textList&& other) noexcept {
  // Needed for more than speed: on self-assignment the two last assignments would set this list's
  // own data_ to null and its size to zero while the texts were still there.
  if (this == &other) return *this;
  data_ = other.data_;
  size_ = other.size_;
  block_ = std::move(other.block_);
  // Releases the texts this list owned before. References and views taken from the old contents
  // end here.
  owned_ = std::move(other.owned_);
  // Without this the source would keep pointing at views that now belong to this list, and would
  // dangle once this list changes or goes away. As a null pointer with size zero, it can be read
  // as an empty list or assigned to again.
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

// Unlike the copy constructor, this copies the texts even when the list is a view. Use it when the
// result must outlast the memory the list looks at.
textList textList::owningCopy() const {
  textList out;
  out.assign(begin(), end());
  return out;
}

// Looks at the texts one after another. It can't use a binary search, because nothing keeps a
// textList sorted: push_back adds at the end, and only sortUnique puts the texts in order. The
// match is exact, and an empty list gives false.
bool textList::contains(std::string_view text) const { return std::find(begin(), end(), text) != end(); }

// The step that makes a list the owner of a set of texts. The argument must not be null, as
// reindex reads through it, and its texts must be copies: the first line frees the old ones, so
// anything still viewing them would be lost. The views inside the argument needn't be filled.
void textList::adopt(std::unique_ptr<ownedTexts> owned) {
  owned_ = std::move(owned);
  // From here on the list reads its own texts, so it lets go of the block its earlier view came
  // with. At this point data_ may still point at released memory; nothing may read the list until
  // reindex has run.
  block_.reset();
  reindex();
}

// Rebuilds the views from the owned texts and points data_ and size_ at them. It has to run after
// every change to the texts: when the vector grows or is sorted, strings move, and the characters
// of a short string move with it. It needs owned_ to be set, so a plain view must go through own()
// first.
void textList::reindex() {
  // assign reuses the capacity already there where it can. The work is one view per text, whatever
  // the size of the change.
  owned_->views.assign(owned_->texts.begin(), owned_->texts.end());
  // Read only after assign, which may have moved the views to a new buffer. For an empty list the
  // pointer has no meaning and size_ is zero.
  data_ = owned_->views.data();
  size_ = owned_->views.size();
}

// Turns a view into an owner just before the first change and does nothing from then on. The
// changing methods call it first, which keeps the constant tables unchanged and gives them an
// owned_ to work on. assign receives the list's own range here, so it must copy the texts before
// it replaces data_ and size_.
void textList::own() {
  if (!owned_) assign(begin(), end());
}

// Stores a copy of the text, so the argument may be a temporary. Each call rebuilds all views:
// adding four texts to an empty list writes 1 + 2 + 3 + 4 = 10 views. A long list is better
// collected in a vector and handed to the constructor, which indexes it once.
void textList::push_back(std::string_view text) {
  own();
  owned_->texts.emplace_back(text);
  // The new string may have forced the vector to move the others, so all views are renewed and not
  // just one added. Text views that a caller took from the list earlier may be stale after this.
  reindex();
}

void textList::clear() {
  // Needed even though the texts are thrown away at once: a plain view has no owned_, and the next
  // line reads through it. Afterwards the list is an empty owner and no longer refers to the
  // memory it viewed.
  own();
  owned_->texts.clear();
  reindex();
}

// Sorts the texts by character code and drops repeats: "b", "a", "b" becomes "a", "b", "b" and
// then "a", "b". An empty list stays empty. The original order is lost, so don't call it on route
// tokens, whose order carries meaning.
void textList::sortUnique() {
  own();
  // Taken after own(), because that call may create the block this reference points into.
  std::vector<std::string>& texts = owned_->texts;
  std::sort(texts.begin(), texts.end());
  // std::unique removes only equal neighbours, so the sort has to come first. It moves the kept
  // texts to the front and returns where they end; erase then cuts off the rest.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  reindex();
}

// Builds an owning list with one entry per key of the map. Entries keep the order in which the map
// is walked, and find relies on that being ascending by flag. The list keeps no reference to the
// map's keys, so the flag names don't depend on its lifetime.
flagChoiceList::flagChoiceList(const flagChoiceMap& choices) {
  owned_ = std::make_unique<ownedChoices>();
  for (const auto& [flag, values] : choices) {
    // A flagChoice holds its flag as a view, so the name needs a home that doesn't move. Each name
    // is its own allocation: when the flags vector grows it moves the pointers, not the strings. A
    // vector of plain strings would break the views of short names such as "--tool".
    owned_->flags.push_back(std::make_unique<std::string>(flag));
    owned_->entries.push_back(flagChoice{*owned_->flags.back(), textList(values)});
  }
  // Done once after the loop, since the entries vector can move while it grows; a pointer taken
  // earlier could be stale.
  reindex();
}

// Follows the rule of textList: a view is shared, an owner is copied in depth. The members copied
// first are right for a view, but for an owner they point at entries that belong to the other
// list, so the body replaces them with a full copy.
flagChoiceList::flagChoiceList(const flagChoiceList& other) : data_(other.data_), size_(other.size_) {
  if (other.owned_) *this = other.owningCopy();
}

flagChoiceList& flagChoiceList::operator=(const flagChoiceList& other) {
  // As in textList, the copy is finished before the target is touched, so a failed allocation
  // leaves the old choices in place.
  if (this != &other) *this = flagChoiceList(other);
  return *this;
}

// Moves the storage without moving any entry: the entries and the flag names are in the block
// behind owned_, so data_ stays right under its new owner. Pointers that find gave out for the
// source's entries therefore remain valid and now belong to this list; those into this list's
// former entries don't.
flagChoiceList& flagChoiceList::operator=(flagChoiceList&& other) noexcept {
  // Without the test, a self-assignment would end with the list's own pointer and size cleared
  // below.
  if (this == &other) return *this;
  data_ = other.data_;
  size_ = other.size_;
  owned_ = std::move(other.owned_);
  // The source is left as an empty view with no storage, so find returns null on it and operator[]
  // can start it afresh.
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

// Returns the values allowed for a flag, or null when the flag isn't listed. Null differs from a
// pointer to an empty list, which an entry just made by operator[] has. The pointer leads into the
// list and goes stale when an insertion moves the entries or the list is destroyed.
const textList* flagChoiceList::find(std::string_view flag) const {
  // The search needs entries in ascending flag order and doesn't check it. With --color, --format,
  // --operation and --tool, a search for "--mode" stops at --operation, and the name test on the
  // next line turns that into null.
  const flagChoice* it =
      std::lower_bound(begin(), end(), flag, [](const flagChoice& c, std::string_view f) { return c.flag < f; });
  return it != end() && it->flag == flag ? &it->values : nullptr;
}

// Copies flags and values so that nothing in the result refers to this list or to the constant
// tables. Entries are copied in order, so a sorted source gives a sorted copy. An empty source
// gives an empty list that still has its own storage, which own() depends on.
flagChoiceList flagChoiceList::owningCopy() const {
  flagChoiceList out;
  out.owned_ = std::make_unique<ownedChoices>();
  // The final counts are known, so reserving avoids moving entries while they are added. The flag
  // views don't depend on it, since each name has its own allocation.
  out.owned_->flags.reserve(size_);
  out.owned_->entries.reserve(size_);
  for (const flagChoice& c : *this) {
    out.owned_->flags.push_back(std::make_unique<std::string>(c.flag));
    // owningCopy is called for the values because the plain copy of a textList that is a view
    // would go on pointing at the shared arrays. The flag view must refer to the string just
    // stored in the result, not to c.flag, which belongs to the source.
    out.owned_->entries.push_back(flagChoice{*out.owned_->flags.back(), c.values.owningCopy()});
  }
  // Until this call the new list has entries in its storage but its pointer and size don't show
  // them yet.
  out.reindex();
  return out;
}

// The counterpart of textList::own, run before the first change. owningCopy reads the old view
// completely before the assignment replaces it, so a list can safely be its own source. Pointers
// from find that were taken before this call still lead to the old, viewed entries and won't see
// the change.
void flagChoiceList::own() {
  if (!owned_) *this = owningCopy();
}

// Works like the operator of a map: it returns the values of a flag and first adds an empty list
// when the flag is new. A mere lookup through it therefore changes the list; use find to ask
// whether a flag is there. The reference holds until the next insertion, which may move the
// entries.
textList& flagChoiceList::operator[](std::string_view flag) {
  // Has to come before the lookup: a view has no owned_ to take the entries from, and a position
  // found in the viewed array would be of no use for the insertion.
  own();
  std::vector<flagChoice>& entries = owned_->entries;
  // Finds both the entry, if there is one, and the place where a new one keeps the order. With
  // --color and --tool present, "--format" gives the position of --tool, and inserting there
  // yields --color, --format, --tool.
  auto it = std::lower_bound(entries.begin(), entries.end(), flag,
                             [](const flagChoice& c, std::string_view f) { return c.flag < f; });
  if (it == entries.end() || it->flag != flag) {
    // Copies the flag first, so the entry's view never depends on the caller's string. New names
    // go to the end of flags whatever their place among the entries, so after an insertion the two
    // vectors no longer run in parallel. flags is storage only and must not be read by entry
    // index.
    owned_->flags.push_back(std::make_unique<std::string>(flag));
    // insert may move all entries to a new buffer, which makes the old position invalid. Its
    // result is the position of the new entry and has to replace it before the return below.
    it = entries.insert(it, flagChoice{*owned_->flags.back(), textList()});
    // Needed only on this branch, where the count and perhaps the address of the entries have
    // changed. When the flag was already there, nothing moved.
    reindex();
  }
  // The entry holds its textList directly, so a push_back through this reference is seen by the
  // list without another reindex here; the textList renews its own views.
  return it->values;
}

// Lists are equal when they have the same flags with equal values in the same order. Who owns the
// storage doesn't enter into it: flag names are compared by their characters, so a view and an
// owning copy can be equal.
bool operator==(const flagChoiceList& a, const flagChoiceList& b) {
  // Giving both ends makes lists of different length unequal without reading past the shorter one.
  // With a single end for the second list, a shorter second list would be overrun.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const flagChoice& x, const flagChoice& y) {
    return x.flag == y.flag && x.values == y.values;
  });
}

// Compares with the map form used in generatedCommandContractMetadata, without converting either
// side. Both are walked in step, so it relies on the map and the list having the same ascending
// flag order; a list with the right entries in another order would compare unequal.
bool operator==(const flagChoiceList& a, const flagChoiceMap& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const flagChoice& x, const auto& y) {
    return x.flag == y.first && x.values == y.second;
  });
}

}  // namespace corvane::app
