// Shared between the files of workspaceplanning and its tests: the admitted
// package records, the input helpers and the dependency graph walks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::workspaceplanning {

// A workspace package: its name and the sorted names of the workspace packages
// it depends on (duplicates kept).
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
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context);

// Returns the items admitted as repository-relative paths, sorted, duplicates kept.
std::vector<std::string> sortedRepoPaths(const json::Value& raw, std::string_view context);

// Returns the items admitted as non-empty text (trimmed), sorted, duplicates kept.
std::vector<std::string> sortedNonEmptyText(const json::Value& raw, std::string_view context);

// Returns the node of a package record (`name`, `workspaceDependencies`); the
// record's key set is the caller's concern.
dependencyNode dependencyNodeInput(const json::Value& record, std::string_view context);

// Returns the texts of a list's text items; other items and non-lists give nothing.
std::vector<std::string> stringArrayFromAny(const json::Value* raw);

// An index from package name to its position in a node list.
using nodeIndex = std::unordered_map<std::string_view, size_t>;

// Returns the index of `nodes` by name. Throws "workspace package name must be
// unique: %s" for the first name that repeats an earlier one. The index borrows
// the names of `nodes`.
nodeIndex nodeMap(const std::vector<dependencyNode>& nodes);

// Returns the packages reachable from `roots` (each root followed through its own
// dependency list, then through the package entries) in dependency order. Roots
// that are not packages are not kept. Throws "%s depends on missing workspace
// package %s" or the errors of nodeMap and topological. `index` is nodeMap of
// `packages`, computed once by the caller.
std::vector<dependencyNode> dependencyClosure(const std::vector<dependencyNode>& packages, const nodeIndex& index,
                                              const std::vector<dependencyNode>& roots);

// Returns the nodes in depth-first post-order: each after the nodes of the list it
// depends on. Throws nodeMap's error or "workspace dependency cycle includes %s"
// naming the first node entered again. Iterative: any chain depth is fine.
std::vector<dependencyNode> topological(const std::vector<dependencyNode>& nodes);

}  // namespace corvane::workspaceplanning
