// The runners the dispatcher hands an invocation to, one per runner kind, and
// the argument parsers they share.
//
// Every runner receives the command id, the arguments after the route and the
// streams it needs; standard output is the dispatcher's LayoutWriter. A runner
// writes its result or exactly one diagnostic line itself and returns the exit
// code. Runners of command families whose packages are not built yet are
// placeholders that refuse with "<route> is not built yet" and exit code 1.
//
//   int code = runGenericInputCommand("self-check", {"--input", "-"}, in, out, err);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/app.h"
#include "internal/app/flag_constraints.h"
#include "internal/app/streams.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::app {

// The view runner, injected into the dispatcher as a function value: it reads
// the classified arguments rather than the argument list.
using projectViewRunner =
    std::function<int(const Context& ctx, const descriptorArguments& args, Writer& out, Writer& err)>;

// Returns the exit code of one invocation (the dispatcher): process options,
// help forms, route lookup, flag constraints, then the runner of the command's
// kind. `args` are the process arguments without the program name.
int runWithProjectView(const Context& ctx, const std::vector<std::string>& args, Reader& in, Writer& out,
                       Writer& err, const cliexec::Renderer& renderer,
                       const PresentationCapabilities& capabilities, const projectViewRunner& viewRunner);

// Returns true when the command argument list (command id first) is exactly a
// command other than help followed by "--help" or "-h".
bool isCommandHelpRequest(const std::vector<std::string>& commandArgs);

// Returns the exit code of a generic input command: parse --input and
// --input-pointer, read and select the input, run the registered builder and
// write its value as canonical JSON with the builder's exit code.
int runGenericInputCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                           Writer& out, Writer& err);

// Throws "table fault" errors of the front door's static tables: the command
// table, the generic builder registry and the route index, built in that order.
void mustFrontDoorTables();

// ---------------------------------------------------------------------------
// Envelope commands: a plain result or an agent guidance envelope, each from the
// command's own input or from a contract envelope.

// A builder from the decoded input to the result value and its exit code;
// failures are thrown.
using buildJSONFunc = std::function<report::Output(const json::Value& input)>;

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
int runAgentEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                            Writer& out, Writer& err, const agentEnvelopeBuilders& builders);

// Returns the exit code after building with the plain or the contract builder;
// --agent-envelope is refused before anything is read.
int runContractEnvelopeCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                               Writer& out, Writer& err, const buildJSONFunc& plain,
                               const buildJSONFunc& fromContract);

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

// Returns the exit code after reading and selecting the input and handing it
// to the planning runner of the command.
int runPlanningCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in, Writer& out,
                       Writer& err);

int runChangedPathSetPlanning(const json::Value& input, bool agentEnvelope, const std::string& envelopeMode,
                              const std::string& inputPath, const std::string& inputPointer, Writer& out,
                              Writer& err);
int runObligationDecisionPlanning(const json::Value& input, bool agentEnvelope, const std::string& envelopeMode,
                                  const std::string& inputPath, const std::string& inputPointer, Writer& out,
                                  Writer& err);
int runSelectivePlanning(std::string_view commandID, const json::Value& input, Writer& out, Writer& err,
                         bool agentEnvelope, const std::string& envelopeMode, const std::string& inputPath,
                         const std::string& inputPointer);
int runWorkspacePlanning(std::string_view commandID, const json::Value& input, Writer& out, Writer& err,
                         bool agentEnvelope, const std::string& envelopeMode, const std::string& inputPath,
                         const std::string& inputPointer);

// ---------------------------------------------------------------------------
// Runners of the command families, by runner kind.

int runAdoptionContractEnvelope(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                                const cliexec::Renderer& renderer);
int runAdoptionMaterialization(const Context& ctx, std::string_view commandID,
                               const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                               const PresentationCapabilities& capabilities);
int runAgentIntegration(const Context& ctx, std::string_view commandID, const std::vector<std::string>& args,
                        Writer& out, Writer& err);
int runAgentIntegrationLifecycle(const Context& ctx, std::string_view commandID,
                                 const std::vector<std::string>& args, Writer& out, Writer& err,
                                 const PresentationCapabilities& capabilities);
int runAgentRoute(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                  const cliexec::Renderer& renderer);
int runAgentWorkflowCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                            Writer& out, Writer& err, const PresentationCapabilities& capabilities);
int runConformanceProfile(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runGradualAdoptionBootstrap(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                                const cliexec::Renderer& renderer);
int runGradualAdoptionGuidance(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runPilotAdmission(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runProjectStatus(const Context& ctx, std::string_view commandID, const std::vector<std::string>& args,
                     Writer& out, Writer& err, const PresentationCapabilities& capabilities);
int runProjectStructure(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                        const cliexec::Renderer& renderer);
int runProjectView(const Context& ctx, const descriptorArguments& args, Writer& out, Writer& err);
int runRequirementBrowserServer(const Context& ctx, const std::vector<std::string>& args, Reader& in,
                                Writer& out, Writer& err);
int runRequirementContextCompose(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runRequirementProofResolver(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runRequirementView(std::string_view commandID, const std::vector<std::string>& args, Reader& in,
                       Writer& out, Writer& err, const cliexec::Renderer& renderer);
int runTestEvidenceInventory(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);
int runTypeScriptPublicAPI(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err);

// The two kinds the dispatcher runs itself (stack-preset's parser and builder
// live with the adoption commands): parse, build, write.
struct jsonReportCLIAdapterSourceArgs {
  std::string language;
  std::string format = "json";
};
// Returns the language and format of json-report-cli-adapter-source; throws a refusal.
jsonReportCLIAdapterSourceArgs parseJSONReportCLIAdapterSourceArgs(const std::vector<std::string>& args);
// Returns the adapter source document; throws a refusal.
json::Value buildJSONReportCLIAdapterSource(std::string_view language, std::string_view format);

// Returns 1 after writing "<route> is not built yet" for the command id: the
// answer of a runner whose command package has not landed.
int refuseNotBuiltYet(std::string_view commandID, Writer& err);

}  // namespace corvane::app
