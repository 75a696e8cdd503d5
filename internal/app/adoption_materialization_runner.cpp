// The runner of `adopt materialize plan`, `apply` and `recover`.
#include <algorithm>
#include <optional>

#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"
#include "internal/app/terminal_style.h"
#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"

namespace corvane::app {
namespace {

namespace am = adoptionmaterialization;

// One record for all three commands. Fields whose flags a command does not accept keep their
// defaults: recover fills the transaction and action, apply the two expected ids.
struct adoptionMaterializationArgs {
  std::string action;
  std::string color = "never";
  // Tells a given `--color never` from the default, so that it too can be refused with JSON
  // output.
  bool colorExplicit = false;
  std::string expectedDesiredStateID;
  std::string expectedTransactionID;
  std::string format = "json";
  std::string inputPath;
  jsonpointer::Pointer inputPointer;
  // Kept apart from the pointer because an empty JSON pointer is valid and selects the whole
  // document; the pointer alone could not show whether the flag was given.
  bool pointerPresent = false;
  std::string repositoryRoot;
  std::string transactionID;
};

// Also thrown for a wrong choice of `--action`, `--format` or `--color`. A malformed digest is
// left to `admit::SHA256Ref`. The last line is not reached from the parser, which has already
// refused unknown flags.
errors::Error missingAdoptionMaterializationValue(std::string_view flag) {
  if (flag == "--repo-root") return errors::Error("--repo-root requires a path");
  if (flag == "--input") return errors::Error("--input requires a path or -");
  if (flag == "--input-pointer") return errors::Error("--input-pointer requires a JSON pointer");
  if (flag == "--expect-transaction") return errors::Error("--expect-transaction requires a sha256 ref");
  if (flag == "--expect-desired-state") return errors::Error("--expect-desired-state requires a sha256 ref");
  if (flag == "--transaction") return errors::Error("--transaction requires a sha256 ref");
  if (flag == "--action") return errors::Error("--action requires one of: resume, rollback");
  if (flag == "--format") return errors::Error("--format requires one of: json, text");
  if (flag == "--color") return errors::Error("--color requires one of: auto, never");
  return errors::Error("unsupported adoption materialization argument");
}

// The views refer to string literals, so they stay valid after the return. An id other than
// recover or apply gets the five flags of plan; apply adds two, and recover has a list of its own
// without the input flags.
std::vector<std::string_view> allowedFlags(std::string_view commandID) {
  if (commandID == "adopt-materialize-recover")
    return {"--action", "--color", "--format", "--repo-root", "--transaction"};
  std::vector<std::string_view> flags = {"--color", "--format", "--input", "--input-pointer", "--repo-root"};
  if (commandID == "adopt-materialize-apply") {
    flags.push_back("--expect-desired-state");
    flags.push_back("--expect-transaction");
  }
  return flags;
}

// The loop checks each pair by itself, then the rules that depend on the command are applied. The
// first fault found is thrown, so one run reports one problem.
adoptionMaterializationArgs parseAdoptionMaterializationArgs(std::string_view commandID,
                                                             const std::vector<std::string>& args) {
  const std::vector<std::string_view> allowed = allowedFlags(commandID);
  const std::string route = commandRouteForDiagnostic(commandID);
  adoptionMaterializationArgs parsed;
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (std::find(allowed.begin(), allowed.end(), flag) == allowed.end()) {
      errors::Fail("unsupported argument for %s: %s", {route, flag});
    }
    if (std::find(seen.begin(), seen.end(), flag) != seen.end()) errors::Fail("%s may be specified only once", {flag});
    seen.push_back(flag);
    // An empty value is let through only for `--input-pointer`, where it means the whole document.
    // The flag still needs an argument: as the last word it is refused like the others. The bound
    // is tested first, so nothing past the end is read.
    if (i + 1 >= args.size() || (args[i + 1].empty() && flag != "--input-pointer")) {
      throw missingAdoptionMaterializationValue(flag);
    }
    const std::string& value = args[++i];
    if (flag == "--repo-root") {
      parsed.repositoryRoot = value;
    } else if (flag == "--input") {
      parsed.inputPath = value;
    } else if (flag == "--input-pointer") {
      parsed.inputPointer = jsonpointer::Parse(value);
      parsed.pointerPresent = true;
    } else if (flag == "--expect-transaction") {
      // Admitted during parsing, so a malformed id is refused before any input is read or the
      // repository is touched.
      parsed.expectedTransactionID = admit::SHA256Ref(value, "adoption materialization expected transaction");
    } else if (flag == "--expect-desired-state") {
      parsed.expectedDesiredStateID = admit::SHA256Ref(value, "adoption materialization expected desired state");
    } else if (flag == "--transaction") {
      parsed.transactionID = admit::SHA256Ref(value, "adoption materialization transaction");
    } else if (flag == "--action") {
      if (value != "resume" && value != "rollback") throw missingAdoptionMaterializationValue(flag);
      parsed.action = value;
    } else if (flag == "--format") {
      if (value != "json" && value != "text") throw missingAdoptionMaterializationValue(flag);
      parsed.format = value;
    } else {
      // Only `--color` is left here. A flag added to `allowedFlags` without its own branch would
      // have its value judged as a colour.
      if (value != "auto" && value != "never") throw missingAdoptionMaterializationValue(flag);
      parsed.color = value;
      parsed.colorExplicit = true;
    }
  }
  const bool recover = commandID == "adopt-materialize-recover";
  // Recover is exempt, since its flag list has no `--input`. For apply with no arguments this is
  // the first refusal; the root and the two ids are asked for after it, one per run.
  if (!recover && parsed.inputPath.empty()) errors::Fail("%s requires --input <path|->", {route});
  if (parsed.repositoryRoot.empty()) errors::Fail("%s requires --repo-root <path>", {route});
  if (commandID == "adopt-materialize-apply") {
    if (parsed.expectedTransactionID.empty()) {
      throw errors::Error("adopt materialize apply requires --expect-transaction <sha256-ref>");
    }
    if (parsed.expectedDesiredStateID.empty()) {
      throw errors::Error("adopt materialize apply requires --expect-desired-state <sha256-ref>");
    }
  }
  if (recover) {
    if (parsed.transactionID.empty())
      throw errors::Error("adopt materialize recover requires --transaction <sha256-ref>");
    if (parsed.action.empty()) throw errors::Error("adopt materialize recover requires --action <resume|rollback>");
  }
  // Tested after the loop because the two flags may come in either order.
  if (parsed.colorExplicit && parsed.format != "text") throw errors::Error("--color is valid only with --format text");
  return parsed;
}

// A rendering failure replaces the caller's exit code with 1 and sends empty text with the error.
// Otherwise the code passes through unchanged, so a receipt can be printed together with a failing
// code.
int writeAdoptionMaterializationText(const std::string& plain, int exitCode, const adoptionMaterializationArgs& args,
                                     const runnerInvocation& invocation) {
  std::string rendered;
  try {
    rendered = renderTerminalText(labeledTerminalText(plain), args.color, invocation.capabilities);
    // Splitting the text into labelled tokens and joining them again must change nothing when
    // colour is off. A mismatch becomes an error instead of altered text.
    if (args.color == "never" && rendered != plain) {
      throw errors::Error("adoption materialization text projection drifted");
    }
  } catch (const errors::Error& e) {
    return writeText("", 1, &e, invocation.out, invocation.err);
  }
  return writeText(rendered, exitCode, nullptr, invocation.out, invocation.err);
}

int writeAdoptionMaterializationReceipt(int exitCode, const am::Receipt& receipt,
                                        const adoptionMaterializationArgs& args, const runnerInvocation& invocation) {
  if (args.format == "json") return writeJSON(receipt.JSONValue(), exitCode, nullptr, invocation.out, invocation.err);
  std::string plain;
  try {
    // The apply or recover call has already returned when this runs, so an error here concerns
    // only the report, yet the exit code becomes 1 and the receipt's own code is lost.
    plain = am::RenderReceiptText(receipt);
  } catch (const errors::Error& e) {
    return writeText("", 1, &e, invocation.out, invocation.err);
  }
  return writeAdoptionMaterializationText(plain, exitCode, args, invocation);
}

}  // namespace

int runAdoptionMaterialization(const runnerInvocation& invocation) {
  // The front door's context is never cancelled.
  const repositorytransaction::Context ctx;
  adoptionMaterializationArgs args;
  try {
    args = parseAdoptionMaterializationArgs(invocation.commandID, invocation.args);
    if (invocation.commandID == "adopt-materialize-recover") {
      // Handled before the input is read, because recover works from the transaction id and the
      // action alone and its `inputPath` is empty.
      auto [code, receipt] = am::Recover(ctx, args.repositoryRoot, args.transactionID, args.action);
      return writeAdoptionMaterializationReceipt(code, receipt, args, invocation);
    }
    json::Value document = readInput(args.inputPath, invocation.in);
    // The reference may point into `document`, which therefore has to live until the plan or apply
    // call is done.
    const json::Value& input = args.pointerPresent ? jsonpointer::SelectParsed(document, args.inputPointer) : document;
    if (invocation.commandID == "adopt-materialize-apply") {
      auto [code, receipt] =
          am::Apply(ctx, input, args.repositoryRoot, args.expectedTransactionID, args.expectedDesiredStateID);
      return writeAdoptionMaterializationReceipt(code, receipt, args, invocation);
    }
    // Reached by any command id other than recover and apply. Nothing is applied on this path, and
    // the exit code passed on is 0.
    const am::Plan plan = am::BuildPlan(ctx, input, args.repositoryRoot);
    if (args.format == "json") return writeJSON(plan.JSONValue(), 0, nullptr, invocation.out, invocation.err);
    // The plan text is rendered inside this try, so its failure ends as a diagnostic line, whereas
    // a receipt's rendering failure goes through `writeText`.
    return writeAdoptionMaterializationText(am::RenderPlanText(plan), 0, args, invocation);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace corvane::app
