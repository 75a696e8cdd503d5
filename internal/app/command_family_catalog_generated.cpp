// The command family catalogue record. Generated data: family ids and the
// command ids within a family are in ascending byte order, and every command of
// the descriptor table belongs to exactly one family.
#include <array>
#include <initializer_list>
#include <string_view>

#include "internal/app/command_family_catalog.h"

namespace corvane::app {
namespace {

// Stores the family table as views over string literals and turns it into a record of owning
// strings on each call. The builder walks the rows from top to bottom, so the order written in the
// table is the order of families and commands in the record and in the help texts made from it.
// Nothing here sorts, checks for duplicates or looks up a command id, so the table itself must
// keep those rules. Callers get their own record and can change it without touching the table.
struct familyRow {
  // The three views own no text; they stay valid because the rows are filled from string literals,
  // which live for the whole program.
  std::string_view id;
  std::string_view label;
  std::string_view purpose;
  // An initializer_list only refers to an array behind it. For these rows that array lasts as long
  // as the table, because the table is brace-initialized at namespace scope. Copying the list does
  // not extend that lifetime, so a row assigned from a temporary list inside a function would be
  // left dangling.
  std::initializer_list<std::string_view> commands;
};

// The array takes its length from its rows, so a new family needs no count to be updated. A
// command id without a descriptor goes unnoticed in the list of all families, which does not read
// commands, but makes the text of its own family fail. Long purposes are split into adjacent
// literals that are joined with no separator, so the space before a closing quote matters:
// "managed file " and "lifecycle without" become "managed file lifecycle without".
const familyRow kFamilies[] = {
    {"adoption-lifecycle", "Adoption lifecycle", "Select and assess repository adoption stages.",
     {"adopt-plan", "adoption-checklist", "adoption-doctor", "adoption-workflow-plan", "gradual-adoption",
      "gradual-adoption-bootstrap", "gradual-adoption-guidance", "pilot-admission"}},
    {"adoption-materialization", "Adoption materialization",
     "Plan, apply, and recover confined candidate adoption artifacts.",
     {"adopt-materialize-apply", "adopt-materialize-plan", "adopt-materialize-recover"}},
    {"agent-integrations", "Agent integrations",
     "Generate and check portable bootstrap source, then explicitly plan, apply or recover its managed file "
     "lifecycle without claiming native host activation.",
     {"integration-apply", "integration-check", "integration-plan", "integration-recover", "integration-source"}},
    {"agent-workflow-planning", "Agent workflow planning",
     "Plan bounded engineering-change stages and expose repository-neutral native-evidence guidance.",
     {"change-workflow-plan", "native-evidence-guidance"}},
    {"cli-metadata-and-conformance", "CLI metadata and conformance",
     "Expose, route, generate, and self-check CLI contract surfaces.",
     {"agent-route", "conformance-profile", "help", "json-report-cli-adapter-source", "self-check"}},
    {"deployment-and-readiness", "Deployment and readiness",
     "Admit deployment evidence and bounded closeout decisions.",
     {"branch-authority", "completion-criteria", "deployment-evidence-admission", "readiness-closeout"}},
    {"migration-and-retirement", "Migration and retirement",
     "Prove parity and plan retirement of consumer-local infrastructure.",
     {"migration-parity-admission", "migration-plan"}},
    {"project-state-navigation", "Project state navigation",
     "Classify a materialized project, expose one bounded next action and inspect its captured specifications "
     "in a local browser.",
     {"next", "status", "view"}},
    {"proof-artifact-governance", "Proof artifact governance",
     "Govern custom rules, document lifecycle, freshness, and witness plans.",
     {"custom-rule-boundary", "document-lifecycle-boundary", "rendered-artifact-freshness", "witness-plan",
      "witness-scheduler-plan"}},
    {"proof-binding-topology", "Proof binding topology",
     "Admit, resolve, partition, and inspect requirement proof topology.",
     {"binding-partition", "evidence-graph", "proof-slice", "requirement-bindings", "requirement-proof-resolver",
      "requirement-proof-source-set", "spec-proof-bundle-admission"}},
    {"receipt-authority", "Receipt authority",
     "Admit receipts, producer compatibility, currentness, and trust classes.",
     {"producer-policy-self-proof", "proof-receipt-admission", "receipt-currentness-scope",
      "receipt-producer-admission", "receipt-trust-class"}},
    {"release-artifact-consumption", "Release artifact consumption",
     "Check package release facts and external or registry consumption.",
     {"external-consumer", "registry-consumer", "registry-consumer-proof-input-compose", "release-authority"}},
    {"repository-facts-and-scanning", "Repository facts and scanning",
     "Admit explicit repository facts and bounded policy scans.",
     {"repo-profile-admission", "repository-inventory", "secret-scan", "text-policy",
      "typescript-public-api-surfaces", "workspace-manifest-facts"}},
    {"requirement-context-and-traceability", "Requirement context and traceability",
     "Compose bounded semantic context and derive diff and traceability projections.",
     {"requirement-context-compose", "requirement-context-slice", "requirement-semantic-diff",
      "requirement-traceability-graph"}},
    {"requirement-navigation-and-rendering", "Requirement navigation and rendering",
     "Build and present requirement, proof, and coverage views.",
     {"requirement-browser-server", "requirement-coverage-view", "requirement-proof-view",
      "requirement-source-view", "requirement-spec-tree", "requirement-spec-tree-view"}},
    {"requirement-source-lifecycle", "Requirement source lifecycle",
     "Author, admit, transition, and check requirement source claims.",
     {"requirement-authoring-plan", "requirement-source-admission", "requirement-source-transition",
      "spec-overview-claims"}},
    {"scaffolding-and-capability-capture", "Scaffolding and capability capture",
     "Produce candidate adoption structures and capability seeds.",
     {"adoption-contract-envelope", "capability-map-admission", "scaffold-profile-plan",
      "scaffold-project-structure", "stack-preset"}},
    {"selective-evidence-and-obligations", "Selective evidence and obligations",
     "Admit selective evidence and decide proof obligations.",
     {"obligation-decision", "proof-obligation-algebra", "selective-gate-evidence",
      "selective-gate-obligation-decision-input"}},
    {"selective-impact-planning", "Selective impact planning",
     "Convert explicit change facts into bounded verification plans.",
     {"changed-path-set", "impact", "requirement-impact-input-compose", "selective-gate-plan"}},
    {"test-evidence-and-coverage-input", "Test evidence and coverage input",
     "Admit test evidence and compose coverage inputs.",
     {"requirement-coverage-input-compose", "test-evidence-inventory"}},
    {"workspace-topology-and-package-policy", "Workspace topology and package policy",
     "Model workspace topology, shards, and package runtime policy.",
     {"package-runtime-dependency-admission", "workspace-changed-package-plan", "workspace-registry",
      "workspace-shard-partition"}},
};

}  // namespace

commandFamilyCatalog generatedCommandFamilyCatalog() {
  commandFamilyCatalog catalog;
  catalog.CatalogID = "tessal.command-families.v1";
  for (const auto& row : kFamilies) {
    // The initializers match commandFamily by position, and the first three are all strings, so
    // swapping two of them would still compile and put the text in the wrong field. The explicit
    // std::string is needed because a string_view does not convert implicitly.
    commandFamily family{std::string(row.id), std::string(row.label), std::string(row.purpose), {}};
    // emplace_back builds each owning string directly from its view, where push_back would not
    // accept a string_view. The order is kept: the "migration-and-retirement" row yields
    // "migration-parity-admission", then "migration-plan".
    for (std::string_view id : row.commands) family.Commands.emplace_back(id);
    // Moving avoids a second copy of the strings and the command list. It must stay the last use
    // of family, which is built anew on each pass.
    catalog.Families.push_back(std::move(family));
  }
  catalog.HelpForms = {"help families", "help family <family-id>"};
  // Statements carried as plain text in the record; no step of this function acts on them.
  catalog.NonClaims = {
      "Command families do not change leaf command dispatch or execution authority.",
      "Command families do not infer which command a caller should execute.",
      "Command families group the public command inventory for navigation only.",
  };
  // These are the second words of the two HelpForms entries, held as separate literals, so a
  // change to one list has to be repeated in the other.
  catalog.ReservedHelpOperands = {"families", "family"};
  // Replaces the default of 0, so a record that still shows 0 was not filled in by this function.
  catalog.SchemaVersion = 1;
  return catalog;
}

}  // namespace corvane::app
