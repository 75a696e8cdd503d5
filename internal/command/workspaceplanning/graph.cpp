// The dependency graph walks of the shard partition. Both walks are depth-first
// with an explicit stack, so a chain of any length costs no native stack; the
// frames keep the position in the dependency list, which gives exactly the order
// (and the first failure) of the recursive formulation.
#include <algorithm>
#include <unordered_set>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::workspaceplanning {
namespace {

struct frame {
  const dependencyNode* node;
  size_t next = 0;  // the next dependency to look at
};

}  // namespace

nodeIndex nodeMap(const std::vector<dependencyNode>& nodes) {
  nodeIndex index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!index.emplace(nodes[i].Name, i).second) {
      errors::Fail("workspace package name must be unique: %s", {nodes[i].Name});
    }
  }
  return index;
}

std::vector<dependencyNode> dependencyClosure(const std::vector<dependencyNode>& packages, const nodeIndex& index,
                                              const std::vector<dependencyNode>& roots) {
  std::unordered_set<std::string_view> selected;
  std::vector<size_t> kept;  // positions in `packages` of the selected packages
  std::vector<frame> stack;
  auto enter = [&](const dependencyNode& node) {
    if (!selected.insert(node.Name).second) return;
    if (auto it = index.find(node.Name); it != index.end()) kept.push_back(it->second);
    stack.push_back(frame{&node});
  };
  for (const dependencyNode& root : roots) {
    enter(root);
    while (!stack.empty()) {
      frame& top = stack.back();
      if (top.next == top.node->WorkspaceDependencies.size()) {
        stack.pop_back();
        continue;
      }
      const std::string& dependency = top.node->WorkspaceDependencies[top.next++];
      auto it = index.find(dependency);
      if (it == index.end()) {
        errors::Fail("%s depends on missing workspace package %s", {top.node->Name, dependency});
      }
      enter(packages[it->second]);  // may grow the stack: `top` is not used again
    }
  }
  std::sort(kept.begin(), kept.end());
  std::vector<dependencyNode> closure;
  closure.reserve(kept.size());
  for (size_t position : kept) closure.push_back(packages[position]);
  return topological(closure);
}

std::vector<dependencyNode> topological(const std::vector<dependencyNode>& nodes) {
  const nodeIndex index = nodeMap(nodes);
  enum class mark : unsigned char { unseen, inProgress, finished };
  std::vector<mark> marks(nodes.size(), mark::unseen);
  std::vector<dependencyNode> out;
  out.reserve(nodes.size());
  std::vector<frame> stack;
  auto enter = [&](size_t position) {
    if (marks[position] == mark::finished) return;
    if (marks[position] == mark::inProgress) {
      errors::Fail("workspace dependency cycle includes %s", {nodes[position].Name});
    }
    marks[position] = mark::inProgress;
    stack.push_back(frame{&nodes[position]});
  };
  for (size_t start = 0; start < nodes.size(); ++start) {
    enter(start);
    while (!stack.empty()) {
      frame& top = stack.back();
      const std::vector<std::string>& dependencies = top.node->WorkspaceDependencies;
      if (top.next == dependencies.size()) {
        const size_t position = static_cast<size_t>(top.node - nodes.data());
        marks[position] = mark::finished;
        out.push_back(*top.node);
        stack.pop_back();
        continue;
      }
      auto it = index.find(dependencies[top.next++]);
      if (it != index.end()) enter(it->second);  // names outside the list are skipped
    }
  }
  return out;
}

}  // namespace corvane::workspaceplanning
