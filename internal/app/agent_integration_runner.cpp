// The runners of `integration source`, `check`, `plan`, `apply` and `recover`.
//
// The skill document's identity covers the invocation contracts of the commands
// it names, so that any change to their flags, choices or outputs makes installed
// skill files stale.
#include <algorithm>

#include "internal/app/command_contract_generated.h"
#include "internal/app/command_descriptors.h"
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/terminal_style.h"
#include "internal/command/agentintegration/agentintegration.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::app {
namespace {

namespace ai = agentintegration;

// Makes one capability per consumed command, in the order of `ConsumedCommands`: its id, its route
// words and a digest of its contract. The contract joins the descriptor's invocation fields with
// the generated input and output digests.
std::vector<ai::Capability> integrationCapabilities() {
  const commandDescriptorIndex& descriptors = commandDescriptorByName();
  const generatedCommandContractMetadataMap& metadata = generatedCommandContractMetadataByName();
  std::vector<ai::Capability> capabilities;
  for (const std::string& id : ai::ConsumedCommands()) {
    const auto descriptor = descriptors.find(id);
    const auto generated = metadata.find(id);
    // A command must be found in both indexes. One that is missing stops the whole list, so no
    // document is built from part of the contracts; the test also guards the two iterators used
    // below.
    if (descriptor == descriptors.end() || generated == metadata.end()) {
      throw errors::Error("integration consumed command contract is unavailable");
    }
    json::Object contract = invocationContractFields(*descriptor->second);
    // With the two digests included, a change of input or output shape alters the capability even
    // when the flags stay the same.
    contract["inputContractDigest"] = generated->second.InputContractSHA256;
    contract["outputContractDigest"] = generated->second.OutputContractSHA256;
    std::string bytes;
    try {
      bytes = stablejson::Marshal(json::Value(std::move(contract)));
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      // The new message stands in for the cause, whose own text is not carried along.
      throw errors::Error("encode integration invocation contract");
    }
    json::Value decoded;
    try {
      // The digest is taken from the value as read back from its bytes, not from the object built
      // above, so it covers what the JSON itself says.
      decoded = admission::DecodeJSONBytes(bytes, 65536);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("admit integration invocation contract");
    }
    // Both iterators below must come from the same list, so the copy is given a name that lives
    // through the statement. The words are then copied into strings of their own.
    const commandDescriptor d = descriptor->second->clone();
    capabilities.push_back({id, std::vector<std::string>(d.routeTokens.begin(), d.routeTokens.end()),
                            digest::StableJSONSHA256Ref(decoded)});
  }
  return capabilities;
}

// `tool` has no default, so leaving out `--tool` fails the same membership test as an unknown
// tool.
struct agentIntegrationArgs {
  std::string tool;
  std::string format = "json";
  std::string repositoryRoot;
};

// Handles source and check only; `--repo-root` is accepted, and required, for check alone.
agentIntegrationArgs parseAgentIntegrationArgs(std::string_view commandID, const std::vector<std::string>& args) {
  if (commandID != "integration-source" && commandID != "integration-check") {
    throw errors::Error("unsupported integration operation");
  }
  agentIntegrationArgs parsed;
  std::vector<std::string> seen;
  // Flags sit at even positions and values at odd ones. With three arguments the second round
  // starts at 2, finds no position 3 and refuses the line.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (flag != "--tool" && flag != "--format" && !(flag == "--repo-root" && commandID == "integration-check")) {
      throw errors::Error("unsupported integration argument");
    }
    // Repeated flag, missing value and empty value share one message. The bound is tested before
    // the value is read.
    if (std::find(seen.begin(), seen.end(), flag) != seen.end() || i + 1 >= args.size() || args[i + 1].empty()) {
      throw errors::Error("integration arguments require one non-empty value per flag");
    }
    seen.push_back(flag);
    (flag == "--tool" ? parsed.tool : flag == "--format" ? parsed.format : parsed.repositoryRoot) = args[i + 1];
  }
  // Checked after the loop, so an absent tool and an unknown one get the same answer.
  const std::vector<std::string> tools = ai::Tools();
  if (std::find(tools.begin(), tools.end(), parsed.tool) == tools.end()) {
    throw errors::Error("--tool requires claude or codex");
  }
  if (parsed.format != "json" && parsed.format != "text") throw errors::Error("--format requires json or text");
  if (commandID == "integration-check" && parsed.repositoryRoot.empty()) {
    throw errors::Error("integration check requires --repo-root");
  }
  return parsed;
}

struct integrationLifecycleArgs {
  std::string tool, operation, root, format = "json", color = "never", expectedTransaction, expectedDesired,
                                     transaction, action;
};

// Allowed flags, choices and required flags come from the command's descriptor, not from this
// function. A flag added only to the descriptor would be accepted here and its value dropped,
// because the assignments below have no fallback.
integrationLifecycleArgs parseIntegrationLifecycleArgs(std::string_view commandID,
                                                       const std::vector<std::string>& args) {
  const commandDescriptorIndex& descriptors = commandDescriptorByName();
  const auto found = descriptors.find(commandID);
  // Being in the index is not enough: a command that belongs to another runner is refused too.
  if (found == descriptors.end() || found->second->runner != commandRunner::agent_integration_lifecycle) {
    throw errors::Error("unsupported integration lifecycle command");
  }
  const commandDescriptor& d = *found->second;
  integrationLifecycleArgs parsed;
  std::vector<std::string> seen;
  bool colorGiven = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (!d.allowsFlag(flag)) throw errors::Error("unsupported integration lifecycle argument");
    if (std::find(seen.begin(), seen.end(), flag) != seen.end() || i + 1 >= args.size() || args[i + 1].empty()) {
      throw errors::Error("integration lifecycle arguments require one non-empty value per flag");
    }
    seen.push_back(flag);
    const std::string& value = args[i + 1];
    // A null list means that the flag has no fixed choices, so any non-empty value passes this
    // step.
    if (const descriptorTextList* choices = d.choicesFor(flag); choices != nullptr && !choices->contains(value)) {
      throw errors::Error("integration lifecycle flag value is unsupported");
    }
    if (flag == "--expect-transaction" || flag == "--expect-desired-state" || flag == "--transaction") {
      // Called only for its refusal; the result is discarded and the text as given is stored
      // below.
      admit::SHA256Ref(json::Value(value), "integration lifecycle identity");
    }
    if (flag == "--tool") parsed.tool = value;
    if (flag == "--operation") parsed.operation = value;
    if (flag == "--repo-root") parsed.root = value;
    if (flag == "--format") parsed.format = value;
    if (flag == "--color") {
      parsed.color = value;
      colorGiven = true;
    }
    if (flag == "--expect-transaction") parsed.expectedTransaction = value;
    if (flag == "--expect-desired-state") parsed.expectedDesired = value;
    if (flag == "--transaction") parsed.transaction = value;
    if (flag == "--action") parsed.action = value;
  }
  // Looks at the flags seen, not at the fields, so a default such as "json" does not count as
  // given. Empty values were refused in the loop, so each required flag has a value after this.
  for (std::string_view required : d.requiredFlags) {
    if (std::find(seen.begin(), seen.end(), required) == seen.end()) {
      errors::Fail("integration lifecycle requires %s", {required});
    }
  }
  if (colorGiven && parsed.format != "text") throw errors::Error("--color is valid only with --format text");
  return parsed;
}

}  // namespace

// Record and text are both made before anything is written, so an error yields only the diagnostic
// and 1. Source passes on 0; check passes on 0 or 2.
int runAgentIntegration(const runnerInvocation& invocation) {
  const repositorytransaction::Context ctx;
  json::Value record;
  std::string text;
  int code = 0;
  agentIntegrationArgs args;
  try {
    args = parseAgentIntegrationArgs(invocation.commandID, invocation.args);
    // Check needs the document as well: it is what the repository's state is compared with.
    const ai::Document document = ai::Source(args.tool, integrationCapabilities());
    if (invocation.commandID == "integration-source") {
      record = document.JSONValue();
      text = document.Content();
    } else {
      const ai::CheckResult check = ai::Check(ctx, args.repositoryRoot, document);
      record = check.JSONValue();
      text = check.Text();
      // A state other than "current" gives 2, which keeps it apart from the 1 of a run that
      // failed.
      code = check.State() == "current" ? 0 : 2;
    }
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  // Written without styling, as these two commands take no `--color`.
  if (args.format == "text") return writeText(text, code, nullptr, invocation.out, invocation.err);
  return writeJSON(record, code, nullptr, invocation.out, invocation.err);
}

// Runs plan, apply or recover and keeps the outcome as record, text and exit code until the output
// format is chosen. An outcome that is not "ready" or "passed" is still written in full, with code
// 1; a thrown error gives only a diagnostic.
int runAgentIntegrationLifecycle(const runnerInvocation& invocation) {
  const repositorytransaction::Context ctx;
  json::Value record;
  std::string text;
  int code = 0;
  integrationLifecycleArgs args;
  try {
    args = parseIntegrationLifecycleArgs(invocation.commandID, invocation.args);
    // Recover builds no document, so an unavailable command contract can't stop it; root,
    // transaction and action are enough.
    if (invocation.commandID == "integration-recover") {
      const ai::LifecycleReceipt receipt = ai::RecoverLifecycle(ctx, args.root, args.transaction, args.action);
      record = receipt.JSONValue();
      text = receipt.Text();
      code = receipt.state == "passed" ? 0 : 1;
    } else {
      const ai::Document document = ai::Source(args.tool, integrationCapabilities());
      if (invocation.commandID == "integration-plan") {
        const ai::LifecyclePlan plan = ai::PlanLifecycle(ctx, args.root, document, args.operation);
        record = plan.JSONValue();
        text = plan.Text();
        code = plan.state == "ready" ? 0 : 1;
      } else {
        // Takes the same root, document and operation as the plan call, plus the two ids given on
        // the command line, which the parser has already admitted as digests.
        const ai::LifecycleReceipt receipt = ai::ApplyLifecycle(ctx, args.root, document, args.operation,
                                                                args.expectedTransaction, args.expectedDesired);
        record = receipt.JSONValue();
        text = receipt.Text();
        code = receipt.state == "passed" ? 0 : 1;
      }
    }
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  // JSON leaves before any styling; the parser has refused `--color` for it.
  if (args.format == "json") return writeJSON(record, code, nullptr, invocation.out, invocation.err);
  std::string rendered;
  // The operation is over by now. A failure here replaces the text and the exit code of the report
  // with an error and 1, and undoes nothing.
  try {
    rendered = renderTerminalText(labeledTerminalText(text), args.color, invocation.capabilities);
  } catch (const errors::Error& e) {
    return writeText("", 1, &e, invocation.out, invocation.err);
  }
  return writeText(rendered, code, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
