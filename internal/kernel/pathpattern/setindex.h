// The index of a pattern set: the work of its steps (setWork), the tree of
// directory components (DirTree), the buckets its texts are filed in and the
// lookups that find the buckets a path reaches (SetIndex::ForEachBucket).
// Filing the texts is in setfiling.cpp, the key chooser in keychooser.h, and
// the set's calls over one path or a batch of paths in setmatch.cpp. Private
// to pathpattern.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/pathpattern/tagslots.h"
#include "internal/kernel/pathpattern/textmap.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::pathpattern::internal {
// The work of the set's steps, charged to the thread's budget before each is
// done, in the matcher's units (about one byte read, 1 to 2 ns of CPU each; see
// work.cpp):
//   - a lookup (a hash of a key and its probe) or a bucket reached: lookup,
//     plus the bytes of the key it hashes; a step to the next component of
//     the path: componentStep;
//   - a byte fed to a trie walk: trieByte, and to a substring automaton pass
//     (a walk that follows failure links): automatonByte, or denseAutomatonByte
//     where the automaton keeps its whole transition table;
//   - a candidate gathered from a bucket and then considered (its byte check
//     and its text's answer): candidate;
//   - a candidate tested in full: test, for reading its compiled glob;
//   - sorting c candidates gathered from more than one bucket: candidate * c *
//     log2(c), for the comparisons a sort makes.
// The full test of a candidate is charged by the matcher itself.
namespace setWork {
constexpr uint64_t lookup = 16;
constexpr uint64_t componentStep = 8;
constexpr uint64_t automatonByte = 8;
// A byte fed to an automaton small enough to keep its whole transition table
// (substringset's Dense): one read a byte.
constexpr uint64_t denseAutomatonByte = 3;
constexpr uint64_t trieByte = 4;
constexpr uint64_t candidate = 2;
// Filing a pattern of a set: hashing, sorting and laying out its text,
// charged before any text is read; a distinct text filed by its keys, beside
// it; a token of its text read by each pass over its keys, and a key
// offered (hashed and counted), beside its bytes: 1 unit a 4; and each
// distinct key but the substring keys, once counted, for the tables,
// buckets and automata it adds to (cache misses in a set of many keys).
// With these, a small glob's filing is charged about its cost (work.cpp).
constexpr uint64_t fileText = 260;
constexpr uint64_t fileKeyedText = 60;
constexpr uint64_t keyToken = 16;
constexpr uint64_t keyOffer = 16;
constexpr uint64_t distinctKey = 140;
// A candidate tested in full, beside what the matcher charges for the test: its
// compiled glob is read from memory, which in a set of thousands of globs is
// a cache miss or two for every test (charged 24, short globs tested at the
// last component of many paths took 1.2 ns a unit; charged 48, 1.0).
constexpr uint64_t test = 48;
// The same once the glob's bucket has been visited in the batch of paths
// (MatchedByAny) and the blocks of its globs fit in the cache together: the
// bucket's tests of the next path of the batch read them from there.
constexpr uint64_t warmTest = 16;
// The blocks of a bucket's globs that stay in a core's cache between two
// paths: a quarter of a common second-level cache.
constexpr size_t warmBytes = size_t(256) << 10;

inline uint64_t sorting(size_t count) {
  uint64_t log = 1;
  while ((size_t(1) << log) < count) ++log;
  return candidate * count * log;
}
}  // namespace setWork

// The tree of directory components that the patterns without "*" and the
// prefix keys are filed in: a path reaches the node of each of its leading
// runs of whole components that some text names. Past the last node that two
// texts share, the rest of a text is the tail of one node, not a node per
// component, so a text of a million components costs a node here; a later
// text that leaves a tail part way splits it there. Each filing adds at most
// two nodes.
//
// A node keeps where its component and tail lie in the text it was filed
// from, not a copy: the texts are the set's patterns, which it holds as long
// as the tree. The children of all nodes are found in one open-addressed
// table by the keyed hash of (parent, component); a slot holds the hash's
// tag and the child's node, and the node holds its parent and component, so
// no child takes a block or a copy of its text of its own (a node-based map
// keyed by copied texts took some 12% of filing 200,000 package globs and
// more memory a node; this table takes half of that time).
struct DirTree {
  static constexpr uint32_t none = static_cast<uint32_t>(-1);
  struct Node {
    // The text from the component the node is reached by: text[0,
    // componentSize). When HasTail, "/" and the components it stands for past
    // that one follow, up to text[size) (a tail may be one empty component).
    const char* text = nullptr;
    uint32_t exactAt = none, prefixAt = none;  // the buckets filed here
    uint32_t parent = none;                    // none for the root
    uint32_t componentSize = 0, size = 0;

    bool HasTail() const { return size > componentSize; }
    std::string_view Component() const { return {text, componentSize}; }
    std::string_view Tail() const {
      return HasTail() ? std::string_view(text + componentSize + 1, size - componentSize - 1) : std::string_view();
    }
  };
  std::vector<Node> nodes{Node{}};  // 0 is the root

  bool empty() const { return nodes.size() == 1; }

  // Returns the node of `dir`, made when missing: a walk of its components
  // that reads each byte of it once or twice (its cost is charged by the
  // caller, with the text it files). `dir` must stay alive as long as the
  // tree.
  uint32_t NodeOf(std::string_view dir);

  // Calls reach(node) for each node a path reaches, in order; charges
  // `budget` for each lookup and for the tails it compares.
  template <class Reach>
  void Walk(std::string_view path, Budget& budget, uint64_t perStep, uint64_t perLookup, Reach&& reach) const {
    uint32_t at = 0;
    for (size_t begin = 0;;) {
      budget.Charge(perStep);
      size_t end = ByteAfter(path, begin, '/');
      const std::string_view component = path.substr(begin, end - begin);
      budget.Charge(perLookup + component.size());
      const uint32_t child = empty() ? 0 : slots_[slotOf(at, component, tagOf(at, component))].record;
      if (child == 0) return;
      const Node& node = nodes[child];
      if (node.HasTail()) {
        // The path must go on with "/", the tail, then its end or "/".
        const std::string_view tail = node.Tail();
        budget.Charge(perLookup + tail.size() / 8);
        const size_t after = end + 1 + tail.size();
        if (after > path.size() || path[end] != '/' || path.compare(end + 1, tail.size(), tail) != 0 ||
            (after < path.size() && path[after] != '/')) {
          return;
        }
        end = after;
      }
      at = child;
      reach(node);
      if (end == path.size()) return;
      begin = end + 1;
    }
  }

 private:
  // A slot's tag is the top half of the child's hash and its record the
  // child (the root, nobody's child, is never a slot's).
  // Returns the tag of the child of `parent` by `component`.
  static uint32_t tagOf(uint32_t parent, std::string_view component);
  // Returns the slot of the child of `parent` by `component`, or the free
  // slot where it goes.
  size_t slotOf(uint32_t parent, std::string_view component, uint32_t tag) const {
    return slots_.Find(tag, [&](uint32_t node) {
      const Node& child = nodes[node];
      return child.parent == parent && child.Component() == component;
    });
  }
  uint32_t newNode(uint32_t parent, const char* text, size_t componentSize, size_t size);

  TagSlots slots_;
  // The nodes the dir filed last reached where its components end (each
  // node stands for the same leading components of every text for good:
  // a split makes a new node for the shorter ones), the first few and the
  // last: the next dir starts from the deepest of them that it shares.
  // A repository's rules file "packages/<group>/<name>/..." a dozen times
  // in a row.
  struct reachedAt {
    uint32_t end, node;  // dir[0, end) reaches node
  };
  static constexpr size_t remembered = 32;
  std::array<reachedAt, remembered> reached_{};
  size_t reachedCount_ = 0;
  std::string_view lastDir_;
};

// The patterns of a set filed by key. Each distinct text sits in one bucket,
// under its key offered by the fewest texts (substring keys only for a text
// whose other keys are all shared); a path reaches the buckets of the keys it
// holds, each once, and only their patterns are tested in full, once per text.
// Patterns without a "*" sit in the component tree and match every path that
// reaches them; patterns of only "*" and "/" sit in the bucket of their slash
// count and match every path that reaches it. Finding a path's buckets costs
// O(n + k) for a path of n bytes and k the buckets it reaches (the trie walks
// read each component once, the automaton passes the path or its last
// component once and report each key once).
struct SetIndex {
  static constexpr uint32_t none = static_cast<uint32_t>(-1);

  // Per bucket, its pattern indices, members[bucketStart[b] .. bucketStart[b
  // + 1]): first the distinct texts (each at its lowest index) ascending, then
  // the later indices of repeated texts ascending. Only the first part is ever
  // tested; distinct[b] is its size. (One array for all buckets: a vector per
  // bucket took a block of its own, some 56 bytes for a bucket of one glob.)
  std::vector<uint32_t> members, bucketStart;
  std::vector<uint32_t> distinct;
  // Per pattern, the bytes its literals hold: a path that lacks one is refused
  // without the full test.
  std::vector<ByteSet> bytes;
  std::vector<uint32_t> firstOfText;  // per pattern: the lowest index with the same text
  std::vector<char> sure;             // per bucket: its patterns match without a test
  std::vector<char> warm;             // per bucket: its distinct globs' blocks fit in warmBytes
  // The tree of directory components of the patterns without "*" and of the
  // prefix keys.
  DirTree tree;
  // Keyed by views of the pattern texts, which the set holds as long as this.
  TextMap names, extensions, components;
  std::map<size_t, uint32_t> slashCounts;
  // The component-start, suffix (reversed), last-component run and substring
  // keys, each an automaton beside the bucket of each of its needles.
  std::unique_ptr<const substringset::Set> componentStarts, suffixes, nameRuns, substrings;
  std::vector<uint32_t> componentStartBucket, suffixBucket, nameRunBucket, substringBucket;
  size_t longestSuffix = 0;  // a suffix walk reads no more of the path
  // The patterns of only "*" and "/": sure buckets by exact slash count and by
  // least slash count (ascending).
  std::map<size_t, uint32_t> exactSlashes;
  std::vector<std::pair<size_t, uint32_t>> leastSlashes;
  // Per bucket, the last path (by generation) that reached it: each bucket is
  // reached once per path, however often the path holds its key. The set is
  // read by one thread at a time, so the marks live here.
  mutable std::vector<uint32_t> reachedIn;
  mutable uint32_t generation = 0;

  // Returns the compiled form of a glob that the set tests in full (one with
  // a "*" and a literal: a pattern without either sits in a sure bucket).
  static Compiled CompiledOf(const Pattern& glob) { return Compiled(glob.program_->Block()); }
  // Returns whether the pattern is a glob (it has a "*"), else a path and
  // everything below it.
  static bool IsGlob(const Pattern& p) { return p.program_ != nullptr && !Compiled(p.program_->Block()).Literal(); }

  uint32_t newBucket(bool isSure) {
    sure.push_back(isSure);
    return static_cast<uint32_t>(sure.size() - 1);
  }
  size_t BucketCount() const { return sure.size(); }
  std::span<const uint32_t> Members(uint32_t bucket) const {
    return {members.data() + bucketStart[bucket], members.data() + bucketStart[bucket + 1]};
  }

  explicit SetIndex(const std::vector<Pattern>& patterns);

  // Calls visit(bucket) once for every bucket whose key `path` holds, charging
  // `budget` for finding them.
  template <class Visit>
  void ForEachBucket(std::string_view path, Budget& budget, Visit&& visit) const;

 private:
  struct KeyPass;
  struct Filing;
  class Filer;  // files each text in phases (setfiling.cpp)
  void findRepeatedTexts(const std::vector<std::string_view>& globs);
  void fileEachText(const std::vector<Pattern>& patterns, KeyPass& keys, Filing& filed);
  void layOut(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs, Filing& filed);
  // A pattern without "*" is read by nothing else of the filing: its bytes
  // past the first KiB, which fileText pays for, are charged here, 1 unit a
  // 4 as a key's are where it is offered.
  uint32_t& exactAtNode(std::string_view dir, Budget& budget) {
    constexpr size_t paidBytes = 1024;
    budget.Charge(dir.size() > paidBytes ? (dir.size() - paidBytes) / 4 : 0);
    return tree.nodes[tree.NodeOf(dir)].exactAt;
  }
  uint32_t& prefixAtNode(std::string_view dir) { return tree.nodes[tree.NodeOf(dir)].prefixAt; }
};

template <class Visit>
void SetIndex::ForEachBucket(std::string_view path, Budget& budget, Visit&& visit) const {
  if (++generation == 0) {
    std::fill(reachedIn.begin(), reachedIn.end(), 0);
    generation = 1;
  }
  auto reach = [&](uint32_t bucket) {
    budget.Charge(setWork::lookup);
    if (reachedIn[bucket] == generation) return;
    reachedIn[bucket] = generation;
    visit(bucket);
  };
  auto lookup = [&](const auto& table, std::string_view key) {
    if (table.empty()) return;
    budget.Charge(setWork::lookup + key.size());
    auto it = table.find(key);
    if (it != table.end()) reach(it->second);
  };
  std::vector<size_t> found;
  // Reports the needles an automaton found (each once), then forgets them.
  auto reachFound = [&](const std::vector<uint32_t>& bucketOfNeedle) {
    for (size_t needle : found) reach(bucketOfNeedle[needle]);
    found.clear();
  };
  // Reaches the bucket of every needle of a substring automaton that `text`
  // holds, in one pass over it.
  auto pass = [&](const std::unique_ptr<const substringset::Set>& automaton, std::string_view text,
                  const std::vector<uint32_t>& bucketOfNeedle) {
    if (!automaton) return;
    const uint64_t perByte = automaton->Dense() ? setWork::denseAutomatonByte : setWork::automatonByte;
    budget.Charge(setWork::lookup + perByte * text.size());
    automaton->AllPresent(text, found);
    reachFound(bucketOfNeedle);
  };
  // Calls f(component) for each component of the path, in order, until f
  // returns false; f charges for the bytes of the component it reads.
  auto eachComponent = [&](auto&& f) {
    for (size_t begin = 0;;) {
      budget.Charge(setWork::componentStep);
      const size_t end = ByteAfter(path, begin, '/');
      if (!f(path.substr(begin, end - begin)) || end == path.size()) return;
      begin = end + 1;
    }
  };
  budget.Charge(setWork::lookup + path.size() / 8);
  const size_t slash = path.rfind('/');
  const std::string_view last = path.substr(slash == npos ? 0 : slash + 1);
  std::string key;
  for (size_t kind = 0; kind < keyKindCount; ++kind) {
    switch (static_cast<KeyKind>(kind)) {
      case KeyKind::prefix: {
        // The tree holds the patterns without "*" as well as the prefix keys.
        if (tree.empty()) break;
        tree.Walk(path, budget, setWork::componentStep, setWork::lookup, [&](const DirTree::Node& node) {
          if (node.exactAt != none) reach(node.exactAt);
          if (node.prefixAt != none) reach(node.prefixAt);
        });
        break;
      }
      case KeyKind::name:
        lookup(names, last);
        break;
      case KeyKind::extension:
        if (const size_t dot = last.rfind('.'); dot != npos) lookup(extensions, last.substr(dot));
        break;
      case KeyKind::suffix: {
        if (!suffixes) break;
        // The walk reads no more than the longest key from the path's end.
        const size_t size = std::min(path.size(), longestSuffix);
        budget.Charge(setWork::lookup + 2 * setWork::trieByte * size);
        key.assign(path.rbegin(), path.rbegin() + static_cast<std::ptrdiff_t>(size));
        suffixes->Prefixes(key, found);
        reachFound(suffixBucket);
        break;
      }
      case KeyKind::nameRun:
        pass(nameRuns, last, nameRunBucket);
        break;
      case KeyKind::component:
        if (components.empty()) break;
        eachComponent([&](std::string_view component) {
          lookup(components, component);
          return true;
        });
        break;
      case KeyKind::componentStart:
        if (!componentStarts) break;
        eachComponent([&](std::string_view component) {
          budget.Charge(setWork::lookup + setWork::trieByte * component.size());
          componentStarts->Prefixes(component, found);
          reachFound(componentStartBucket);
          return true;
        });
        break;
      case KeyKind::substring:
        pass(substrings, path, substringBucket);
        break;
      case KeyKind::slashCount: {
        // The keyed globs of exactly this many slashes, then those of only
        // "*" and "/". Counting reads the path at memchr's pace.
        if (slashCounts.empty() && exactSlashes.empty() && leastSlashes.empty()) break;
        budget.Charge(2 * setWork::lookup + path.size() / 8);
        const auto slashes = static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
        if (auto it = slashCounts.find(slashes); it != slashCounts.end()) reach(it->second);
        if (auto it = exactSlashes.find(slashes); it != exactSlashes.end()) reach(it->second);
        // At most one bucket per least count up to the path's slashes.
        for (const auto& [least, bucket] : leastSlashes) {
          if (least > slashes) break;
          reach(bucket);
        }
        break;
      }
    }
  }
}

}  // namespace corvane::pathpattern::internal
