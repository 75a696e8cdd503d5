// Finds which of many needles occur in one long text in a single pass: an
// Aho-Corasick automaton, built once per input. The lockfile rule asks two
// questions per package of a text of megabytes; one search per needle would read
// the text once per question.
//
// The trie is sparse: the children of a node are consecutive nodes, in
// ascending order of the byte that leads to each, so a node costs a few bytes
// whatever the alphabet, and a step finds its child by binary search. (A full
// transition table per node took some forty times the needles' bytes, more
// than the rest of the command together on a long package list.)
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "internal/command/workspaceregistry/internal.h"

namespace corvane::workspaceregistry {
namespace {

struct sparseTrie {
  std::vector<uint8_t> label;        // the byte that leads to each node (none for the root)
  std::vector<uint32_t> firstChild;  // the children of node v are firstChild[v] .. + childCount[v]
  std::vector<uint16_t> childCount;

  // Returns the child of `node` along `byte`, or 0 (the root, never a child).
  uint32_t child(uint32_t node, uint8_t byte) const {
    const auto begin = label.begin() + firstChild[node];
    const auto end = begin + childCount[node];
    const auto it = std::lower_bound(begin, end, byte);
    return it != end && *it == byte ? static_cast<uint32_t>(it - label.begin()) : 0;
  }
};

// Builds the trie of the needles and sets `terminal[i]` to the node where needle
// i ends. The needles are taken in sorted order, so the needles under a node are
// one run of that order and its children are found by splitting the run.
sparseTrie buildTrie(const std::vector<std::string>& needles, std::vector<uint32_t>& terminal) {
  std::vector<uint32_t> sorted(needles.size());
  std::iota(sorted.begin(), sorted.end(), 0);
  std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return needles[a] < needles[b]; });
  sparseTrie t;
  t.label.push_back(0);
  t.firstChild.push_back(0);
  t.childCount.push_back(0);
  struct pending {
    uint32_t node;
    size_t depth, low, high;  // the run sorted[low, high) shares the node's prefix of `depth` bytes
  };
  std::vector<pending> stack = {{0, 0, 0, sorted.size()}};
  while (!stack.empty()) {
    const pending p = stack.back();
    stack.pop_back();
    size_t i = p.low;
    // The needles that end here sort first in the run.
    for (; i < p.high && needles[sorted[i]].size() == p.depth; ++i) terminal[sorted[i]] = p.node;
    t.firstChild[p.node] = static_cast<uint32_t>(t.label.size());
    while (i < p.high) {
      const uint8_t byte = static_cast<uint8_t>(needles[sorted[i]][p.depth]);
      size_t j = i + 1;
      while (j < p.high && static_cast<uint8_t>(needles[sorted[j]][p.depth]) == byte) ++j;
      const auto node = static_cast<uint32_t>(t.label.size());
      t.label.push_back(byte);
      t.firstChild.push_back(0);
      t.childCount.push_back(0);
      ++t.childCount[p.node];
      stack.push_back({node, p.depth + 1, i, j});
      i = j;
    }
  }
  return t;
}

}  // namespace

std::vector<bool> SubstringsPresent(std::string_view text, const std::vector<std::string>& needles) {
  std::vector<uint32_t> terminal(needles.size(), 0);  // the empty needle ends at the root
  const sparseTrie t = buildTrie(needles, terminal);
  const size_t nodes = t.label.size();
  // Failure links, breadth first: the longest proper suffix of a node's string
  // that is also in the trie.
  std::vector<uint32_t> fail(nodes, 0), order;
  order.reserve(nodes);
  order.push_back(0);
  for (size_t head = 0; head < order.size(); ++head) {
    const uint32_t node = order[head];
    for (uint32_t c = t.firstChild[node], end = c + t.childCount[node]; c < end; ++c) {
      if (node != 0) {
        uint32_t f = fail[node];
        uint32_t next = t.child(f, t.label[c]);
        while (next == 0 && f != 0) {
          f = fail[f];
          next = t.child(f, t.label[c]);
        }
        fail[c] = next;
      }
      order.push_back(c);
    }
  }
  // One pass over the text marks every node reached; a reached node's string
  // occurs, and so do the strings of its failure chain (its suffixes).
  std::vector<char> reached(nodes, 0);
  reached[0] = 1;
  uint32_t state = 0;
  for (unsigned char c : text) {
    uint32_t next = t.child(state, c);
    while (next == 0 && state != 0) {
      state = fail[state];
      next = t.child(state, c);
    }
    state = next;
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
