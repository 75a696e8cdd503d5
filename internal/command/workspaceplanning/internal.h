// Shared between the files of workspaceplanning and its tests: the admitted
// package records, the input helpers and the dependency graph walks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::workspaceplanning {

// A workspace package: its name and the sorted names of the workspace packages
// it depends on (duplicates kept, unless admitted distinct).
struct dependencyNode {
  std::string Name;
  std::vector<std::string> WorkspaceDependencies;
};

// A package with the folder it lives in below the packages folder.
struct packagePathNode {
  std::string DirName;
  dependencyNode Node;
};

// Returns the texts of a list whose every item is text; throws "%s must be a
// string array" otherwise.

// Returns copies of the items admitted as repository-relative paths, sorted,
// duplicates kept.
std::vector<std::string> sortedRepoPathTexts(const json::Value& raw, std::string_view context);

// Returns the items admitted as non-empty text (trimmed), sorted, duplicates kept.
std::vector<std::string> sortedNonEmptyText(const json::Value& raw, std::string_view context);

// The same texts, each kept once.
std::vector<std::string> sortedDistinctNonEmptyText(const json::Value& raw, std::string_view context);

// Returns the node of a package record (`name`, `workspaceDependencies`); the
// record's key set is the caller's concern. With `distinctDependencies`, each
// dependency is kept once: the graph walks read a repeated dependency as they
// read it once (it is finished, or has failed, when they meet it again).
dependencyNode dependencyNodeInput(const json::Value& record, std::string_view context,
                                   bool distinctDependencies = false);

// Returns the number of a list's text items; other items and non-lists count nothing.
size_t textItemCount(const json::Value* raw);

// Borrowed nodes, in a list's order.
using nodeList = std::vector<const dependencyNode*>;

// An index from package name to its position in a node list.
using nodeIndex = std::unordered_map<std::string_view, size_t, keyedhash::TextHash>;

// Returns the index of `nodes` by name. Throws "workspace package name must be
// unique: %s" for the first name that repeats an earlier one. The index borrows
// the names of the nodes.
nodeIndex nodeMap(const nodeList& nodes);

// Returns the nodes in depth-first post-order: each after the nodes of the list it
// depends on. Throws nodeMap's error or "workspace dependency cycle includes %s"
// naming the first node entered again. Iterative: any chain depth is fine.
nodeList topological(const nodeList& nodes);

// The workspace packages with every dependency name resolved to a position once,
// so that the closures of many shards cost no name lookups.
class packageGraph {
 public:
  // Throws nodeMap's error for a repeated package name. Borrows `packages`.
  explicit packageGraph(const std::vector<dependencyNode>& packages);

  // Returns the packages reachable from `roots` (each root followed through its
  // own dependency list, then through the package entries) in the order that
  // topological gives over the package list; roots that are not packages are not
  // kept. Throws "%s depends on missing workspace package %s" for the first
  // missing dependency met, or topological's cycle error.
  nodeList Closure(const nodeList& roots);

  // Returns true when the last Closure call kept the package named `name`.
  // Meaningless after a Closure call that threw.
  bool InLastClosure(std::string_view name) const;

 private:
  static constexpr size_t missing = static_cast<size_t>(-1);
  const std::vector<dependencyNode>& packages_;
  nodeIndex index_;
  std::vector<std::vector<size_t>> dependencies_;  // positions, or `missing`
  std::vector<uint64_t> selected_;                 // == generation_: selected by this closure
  std::vector<size_t> closurePosition_;            // of a selected package in the closure list
  uint64_t generation_ = 0;
};

}  // namespace corvane::workspaceplanning
