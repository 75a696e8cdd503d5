// Many byte strings searched for in texts: an Aho-Corasick automaton built
// once, so that each text is read once whatever the number of needles.
//
//   substringset::Set set(needles);
//   if (set.ContainsAny(text)) ...;               // O(text)
//   std::vector<bool> seen = set.Present(text);   // O(text + needles)
//   set.AllPresent(text, found);                    // O(text + needles found)
//   set.Prefixes(text, found);                      // O(text + needles found)
//
// The trie is sparse: the children of a node are consecutive nodes, in
// ascending order of the byte that leads to each, so a node costs a few bytes
// whatever the alphabet, and a step finds its child by binary search. (A full
// transition table per node took some forty times the needles' bytes.) The
// root alone, where most steps of a text fall back to, has a full table; and a
// set of at most 4,096 nodes keeps the whole transition function (two bytes
// per node and byte, at most 2 MiB), so that a step is one read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::substringset {

class Set {
 public:
  // A set of no needles: nothing occurs anywhere.
  Set() : Set(std::vector<std::string>{}) {}
  explicit Set(const std::vector<std::string>& needles);
  explicit Set(std::span<const std::string_view> needles);

  // Returns true when some needle occurs in `text` as a byte substring (an
  // empty needle occurs in every text).
  bool ContainsAny(std::string_view text) const;

  // Returns, for each needle in order, whether it occurs in `text` as a byte
  // substring. Not for concurrent calls on one set, as AllPresent.
  std::vector<bool> Present(std::string_view text) const;

  // Appends to `found`, ascending, the index of every needle that occurs in
  // `text`, each once. The cost follows the text and the needles found, not
  // the set's size. Not for concurrent calls on one set: it marks nodes in
  // place and clears them before it returns.
  void AllPresent(std::string_view text, std::vector<size_t>& found) const;

  // Appends to `found` the index of every needle that `text` begins with, the
  // shorter ones first (repeated needles in ascending index). Safe for
  // concurrent calls.
  void Prefixes(std::string_view text, std::vector<size_t>& found) const;

  // Returns true when a step costs one read of the transition table: the set
  // is small enough to keep it.
  bool Dense() const { return !next_.empty(); }

 private:
  template <class Needles>
  void build(const Needles& needles);

  static constexpr uint32_t none = static_cast<uint32_t>(-1);

  uint32_t step(uint32_t state, uint8_t byte) const;
  uint32_t child(uint32_t node, uint8_t byte) const;
  // The ending node after ending node `e` on its failure chain, or none.
  uint32_t nextEnding(uint32_t e) const;

  size_t needleCount_ = 0;
  std::vector<uint8_t> label_;        // the byte that leads to each node (none for the root)
  std::vector<uint32_t> firstChild_;  // the children of node v are firstChild_[v] .. + childCount_[v]
  std::vector<uint16_t> childCount_;
  std::vector<uint32_t> fail_;  // the longest proper suffix of a node's string in the trie
  // Per node, the ending node (a node where needles end) nearest on its
  // failure chain, itself included, as an index into endingNode_; or none.
  std::vector<uint32_t> ending_;
  std::vector<uint32_t> endingNode_;
  // The needles ending at ending node e are needleAt_[needleStart_[e] .. needleStart_[e + 1]).
  std::vector<uint32_t> needleStart_, needleAt_;
  mutable std::vector<char> marked_;       // AllPresent's marks per ending node, all clear between calls
  mutable std::vector<uint32_t> touched_;  // AllPresent's marked nodes, kept to spare an allocation a call
  // The root's child for each byte (0: none). Most steps of a text end at the
  // root, where a table spares the search of its many children.
  std::array<uint32_t, 256> rootChild_{};
  // For a set of at most denseNodes nodes: the node a step from each node
  // over each byte reaches (next_[node * 256 + byte], failure links followed),
  // and each node's depth, which tells a child from a failure.
  static constexpr size_t denseNodes = 4096;
  static constexpr uint16_t endsBit = 0x8000;
  std::vector<uint16_t> next_, depth_;
  // Returns the table's entry for a step from `node` over `byte`: the node
  // reached, with endsBit where a needle ends there.
  uint16_t entry(uint32_t node, uint8_t byte) const { return next_[size_t(node) * 256 + byte]; }
};

}  // namespace corvane::substringset
