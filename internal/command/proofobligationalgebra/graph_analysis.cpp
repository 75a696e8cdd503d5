// The child graph of the obligations: transitive children, cycles and heights.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "internal/command/proofobligationalgebra/internal.h"
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::proofobligationalgebra {
namespace {

// The id of an edge, or an id itself: either side of a search among edges.
std::string_view textOf(const childIDTable& table, uint32_t edge) { return table[edge]; }
std::string_view textOf(const childIDTable&, std::string_view text) { return text; }

}  // namespace

std::vector<uint32_t> reachableChildIDs(const std::string& id, const obligationMap& byID) {
  // Declared obligations are expanded once each, marked by their record;
  // undeclared children are gathered as the edges that name them, one per
  // edge met, and the whole is sorted and made unique by id at the end. A
  // declared obligation is held as the edge it was first reached by, whose id
  // is its own.
  const obligationInput* start = byID.find(id)->second;
  const childIDTable& table = *start->ChildObligationIDs.Table;
  std::vector<const obligationInput*> queue;
  std::set<const obligationInput*> expanded;
  std::vector<uint32_t> reached;
  const auto visitChildren = [&](const obligationInput& o) {
    const childIDs& children = o.ChildObligationIDs;
    for (size_t i = 0; i < children.size(); ++i) {
      auto it = byID.find(children[i]);
      if (it == byID.end()) {
        reached.push_back(children.edge(i));  // undeclared: reached, not expanded
      } else if (expanded.insert(it->second).second) {
        reached.push_back(children.edge(i));
        queue.push_back(it->second);
      }
    }
  };
  visitChildren(*start);
  for (size_t next = 0; next < queue.size(); ++next) visitChildren(*queue[next]);
  const auto byText = [&](uint32_t a, uint32_t b) { return table[a] < table[b]; };
  std::sort(reached.begin(), reached.end(), byText);
  const auto sameText = [&](uint32_t a, uint32_t b) { return table[a] == table[b]; };
  reached.erase(std::unique(reached.begin(), reached.end(), sameText), reached.end());
  return reached;
}

graphAnalysis analyzeGraph(const std::vector<obligationInput>& obligations, const obligationMap& byID) {
  graphAnalysis g;
  size_t total = 0;
  for (const obligationInput& o : obligations) {
    std::vector<uint32_t> reachable = reachableChildIDs(o.ObligationID, byID);
    total += reachable.size();
    const childIDTable& table = *o.ChildObligationIDs.Table;
    g.blockedByCycle[o.ObligationID] =
        std::binary_search(reachable.begin(), reachable.end(), std::string_view(o.ObligationID),
                           [&](const auto& a, const auto& b) { return textOf(table, a) < textOf(table, b); });
    g.transitiveByID[o.ObligationID] = std::move(reachable);
    if (total > maxTransitiveReferenceCount) {
      throw errors::Error(errors::Format("proof obligation algebra transitive output exceeds the %d-reference limit",
                                         {maxTransitiveReferenceCount}));
    }
  }

  // Heights, leaves first: an obligation is worked once all its declared
  // children are; whatever is never worked lies on or reaches a cycle.
  std::map<std::string, size_t, std::less<>> remaining;
  // Parents and the queue view the obligations' own ids.
  std::map<std::string_view, std::vector<std::string_view>> parents;
  for (const obligationInput& o : obligations) {
    remaining[o.ObligationID] = 0;
    g.depthByID[o.ObligationID] = 0;
  }
  for (const obligationInput& o : obligations) {
    const childIDs& children = o.ChildObligationIDs;
    for (size_t i = 0; i < children.size(); ++i) {
      auto it = byID.find(children[i]);
      if (it != byID.end()) {
        ++remaining[o.ObligationID];
        parents[it->second->ObligationID].push_back(o.ObligationID);
      } else {
        g.depthByID[o.ObligationID] = std::max<int64_t>(g.depthByID[o.ObligationID], 1);
      }
    }
  }
  std::deque<std::string_view> queue;
  for (const obligationInput& o : obligations) {
    if (remaining[o.ObligationID] == 0) queue.push_back(o.ObligationID);
  }
  while (!queue.empty()) {
    const std::string_view id = queue.front();
    queue.pop_front();
    auto it = parents.find(id);
    if (it == parents.end()) continue;
    const int64_t candidate = g.depthByID.find(id)->second + 1;
    for (const std::string_view parent : it->second) {
      int64_t& depth = g.depthByID.find(parent)->second;
      if (depth < candidate) depth = candidate;
      if (--remaining.find(parent)->second == 0) queue.push_back(parent);
    }
  }
  for (const obligationInput& o : obligations) g.cycleAffected[o.ObligationID] = remaining[o.ObligationID] > 0;
  return g;
}

}  // namespace corvane::proofobligationalgebra
