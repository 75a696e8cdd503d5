#include "internal/kernel/substringset/substringset.h"

#include <algorithm>
#include <numeric>

namespace corvane::substringset {
namespace {

struct sparseTrie {
  std::vector<uint8_t> label;        // the byte that leads to each node (none for the root)
  std::vector<uint32_t> firstChild;  // the children of node v are firstChild[v] .. + childCount[v]
  std::vector<uint16_t> childCount;
};

// Builds the trie of the needles and sets `terminal[i]` to the node where needle
// i ends. The needles are taken in sorted order, so the needles under a node are
// one run of that order and its children are found by splitting the run.
template <class Needles>
sparseTrie buildTrie(const Needles& needles, std::vector<uint32_t>& terminal) {
  std::vector<uint32_t> sorted(needles.size());
  std::iota(sorted.begin(), sorted.end(), 0);
  // Needles given strictly ascending (a caller that sorted its distinct keys)
  // are in the one order a sort gives them, and are not sorted again.
  auto less = [&](uint32_t a, uint32_t b) { return needles[a] < needles[b]; };
  const bool ascending = std::adjacent_find(sorted.begin(), sorted.end(),
                                            [&](uint32_t a, uint32_t b) { return !less(a, b); }) == sorted.end();
  if (!ascending) std::sort(sorted.begin(), sorted.end(), less);
  // A needle adds a node for each byte past its longest common prefix with
  // the needle before it in that order: counted first, so the arrays are
  // allocated once at their size.
  size_t nodes = 1;
  for (size_t k = 0; k < sorted.size(); ++k) {
    const std::string_view needle = needles[sorted[k]];
    size_t common = 0;
    if (k > 0) {
      const std::string_view before = needles[sorted[k - 1]];
      const size_t most = std::min(needle.size(), before.size());
      while (common < most && needle[common] == before[common]) ++common;
    }
    nodes += needle.size() - common;
  }
  sparseTrie t;
  t.label.reserve(nodes);
  t.firstChild.reserve(nodes);
  t.childCount.reserve(nodes);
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
    // The rest of the run is sorted and longer than the node's prefix, so
    // the bytes at `depth` ascend and each child's needles are one run of
    // them. Its end is found by galloping from its start, then a binary
    // search: read needle by needle, a set of a million needles read every
    // needle at each depth its first bytes share (the root's one child "k"
    // of "k1" ... "k1000000" read all of them), each from its own glob's
    // block, which took three quarters of building the automaton.
    auto byteAt = [&](size_t k) { return static_cast<uint8_t>(needles[sorted[k]][p.depth]); };
    while (i < p.high) {
      const uint8_t byte = byteAt(i);
      size_t reach = 1;
      while (i + reach < p.high && byteAt(i + reach) == byte) reach *= 2;
      // The run holds i + reach / 2 and ends before i + reach (or the end).
      size_t lo = i + reach / 2 + 1, hi = std::min(i + reach, p.high);
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (byteAt(mid) == byte) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      const size_t j = lo;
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

Set::Set(const std::vector<std::string>& needles) { build(needles); }
Set::Set(std::span<const std::string_view> needles) { build(needles); }

template <class Needles>
void Set::build(const Needles& needles) {
  needleCount_ = needles.size();
  std::vector<uint32_t> terminal(needles.size(), 0);  // the empty needle ends at the root
  sparseTrie t = buildTrie(needles, terminal);
  label_ = std::move(t.label);
  firstChild_ = std::move(t.firstChild);
  childCount_ = std::move(t.childCount);
  const size_t nodes = label_.size();
  rootChild_.fill(0);
  for (uint32_t c = firstChild_[0], end = c + childCount_[0]; c < end; ++c) rootChild_[label_[c]] = c;
  // Failure links, breadth first.
  fail_.assign(nodes, 0);
  std::vector<uint32_t> order;
  order.reserve(nodes);
  order.push_back(0);
  for (size_t head = 0; head < order.size(); ++head) {
    const uint32_t node = order[head];
    for (uint32_t c = firstChild_[node], end = c + childCount_[node]; c < end; ++c) {
      if (node != 0) fail_[c] = step(fail_[node], label_[c]);
      order.push_back(c);
    }
  }
  // The nodes where needles end, numbered in the order of their first needle
  // sorted by node, with their needles in one array.
  std::vector<uint32_t> byNode(needles.size());
  std::iota(byNode.begin(), byNode.end(), 0);
  std::stable_sort(byNode.begin(), byNode.end(), [&](uint32_t a, uint32_t b) { return terminal[a] < terminal[b]; });
  ending_.assign(nodes, none);
  needleAt_ = std::move(byNode);
  size_t endings = 0;
  for (size_t k = 0; k < needleAt_.size(); ++k)
    endings += k == 0 || terminal[needleAt_[k - 1]] != terminal[needleAt_[k]];
  endingNode_.reserve(endings);
  needleStart_.reserve(endings + 1);
  for (size_t k = 0; k < needleAt_.size(); ++k) {
    const uint32_t node = terminal[needleAt_[k]];
    if (k > 0 && terminal[needleAt_[k - 1]] == node) continue;
    ending_[node] = static_cast<uint32_t>(endingNode_.size());
    endingNode_.push_back(node);
    needleStart_.push_back(static_cast<uint32_t>(k));
  }
  needleStart_.push_back(static_cast<uint32_t>(needleAt_.size()));
  std::vector<uint32_t>().swap(terminal);
  // A node where no needle ends takes the nearest one of its failure chain
  // (breadth first, so a suffix is settled before the nodes that reach it).
  for (size_t i = 1; i < order.size(); ++i) {
    if (ending_[order[i]] == none) ending_[order[i]] = ending_[fail_[order[i]]];
  }
  if (nodes <= denseNodes) {
    // Breadth first, so a node's failure, which is shallower, is filled first.
    // An entry is the node reached, with endsBit set where a needle ends at
    // it or on its failure chain: the walk of AllPresent reads nothing else
    // at a byte where none ends.
    next_.assign(nodes * 256, 0);
    depth_.assign(nodes, 0);
    auto entryTo = [&](uint32_t node) { return static_cast<uint16_t>(node | (ending_[node] != none ? endsBit : 0)); };
    for (uint32_t node : order) {
      uint16_t* row = next_.data() + size_t(node) * 256;
      if (node == 0) {
        for (size_t b = 0; b < 256; ++b) row[b] = entryTo(rootChild_[b]);
      } else {
        const uint16_t* failRow = next_.data() + size_t(fail_[node]) * 256;
        std::copy(failRow, failRow + 256, row);
      }
      for (uint32_t c = firstChild_[node], end = c + childCount_[node]; c < end; ++c) {
        row[label_[c]] = entryTo(c);
        depth_[c] = static_cast<uint16_t>(depth_[node] + 1);
      }
    }
  }
}

uint32_t Set::child(uint32_t node, uint8_t byte) const {
  const auto begin = label_.begin() + firstChild_[node];
  const auto end = begin + childCount_[node];
  const auto it = std::lower_bound(begin, end, byte);
  return it != end && *it == byte ? static_cast<uint32_t>(it - label_.begin()) : 0;
}

uint32_t Set::step(uint32_t state, uint8_t byte) const {
  if (!next_.empty()) return entry(state, byte) & ~endsBit;
  for (; state != 0; state = fail_[state]) {
    const uint32_t next = child(state, byte);
    if (next != 0) return next;
  }
  return rootChild_[byte];
}

bool Set::ContainsAny(std::string_view text) const {
  uint32_t state = 0;
  if (ending_[state] != none) return true;
  for (unsigned char c : text) {
    state = step(state, c);
    if (ending_[state] != none) return true;
  }
  return false;
}

uint32_t Set::nextEnding(uint32_t e) const {
  const uint32_t node = endingNode_[e];
  return node == 0 ? none : ending_[fail_[node]];
}

void Set::AllPresent(std::string_view text, std::vector<size_t>& found) const {
  const size_t first = found.size();
  if (marked_.size() != endingNode_.size()) marked_.assign(endingNode_.size(), 0);
  std::vector<uint32_t>& touched = touched_;
  touched.clear();
  // Reports the needles of every ending node on the chain from `state` that
  // is not marked yet. A marked node's chain was reported whole when it was
  // marked, so the walk stops there.
  auto report = [&](uint32_t state) {
    for (uint32_t e = ending_[state]; e != none && !marked_[e]; e = nextEnding(e)) {
      marked_[e] = 1;
      touched.push_back(e);
      for (uint32_t k = needleStart_[e]; k < needleStart_[e + 1]; ++k) found.push_back(needleAt_[k]);
    }
  };
  uint32_t state = 0;
  report(state);
  if (!next_.empty()) {
    for (unsigned char c : text) {
      const uint16_t to = entry(state, c);
      state = to & ~endsBit;
      if ((to & endsBit) != 0) report(state);
    }
  } else {
    for (unsigned char c : text) {
      state = step(state, c);
      report(state);
    }
  }
  for (uint32_t e : touched) marked_[e] = 0;
  std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
}

void Set::Prefixes(std::string_view text, std::vector<size_t>& found) const {
  auto report = [&](uint32_t node) {
    const uint32_t e = ending_[node];
    if (e == none || endingNode_[e] != node) return;
    for (uint32_t k = needleStart_[e]; k < needleStart_[e + 1]; ++k) found.push_back(needleAt_[k]);
  };
  uint32_t node = 0;
  report(node);
  for (unsigned char c : text) {
    if (next_.empty()) {
      node = child(node, c);
    } else {
      const uint32_t to = entry(node, c) & ~endsBit;
      node = depth_[to] == depth_[node] + 1 ? to : 0;
    }
    if (node == 0) return;
    report(node);
  }
}

std::vector<bool> Set::Present(std::string_view text) const {
  std::vector<size_t> found;
  AllPresent(text, found);
  std::vector<bool> present(needleCount_);
  for (size_t i : found) present[i] = true;
  return present;
}

}  // namespace corvane::substringset
