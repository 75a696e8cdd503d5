#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::pathpattern {
namespace internal {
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
// Filing a pattern of a set: hashing, sorting and laying out its text, the
// keys' tables and automata it adds to (most of it cache misses in a set of
// many patterns, a fifth of it charged: see work.cpp); a token of its text
// read by each pass over its keys, and a key offered (hashed and counted),
// beside its bytes: 1 unit a 4.
constexpr uint64_t fileText = 300;
constexpr uint64_t keyToken = 16;
constexpr uint64_t keyOffer = 16;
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
// texts share, the rest of a text is the tail of one node (its bytes, kept
// once), not a node per component, so a text of a million components costs
// its bytes here; a later text that leaves a tail part way splits it there.
// Each filing adds at most two nodes.
struct DirTree {
  static constexpr uint32_t none = static_cast<uint32_t>(-1);
  struct Node {
    uint32_t exactAt = none, prefixAt = none;  // the buckets filed here
    // The components the node stands for past the one it is reached by:
    // tails[tailBegin, + tailSize), when hasTail (a tail may be one empty
    // component).
    uint32_t tailBegin = 0, tailSize = 0;
    bool hasTail = false;
  };
  // (parent node, 4 bytes) + component -> node.
  std::unordered_map<std::string, uint32_t, keyedhash::TextHash, std::equal_to<>> children;
  std::vector<Node> nodes{Node{}};  // 0 is the root
  std::string tails;

  bool empty() const { return children.empty(); }
  std::string_view TailOf(const Node& node) const {
    return std::string_view(tails).substr(node.tailBegin, node.tailSize);
  }

  // Returns the node of `dir`, made when missing; adds the work of the
  // lookups and comparisons to `work`.
  uint32_t NodeOf(std::string_view dir, uint64_t& work);

  // Calls reach(node) for each node a path reaches, in order; charges
  // `budget` for each lookup and for the tails it compares.
  template <class Reach>
  void Walk(std::string_view path, Budget& budget, uint64_t perStep, uint64_t perLookup, Reach&& reach) const {
    std::string key;
    uint32_t at = 0;
    for (size_t begin = 0;;) {
      budget.Charge(perStep);
      size_t end = ByteAfter(path, begin, '/');
      const std::string_view component = path.substr(begin, end - begin);
      budget.Charge(perLookup + component.size());
      childKey(key, at, component);
      auto it = children.find(key);
      if (it == children.end()) return;
      const Node& node = nodes[it->second];
      if (node.hasTail) {
        // The path must go on with "/", the tail, then its end or "/".
        const std::string_view tail = TailOf(node);
        budget.Charge(perLookup + tail.size() / 8);
        const size_t after = end + 1 + tail.size();
        if (after > path.size() || path[end] != '/' || path.compare(end + 1, tail.size(), tail) != 0 ||
            (after < path.size() && path[after] != '/')) {
          return;
        }
        end = after;
      }
      at = it->second;
      reach(node);
      if (end == path.size()) return;
      begin = end + 1;
    }
  }

 private:
  static void childKey(std::string& key, uint32_t node, std::string_view component) {
    key.assign(reinterpret_cast<const char*>(&node), sizeof node);
    key.append(component);
  }
  uint32_t newNode(std::string_view tail, bool hasTail) {
    Node node;
    node.hasTail = hasTail;
    if (hasTail) {
      node.tailBegin = static_cast<uint32_t>(tails.size());
      node.tailSize = static_cast<uint32_t>(tail.size());
      tails.append(tail);
    }
    nodes.push_back(node);
    return static_cast<uint32_t>(nodes.size() - 1);
  }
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
  std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> names, extensions, components;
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
  static Compiled CompiledOf(const Pattern& glob) { return Compiled(glob.compiled_); }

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
  void findRepeatedTexts(const std::vector<std::string_view>& globs);
  void fileEachText(const std::vector<Pattern>& patterns, KeyPass& keys, Filing& filed);
  void layOut(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs, Filing& filed);
  uint32_t& exactAtNode(std::string_view dir, uint64_t& work) { return tree.nodes[tree.NodeOf(dir, work)].exactAt; }
  uint32_t& prefixAtNode(std::string_view dir, uint64_t& work) { return tree.nodes[tree.NodeOf(dir, work)].prefixAt; }
};

namespace {

// The keys of one automaton of the index. While the texts are filed, each
// text filed under one is kept as the place of its key in its glob (12 bytes
// a text); once all are filed, the texts of one key share a new bucket and
// the automaton is built over the keys. (A map from each key to its bucket
// took some 60 bytes a text, alive while the automaton was built.)
struct automatonKeys {
  struct filedText {
    uint64_t head;                  // the key's first 8 bytes, big-endian, zeros after a shorter key
    uint32_t pattern, begin, size;  // the key is the text of pattern `pattern` at [begin, begin + size)
  };
  std::vector<filedText> texts;

  void File(size_t pattern, std::string_view glob, std::string_view key) {
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < key.size() ? static_cast<uint8_t>(key[k]) : 0);
    texts.push_back({head, static_cast<uint32_t>(pattern), static_cast<uint32_t>(key.data() - glob.data()),
                     static_cast<uint32_t>(key.size())});
  }

  // Gives each distinct key a new bucket of `index`, in the keys' order, and
  // sets bucketAt[i] of each text i filed here to its key's; then frees the
  // texts and builds the automaton of the keys in that order (each key read
  // backwards with `reversed`), with buckets[k] the bucket of needle k.
  void Build(SetIndex& index, const std::vector<std::string_view>& globs, std::vector<uint32_t>& bucketAt,
             std::unique_ptr<const substringset::Set>& set, std::vector<uint32_t>& buckets, bool reversed = false) {
    if (texts.empty()) return;
    auto keyOf = [&](const filedText& t) { return globs[t.pattern].substr(t.begin, t.size); };
    // Keys are ordered by their heads, and read from their globs' blocks (a
    // cache miss each, in a set of many globs) only where the heads are equal.
    auto less = [&](const filedText& a, const filedText& b) {
      if (a.head != b.head) return a.head < b.head;
      return (a.size > 8 || b.size > 8) ? keyOf(a) < keyOf(b) : a.size < b.size;
    };
    auto same = [&](const filedText& a, const filedText& b) {
      return a.head == b.head && a.size == b.size && (a.size <= 8 || keyOf(a) == keyOf(b));
    };
    std::sort(texts.begin(), texts.end(), less);
    size_t keys = 0, keyBytes = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
      if (k > 0 && same(texts[k], texts[k - 1])) continue;
      ++keys;
      keyBytes += texts[k].size;
    }
    std::vector<std::string_view> needles;
    needles.reserve(keys);
    buckets.reserve(keys);
    for (size_t k = 0; k < texts.size(); ++k) {
      const filedText& t = texts[k];
      if (k == 0 || !same(t, texts[k - 1])) {
        needles.push_back(keyOf(t));
        buckets.push_back(index.newBucket(false));
      }
      bucketAt[t.pattern] = buckets.back();
    }
    std::vector<filedText>().swap(texts);
    // The reversed keys sit end to end in one text, each needle a view of it.
    std::string backwards;
    if (reversed) {
      backwards.reserve(keyBytes);
      for (const std::string_view key : needles) backwards.append(key.rbegin(), key.rend());
      for (size_t k = 0, at = 0; k < needles.size(); at += needles[k].size(), ++k) {
        needles[k] = std::string_view(backwards).substr(at, needles[k].size());
      }
    }
    set = std::make_unique<const substringset::Set>(std::span<const std::string_view>(needles));
  }
};

// Sorts the records of one text, which start at `first` and are sorted up to
// `sorted`, and makes them unique; returns how many are left. Only the records
// added since are sorted, then merged with the others.
template <class Record>
size_t compact(std::vector<Record>& records, size_t first, size_t sorted) {
  const auto begin = records.begin() + static_cast<std::ptrdiff_t>(first);
  const auto middle = begin + static_cast<std::ptrdiff_t>(sorted);
  std::sort(middle, records.end());
  std::inplace_merge(begin, middle, records.end());
  records.erase(std::unique(begin, records.end()), records.end());
  return records.size() - first;
}

// Appends a record of one text, compacting the text's records every so often,
// so that a text of a million equal keys never holds more than a few thousand
// records (`unique`: how many were left by the last compaction).
template <class Record>
void appendCompacted(std::vector<Record>& records, size_t first, const Record& item, size_t& unique) {
  records.push_back(item);
  if (records.size() - first >= 4 * unique + 4096) unique = compact(records, first, unique);
}

// How many distinct texts offer each key, by the key's keyed hash: each text
// adds the hashes of its keys once (made unique within the text), and once all
// are in, the array is sorted and a key's count is the length of its run,
// found through a directory of the hashes' top bits (about four hashes a
// slot). Eight bytes per key a text offers and one per slot, whatever the
// key's text, so a glob of a million components costs about its own text
// here. (Two keys whose hashes collide share a count; either still files a
// glob soundly.)
class keyCounts {
 public:
  // The keys of one text: Begin, Offer each, then End (or Discard to drop them).
  void Begin() {
    first_ = hashes_.size();
    unique_ = 0;
  }
  void Offer(const SetKey& key) { appendCompacted(hashes_, first_, HashOf(key), unique_); }
  void End() { compact(hashes_, first_, unique_); }
  void Discard() { hashes_.resize(first_); }

  void Seal() {
    // A set of one glob of many keys has them sorted already.
    if (!std::is_sorted(hashes_.begin(), hashes_.end())) std::sort(hashes_.begin(), hashes_.end());
    size_t bits = 1;
    while (bits < 32 && (size_t(4) << bits) < hashes_.size()) ++bits;
    shift_ = 64 - bits;
    slotStart_.assign((size_t(1) << bits) + 1, 0);
    for (size_t slot = 0, at = 0; slot < slotStart_.size(); ++slot) {
      while (at < hashes_.size() && (hashes_[at] >> shift_) < slot) ++at;
      slotStart_[slot] = static_cast<uint32_t>(at);
    }
  }

  size_t Of(uint64_t hash) const {
    if (hashes_.empty()) return 0;
    const size_t slot = hash >> shift_;
    const auto [low, high] =
        std::equal_range(hashes_.begin() + slotStart_[slot], hashes_.begin() + slotStart_[slot + 1], hash);
    return static_cast<size_t>(high - low);
  }

 private:
  std::vector<uint64_t> hashes_;
  size_t first_ = 0, unique_ = 0;    // the text being added
  std::vector<uint32_t> slotStart_;  // per slot of the top bits, the first hash in it
  size_t shift_ = 63;
};

// The key a glob is filed under: the one offered by the fewest texts, then
// the earlier kind, then the longer text, then the one offered first. The
// order depends on the glob alone (never on the process's hash key), so the
// work a set counts does too.
struct bestKey {
  SetKey key{};
  size_t offers = npos;
  uint64_t rank = ~uint64_t(0);  // of the key among the glob's keys of one count
};

// The rank of the key offered `position`-th: its kind, then the longer text
// (up to 16 MiB), then the position.
uint64_t rankOf(const SetKey& key, uint64_t position) {
  constexpr uint64_t longest = (uint64_t(1) << 24) - 1, lastPosition = (uint64_t(1) << 36) - 1;
  const uint64_t shorter = longest - std::min<uint64_t>(key.text.size(), longest);
  return (static_cast<uint64_t>(key.kind) << 60) | (shorter << 36) | std::min(position, lastPosition);
}

// Finds the best of the keys offered to it, starting from `best`, as a glob's
// tokens are read once. The keys are looked up in batches; a batch of many
// keys is looked up in the order of their hashes, so that the lookups read the
// counts in order rather than at random places (a million keys took three
// times as long at random). A batch holds its keys beside their records, so a
// glob of any size costs a few MiB of scratch.
class keyChooser {
 public:
  // With everyKeyOnce, every key offered is counted once, without a lookup.
  keyChooser(const keyCounts& counts, const bestKey& best, bool everyKeyOnce = false)
      : counts_(counts), best_(best), everyKeyOnce_(everyKeyOnce) {
    records_.clear();
    keys_.clear();
  }

  void Offer(const SetKey& key) {
    if (everyKeyOnce_) {
      const uint64_t rank = rankOf(key, offered_++);
      if (best_.offers > 1 || (best_.offers == 1 && rank < best_.rank)) best_ = {key, 1, rank};
      return;
    }
    records_.push_back({HashOf(key), rankOf(key, offered_++)});
    keys_.push_back(key);
    if (records_.size() == batch) lookUp();
  }

  const bestKey& Best() {
    lookUp();
    return best_;
  }

 private:
  struct rankedKey {
    uint64_t hash, rank;
    bool operator<(const rankedKey& o) const { return hash != o.hash ? hash < o.hash : rank < o.rank; }
  };
  static constexpr size_t batch = 65536, fewToSort = 64;

  void lookUp() {
    if (records_.size() > fewToSort) std::sort(records_.begin(), records_.end());
    const uint64_t batchStart = offered_ - keys_.size();
    for (const rankedKey& r : records_) {
      const size_t count = counts_.Of(r.hash);
      if (count < best_.offers || (count == best_.offers && r.rank < best_.rank)) {
        const uint64_t position = r.rank & ((uint64_t(1) << 36) - 1);
        best_ = {keys_[position - batchStart], count, r.rank};
      }
    }
    records_.clear();
    keys_.clear();
  }

  const keyCounts& counts_;
  bestKey best_;
  bool everyKeyOnce_;
  uint64_t offered_ = 0;
  // Scratch of the thread, one batch's: the records, and beside them the keys
  // in the order offered. Memory only: each chooser empties both when it is
  // made, and a chooser is done (Best) before the next one is made.
  static thread_local std::vector<rankedKey> records_;
  static thread_local std::vector<SetKey> keys_;
};

thread_local std::vector<keyChooser::rankedKey> keyChooser::records_;
thread_local std::vector<SetKey> keyChooser::keys_;

}  // namespace

// A pass over the keys of the set's texts, with the work of filing it
// counts: by pass over a text's keys (its tokens and the keys offered), added
// to the process's count once all are filed.
struct SetIndex::KeyPass {
  // Whether text i is filed by its keys: its first index, with a "*" and a
  // literal. Worked out once per text, as the passes ask more than once.
  KeyPass(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs,
          const std::vector<uint32_t>& firstOfText)
      : globs(globs), keyed(patterns.size()), filing(setWork::fileText * patterns.size()) {
    for (size_t i = 0; i < patterns.size(); ++i) {
      keyed[i] = firstOfText[i] == i && patterns[i].program_ && !IsLiteralFree(globs[i]);
    }
  }

  bool Keyed(size_t i) const { return keyed[i] != 0; }
  std::string_view GlobOf(size_t i) const { return globs[i]; }
  // Calls visit with each key of text i. A key offered again as the last of
  // its kind was ("a*/" x N offers the substring "/a" and the component start
  // "a" at each component) is passed on once: it adds no text to the key's
  // count, and a later offer of a key never ranks before an earlier one.
  void EachKey(size_t i, const KeyVisit& visit) {
    std::array<SetKey, keyKindCount> last{};
    std::array<bool, keyKindCount> offered{};
    const size_t tokens = ForEachKey(GlobOf(i), [&](const SetKey& key) {
      filing += setWork::keyOffer + key.text.size() / 4;
      const auto kind = static_cast<size_t>(key.kind);
      if (offered[kind] && key == last[kind]) return;
      offered[kind] = true;
      last[kind] = key;
      visit(key);
    });
    filing += setWork::keyToken * tokens;
  }

  const std::vector<std::string_view>& globs;
  std::vector<char> keyed;
  uint64_t filing;
};

// Where the texts are filed: the bucket of each text at its first index
// (`later` for a text filed under an automaton's key, whose bucket is known
// once all are filed), the keys of each automaton, the sure buckets of the
// patterns of only "*" and "/" by least slash count, and the bucket of every
// path (not reached).
struct SetIndex::Filing {
  static constexpr uint32_t later = none - 1;
  explicit Filing(size_t n) : bucketAt(n, none) {}
  std::vector<uint32_t> bucketAt;
  automatonKeys starts, ends, lastRuns, runs;
  std::map<size_t, uint32_t> least;
  uint32_t rest = none;
};

SetIndex::SetIndex(const std::vector<Pattern>& patterns) {
  // The texts, read from the patterns' blocks once: each pass over them
  // would otherwise read every glob's block again, a cache miss a glob in a
  // set of many.
  std::vector<std::string_view> globs(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) globs[i] = patterns[i].String();
  findRepeatedTexts(globs);
  KeyPass keys(patterns, globs, firstOfText);
  Filing filed(patterns.size());
  fileEachText(patterns, keys, filed);
  layOut(patterns, globs, filed);
  ThreadBudget().Defer(keys.filing);
}

// Identical texts, found by sorting on the texts' keyed hashes (the texts
// themselves are compared only where hashes are equal): each text is keyed
// and filed once. Stable, so the lowest index of a text comes first.
void SetIndex::findRepeatedTexts(const std::vector<std::string_view>& globs) {
  const size_t n = globs.size();
  std::vector<uint64_t> hashOf(n);
  for (size_t i = 0; i < n; ++i) hashOf[i] = keyedhash::Hash(globs[i]);
  std::vector<uint32_t> byText(n);
  for (size_t i = 0; i < n; ++i) byText[i] = static_cast<uint32_t>(i);
  std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) {
    if (hashOf[a] != hashOf[b]) return hashOf[a] < hashOf[b];
    return globs[a] < globs[b];
  });
  firstOfText.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t a = byText[k], b = k > 0 ? byText[k - 1] : 0;
    const bool repeated = k > 0 && hashOf[a] == hashOf[b] && globs[a] == globs[b];
    firstOfText[byText[k]] = repeated ? firstOfText[byText[k - 1]] : byText[k];
  }
  std::vector<uint64_t>().swap(hashOf);
  std::vector<uint32_t>().swap(byText);
}

// Counts the keys of the whole set, then files each text under the key the
// fewest texts share. A text whose keys are all shared (or that has none) is
// offered its literals as substring keys as well, counted among such texts.
// Each text's tokens are read once to count its keys, once to choose among
// them and count its substring keys, and once more where those are needed.
void SetIndex::fileEachText(const std::vector<Pattern>& patterns, KeyPass& keys, Filing& filed) {
  const size_t n = patterns.size();
  constexpr uint32_t later = Filing::later;
  std::vector<uint32_t>& bucketAt = filed.bucketAt;
  auto keyed = [&](size_t i) { return keys.Keyed(i); };
  auto globOf = [&](size_t i) { return keys.GlobOf(i); };
  auto eachKey = [&](size_t i, const KeyVisit& visit) { keys.EachKey(i, visit); };
  std::map<size_t, uint32_t>& least = filed.least;
  automatonKeys &starts = filed.starts, &ends = filed.ends, &lastRuns = filed.lastRuns, &runs = filed.runs;
  uint32_t& rest = filed.rest;
  // The counts and the kept keys serve the filing alone: this scope frees
  // them before the automata are built.
  keyCounts counts, runCounts;
  // A set of one keyed text (one long glob) offers every key once: the
  // counts are known without counting, and its key is the first by rank.
  size_t keyedTexts = 0;
  for (size_t i = 0; i < n && keyedTexts < 2; ++i) keyedTexts += keyed(i);
  const bool everyKeyOnce = keyedTexts == 1;
  for (size_t i = 0; i < n && !everyKeyOnce; ++i) {
    if (!keyed(i)) continue;
    counts.Begin();
    eachKey(i, [&](const SetKey& key) {
      if (key.kind != KeyKind::substring) counts.Offer(key);
    });
    counts.End();
  }
  counts.Seal();
  auto file = [](uint32_t& slot, SetIndex& index, bool isSure) -> uint32_t {
    if (slot == none) slot = index.newBucket(isSure);
    return slot;
  };
  auto fileLater = [&](automatonKeys& keys, size_t i, std::string_view key) {
    keys.File(i, globOf(i), key);
    return later;
  };
  auto bucketOf = [&](size_t i, const bestKey& fewest) -> uint32_t {
    if (!patterns[i].program_) return file(exactAtNode(patterns[i].source_, keys.filing), *this, true);
    if (IsLiteralFree(globOf(i))) {
      const SlashCount count = SlashCountOf(globOf(i));
      auto& classes = count.orMore ? least : exactSlashes;
      return file(classes.try_emplace(count.slashes, none).first->second, *this, true);
    }
    bestKey best = fewest;
    if (best.offers > 1) {
      keyChooser runs(runCounts, best);
      eachKey(i, [&](const SetKey& key) {
        if (key.kind == KeyKind::substring) runs.Offer(key);
      });
      best = runs.Best();
    }
    // Not reached: a glob with a byte other than "*" and "/" has a literal.
    if (best.offers == npos) return file(rest, *this, false);
    const std::string_view text = best.key.text;
    switch (best.key.kind) {
      case KeyKind::prefix:
        return file(prefixAtNode(text, keys.filing), *this, false);
      case KeyKind::name:
        return file(names.try_emplace(text, none).first->second, *this, false);
      case KeyKind::extension:
        return file(extensions.try_emplace(text, none).first->second, *this, false);
      case KeyKind::suffix:
        longestSuffix = std::max(longestSuffix, text.size());
        return fileLater(ends, i, text);
      case KeyKind::nameRun:
        return fileLater(lastRuns, i, text);
      case KeyKind::component:
        return file(components.try_emplace(text, none).first->second, *this, false);
      case KeyKind::componentStart:
        return fileLater(starts, i, text);
      case KeyKind::substring:
        return fileLater(runs, i, text);
      case KeyKind::slashCount:
        return file(slashCounts.try_emplace(best.key.slashes, none).first->second, *this, false);
    }
    return file(rest, *this, false);
  };
  // Texts with a key of their own are filed at once; the others once the
  // substring keys of all such texts are counted, their best key of the
  // other kinds kept meanwhile as a place in the glob (20 bytes a text).
  struct keptKey {
    uint32_t begin, size, offers, position;  // a slash-count key keeps its count in size
    KeyKind kind;
  };
  std::vector<keptKey> kept;
  for (size_t i = 0; i < n; ++i) {
    if (!keyed(i)) continue;
    keyChooser chooser(counts, bestKey{}, everyKeyOnce);
    runCounts.Begin();
    eachKey(i, [&](const SetKey& key) {
      if (key.kind == KeyKind::substring) {
        runCounts.Offer(key);
      } else {
        chooser.Offer(key);
      }
    });
    const bestKey fewest = chooser.Best();
    if (fewest.offers <= 1) {
      runCounts.Discard();
      bucketAt[i] = bucketOf(i, fewest);
      continue;
    }
    runCounts.End();
    const SetKey& k = fewest.key;
    const bool slashCount = k.kind == KeyKind::slashCount;
    kept.push_back({slashCount ? 0 : static_cast<uint32_t>(k.text.data() - globOf(i).data()),
                    static_cast<uint32_t>(slashCount ? k.slashes : k.text.size()),
                    fewest.offers == npos ? none : static_cast<uint32_t>(fewest.offers),
                    static_cast<uint32_t>(fewest.rank & 0xFFFFFFFFu), k.kind});
  }
  // The other kinds' counts are read no more: released before the texts
  // left are filed.
  counts = keyCounts{};
  runCounts.Seal();
  auto keptOf = [&](size_t i, const keptKey& k) {
    bestKey best;
    if (k.offers == none) return best;
    best.offers = k.offers;
    best.key.kind = k.kind;
    if (k.kind == KeyKind::slashCount) {
      best.key.slashes = k.size;
    } else {
      best.key.text = globOf(i).substr(k.begin, k.size);
    }
    best.rank = rankOf(best.key, k.position);
    return best;
  };
  for (size_t i = 0, nextKept = 0; i < n; ++i) {
    if (firstOfText[i] != i || bucketAt[i] != none) continue;
    bucketAt[i] = bucketOf(i, keyed(i) ? keptOf(i, kept[nextKept++]) : bestKey{});
  }
}

// Builds the automata of the keys filed there, then lays out the members of
// every bucket, the distinct texts in ascending order first, and what a test
// reads beside them.
void SetIndex::layOut(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs, Filing& filed) {
  const size_t n = patterns.size();
  std::vector<uint32_t>& bucketAt = filed.bucketAt;
  // Not reached (see above); kept as the bucket of every path.
  if (filed.rest != none) leastSlashes.emplace_back(0, filed.rest);
  for (const auto& entry : filed.least) leastSlashes.push_back(entry);
  std::sort(leastSlashes.begin(), leastSlashes.end());
  filed.starts.Build(*this, globs, bucketAt, componentStarts, componentStartBucket);
  filed.ends.Build(*this, globs, bucketAt, suffixes, suffixBucket, true);
  filed.lastRuns.Build(*this, globs, bucketAt, nameRuns, nameRunBucket);
  filed.runs.Build(*this, globs, bucketAt, substrings, substringBucket);
  // Every text is filed: the buckets' sizes are counted, then their members
  // laid out, the distinct texts in ascending order first.
  const size_t bucketCount = BucketCount();
  distinct.assign(bucketCount, 0);
  bucketStart.assign(bucketCount + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t first = firstOfText[i];
    ++bucketStart[bucketAt[first] + 1];
    if (first == i) ++distinct[bucketAt[first]];
  }
  for (size_t b = 0; b < bucketCount; ++b) bucketStart[b + 1] += bucketStart[b];
  members.resize(n);
  std::vector<uint32_t> nextMember(bucketStart.begin(), bucketStart.end() - 1);
  for (const bool distinctTexts : {true, false}) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t first = firstOfText[i];
      if ((first == i) == distinctTexts) members[nextMember[bucketAt[first]]++] = static_cast<uint32_t>(i);
    }
  }
  std::vector<uint32_t>().swap(nextMember);
  std::vector<uint32_t>().swap(bucketAt);
  // After the buckets' scratch is released: these stay.
  bytes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = firstOfText[i] == i ? LiteralBytesOf(globs[i]) : bytes[firstOfText[i]];
  }
  warm.assign(bucketCount, 0);
  for (size_t b = 0; b < bucketCount; ++b) {
    if (sure[b]) continue;
    const auto bucketMembers = Members(static_cast<uint32_t>(b));
    size_t blocks = 0;
    for (uint32_t m = 0; m < distinct[b] && blocks <= setWork::warmBytes; ++m) {
      blocks += CompiledOf(patterns[bucketMembers[m]]).BlockBytes();
    }
    warm[b] = blocks <= setWork::warmBytes;
  }
  reachedIn.assign(bucketCount, 0);
}

uint32_t DirTree::NodeOf(std::string_view dir, uint64_t& work) {
  uint32_t at = 0;
  std::string key;
  for (size_t begin = 0;;) {
    const size_t end = ByteAfter(dir, begin, '/');
    const std::string_view component = dir.substr(begin, end - begin);
    work += setWork::lookup + component.size();
    childKey(key, at, component);
    auto it = children.find(key);
    const bool more = end < dir.size();
    if (it == children.end()) {
      // A new leaf stands for the whole rest of dir.
      const uint32_t leaf = newNode(more ? dir.substr(end + 1) : std::string_view(), more);
      work += dir.size() - begin;
      children.emplace(key, leaf);
      return leaf;
    }
    const uint32_t reached = it->second;
    if (!nodes[reached].hasTail) {
      if (!more) return reached;
      at = reached;
      begin = end + 1;
      continue;
    }
    // Dir's components after this one beside the node's tail: the count
    // both hold, and where each goes on after them.
    const std::string_view tail = TailOf(nodes[reached]);
    size_t tailAt = 0, dirAt = end + 1, shared = 0;
    bool tailMore = true, dirMore = more;
    while (tailMore && dirMore) {
      const size_t tailEnd = ByteAfter(tail, tailAt, '/'), dirEnd = ByteAfter(dir, dirAt, '/');
      work += setWork::componentStep + (tailEnd - tailAt) / 4;
      if (tail.substr(tailAt, tailEnd - tailAt) != dir.substr(dirAt, dirEnd - dirAt)) break;
      ++shared;
      tailMore = tailEnd < tail.size();
      dirMore = dirEnd < dir.size();
      tailAt = tailEnd + 1;
      dirAt = dirEnd + 1;
    }
    if (!tailMore) {
      // The whole tail is dir's too.
      if (!dirMore) return reached;
      at = reached;
      begin = dirAt;
      continue;
    }
    // Split the tail after its shared components: a node of its own stands
    // for them, and the reached node hangs below it by its next component,
    // with what is left of its tail.
    const uint32_t tailBegin = nodes[reached].tailBegin;
    const uint32_t split = newNode({}, false);
    if (shared > 0) {
      nodes[split].hasTail = true;
      nodes[split].tailBegin = tailBegin;
      nodes[split].tailSize = static_cast<uint32_t>(tailAt - 1);
    }
    it->second = split;
    const size_t nextEnd = ByteAfter(tail, tailAt, '/');
    childKey(key, split, tail.substr(tailAt, nextEnd - tailAt));
    Node& moved = nodes[reached];
    moved.hasTail = nextEnd < tail.size();
    moved.tailBegin = moved.hasTail ? tailBegin + static_cast<uint32_t>(nextEnd + 1) : 0;
    moved.tailSize = moved.hasTail ? static_cast<uint32_t>(tail.size() - nextEnd - 1) : 0;
    children.emplace(key, reached);
    if (!dirMore) return split;
    at = split;
    begin = dirAt;
  }
}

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

}  // namespace internal

namespace {

// Whether a path holds a newline (answered by the loop: the keys hold for paths
// without one; memchr reads some eight bytes in the time of one), and the
// bytes it holds.
bool holdsNewline(std::string_view path, internal::Budget& budget) {
  budget.Charge(internal::setWork::lookup + path.size() / 8);
  return path.find('\n') != std::string_view::npos;
}

// Returns the answer of a candidate's full test, charged for reading the glob,
// on a path the set's call has found to hold no newline. The budget is
// settled by the set's call, once its tests are done.
bool testedInFull(const Pattern& pattern, std::string_view path, internal::Budget& budget,
                  uint64_t testWork = internal::setWork::test) {
  budget.Charge(testWork);
  return internal::SetIndex::CompiledOf(pattern).MatchWithoutNewline(path, budget);
}

// Returns the bytes a path holds: four bytes a unit, as the loop keeps its
// words in registers.
internal::ByteSet bytesOfPath(std::string_view path, internal::Budget& budget) {
  budget.Charge(1 + path.size() / 4);
  internal::ByteSet bytes;
  bytes.Add(path);
  return bytes;
}

}  // namespace

PatternSet::PatternSet(std::vector<Pattern> patterns)
    : patterns_(std::move(patterns)), index_(std::make_shared<const internal::SetIndex>(patterns_)) {}

size_t PatternSet::FirstMatch(std::string_view path) const {
  internal::Budget& budget = internal::ThreadBudget();
  if (!index_ || holdsNewline(path, budget)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      budget.Charge(internal::setWork::candidate);
      if (patterns_[i].MatchAdmitted(path)) return i;
    }
    return npos;
  }
  size_t best = npos;
  std::vector<uint32_t> candidates;
  bool ascending = true;  // as one bucket's members are: no sort needed
  // A repeated text is never the first match: its lowest index is tested
  // before it, with the same answer.
  index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
    const std::span<const uint32_t> members = index_->Members(bucket);
    if (index_->sure[bucket]) {
      best = std::min<size_t>(best, members.front());
      return;
    }
    const auto distinct = static_cast<std::ptrdiff_t>(index_->distinct[bucket]);
    budget.Charge(internal::setWork::candidate * static_cast<uint64_t>(distinct));
    ascending = ascending && (candidates.empty() || candidates.back() < members.front());
    candidates.insert(candidates.end(), members.begin(), members.begin() + distinct);
  });
  if (!ascending) {
    budget.Charge(internal::setWork::sorting(candidates.size()));
    std::sort(candidates.begin(), candidates.end());
  }
  budget.Settle();
  const internal::ByteSet pathBytes = bytesOfPath(path, budget);
  // Each bucket is reached once and each pattern sits in one, so no candidate
  // repeats.
  for (size_t i = 0; i < candidates.size() && candidates[i] < best; ++i) {
    budget.Charge(internal::setWork::candidate);
    if (!index_->bytes[candidates[i]].Within(pathBytes)) continue;
    if (testedInFull(patterns_[candidates[i]], path, budget)) {
      best = candidates[i];
      break;
    }
  }
  budget.Settle();
  return best;
}

void PatternSet::AllMatches(std::string_view path, std::vector<size_t>& out) const {
  internal::Budget& budget = internal::ThreadBudget();
  if (!index_ || holdsNewline(path, budget)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      budget.Charge(internal::setWork::candidate);
      if (patterns_[i].MatchAdmitted(path)) out.push_back(i);
    }
    return;
  }
  std::vector<std::pair<uint32_t, bool>> candidates;  // index, matches without a test
  bool ascending = true;
  index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
    const std::span<const uint32_t> members = index_->Members(bucket);
    budget.Charge(internal::setWork::candidate * members.size());
    ascending = ascending && (candidates.empty() || candidates.back().first < members.front());
    const auto from = static_cast<std::ptrdiff_t>(candidates.size());
    for (uint32_t i : members) candidates.emplace_back(i, index_->sure[bucket] != 0);
    // The bucket's distinct texts, then its repeated ones: merged into one
    // ascending run.
    std::inplace_merge(candidates.begin() + from, candidates.begin() + from + index_->distinct[bucket],
                       candidates.end());
  });
  if (!ascending) {
    budget.Charge(internal::setWork::sorting(candidates.size()));
    std::sort(candidates.begin(), candidates.end());
  }
  budget.Settle();
  const internal::ByteSet pathBytes = bytesOfPath(path, budget);
  const size_t firstOut = out.size();
  for (const auto& [pattern, sure] : candidates) {
    budget.Charge(internal::setWork::candidate);
    const uint32_t first = index_->firstOfText[pattern];
    bool hit = sure;
    if (!hit && first != pattern) {
      // A repeated text sits in the bucket of its first index, answered above.
      budget.Charge(internal::setWork::lookup);
      hit = std::binary_search(out.begin() + static_cast<std::ptrdiff_t>(firstOut), out.end(), size_t{first});
    } else if (!hit) {
      hit = index_->bytes[pattern].Within(pathBytes) && testedInFull(patterns_[pattern], path, budget);
    }
    if (hit) out.push_back(pattern);
  }
  budget.Settle();
}

std::vector<bool> PatternSet::MatchedByAny(const std::vector<std::string>& paths) const {
  internal::Budget& budget = internal::ThreadBudget();
  std::vector<bool> matched(patterns_.size(), false);
  if (!index_) return matched;
  // Buckets shrink as their texts match: a matched text is not tested again.
  // Only distinct texts are live (a repeated one has the answer of its first
  // index, copied at the end). The live members sit in one array, each
  // bucket's at its own offset, so that the copy costs two allocations
  // whatever the buckets.
  const size_t bucketCount = index_->BucketCount();
  std::vector<size_t> liveBegin(bucketCount);
  std::vector<uint32_t> liveSize(bucketCount);
  std::vector<uint32_t> live;
  {
    size_t total = 0;
    for (size_t b = 0; b < bucketCount; ++b) total += index_->distinct[b];
    live.reserve(total);
    for (uint32_t b = 0; b < bucketCount; ++b) {
      liveBegin[b] = live.size();
      liveSize[b] = index_->distinct[b];
      const auto members = index_->Members(b);
      live.insert(live.end(), members.begin(), members.begin() + index_->distinct[b]);
    }
  }
  // A visit of a bucket by a path: its live members not yet matched are tested
  // against the path, and those that match leave the bucket.
  auto visit = [&](uint32_t bucket, size_t p, const internal::ByteSet& pathBytes, uint64_t testWork) {
    uint32_t* members = live.data() + liveBegin[bucket];
    const uint32_t size = liveSize[bucket];
    budget.Charge(2 * internal::setWork::candidate * size);
    uint32_t kept = 0;
    for (uint32_t m = 0; m < size; ++m) {
      const uint32_t i = members[m];
      if (matched[i]) continue;
      if (index_->sure[bucket] ||
          (index_->bytes[i].Within(pathBytes) && testedInFull(patterns_[i], paths[p], budget, testWork))) {
        matched[i] = true;
        continue;
      }
      members[kept++] = i;
    }
    liveSize[bucket] = kept;
  };
  // The visits of a batch of paths are gathered first and made bucket by
  // bucket, each bucket's in the order of its paths: a bucket's globs are then
  // read once for all the paths of the batch that reach it, rather than once
  // for each path (a set of thousands of globs does not stay in the cache
  // between paths). A glob is tested on the same paths in the same order as
  // path by path, so the tests, the answers and the work are the same. Each
  // bucket's visits are a list through `visits`, from its first to its last.
  struct Visit {
    uint32_t path;  // in the batch
    uint32_t next;
  };
  constexpr uint32_t none = internal::SetIndex::none;
  constexpr size_t batchPaths = 4096, batchVisits = size_t(1) << 18;
  std::vector<uint32_t> firstVisit(bucketCount, none), lastVisit(bucketCount, none);
  std::vector<uint32_t> reached;  // the buckets visited in the batch, in the order first reached
  std::vector<Visit> visits;
  std::vector<internal::ByteSet> batchBytes;
  size_t batchStart = 0;
  auto runBatch = [&] {
    for (uint32_t bucket : reached) {
      // A warm bucket's globs are read from memory on its first visit only.
      uint64_t testWork = internal::setWork::test;
      for (uint32_t v = firstVisit[bucket]; v != none; v = visits[v].next) {
        visit(bucket, batchStart + visits[v].path, batchBytes[visits[v].path], testWork);
        if (index_->warm[bucket] != 0) testWork = internal::setWork::warmTest;
      }
      firstVisit[bucket] = lastVisit[bucket] = none;
    }
    budget.Settle();
    reached.clear();
    visits.clear();
    batchBytes.clear();
  };
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::string& path = paths[p];
    if (holdsNewline(path, budget)) {
      runBatch();
      for (size_t i = 0; i < patterns_.size(); ++i) {
        budget.Charge(internal::setWork::candidate);
        matched[i] = matched[i] || patterns_[i].MatchAdmitted(path);
      }
      batchStart = p + 1;
      continue;
    }
    const auto inBatch = static_cast<uint32_t>(p - batchStart);
    batchBytes.push_back(bytesOfPath(path, budget));
    index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
      const auto at = static_cast<uint32_t>(visits.size());
      visits.push_back({inBatch, none});
      if (firstVisit[bucket] == none) {
        firstVisit[bucket] = at;
        reached.push_back(bucket);
      } else {
        visits[lastVisit[bucket]].next = at;
      }
      lastVisit[bucket] = at;
    });
    if (batchBytes.size() == batchPaths || visits.size() >= batchVisits) {
      runBatch();
      batchStart = p + 1;
    }
  }
  runBatch();
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!matched[i] && index_->firstOfText[i] != i) matched[i] = matched[index_->firstOfText[i]];
  }
  return matched;
}

}  // namespace corvane::pathpattern
