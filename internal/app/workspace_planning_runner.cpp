// The planning adapter of the workspace planning commands: builds the
// changed-package plan or the shard partition and writes it, or its agent
// envelope with --agent-envelope. Input that fails admission always gives one
// diagnostic line and exit code 1; these commands have no invalid-input envelope.
#include <utility>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/workspaceplanning/workspaceplanning.h"

namespace corvane::app {

int runWorkspacePlanning(std::string_view commandID, json::Value&& input, Writer& out, Writer& err, bool agentEnvelope,
                         const std::string&, const std::string&, const std::string&) {
  if (commandID == "workspace-shard-partition" && agentEnvelope) {
    // The envelope shows only the partition's counts: its lists are not built.
    workspaceplanning::ShardPartitionCounts counts;
    try {
      counts = workspaceplanning::CountShardPartition(std::move(input));
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
    return writeJSON(workspaceplanning::BuildShardPartitionEnvelope(counts), counts.ExitCode, nullptr, out, err);
  }
  if (commandID == "workspace-shard-partition") {
    workspaceplanning::ShardPartition partition;
    try {
      partition = workspaceplanning::BuildShardPartition(std::move(input));
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
    return writeJSON(partition.Value, partition.ExitCode, nullptr, out, err);
  }
  if (commandID == "workspace-changed-package-plan") {
    json::Value plan;
    try {
      plan = workspaceplanning::BuildChangedPackagePlan(std::move(input));
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
    if (agentEnvelope) return writeJSON(workspaceplanning::BuildChangedPackagePlanEnvelope(plan), 0, nullptr, out, err);
    return writeJSON(plan, 0, nullptr, out, err);
  }
  writeDiagnosticf(err, "unsupported workspace planning command: %s", {commandID});
  return 1;
}

}  // namespace corvane::app
