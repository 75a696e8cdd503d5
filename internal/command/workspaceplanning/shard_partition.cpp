// workspace-shard-partition: root packages dealt round-robin into CI shards, with
// each shard's dependency closure, its roots-only execution order and one CI
// matrix row. Violations of the partition's invariants are collected, not thrown.
#include <algorithm>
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
    nodes.push_back(dependencyNodeInput(item, context));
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

ShardPartition buildShardPartition(const shardInput& in) {
  failureList failures;
  std::vector<std::string_view> rootNames;
  std::vector<std::string_view> distinctRootNames;
  std::unordered_set<std::string_view, keyedhash::TextHash> rootSet;
  for (const dependencyNode& root : in.Roots) {
    rootNames.push_back(root.Name);
    if (rootSet.insert(root.Name).second) distinctRootNames.push_back(root.Name);
  }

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
  {
    std::vector<std::string_view> sorted = rootNames;
    std::sort(sorted.begin(), sorted.end());
    auto repeated = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeated != sorted.end()) {
      failures.add("workspace shard root package must be unique: " + std::string(*repeated));
    }
  }

  std::unordered_set<std::string_view, keyedhash::TextHash> assigned, executed;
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
      if (assigned.count(root->Name) != 0)
        failures.add(errors::Format("package %s appears in multiple shards", {root->Name}));
      if (closureFailure || !graph->InLastClosure(root->Name)) {
        failures.add(errors::Format("shard %d dependency closure omits owned package %s", {i, root->Name}));
      }
      assigned.insert(root->Name);
    }
    for (const dependencyNode* target : targets) {
      if (executed.count(target->Name) != 0) {
        failures.add(errors::Format("package %s executes in multiple roots-only shards", {target->Name}));
      }
      executed.insert(target->Name);
    }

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
  if (executed.size() != distinctRootNames.size()) {
    failures.add(
        errors::Format("sharded package execution %d did not match %d", {executed.size(), distinctRootNames.size()}));
  }

  json::List names;
  for (std::string_view name : distinctRootNames) names.push_back(json::Value(name));
  ShardPartition out;
  out.ExitCode = failures.empty() ? 0 : 1;
  // One member at a time in key order: a braced list would copy every list it holds.
  json::Object value;
  value.emplace("failures", failures.take());
  json::Object packageShards;
  packageShards.emplace("include", std::move(matrixRows));
  value.emplace("packageShards", std::move(packageShards));
  value.emplace("rootPackageCount", static_cast<int64_t>(distinctRootNames.size()));
  value.emplace("rootPackageNames", std::move(names));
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
  return buildShardPartition(in);
}

}  // namespace corvane::workspaceplanning
