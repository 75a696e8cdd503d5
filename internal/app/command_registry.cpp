// The generic builder registry, its placeholders, its check against the
// command table and the dispatch of a generic command to its builder.
#include "internal/app/command_registry.h"

#include <iterator>

#include "internal/command/adoptionchecklist/adoptionchecklist.h"
#include "internal/command/bindingpartition/bindingpartition.h"
#include "internal/command/branchauthority/branchauthority.h"
#include "internal/command/capabilitymapadmission/capabilitymapadmission.h"
#include "internal/command/completioncriteria/completioncriteria.h"
#include "internal/command/customruleboundary/customruleboundary.h"
#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/command/documentlifecycle/documentlifecycle.h"
#include "internal/command/externalconsumer/externalconsumer.h"
#include "internal/command/impact/impact.h"
#include "internal/command/migrationparityadmission/migrationparityadmission.h"
#include "internal/command/migrationplan/migrationplan.h"
#include "internal/command/packageruntimedependency/packageruntimedependency.h"
#include "internal/command/producerpolicyselfproof/producerpolicyselfproof.h"
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"
#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/readinesscloseout/readinesscloseout.h"
#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/command/receipttrustclass/receipttrustclass.h"
#include "internal/command/registryconsumer/registryconsumer.h"
#include "internal/command/registryconsumerinputcompose/registryconsumerinputcompose.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/command/renderedartifactfreshness/renderedartifactfreshness.h"
#include "internal/command/repoprofileadmission/repoprofileadmission.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"
#include "internal/command/requirementdiff/requirementdiff.h"
#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/command/requirementimpactinput/requirementimpactinput.h"
#include "internal/command/requirementproofsourceset/requirementproofsourceset.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementsourcetransition/requirementsourcetransition.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"
#include "internal/command/secretscan/secretscan.h"
#include "internal/command/specoverviewclaims/specoverviewclaims.h"
#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"
#include "internal/command/textpolicy/textpolicy.h"
#include "internal/command/witnessplan/witnessplan.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/command/workspacemanifestfacts/workspacemanifestfacts.h"
#include "internal/command/workspaceregistry/workspaceregistry.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// The commands served by the generic input runner, in ascending id order.
constexpr std::string_view kGenericCommands[] = {
    "adoption-checklist",
    "binding-partition",
    "branch-authority",
    "capability-map-admission",
    "completion-criteria",
    "custom-rule-boundary",
    "deployment-evidence-admission",
    "document-lifecycle-boundary",
    "evidence-graph",
    "external-consumer",
    "impact",
    "migration-parity-admission",
    "migration-plan",
    "package-runtime-dependency-admission",
    "producer-policy-self-proof",
    "proof-obligation-algebra",
    "proof-receipt-admission",
    "proof-slice",
    "readiness-closeout",
    "receipt-currentness-scope",
    "receipt-producer-admission",
    "receipt-trust-class",
    "registry-consumer",
    "registry-consumer-proof-input-compose",
    "release-authority",
    "rendered-artifact-freshness",
    "repo-profile-admission",
    "requirement-authoring-plan",
    "requirement-bindings",
    "requirement-context-slice",
    "requirement-coverage-input-compose",
    "requirement-impact-input-compose",
    "requirement-proof-source-set",
    "requirement-semantic-diff",
    "requirement-source-admission",
    "requirement-source-transition",
    "requirement-spec-tree",
    "requirement-traceability-graph",
    "scaffold-profile-plan",
    "secret-scan",
    "self-check",
    "spec-overview-claims",
    "spec-proof-bundle-admission",
    "text-policy",
    "witness-plan",
    "witness-scheduler-plan",
    "workspace-manifest-facts",
    "workspace-registry",
};
static_assert(std::size(kGenericCommands) == 48);

}  // namespace

report::Output selfCheckOutput(const json::Value& input) { return report::SelfCheckOutput(input); }

genericCommandBuilderMap builtInGenericCommandBuilders() {
  genericCommandBuilderMap builders;
  for (std::string_view name : kGenericCommands) builders.emplace(name, nullptr);
  builders.at("adoption-checklist") = reportOutput(&adoptionchecklist::Build);
  // Already (value, exit code): passed on unchanged.
  builders.at("evidence-graph") = outputWithExit(&requirementbinding::BuildEvidenceGraph);
  builders.at("proof-slice") = outputWithExit(&requirementbinding::BuildProofSlice);
  builders.at("requirement-bindings") = reportOutput(&requirementbinding::BuildReport);
  builders.at("self-check") = selfCheckOutput;
  builders.at("witness-plan") = zeroExitOutput(&witnessplan::Build);
  builders.at("requirement-context-slice") = zeroExitOutput(&requirementcontext::Slice);
  builders.at("requirement-source-admission") = reportOutput(&requirementsourceadmission::Build);
  builders.at("requirement-coverage-input-compose") = outputWithExit(&requirementcoverageinput::Build);
  builders.at("release-authority") = reportOutput(&releaseauthority::Build);
  builders.at("external-consumer") = reportOutput(&externalconsumer::Build);
  builders.at("registry-consumer") = reportOutput(&registryconsumer::Build);
  builders.at("registry-consumer-proof-input-compose") = outputWithExit(&registryconsumerinputcompose::Build);
  builders.at("producer-policy-self-proof") = reportOutput(&producerpolicyselfproof::Build);
  builders.at("proof-obligation-algebra") = reportOutput(&proofobligationalgebra::Build);
  builders.at("proof-receipt-admission") = reportOutput(&proofreceiptadmission::Build);
  builders.at("receipt-currentness-scope") = reportOutput(&receiptcurrentnessscope::Build);
  builders.at("receipt-producer-admission") = reportOutput(&receiptproduceradmission::Build);
  builders.at("receipt-trust-class") = reportOutput(&receipttrustclass::Build);
  builders.at("impact") = outputWithExit(&impact::Build);
  builders.at("requirement-impact-input-compose") = outputWithExit(&requirementimpactinput::Build);
  builders.at("requirement-source-transition") = reportOutput(&requirementsourcetransition::Build);
  builders.at("requirement-authoring-plan") = outputWithExit(&requirementauthoringplan::Build);
  builders.at("spec-overview-claims") = reportOutput(&specoverviewclaims::Build);
  builders.at("branch-authority") = reportOutput(&branchauthority::Build);
  builders.at("completion-criteria") = reportOutput(&completioncriteria::Build);
  builders.at("migration-parity-admission") = reportOutput(&migrationparityadmission::Build);
  builders.at("migration-plan") = outputWithExit(&migrationplan::Build);
  builders.at("deployment-evidence-admission") = reportOutput(&deploymentevidenceadmission::Build);
  builders.at("readiness-closeout") = reportOutput(&readinesscloseout::Build);
  builders.at("witness-scheduler-plan") = reportOutput(&witnessschedulerplan::Build);
  builders.at("custom-rule-boundary") = reportOutput(&customruleboundary::Build);
  builders.at("document-lifecycle-boundary") = reportOutput(&documentlifecycle::Build);
  builders.at("rendered-artifact-freshness") = reportOutput(&renderedartifactfreshness::Build);
  builders.at("package-runtime-dependency-admission") = reportOutput(&packageruntimedependency::Build);
  builders.at("workspace-registry") = reportOutput(&workspaceregistry::Build);
  builders.at("requirement-spec-tree") = reportOutput(&requirementspectree::Build);
  builders.at("secret-scan") = reportOutput(&secretscan::Build);
  builders.at("text-policy") = reportOutput(&textpolicy::Build);
  builders.at("workspace-manifest-facts") = outputWithExit(&workspacemanifestfacts::Build);
  builders.at("binding-partition") = reportOutput(&bindingpartition::Build);
  builders.at("repo-profile-admission") = reportOutput(&repoprofileadmission::Build);
  builders.at("requirement-proof-source-set") = outputWithExit(&requirementproofsourceset::Build);
  builders.at("spec-proof-bundle-admission") = reportOutput(&specproofbundleadmission::Build);
  builders.at("scaffold-profile-plan") = zeroExitOutput(&scaffoldprofileplan::Build);
  builders.at("capability-map-admission") = reportOutput(&capabilitymapadmission::Build);
  builders.at("requirement-traceability-graph") = sizedZeroExitOutput(&requirementgraph::Build);
  builders.at("requirement-semantic-diff") = zeroExitOutput(&requirementdiff::Build);
  return builders;
}

genericCommandBuilderMap mustGenericCommandBuilders(genericCommandBuilderMap builders,
                                                    const std::vector<commandDescriptor>& rows,
                                                    const commandDescriptorIndex& index) {
  for (const commandDescriptor& d : rows) {
    const bool registered = builders.find(d.name) != builders.end();
    if (d.runner == commandRunner::generic_input && !registered) {
      throw errors::Error("generic command has no builder: " + d.name);
    }
    if (d.runner != commandRunner::generic_input && registered) {
      throw errors::Error("non-generic command has an unreachable generic builder: " + d.name);
    }
  }
  for (const auto& [name, builder] : builders) {
    auto it = index.find(name);
    if (it == index.end() || it->second->runner != commandRunner::generic_input) {
      throw errors::Error("generic builder has no generic command descriptor: " + std::string(name));
    }
    if (!builder) throw errors::Error("generic command has a nil builder: " + std::string(name));
  }
  return builders;
}

const genericCommandBuilderMap& genericCommandBuilders() {
  // Built once and kept for the whole process; never destroyed.
  static const genericCommandBuilderMap& registry = *[] {
    const commandTable& table = builtInCommandTable();
    return new genericCommandBuilderMap(
        mustGenericCommandBuilders(builtInGenericCommandBuilders(), table.descriptors, table.byName));
  }();
  return registry;
}

report::Output buildOutput(std::string_view name, const json::Value& input) {
  const genericCommandBuilderMap& registry = genericCommandBuilders();
  auto it = registry.find(name);
  if (it == registry.end()) throw errors::Error("unsupported generic command: " + std::string(name));
  return it->second(input);
}

}  // namespace corvane::app
