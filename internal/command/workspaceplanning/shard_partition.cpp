// workspace-shard-partition: root packages dealt round-robin into CI shards, with
// each shard's dependency closure, its roots-only execution order and one CI
// matrix row. Violations of the partition's invariants are collected, not thrown.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/command/workspaceplanning/workspaceplanning.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::workspaceplanning {
namespace {

struct shardInput {
  std::vector<dependencyNode> Packages;
  std::vector<dependencyNode> Roots;
  int64_t ShardTotal = 0;
};

std::vector<dependencyNode> dependencyNodeInputs(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("workspace packages must be an array");
  std::vector<dependencyNode> nodes;
  nodes.reserve(raw.AsList().size());
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    const std::string context = errors::Format("workspace package %d", {n});
    if (!item.IsObject()) errors::Fail("%s must be an object", {context});
    admit::KnownKeys(item.AsObject(), {"name", "workspaceDependencies"}, context);
    // The partition reads the dependencies only through the graph walks.
    nodes.push_back(dependencyNodeInput(item, context, true));
  }
  return nodes;
}

shardInput admitShardInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("workspace shard partition input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"packages", "roots", "schemaVersion", "shardTotal"}, "workspace shard partition input");
  admit::SchemaVersion(in, 1, "workspace shard partition");
  shardInput out;
  out.Packages = dependencyNodeInputs(admit::Member(in, "packages"));
  out.Roots = dependencyNodeInputs(admit::Member(in, "roots"));
  out.ShardTotal = admit::PositiveInteger(admit::Member(in, "shardTotal"), "workspace shard total");
  // Every shard costs a record, a matrix row and possibly a failure text, so an
  // unbounded total would let a tiny input exhaust memory.
  if (out.ShardTotal > maxShardTotal) {
    errors::Fail("workspace shard total exceeds the %d-shard limit", {maxShardTotal});
  }
  return out;
}

nodeList selectShardRoots(const std::vector<dependencyNode>& roots, int64_t index, int64_t total) {
  nodeList out;
  for (size_t p = static_cast<size_t>(index); p < roots.size(); p += static_cast<size_t>(total)) {
    out.push_back(&roots[p]);
  }
  return out;
}

// Returns the computation's nodes, or no nodes and the one failure text.
std::pair<nodeList, std::optional<std::string>> safeNodeList(const std::function<nodeList()>& compute) {
  try {
    return {compute(), std::nullopt};
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return {{}, e.message()};
  }
}

json::List nameList(const nodeList& nodes) {
  json::List out;
  out.reserve(nodes.size());
  for (const dependencyNode* node : nodes) out.push_back(json::Value(node->Name));
  return out;
}

// Failure texts in order of detection, each kept once: held once, in blocks
// that never move, and seen by view.
class failureList {
 public:
  void add(std::string text) {
    if (seen_.count(text) != 0) return;
    texts_.push_back(std::move(text));
    seen_.insert(texts_.back());
  }
  bool empty() const { return texts_.empty(); }
  size_t size() const { return texts_.size(); }
  // Returns the texts as a list, moving them out.
  json::List take() {
    std::unordered_set<std::string_view, keyedhash::TextHash>().swap(seen_);
    json::List out;
    out.reserve(texts_.size());
    for (std::string& text : texts_) out.emplace_back(std::move(text));
    std::deque<std::string>().swap(texts_);
    return out;
  }

 private:
  std::unordered_set<std::string_view, keyedhash::TextHash> seen_;
  std::deque<std::string> texts_;
};

// The distinct root names, each named by the position of its first
// occurrence among the roots: found by one sort of positions, so that the
// checks across shards keep a bit per root rather than a table of names.
struct rootNameIdentity {
  std::vector<uint32_t> first;               // per root: the position of the first root of its name
  std::vector<uint32_t> distinct;            // the first positions, in root order
  std::optional<std::string_view> repeated;  // the least name given to two roots
};

rootNameIdentity identifyRootNames(const std::vector<dependencyNode>& roots) {
  rootNameIdentity out;
  std::vector<uint32_t> order(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // Stable: the first position of each name leads its run.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return roots[a].Name < roots[b].Name; });
  out.first.resize(roots.size());
  for (size_t run = 0; run < order.size();) {
    size_t end = run + 1;
    while (end < order.size() && roots[order[end]].Name == roots[order[run]].Name) ++end;
    if (end - run > 1 && !out.repeated) out.repeated = roots[order[run]].Name;
    for (size_t k = run; k < end; ++k) out.first[order[k]] = order[run];
    run = end;
  }
  std::vector<uint32_t>().swap(order);
  for (size_t i = 0; i < roots.size(); ++i) {
    if (out.first[i] == i) out.distinct.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// Returns the partition, or with `counted` only its counts: the checks and
// the failure texts are the same, but no list of the partition is built.
ShardPartition buildShardPartition(const shardInput& in, bool counted, ShardPartitionCounts& counts) {
  failureList failures;
  const rootNameIdentity names = identifyRootNames(in.Roots);
  // The root a node of a shard's lists stands for: every such node is a root.
  auto firstOf = [&](const dependencyNode* root) { return names.first[static_cast<size_t>(root - in.Roots.data())]; };

  // The package graph is the same for every shard: built once, and its failure,
  // when it has one, stands for every shard's closure.
  std::optional<packageGraph> graph;
  std::optional<std::string> graphFailure;
  try {
    graph.emplace(in.Packages);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    graphFailure = e.message();
    failures.add(e.message());
  }
  if (names.repeated) failures.add("workspace shard root package must be unique: " + std::string(*names.repeated));

  // Per distinct root name (at its first position): owned by a shard already,
  // executed by one already.
  std::vector<bool> assigned(in.Roots.size(), false), executed(in.Roots.size(), false);
  size_t executedCount = 0;
  json::List shards, matrixRows;
  for (int64_t i = 0; i < in.ShardTotal; ++i) {
    const nodeList owned = selectShardRoots(in.Roots, i, in.ShardTotal);
    if (owned.empty()) failures.add(errors::Format("Shard %d/%d has no owned packages", {i + 1, in.ShardTotal}));
    auto [closure, closureFailure] = safeNodeList([&] {
      if (graphFailure) throw errors::Error(*graphFailure);
      return graph->Closure(owned);
    });
    if (closureFailure) failures.add(*closureFailure);
    auto [targets, targetsFailure] = safeNodeList([&] { return topological(owned); });
    if (targetsFailure) failures.add(*targetsFailure);

    for (const dependencyNode* root : owned) {
      const uint32_t id = firstOf(root);
      if (assigned[id]) failures.add(errors::Format("package %s appears in multiple shards", {root->Name}));
      if (closureFailure || !graph->InLastClosure(root->Name)) {
        failures.add(errors::Format("shard %d dependency closure omits owned package %s", {i, root->Name}));
      }
      assigned[id] = true;
    }
    for (const dependencyNode* target : targets) {
      const uint32_t id = firstOf(target);
      if (executed[id]) {
        failures.add(errors::Format("package %s executes in multiple roots-only shards", {target->Name}));
      } else {
        executed[id] = true;
        ++executedCount;
      }
    }

    if (counted) continue;
    const std::string label = errors::Format("%d-of-%d", {i + 1, in.ShardTotal});
    json::Object shard;  // member by member: a braced list would copy the name lists
    shard.emplace("dependencyClosurePackageNames", nameList(closure));
    shard.emplace("executionPackageNames", nameList(targets));
    shard.emplace("rootPackageNames", nameList(owned));
    shard.emplace("shardIndex", i);
    shard.emplace("shardLabel", label);
    shard.emplace("shardTotal", in.ShardTotal);
    shards.push_back(json::Value(std::move(shard)));
    matrixRows.push_back(json::Object{{"shard_index", i}, {"shard_label", label}, {"shard_total", in.ShardTotal}});
  }
  if (executedCount != names.distinct.size()) {
    failures.add(
        errors::Format("sharded package execution %d did not match %d", {executedCount, names.distinct.size()}));
  }

  ShardPartition out;
  out.ExitCode = failures.empty() ? 0 : 1;
  counts.Failures = static_cast<int64_t>(failures.size());
  counts.RootPackageNames = static_cast<int64_t>(names.distinct.size());
  counts.Shards = in.ShardTotal;
  counts.ShardTotal = in.ShardTotal;
  counts.ExitCode = out.ExitCode;
  if (counted) return out;

  json::List rootNames;
  rootNames.reserve(names.distinct.size());
  for (uint32_t position : names.distinct) rootNames.push_back(json::Value(in.Roots[position].Name));
  // One member at a time in key order: a braced list would copy every list it holds.
  json::Object value;
  value.emplace("failures", failures.take());
  json::Object packageShards;
  packageShards.emplace("include", std::move(matrixRows));
  value.emplace("packageShards", std::move(packageShards));
  value.emplace("rootPackageCount", static_cast<int64_t>(names.distinct.size()));
  value.emplace("rootPackageNames", std::move(rootNames));
  value.emplace("schemaVersion", int64_t{1});
  value.emplace("shardTotal", in.ShardTotal);
  value.emplace("shards", std::move(shards));
  out.Value = json::Value(std::move(value));
  return out;
}

}  // namespace

ShardPartition BuildShardPartition(json::Value raw) {
  const shardInput in = admitShardInput(raw);
  // The admitted input holds copies of what it reads: the document goes before
  // the partition is built.
  raw = json::Value();
  ShardPartitionCounts counts;
  return buildShardPartition(in, false, counts);
}

ShardPartitionCounts CountShardPartition(json::Value raw) {
  const shardInput in = admitShardInput(raw);
  raw = json::Value();
  ShardPartitionCounts counts;
  buildShardPartition(in, true, counts);
  return counts;
}

}  // namespace corvane::workspaceplanning
