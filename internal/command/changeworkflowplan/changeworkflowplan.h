// The reviewed-change workflow plan ("tessal.reviewed-change.v1"): one step of
// a built-in, optional review workflow of seven stages.
//
// The caller submits an immutable snapshot of its workflow (completed stages,
// the checkpoint of the active stage and its caller-owned context refs); the
// package admits it strictly, looks the pair (completed stages, checkpoint
// state) up in a fixed checkpoint relation, selects exactly one next action
// (or "workflow_complete"), keeps the least context the step needs and writes
// a derived plan, its labelled text or an agent guidance envelope. It never
// opens a referenced artifact, runs anything or keeps state between runs: an
// accepted stage is reported as a successor delta that the caller merges into
// its own snapshot.
//
//   json::Value plan = changeworkflowplan::Build(input);
//   std::vector<changeworkflowplan::TextLine> lines = changeworkflowplan::BuildTextProjection(input);
//   json::Value envelope = changeworkflowplan::BuildAgentEnvelope(input);
//
// Every failure throws an errors::Error whose text is a rule id
// ("tessal.workflow.<code>"), ": " and a fixed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"

namespace corvane::changeworkflowplan {

inline constexpr std::string_view workflowProfileID = "tessal.reviewed-change.v1";
inline constexpr std::string_view planReportID = "tessal.change-workflow-plan";

// Input limits.
inline constexpr size_t maxCandidateContextRefs = 48;
inline constexpr size_t maxRequiredContextRefs = 12;
inline constexpr size_t maxDependenciesPerRef = 8;
inline constexpr size_t maxFindings = 12;
inline constexpr size_t maxPathBytes = 384;
inline constexpr size_t maxCandidatePathBytes = maxCandidateContextRefs * maxPathBytes;
// Closure limits.
inline constexpr size_t maxRetainedContextRefs = 24;
inline constexpr size_t maxRetainedPathBytes = 9216;
// Output limits: the JSON cap is checked; the text bounds hold by construction.
inline constexpr size_t maxJSONBytes = 131072;
inline constexpr size_t maxTextLines = 24;
inline constexpr size_t maxTextBytes = 8192;

// One line of the text projection; an empty Value marks the title line.
struct TextLine {
  std::string Label;
  std::string Value;
};

// Returns the plan "tessal.change-workflow-plan" of the decoded snapshot.
// Throws the first admission, closure or output-limit failure.
json::Value Build(const json::Value& raw);

// Returns the labelled lines of the plan (at most 15). Throws as Build does.
std::vector<TextLine> BuildTextProjection(const json::Value& raw);

// Returns the agent guidance envelope of the plan. Throws as Build does, and
// "tessal.workflow.json_output_limit" for an envelope over maxJSONBytes.
json::Value BuildAgentEnvelope(const json::Value& raw);

// Returns the input guide shown after `change plan --help`, with the launcher
// command of `renderer` in place of every "{{cli}}". Never fails.
std::string InputGuide(const cliexec::Renderer& renderer);

// ---------------------------------------------------------------------------
// The checkpoint relation, exposed for its table test.

// What a decision selects: one next action, or the end of the workflow.
enum class outputKind { nextAction, workflowComplete };

// Returns "next_action" or "workflow_complete".
std::string_view outputKindText(outputKind kind);

// One row: the action selected for a number of completed stages and a
// checkpoint state; the last row is the terminal "workflow_complete".
struct stateRow {
  std::string_view Action;
  std::string_view ActiveStageID;
  std::string_view CheckpointState;
  int64_t CompletedCount = 0;
  bool EmitsSuccessor = false;
  outputKind OutputKind = outputKind::nextAction;
  bool RequiresSubject = false;
  bool RequiresWitness = false;
  bool Terminal = false;
};

// Returns the 29 rows, built once: per stage and checkpoint state in order,
// then the terminal row.
const std::vector<stateRow>& checkpointRelation();

// Returns normally when the value's canonical pretty bytes fit in
// maxJSONBytes, whatever layout the process writes in. Throws "tessal.workflow.json_output_limit: JSON output exceeds
// the byte limit" otherwise, and serialisation errors unchanged.
void enforceJSONCap(const json::Value& value);

}  // namespace corvane::changeworkflowplan
