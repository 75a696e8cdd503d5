// The decision over the checkpoint relation and the least context closure.
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "internal/command/changeworkflowplan/workflow.h"

namespace corvane::changeworkflowplan {
namespace {

// Turns an admitted input into two separate results. The first function looks up the row that fits
// the completed stage count and checkpoint and builds the decision plus an optional successor
// state; the second splits the context refs into retained and omitted. Both only read the input
// and share no state, so neither depends on the other having run. Inconsistent state ends in a
// helper that never returns, while exceeded limits are reported as rule errors.
[[noreturn]] void invalidState(std::string_view why) { errors::Fail("invalid admitted workflow state: %s", {why}); }

}  // namespace

stateDecision decide(const admittedInput& input) {
  const int64_t completed = static_cast<int64_t>(input.CompletedStageIDs.size());
  // A terminal row matches on the count alone; other rows also need a checkpoint in the same
  // state. A null checkpoint before the terminal count therefore matches nothing and ends in
  // invalidState.
  for (const stateRow& row : checkpointRelation()) {
    if (row.CompletedCount != completed) continue;
    if (row.Terminal) {
      if (input.Checkpoint) invalidState("terminal checkpoint is non-null");
      stateDecision d;
      d.OutputKind = outputKind::workflowComplete;
      return d;
    }
    if (!input.Checkpoint || row.CheckpointState != input.Checkpoint->State) continue;
    stateDecision d;
    d.Action = row.Action;
    d.ActiveStageID = row.ActiveStageID;
    d.CheckpointState = row.CheckpointState;
    d.RequiresSubject = row.RequiresSubject;
    d.RequiresWitness = row.RequiresWitness;
    d.OutputKind = row.OutputKind;
    if (row.EmitsSuccessor) {
      successorStateDelta delta;
      delta.CompletedStageIDs = input.CompletedStageIDs;
      delta.CompletedStageIDs.emplace_back(row.ActiveStageID);
      // With a four-stage catalog and three stages completed, the appended list has four entries,
      // 4 < 4 is false, and the checkpoint stays unset, as the terminal branch demands. Earlier
      // stages restart at the initial state with the same subject, and finding refs are not
      // carried over.
      if (delta.CompletedStageIDs.size() < workflowCatalog().Stages.size()) {
        checkpoint next;
        next.State = initialCheckpointDefinition().State;
        next.SubjectRefID = input.Checkpoint->SubjectRefID;
        next.SubjectDigest = input.Checkpoint->SubjectDigest;
        delta.Checkpoint = std::move(next);
      }
      d.SuccessorStateDelta = std::move(delta);
    }
    return d;
  }
  invalidState("no checkpoint relation row matched");
}

closureResult leastClosure(const admittedInput& input) {
  std::map<std::string_view, const contextRef*> byID;
  for (const contextRef& ref : input.ContextRefs) byID.emplace(ref.RefID, &ref);

  std::vector<std::string_view> seeds(input.RequiredContextRefIDs.begin(), input.RequiredContextRefIDs.end());
  if (input.GoverningAuthorityRefID) seeds.push_back(*input.GoverningAuthorityRefID);
  // Finding refs become seeds only together with a non-empty subject.
  if (input.Checkpoint && !input.Checkpoint->SubjectRefID.empty()) {
    seeds.push_back(input.Checkpoint->SubjectRefID);
    for (const std::string& id : input.Checkpoint->FindingRefs) seeds.push_back(id);
  }
  std::sort(seeds.begin(), seeds.end());

  // Breadth-first over dependencies; an id is expanded once, so cycles end.
  std::set<std::string_view> selected;
  std::deque<std::string_view> queue(seeds.begin(), seeds.end());
  while (!queue.empty()) {
    std::string_view id = queue.front();
    queue.pop_front();
    if (!selected.insert(id).second) continue;
    auto it = byID.find(id);
    if (it == byID.end()) continue;  // admission resolves every id; nothing to expand otherwise
    for (const std::string& dep : it->second->DependencyRefIDs) queue.push_back(dep);
  }

  closureResult out;
  size_t pathBytes = 0;
  // Walking the input list, not the visit order, keeps both result lists in the caller's order.
  for (const contextRef& ref : input.ContextRefs) {
    if (selected.count(ref.RefID)) {
      out.Retained.push_back(ref);
      pathBytes += ref.ArtifactPath.size();
    } else {
      out.Omitted.push_back(ref);
    }
  }
  // Totals exactly at a limit pass.
  if (pathBytes > maxRetainedPathBytes) {
    ruleError("tessal.workflow.retained_path_bytes_exceeded", "retained context paths exceed the byte limit");
  }
  if (out.Retained.size() > maxRetainedContextRefs) {
    ruleError("tessal.workflow.retained_context_limit_exceeded", "retained context exceeds the reference limit");
  }
  return out;
}

}  // namespace corvane::changeworkflowplan
