// Rows of the command families "proof-binding-topology",
// "proof-artifact-governance" and "receipt-authority".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/command/bindingpartition/bindingpartition.h"
#include "internal/command/customruleboundary/customruleboundary.h"
#include "internal/command/documentlifecycle/documentlifecycle.h"
#include "internal/command/producerpolicyselfproof/producerpolicyselfproof.h"
#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/command/receipttrustclass/receipttrustclass.h"
#include "internal/command/renderedartifactfreshness/renderedartifactfreshness.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementproofsourceset/requirementproofsourceset.h"
#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"
#include "internal/command/witnessplan/witnessplan.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"

namespace corvane::app {
void appendProofReceiptRows(std::vector<commandDescriptor>& rows) {
  // proof-binding-topology
  rows.push_back(plainRow("binding-partition", withBuilder(&reportBuilder<&bindingpartition::Build>),
                          // A report of about a hundred times its input: written as
                          // it is made, with the document released first.
                          withStreamingWriter(&bindingpartition::Write)));
  rows.push_back(
      plainRow("evidence-graph", withBuilder(&outputWithExitBuilder<&requirementbinding::BuildEvidenceGraph>)));
  rows.push_back(plainRow("proof-slice", withBuilder(&outputWithExitBuilder<&requirementbinding::BuildProofSlice>)));
  rows.push_back(plainRow("requirement-bindings", withBuilder(&reportBuilder<&requirementbinding::BuildReport>),
                          withContinuation("/requirementProofBinding/record"),
                          // A rule per failure: written as it is made, with the
                          // document released first.
                          withStreamingWriter(&requirementbinding::WriteReport)));
  rows.push_back(
      command("requirement-proof-resolver", kRequired,
              {"--empty-local-environment-policy", "--input", "--input-pointer", "--local-environment-class"}, {"json"},
              withRunner(commandRunner::requirement_proof_resolver),
              withExactlyOneOfFlags("--empty-local-environment-policy", "--local-environment-class")));
  rows.push_back(
      plainRow("requirement-proof-source-set", withBuilder(&outputWithExitBuilder<&requirementproofsourceset::Build>)));
  rows.push_back(plainRow("spec-proof-bundle-admission", withBuilder(&reportBuilder<&specproofbundleadmission::Build>),
                          withInputGuide(&specproofbundleadmission::InputGuide),
                          // A failure per item of a scenario or receipt: written as
                          // it is made, with the document released first.
                          withStreamingWriter(&specproofbundleadmission::Write)));

  // proof-artifact-governance
  rows.push_back(plainRow("custom-rule-boundary", withBuilder(&reportBuilder<&customruleboundary::Build>)));
  rows.push_back(plainRow("document-lifecycle-boundary", withBuilder(&reportBuilder<&documentlifecycle::Build>)));
  rows.push_back(
      plainRow("rendered-artifact-freshness", withBuilder(&reportBuilder<&renderedartifactfreshness::Build>)));
  rows.push_back(plainRow("witness-plan", withBuilder(&zeroExitBuilder<&witnessplan::Build>),
                          // A plan record is several times its command's input:
                          // written as it is made from the admitted commands.
                          withStreamingWriter(&zeroExitStream<&witnessplan::Write>)));
  rows.push_back(plainRow("witness-scheduler-plan", withBuilder(&reportBuilder<&witnessschedulerplan::Build>),
                          // Each failure text is listed twice: written from one list.
                          withStreamingWriter(&witnessschedulerplan::Write)));

  // receipt-authority
  rows.push_back(plainRow("producer-policy-self-proof", withBuilder(&reportBuilder<&producerpolicyselfproof::Build>)));
  rows.push_back(plainRow("proof-receipt-admission", withBuilder(&reportBuilder<&proofreceiptadmission::Build>),
                          withInputGuide(&proofreceiptadmission::InputGuide)));
  rows.push_back(plainRow("receipt-currentness-scope", withBuilder(&reportBuilder<&receiptcurrentnessscope::Build>),
                          withInputGuide(&receiptcurrentnessscope::InputGuide)));
  rows.push_back(plainRow("receipt-producer-admission",
                          withBuilder(&outputWithExitBuilder<&receiptproduceradmission::Build>),
                          withStreamingWriter(&receiptproduceradmission::Write)));
  rows.push_back(plainRow("receipt-trust-class", withBuilder(&reportBuilder<&receipttrustclass::Build>)));
}

}  // namespace corvane::app
