// Finds which of many needles occur in one long text in a single pass: an
// Aho-Corasick automaton over byte classes, built once per input. The lockfile
// rule asks a few hundred questions of a text of megabytes; one search per
// needle would read the text once per question.
#include <array>
#include <deque>

#include "internal/command/workspaceregistry/internal.h"

namespace corvane::workspaceregistry {

std::vector<bool> SubstringsPresent(std::string_view text, const std::vector<std::string>& needles) {
  // Bytes that occur in no needle share class 0; the others get classes 1.. in
  // order of first sight, which keeps the transition table small.
  std::array<uint16_t, 256> byteClass{};
  uint16_t classes = 1;
  for (const std::string& needle : needles) {
    for (unsigned char c : needle) {
      if (byteClass[c] == 0) byteClass[c] = classes++;
    }
  }
  // The trie, with -1 for a missing edge until the automaton is completed.
  std::vector<int32_t> next(classes, -1);
  std::vector<int32_t> terminal(needles.size(), 0);
  for (size_t i = 0; i < needles.size(); ++i) {
    int32_t node = 0;
    for (unsigned char c : needles[i]) {
      int32_t& edge = next[static_cast<size_t>(node) * classes + byteClass[c]];
      if (edge < 0) {
        edge = static_cast<int32_t>(next.size() / classes);
        next.resize(next.size() + classes, -1);
      }
      node = next[static_cast<size_t>(node) * classes + byteClass[c]];
    }
    terminal[i] = node;  // the empty needle ends at the root, which every text reaches
  }
  const size_t nodes = next.size() / classes;
  // Breadth-first completion: a missing edge follows the failure link's edge.
  std::vector<int32_t> fail(nodes, 0), order;
  order.reserve(nodes);
  std::deque<int32_t> queue;
  for (uint16_t k = 0; k < classes; ++k) {
    int32_t& edge = next[k];
    if (edge < 0) {
      edge = 0;
    } else {
      queue.push_back(edge);
    }
  }
  while (!queue.empty()) {
    const int32_t node = queue.front();
    queue.pop_front();
    order.push_back(node);
    for (uint16_t k = 0; k < classes; ++k) {
      int32_t& edge = next[static_cast<size_t>(node) * classes + k];
      const int32_t viaFail = next[static_cast<size_t>(fail[node]) * classes + k];
      if (edge < 0) {
        edge = viaFail;
      } else {
        fail[edge] = viaFail;
        queue.push_back(edge);
      }
    }
  }
  // One pass over the text marks every node reached; a reached node's string
  // occurs, and so do the strings of its failure chain (its suffixes).
  std::vector<char> reached(nodes, 0);
  reached[0] = 1;
  int32_t state = 0;
  for (unsigned char c : text) {
    state = next[static_cast<size_t>(state) * classes + byteClass[c]];
    reached[state] = 1;
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (reached[*it]) reached[fail[*it]] = 1;
  }
  std::vector<bool> present(needles.size());
  for (size_t i = 0; i < needles.size(); ++i) present[i] = reached[terminal[i]] != 0;
  return present;
}

}  // namespace corvane::workspaceregistry
