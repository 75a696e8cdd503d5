// The runners the dispatcher hands an invocation to, one per runner kind, and
// the argument parsers and runner bodies they share.
//
// Every runner has one signature: it takes the `runnerInvocation` (context,
// command id, classified and raw arguments after the route, the three streams,
// the launcher renderer and the presentation capabilities), writes its result
// or exactly one diagnostic line itself and returns the exit code. The table
// of runner_table.cpp maps each runner kind to its runner.
//
// Giving a new kind its runner: define `int runX(const runnerInvocation&)` in
// the runner's own file, then declare it in runner_table.cpp and put it in the
// kind's slot there. Nothing else changes.
//
//   int code = runnerFor(commandRunner::generic_input)(invocation);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/app.h"
#include "internal/app/command_descriptors.h"
#include "internal/app/flag_constraints.h"
#include "internal/app/streams.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::app {

// One invocation as the dispatcher hands it to the runner of its command.
// Views only: everything lives in the dispatcher's frame for the whole run.
struct runnerInvocation {
  std::string_view commandID;
  const descriptorArguments& arguments;  // classified against the command's row
  const std::vector<std::string>& args;  // as given after the route
  Reader& in;
  LayoutWriter& out;  // standard output with the process JSON layout
  Writer& err;
  const cliexec::Renderer& renderer;
  const PresentationCapabilities& capabilities;
};

// The one runner signature: returns the exit code of the invocation.
using runnerFunc = int (*)(const runnerInvocation& invocation);

// Returns the runner of `kind` from the runner table, or nullptr for a value
// that is not one of the known kinds.
runnerFunc runnerFor(commandRunner kind);

// A view runner injected into the dispatcher as a function value: it reads
// the classified arguments rather than the argument list.
using projectViewRunner = std::function<int(const descriptorArguments& args, Writer& out, Writer& err)>;

// Returns the exit code of one invocation (the dispatcher): process options,
// help forms, route lookup, flag constraints, then the runner of the command's
// kind from the runner table; a set `viewRunner` takes the place of the
// project_view kind's runner. `args` are the process arguments without the
// program name. Whatever a runner throws ends as one diagnostic line and exit
// code 1: an errors::Error with its message, any other exception as
// "internal error: <what>".
int runWithProjectView(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                       const cliexec::Renderer& renderer, const PresentationCapabilities& capabilities,
                       const projectViewRunner& viewRunner);

// Returns the exit code of a generic input command: parse --input and
// --input-pointer, read and select the input, run the registered builder and
// write its value as canonical JSON with the builder's exit code.
int runGenericInputCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in, Writer& out,
                           Writer& err);

// Throws "table fault" errors of the front door's static tables: the command
// table, the generic builder registry and the route index, built in that order.
void mustFrontDoorTables();

// ---------------------------------------------------------------------------
// Envelope commands: a plain result or an agent guidance envelope, each from the
// command's own input or from a contract envelope.

// A builder from the decoded input to the result value and its exit code;
// failures are thrown. The document is handed over: a builder that takes it by
// value may release it once admitted, before its result is built.
using buildJSONFunc = std::function<report::Output(json::Value&& input)>;

struct agentEnvelopeBuilders {
  buildJSONFunc build;
  buildJSONFunc buildEnvelope;
  buildJSONFunc buildFromContract;
  buildJSONFunc buildEnvelopeFromContract;
  bool supportsContractEnvelope = false;
  bool supportsMaterializationFile = false;
};

struct envelopeCommandArgs {
  bool agentEnvelope = false;
  std::string checkedScope;
  bool contractEnvelope = false;
  std::string guidanceMode;
  std::string inputPath;
  std::string inputPointer;
  bool materialization = false;
  std::vector<std::string> touchedRuleIDs;
};

// Returns the parsed arguments of an envelope command; of the builders only the
// two support flags are read. Throws the first refusal.
envelopeCommandArgs parseEnvelopeCommandArgs(std::string_view commandID, const std::vector<std::string>& args,
                                             const agentEnvelopeBuilders& builders);

// Returns the exit code after building with the builder the flags select.
int runAgentEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in, Writer& out,
                            Writer& err, const agentEnvelopeBuilders& builders);

// Returns the exit code after building with the plain or the contract builder;
// --agent-envelope is refused before anything is read.
int runContractEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                               Writer& out, Writer& err, const buildJSONFunc& plain, const buildJSONFunc& fromContract);

// The builder sets of the envelope commands.
agentEnvelopeBuilders adoptionWorkflowBuilders(const cliexec::Renderer& renderer);
buildJSONFunc gradualAdoptionBuilder();
buildJSONFunc gradualAdoptionFromContractBuilder();

// ---------------------------------------------------------------------------
// Planning commands.

struct planningArgs {
  bool agentEnvelope = false;
  std::string agentEnvelopeMode;  // "", "brief" or "full"
  std::string inputPath;
  std::string inputPointer;
};

// Returns the parsed arguments of a planning command (also used by agent-route
// and scaffold-project-structure). Throws the first refusal.
planningArgs parsePlanningArgs(std::string_view commandID, const std::vector<std::string>& args);

// The planning runners by command, called by the planning kind's runner after
// it has parsed the arguments and read and selected the input. Each lands with
// its package.
// changed-path-set streams its result, held until whole (writeWhole), and is
// given the input's size for the hold's limit.
int runChangedPathSetPlanning(json::Value&& input, int64_t inputBytes, bool agentEnvelope,
                              const std::string& envelopeMode, const std::string& inputPath,
                              const std::string& inputPointer, Writer& out, Writer& err);
// obligation-decision streams its report the same way.
int runObligationDecisionPlanning(json::Value&& input, int64_t inputBytes, bool agentEnvelope,
                                  const std::string& envelopeMode, const std::string& inputPath,
                                  const std::string& inputPointer, Writer& out, Writer& err);
int runSelectivePlanning(std::string_view commandID, json::Value&& input, int64_t inputBytes, Writer& out, Writer& err,
                         bool agentEnvelope, const std::string& envelopeMode, const std::string& inputPath,
                         const std::string& inputPointer);
int runWorkspacePlanning(std::string_view commandID, json::Value&& input, Writer& out, Writer& err, bool agentEnvelope,
                         const std::string& envelopeMode, const std::string& inputPath,
                         const std::string& inputPointer);

// ---------------------------------------------------------------------------
// conformance-profile.

struct conformanceProfileArgs {
  std::string format = "json";  // "json" or "markdown"
  std::string inputPath;        // "-": standard input
  std::string inputPointer;     // empty: the whole document
  bool list = false;
  std::string profileID;  // empty: not given
  bool verify = false;
};

// Returns the parsed arguments of conformance-profile. Throws the first refusal
// ("--input requires a path", "unsupported argument: %s", the action count, ...).
conformanceProfileArgs parseConformanceProfileArgs(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// json-report-cli-adapter-source.

struct jsonReportCLIAdapterSourceArgs {
  std::string language;
  std::string format = "json";
};

// Returns the language and format of json-report-cli-adapter-source, both
// checked ("--language must be typescript", "--format must be json"). Throws
// the first refusal in argument order.
jsonReportCLIAdapterSourceArgs parseJSONReportCLIAdapterSourceArgs(const std::vector<std::string>& args);

}  // namespace corvane::app
