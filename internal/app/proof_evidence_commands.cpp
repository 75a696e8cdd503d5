// Runners of the proof resolver and the test evidence inventory: both parse
// their own flags, read one selected input document and write one JSON result.
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/proofbindingtestinventory/proofbindingtestinventory.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"

namespace corvane::app {

int runRequirementProofResolver(const runnerInvocation& invocation) {
  try {
    auto parsed = requirementbinding::ParseRequirementProofResolverArgs(invocation.args);
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.InputPath, parsed.InputPointer, invocation.in, &inputBytes);
    // Made as it streams: the pretty projection is many times its input.
    int code = 1;
    writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
      code = requirementbinding::WriteResolver(std::move(input),
                                               requirementbinding::ResolverOptions{parsed.LocalEnvironmentClasses},
                                               jsonLayoutFromWriter(invocation.out), piece);
    });
    return code;
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

int runTestEvidenceInventory(const runnerInvocation& invocation) {
  try {
    auto parsed = proofbindingtestinventory::ParseTestEvidenceInventoryArgs(invocation.args);
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.InputPath, parsed.InputPointer, invocation.in, &inputBytes);
    // The inventory's report, its normalized envelope and the discovery draft
    // are made as they stream: each may be many times its input.
    using writer = int (*)(json::Value&&, std::string_view, const std::function<void(std::string_view)>&);
    writer streamed = nullptr;
    if (parsed.Projection.empty()) {
      streamed =
          parsed.NormalizedInventory ? testevidenceinventory::WriteNormalized : testevidenceinventory::WriteReport;
    } else if (parsed.Projection == "discovery-draft" && !parsed.NormalizedInventory) {
      streamed = testevidenceinventory::WriteDiscoveryDraft;
    } else if (parsed.Projection == "proof-binding-derived" && parsed.NormalizedInventory) {
      streamed = proofbindingtestinventory::WriteNormalized;
    }
    if (streamed != nullptr) {
      int code = 1;
      writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
        code = streamed(std::move(input), jsonLayoutFromWriter(invocation.out), piece);
      });
      return code;
    }
    // Moved in: the builder may release the document before the result is made.
    report::Output result = proofbindingtestinventory::BuildTestEvidenceInventoryOutput(parsed, std::move(input));
    return writeJSON(result.value, result.exitCode, nullptr, invocation.out, invocation.err);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace corvane::app
