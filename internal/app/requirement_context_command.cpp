// The runner of requirement-context-compose: its own argument parser, the
// input document, and the composed snapshot written as JSON.
#include <string>
#include <vector>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

struct requirementContextComposeArgs {
  std::string inputPath;
  std::string inputPointer;  // empty: the whole document
  std::string repoRoot;
};

// Returns the arguments after the route. The word after a flag is always that
// flag's value, even when it begins with "--".
requirementContextComposeArgs parseRequirementContextComposeArgs(const std::vector<std::string>& args) {
  requirementContextComposeArgs out;
  bool inputSeen = false;
  bool rootSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--input") {
      if (inputSeen || !hasValue || args[i + 1].empty()) {
        throw errors::Error("requirement-context-compose requires --input <path|->");
      }
      inputSeen = true;
      out.inputPath = args[++i];
    } else if (arg == "--repo-root") {
      if (rootSeen || !hasValue || args[i + 1].empty()) throw errors::Error("--repo-root requires a path");
      rootSeen = true;
      out.repoRoot = args[++i];
    } else if (arg == "--input-pointer") {
      if (!hasValue || !out.inputPointer.empty()) throw errors::Error("--input-pointer requires a JSON pointer");
      out.inputPointer = args[++i];
    } else {
      throw errors::Error(errors::Format("unsupported argument for requirement-context-compose: %s", {arg}));
    }
  }
  if (out.inputPath.empty() || out.repoRoot.empty()) {
    throw errors::Error("requirement-context-compose requires --input <path|-> and --repo-root <path>");
  }
  return out;
}

int runRequirementContextCompose(const runnerInvocation& invocation) {
  json::Value snapshot;
  try {
    const requirementContextComposeArgs parsed = parseRequirementContextComposeArgs(invocation.args);
    json::Value catalog = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in);
    snapshot = requirementcontext::Compose(parsed.repoRoot, catalog);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  return writeJSON(snapshot, 0, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
