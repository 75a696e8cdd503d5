// The dependency graph walks of the shard partition. Both walks are depth-first
// with an explicit stack, so a chain of any length costs no native stack; the
// frames keep the position in the dependency list, which gives exactly the order
// (and the first failure) of the recursive formulation.
#include <algorithm>
#include <unordered_set>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::workspaceplanning {
namespace {

enum class mark : unsigned char { unseen, inProgress, finished };

struct frame {
  size_t position;  // of the node in the list being walked
  size_t next = 0;  // the next dependency to look at
};

// The post-order walk over `count` nodes; `dependencyAt(position, k)` returns the
// list position of the node's k-th dependency or `skip` for one outside the list.
template <typename Dependencies, typename Name>
std::vector<size_t> postOrder(size_t count, const Dependencies& dependencies, const Name& name) {
  constexpr size_t skip = static_cast<size_t>(-1);
  std::vector<mark> marks(count, mark::unseen);
  std::vector<size_t> out;
  out.reserve(count);
  std::vector<frame> stack;
  auto enter = [&](size_t position) {
    if (marks[position] == mark::finished) return;
    if (marks[position] == mark::inProgress) errors::Fail("workspace dependency cycle includes %s", {name(position)});
    marks[position] = mark::inProgress;
    stack.push_back(frame{position});
  };
  for (size_t start = 0; start < count; ++start) {
    enter(start);
    while (!stack.empty()) {
      frame& top = stack.back();
      const size_t position = top.position;
      if (top.next == dependencies.count(position)) {
        marks[position] = mark::finished;
        out.push_back(position);
        stack.pop_back();
        continue;
      }
      const size_t dependency = dependencies.at(position, top.next++);
      if (dependency != skip) enter(dependency);  // may grow the stack: `top` is not used again
    }
  }
  return out;
}

}  // namespace

nodeIndex nodeMap(const nodeList& nodes) {
  nodeIndex index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!index.emplace(nodes[i]->Name, i).second) {
      errors::Fail("workspace package name must be unique: %s", {nodes[i]->Name});
    }
  }
  return index;
}

nodeList topological(const nodeList& nodes) {
  const nodeIndex index = nodeMap(nodes);
  struct byName {
    const nodeList& nodes;
    const nodeIndex& index;
    size_t count(size_t position) const { return nodes[position]->WorkspaceDependencies.size(); }
    size_t at(size_t position, size_t k) const {
      auto it = index.find(nodes[position]->WorkspaceDependencies[k]);
      return it == index.end() ? static_cast<size_t>(-1) : it->second;
    }
  };
  nodeList out;
  for (size_t position :
       postOrder(nodes.size(), byName{nodes, index}, [&](size_t p) -> const std::string& { return nodes[p]->Name; })) {
    out.push_back(nodes[position]);
  }
  return out;
}

packageGraph::packageGraph(const std::vector<dependencyNode>& packages)
    : packages_(packages), selected_(packages.size(), 0), closurePosition_(packages.size(), 0) {
  nodeList nodes;
  nodes.reserve(packages.size());
  for (const dependencyNode& node : packages) nodes.push_back(&node);
  index_ = nodeMap(nodes);
  dependencies_.resize(packages.size());
  for (size_t i = 0; i < packages.size(); ++i) {
    for (const std::string& name : packages[i].WorkspaceDependencies) {
      auto it = index_.find(name);
      dependencies_[i].push_back(it == index_.end() ? missing : it->second);
    }
  }
}

bool packageGraph::InLastClosure(std::string_view name) const {
  auto it = index_.find(name);
  return it != index_.end() && selected_[it->second] == generation_;
}

nodeList packageGraph::Closure(const nodeList& roots) {
  ++generation_;
  std::unordered_set<std::string_view, keyedhash::TextHash> otherRoots;  // selected roots that are no package
  std::vector<size_t> kept;
  // A frame walks either a root's own dependency list (by name) or a package's
  // resolved one (by position).
  struct walk {
    const dependencyNode* root;  // null for a package frame
    size_t position;
    size_t next = 0;
  };
  std::vector<walk> stack;
  auto enterPackage = [&](size_t position) {
    if (selected_[position] == generation_) return;
    selected_[position] = generation_;
    kept.push_back(position);
    stack.push_back(walk{nullptr, position});
  };
  for (const dependencyNode* root : roots) {
    auto it = index_.find(root->Name);
    if (it != index_.end()) {
      if (selected_[it->second] == generation_) continue;
      selected_[it->second] = generation_;
      kept.push_back(it->second);
    } else if (!otherRoots.insert(root->Name).second) {
      continue;
    }
    stack.push_back(walk{root, 0});
    while (!stack.empty()) {
      walk& top = stack.back();
      const dependencyNode& node = top.root ? *top.root : packages_[top.position];
      if (top.next == node.WorkspaceDependencies.size()) {
        stack.pop_back();
        continue;
      }
      const size_t k = top.next++;
      size_t dependency = missing;
      if (top.root) {
        auto found = index_.find(node.WorkspaceDependencies[k]);
        if (found != index_.end()) dependency = found->second;
      } else {
        dependency = dependencies_[top.position][k];
      }
      if (dependency == missing) {
        errors::Fail("%s depends on missing workspace package %s", {node.Name, node.WorkspaceDependencies[k]});
      }
      enterPackage(dependency);  // may grow the stack: `top` is not used again
    }
  }
  // The kept packages in list order, then their post-order. A package kept as a
  // root was walked through the root's own list, so its package entry may name
  // packages outside the closure: those are skipped, as topological skips names
  // outside its list.
  std::sort(kept.begin(), kept.end());
  for (size_t i = 0; i < kept.size(); ++i) closurePosition_[kept[i]] = i;
  struct restricted {
    const packageGraph& graph;
    const std::vector<size_t>& kept;
    size_t count(size_t p) const { return graph.dependencies_[kept[p]].size(); }
    size_t at(size_t p, size_t k) const {
      const size_t d = graph.dependencies_[kept[p]][k];
      if (d == missing || graph.selected_[d] != graph.generation_) return missing;
      return graph.closurePosition_[d];
    }
  };
  nodeList out;
  out.reserve(kept.size());
  for (size_t p : postOrder(kept.size(), restricted{*this, kept},
                            [&](size_t q) -> const std::string& { return packages_[kept[q]].Name; })) {
    out.push_back(&packages_[kept[p]]);
  }
  return out;
}

}  // namespace corvane::workspaceplanning
