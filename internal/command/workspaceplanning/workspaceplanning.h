// Workspace planning: which root packages a change touches, how root packages
// are dealt into CI shards, and the bounded agent envelopes of both answers.
//
// A workspace keeps its packages in folders directly below one packages folder.
// The caller describes the packages (folder name, package name, the workspace
// packages each depends on); nothing is read from the repository.
//
//   json::Value plan = workspaceplanning::BuildChangedPackagePlan(input);
//   json::Value envelope = workspaceplanning::BuildChangedPackagePlanEnvelope(plan);
//
//   workspaceplanning::ShardPartition p = workspaceplanning::BuildShardPartition(input);
//   write(p.Value, p.ExitCode);  // exit code 1 when the partition lists failures
//
// The builders throw one `errors::Error` when the input fails admission; once
// admitted, nothing is an error. The envelope builders never fail.
#pragma once

#include <cstdint>

#include "internal/kernel/json/json.h"

namespace corvane::workspaceplanning {

// Most shards a partition may ask for; a larger `shardTotal` is refused at admission.
inline constexpr int64_t maxShardTotal = 4096;

// Returns the changed-package plan of a workspace-changed-package-plan input: the
// direct roots, the escalation reasons and the chosen roots. Throws on admission.
json::Value BuildChangedPackagePlan(json::Value raw);

// A shard partition and its exit code (1 when `failures` is non-empty, else 0).
struct ShardPartition {
  json::Value Value;
  int ExitCode = 0;
};

// Returns the partition of a workspace-shard-partition input. Throws on admission;
// violations found afterwards are listed in the partition's `failures`.
ShardPartition BuildShardPartition(json::Value raw);

// Returns the agent guidance envelope of a changed-package plan. Reads only its
// counts and its full-workspace flag; never fails.
json::Value BuildChangedPackagePlanEnvelope(const json::Value& plan);

// The counts of a shard partition that its agent envelope reads.
struct ShardPartitionCounts {
  int64_t Failures = 0;          // the texts of `failures`
  int64_t RootPackageNames = 0;  // the texts of `rootPackageNames`
  int64_t Shards = 0;            // the records of `shards`
  int64_t ShardTotal = 0;
  int ExitCode = 0;
};

// Returns the counts of BuildShardPartition's partition of `raw` and its exit
// code, the same checks made but none of its lists built: for the agent
// envelope, which shows only counts. Throws as BuildShardPartition does.
ShardPartitionCounts CountShardPartition(json::Value raw);

// Returns the agent guidance envelope of a shard partition. Reads only its counts;
// never fails.
json::Value BuildShardPartitionEnvelope(const json::Value& partition);

// Returns the same envelope from the partition's counts alone.
json::Value BuildShardPartitionEnvelope(const ShardPartitionCounts& counts);

}  // namespace corvane::workspaceplanning
