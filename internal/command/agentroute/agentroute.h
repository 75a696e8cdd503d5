// The agent route: a coding agent declares a goal and the caller-owned inputs
// it holds; the static route table answers with the route family, the inputs
// still missing, the next commands as argument vectors for the launcher
// profile, and the route's boundaries. The answer is the route report
// "tessal.agent-route", or one of two agent envelopes projected from it: the
// brief packet (at most 3072 bytes in the pretty layout) or the full agent
// guidance envelope.
//
//   auto routed = agentroute::BuildWithRenderer(input, renderer);
//   json::Value brief = agentroute::AgentBrief(routed.Report.AsObject());
//   auto full = agentroute::BuildEnvelopeModeWithRenderer(input, renderer, "full");
//
// Everything is a pure function of its arguments; the tables are filled at
// start-up and only read afterwards.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"

namespace corvane::agentroute {

// ---------------------------------------------------------------------------
// Vocabularies and the route table

extern const std::vector<std::string_view> goalValues;         // 19, "unknown" included
extern const std::vector<std::string_view> inputKindValues;    // 37
extern const std::vector<std::string_view> reportKindValues;   // 8
extern const std::vector<std::string_view> reportStateValues;  // 5
extern const std::vector<std::string_view> browserModeValues;  // 2

// An available input whose ref becomes the value of `Flag`.
struct commandArgInput {
  std::string_view Flag;
  std::string_view InputKind;
};

// One next command of a route.
struct commandSpec {
  std::string_view Command;    // route token
  std::string_view InputKind;  // its ref becomes --input
  std::vector<std::string_view> ExtraArgs;
  std::vector<commandArgInput> ArgInputs;
  std::string_view Why;
};

// One row of the route table.
struct routeSpec {
  std::string_view RouteFamily;
  std::vector<std::vector<std::string_view>> RequiredAny;      // each group: at least one kind
  std::vector<std::vector<std::string_view>> RequiredBundles;  // when any: one bundle complete
  std::vector<commandSpec> NextCommands;
  std::vector<std::string_view> StopConditions;
  std::vector<std::string_view> Escalations;
  std::string_view SliceSummary;
  std::vector<std::string_view> SliceNonClaims;
};

// The 18 routes by goal; "unknown" has no row.
const std::map<std::string_view, routeSpec, std::less<>>& routeSpecs();

// ---------------------------------------------------------------------------
// Route report

// Longest admitted routeId, caller non-claims and their texts.
inline constexpr size_t maxRouteIDRunes = 96;
inline constexpr size_t maxCallerNonClaims = 8;
inline constexpr size_t maxCallerNonClaimTextRunes = 240;

// A built report or envelope and the exit code it carries.
struct Result {
  json::Value Value;
  int ExitCode = 1;
};

// Returns the route report of the raw input: exit code 0 for the state
// "routed", 1 for the blocked states and the unknown goal. Throws the first
// admission failure, its message led by the field path.
Result BuildWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);
// The same for an input the caller hands over: it is released once admitted,
// before the report is built.
Result BuildWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer);

// Returns the texts sorted bytewise, each once, the empty text dropped.
std::vector<std::string> sortedUniqueStrings(std::vector<std::string> texts);

// ---------------------------------------------------------------------------
// Ids and labels

// Returns the report's reportId, or "tessal.agent-route.unknown" without one.
std::string reportID(const json::Object& report);
// Returns 16 letters "a".."p" spelling the first 8 bytes of the SHA-256 of `text`.
std::string shortTextHash(std::string_view text);
// Returns a lower-case slug of letters, digits and single hyphens (maybe empty).
std::string sanitizeRefID(std::string_view text);
// Returns the sanitized command name, ".", and the hash of its argv texts.
std::string commandRefSuffix(const json::Object& command);
// Returns reportID + ".command." + commandRefSuffix(command).
std::string commandID(std::string_view reportID, const json::Object& command);
// Returns reportID + ".input." + shortTextHash(hashed).
std::string inputRefID(std::string_view reportID, std::string_view hashed);
// Returns the value of the first "--input" of the command's argv, or "".
std::string commandInputRef(const json::Object& command);
// Returns the label of a required-input record ("a_or_b", "a_and_b_or_c", ...).
std::string requiredInputLabel(const json::Object& record);

// ---------------------------------------------------------------------------
// Envelopes

// Most bytes of the brief packet in the pretty layout, final line feed included.
inline constexpr size_t maxAgentBriefBytes = 3072;
inline constexpr size_t maxBriefBlockerItems = 4;

// Returns the brief packet "tessal.agent-route.brief" of a route report; when
// the packet exceeds maxAgentBriefBytes its next action's argv is dropped once.
// Throws "agent-route brief exceeds 3072 bytes" when that is not enough, and
// the summary faults of a report not built by BuildWithRenderer.
json::Value AgentBrief(const json::Object& report);

// Returns the full agent guidance envelope of a route report. Never fails.
json::Value FullAgentEnvelope(const json::Object& report);

// Returns the brief ("brief") or full ("full") envelope of the raw input with
// the report's exit code. Throws admission failures, brief failures and
// "unsupported agent-route envelope mode: %s".
Result BuildEnvelopeModeWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer, std::string_view mode);
// The same for an input the caller hands over, released once admitted.
Result BuildEnvelopeModeWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view mode);

}  // namespace corvane::agentroute
