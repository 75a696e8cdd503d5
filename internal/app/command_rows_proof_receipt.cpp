// Rows of the command families "proof-binding-topology",
// "proof-artifact-governance" and "receipt-authority".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"
#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"

namespace corvane::app {
namespace {

constexpr commandInputMode kRequired = commandInputMode::required;

template <typename... O>
commandDescriptor plainRow(std::string_view name, O&&... options) {
  return command(name, kRequired, {"--input", "--input-pointer"}, {"json"}, std::forward<O>(options)...);
}

}  // namespace

void appendProofReceiptRows(std::vector<commandDescriptor>& rows) {
  // proof-binding-topology
  rows.push_back(plainRow("binding-partition"));
  rows.push_back(plainRow("evidence-graph"));
  rows.push_back(plainRow("proof-slice"));
  rows.push_back(plainRow("requirement-bindings", withContinuation("/requirementProofBinding/record")));
  rows.push_back(
      command("requirement-proof-resolver", kRequired,
              {"--empty-local-environment-policy", "--input", "--input-pointer", "--local-environment-class"}, {"json"},
              withRunner(commandRunner::requirement_proof_resolver),
              withExactlyOneOfFlags("--empty-local-environment-policy", "--local-environment-class")));
  rows.push_back(plainRow("requirement-proof-source-set"));
  rows.push_back(plainRow("spec-proof-bundle-admission", withInputGuide(&specproofbundleadmission::InputGuide)));

  // proof-artifact-governance
  rows.push_back(plainRow("custom-rule-boundary"));
  rows.push_back(plainRow("document-lifecycle-boundary"));
  rows.push_back(plainRow("rendered-artifact-freshness"));
  rows.push_back(plainRow("witness-plan"));
  rows.push_back(plainRow("witness-scheduler-plan"));

  // receipt-authority
  rows.push_back(plainRow("producer-policy-self-proof"));
  rows.push_back(plainRow("proof-receipt-admission", withInputGuide(&proofreceiptadmission::InputGuide)));
  rows.push_back(plainRow("receipt-currentness-scope", withInputGuide(&receiptcurrentnessscope::InputGuide)));
  rows.push_back(plainRow("receipt-producer-admission"));
  rows.push_back(plainRow("receipt-trust-class"));
}

}  // namespace corvane::app
