// The builders of adoption-workflow-plan: each of the package's four entry
// points with the process's launcher renderer bound in.
#include "internal/app/runners.h"
#include "internal/command/adoptionworkflow/adoptionworkflow.h"

namespace corvane::app {

agentEnvelopeBuilders adoptionWorkflowBuilders(const cliexec::Renderer& renderer) {
  using Entry = report::Output (*)(json::Value, const cliexec::Renderer&);
  auto bound = [renderer](Entry entry) -> buildJSONFunc {
    return [renderer, entry](json::Value&& input) { return entry(std::move(input), renderer); };
  };
  agentEnvelopeBuilders b;
  b.build = bound(adoptionworkflow::BuildWithRenderer);
  b.buildEnvelope = bound(adoptionworkflow::BuildEnvelopeWithRenderer);
  b.buildFromContract = bound(adoptionworkflow::BuildFromContractEnvelopeWithRenderer);
  b.buildEnvelopeFromContract = bound(adoptionworkflow::BuildEnvelopeFromContractEnvelopeWithRenderer);
  b.supportsContractEnvelope = true;
  return b;
}

}  // namespace corvane::app
