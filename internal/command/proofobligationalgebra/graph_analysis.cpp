// The child graph of the obligations: transitive children, cycles and heights.
#include <algorithm>
#include <deque>
#include <set>
#include <string_view>

#include "internal/command/proofobligationalgebra/internal.h"
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::proofobligationalgebra {

bool containsID(const std::vector<std::string>& sorted, const std::string& id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

std::vector<std::string> reachableChildIDs(const std::string& id, const obligationMap& byID) {
  // Declared obligations are expanded once each, marked by their record;
  // undeclared children are gathered as views, one per edge met, and the
  // whole is sorted and made unique at the end. This holds one view per edge
  // where a set of ids would hold a tree node.
  const obligationInput* start = byID.find(id)->second;
  std::vector<const obligationInput*> queue;
  std::set<const obligationInput*> expanded;
  std::vector<std::string_view> reached;
  const auto visitChildren = [&](const obligationInput& o) {
    for (const std::string& child : o.ChildObligationIDs) {
      auto it = byID.find(child);
      if (it == byID.end()) {
        reached.push_back(child);  // undeclared: reached, not expanded
      } else if (expanded.insert(it->second).second) {
        reached.push_back(it->second->ObligationID);
        queue.push_back(it->second);
      }
    }
  };
  visitChildren(*start);
  for (size_t next = 0; next < queue.size(); ++next) visitChildren(*queue[next]);
  std::sort(reached.begin(), reached.end());
  reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
  return std::vector<std::string>(reached.begin(), reached.end());
}

graphAnalysis analyzeGraph(const std::vector<obligationInput>& obligations, const obligationMap& byID) {
  graphAnalysis g;
  size_t total = 0;
  for (const obligationInput& o : obligations) {
    std::vector<std::string> reachable = reachableChildIDs(o.ObligationID, byID);
    total += reachable.size();
    g.blockedByCycle[o.ObligationID] = containsID(reachable, o.ObligationID);
    g.transitiveByID[o.ObligationID] = std::move(reachable);
    if (total > maxTransitiveReferenceCount) {
      throw errors::Error(errors::Format("proof obligation algebra transitive output exceeds the %d-reference limit",
                                         {maxTransitiveReferenceCount}));
    }
  }

  // Heights, leaves first: an obligation is worked once all its declared
  // children are; whatever is never worked lies on or reaches a cycle.
  std::map<std::string, size_t, std::less<>> remaining;
  std::map<std::string, std::vector<std::string>, std::less<>> parents;
  for (const obligationInput& o : obligations) {
    remaining[o.ObligationID] = 0;
    g.depthByID[o.ObligationID] = 0;
  }
  for (const obligationInput& o : obligations) {
    for (const std::string& child : o.ChildObligationIDs) {
      if (byID.contains(child)) {
        ++remaining[o.ObligationID];
        parents[child].push_back(o.ObligationID);
      } else {
        g.depthByID[o.ObligationID] = std::max<int64_t>(g.depthByID[o.ObligationID], 1);
      }
    }
  }
  std::deque<std::string> queue;
  for (const obligationInput& o : obligations) {
    if (remaining[o.ObligationID] == 0) queue.push_back(o.ObligationID);
  }
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    auto it = parents.find(id);
    if (it == parents.end()) continue;
    const int64_t candidate = g.depthByID[id] + 1;
    for (const std::string& parent : it->second) {
      int64_t& depth = g.depthByID[parent];
      if (depth < candidate) depth = candidate;
      if (--remaining[parent] == 0) queue.push_back(parent);
    }
  }
  for (const obligationInput& o : obligations) g.cycleAffected[o.ObligationID] = remaining[o.ObligationID] > 0;
  return g;
}

}  // namespace corvane::proofobligationalgebra
