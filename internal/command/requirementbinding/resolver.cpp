// The resolver projection of compact proof contracts for commands, and the
// argument parser of `requirement-proof-resolver`.
#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbinding {

// Admits a compact proof contract and projects it for a list of local environment classes, and
// separately parses the command line that names such a list. Both projection paths start with
// Admit, so nothing is projected from a document it refuses. BuildResolver returns the projection
// as a JSON value, while WriteResolver hands it as text to a callback, and both report exit code 0
// because failures leave as errors. The parser only fills an argument record and reads no input
// itself.
std::pair<json::Value, int> BuildResolver(const json::Value& raw, const ResolverOptions& options) {
  compactproofcontract::Contract contract = compactproofcontract::Admit(raw);
  return {contract.ResolverProjection(options.LocalEnvironmentClasses), 0};
}

// Takes the document by rvalue and empties it, so the caller must not use it afterwards.
int WriteResolver(json::Value&& raw, const ResolverOptions& options, std::string_view layout,
                  const std::function<void(std::string_view)>& write) {
  const compactproofcontract::Contract contract = compactproofcontract::Admit(raw);
  // The contract holds what the projection needs; the document goes first.
  { json::Value released = std::move(raw); }
  contract.WriteResolverProjection(options.LocalEnvironmentClasses, layout, write);
  return 0;
}

std::pair<json::Value, int> BuildResolver(const json::Value& raw,
                                          const std::vector<std::string>& localEnvironmentClasses) {
  return BuildResolver(raw, ResolverOptions{localEnvironmentClasses});
}

RequirementProofResolverArgs ParseRequirementProofResolverArgs(const std::vector<std::string>& args) {
  constexpr std::string_view kInputRequired = "requirement-proof-resolver requires --input <path|->";
  RequirementProofResolverArgs out;
  bool haveInput = false, havePointer = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Guards each read of args[i + 1] below; it is tested first, so the short circuit keeps the
    // index in range.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--input") {
      // A repeated --input, a missing value and an empty one share one message. The next argument
      // is taken as the value whatever it looks like, so "--input --input-pointer" gives the path
      // "--input-pointer".
      if (haveInput || !hasValue || args[i + 1].empty()) errors::Fail(kInputRequired);
      out.InputPath = args[++i];
      haveInput = true;
    } else if (arg == "--input-pointer") {
      // Unlike the path, an empty value is accepted: an empty JSON pointer names the whole
      // document.
      if (havePointer || !hasValue) errors::Fail("--input-pointer requires a JSON pointer");
      out.InputPointer = args[++i];
      havePointer = true;
    } else if (arg == "--local-environment-class") {
      if (!hasValue || args[i + 1].empty()) errors::Fail("--local-environment-class requires an id");
      // This option may be repeated; the ids are kept in the order given.
      out.LocalEnvironmentClasses.push_back(compactproofcontract::AdmitLocalEnvironmentClass(args[++i]));
    } else if (arg == "--empty-local-environment-policy") {
      out.EmptyLocalEnvironmentPolicy = true;
    } else {
      errors::Fail("unsupported argument for requirement-proof-resolver: %s", {arg});
    }
  }
  if (!haveInput) errors::Fail(kInputRequired);
  // No classes at all has to be stated with the flag, so a forgotten option is not taken for an
  // empty list.
  if (out.LocalEnvironmentClasses.empty() && !out.EmptyLocalEnvironmentPolicy) {
    errors::Fail("requirement-proof-resolver requires --local-environment-class or --empty-local-environment-policy");
  }
  if (!out.LocalEnvironmentClasses.empty() && out.EmptyLocalEnvironmentPolicy) {
    errors::Fail("--local-environment-class and --empty-local-environment-policy are mutually exclusive");
  }
  return out;
}

}  // namespace corvane::requirementbinding
