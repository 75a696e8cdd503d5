#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::pathpattern {
namespace internal {

// The patterns of a set filed by key. Each distinct text sits in one bucket,
// under its key offered by the fewest texts (substring keys only for a text
// whose other keys are all shared); a path reaches the buckets of the keys it
// holds, and only their patterns are tested in full, once per text. Patterns
// without a "*" sit in the component tree and match every path that reaches
// them; patterns of only "*" and "/" sit in the bucket of their slash count and
// match every path that reaches it. Finding a path's buckets costs O(n + k)
// for a path of n bytes and k the buckets it reaches (the substring keys and
// the component-start keys each walk one automaton; the substring walk reports
// each key once per path).
struct SetIndex {
  static constexpr uint32_t none = static_cast<uint32_t>(-1);

  std::vector<std::vector<uint32_t>> buckets;  // pattern indices, ascending
  // Per pattern, the bytes its literals hold: a path that lacks one is refused
  // without the full test.
  std::vector<ByteSet> bytes;
  std::vector<uint32_t> firstOfText;  // per pattern: the lowest index with the same text
  std::vector<char> sure;             // per bucket: its patterns match without a test
  // The tree of directory components: (parent node, 4 bytes) + component -> node.
  std::unordered_map<std::string, uint32_t, keyedhash::TextHash, std::equal_to<>> children;
  std::vector<uint32_t> exactAt{none}, prefixAt{none};  // per node (0 is the root)
  // Keyed by views of the pattern texts, which the set holds as long as this.
  std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> names, extensions, components;
  std::map<size_t, uint32_t> slashCounts;
  // The component-start, suffix (reversed) and substring keys, each an
  // automaton beside the bucket of each of its needles.
  std::unique_ptr<const substringset::Set> componentStarts, suffixes, substrings;
  std::vector<uint32_t> componentStartBucket, suffixBucket, substringBucket;
  // The patterns of only "*" and "/": sure buckets by exact slash count and by
  // least slash count (ascending).
  std::map<size_t, uint32_t> exactSlashes;
  std::vector<std::pair<size_t, uint32_t>> leastSlashes;

  static void childKey(std::string& key, uint32_t node, std::string_view component) {
    key.assign(reinterpret_cast<const char*>(&node), sizeof node);
    key.append(component);
  }

  uint32_t newBucket(bool isSure) {
    buckets.emplace_back();
    sure.push_back(isSure);
    return static_cast<uint32_t>(buckets.size() - 1);
  }

  explicit SetIndex(const std::vector<Pattern>& patterns);

  // Calls visit(bucket) for every bucket whose key `path` holds; a bucket of
  // a repeated component is visited once per occurrence.
  template <class Visit>
  void ForEachBucket(std::string_view path, Visit&& visit) const;

 private:
  uint32_t& exactAtNode(std::string_view dir) { return exactAt[nodeOf(dir)]; }
  uint32_t& prefixAtNode(std::string_view dir) { return prefixAt[nodeOf(dir)]; }
  uint32_t nodeOf(std::string_view dir);
};

namespace {

// The needles of one automaton of the index, each with its bucket.
struct automatonKeys {
  std::unordered_map<std::string_view, uint32_t, keyedhash::TextHash> bucketOf;

  // With `reversed`, each needle is its key read backwards.
  void Build(std::unique_ptr<const substringset::Set>& set, std::vector<uint32_t>& buckets,
             bool reversed = false) const {
    if (bucketOf.empty()) return;
    std::vector<std::pair<std::string_view, uint32_t>> sorted(bucketOf.begin(), bucketOf.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string_view> needles;
    std::vector<std::string> backwards;
    needles.reserve(sorted.size());
    buckets.reserve(sorted.size());
    if (reversed) backwards.reserve(sorted.size());
    for (const auto& [text, bucket] : sorted) {
      // Reserved above, so the views of earlier reversed texts stay valid.
      needles.push_back(reversed ? std::string_view(backwards.emplace_back(text.rbegin(), text.rend())) : text);
      buckets.push_back(bucket);
    }
    set = std::make_unique<const substringset::Set>(std::span<const std::string_view>(needles));
  }
};

}  // namespace

SetIndex::SetIndex(const std::vector<Pattern>& patterns) {
  const size_t n = patterns.size();
  // Identical texts, found by sorting on the texts' keyed hashes (the texts
  // themselves are compared only where hashes are equal): each text is keyed
  // and filed once. Stable, so the lowest index of a text comes first.
  std::vector<uint64_t> hashOf(n);
  for (size_t i = 0; i < n; ++i) hashOf[i] = keyedhash::Hash(patterns[i].String());
  std::vector<uint32_t> byText(n);
  for (size_t i = 0; i < n; ++i) byText[i] = static_cast<uint32_t>(i);
  std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) {
    if (hashOf[a] != hashOf[b]) return hashOf[a] < hashOf[b];
    return patterns[a].String() < patterns[b].String();
  });
  firstOfText.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t a = byText[k], b = k > 0 ? byText[k - 1] : 0;
    const bool repeated = k > 0 && hashOf[a] == hashOf[b] && patterns[a].String() == patterns[b].String();
    firstOfText[byText[k]] = repeated ? firstOfText[byText[k - 1]] : byText[k];
  }
  std::vector<uint64_t>().swap(hashOf);
  std::vector<uint32_t>().swap(byText);
  auto keyed = [&](size_t i) {
    return firstOfText[i] == i && patterns[i].program_ && !IsLiteralFree(patterns[i].String());
  };
  // How many distinct texts offer each key. The keys of all texts sit in one
  // array (each text's range, then the range of its substring keys, if any),
  // each beside the count of its key in `shared`, whose nodes stay put as it
  // grows.
  struct offeredKey {
    SetKey key;
    size_t* offers;
  };
  std::vector<offeredKey> offered;
  std::vector<SetKey> scratch;
  std::vector<Token> tokens;
  std::vector<std::pair<uint32_t, uint32_t>> keyRange(n), runRange(n);
  std::unordered_map<SetKey, size_t, SetKeyHash> shared;
  auto offer = [&](std::pair<uint32_t, uint32_t>& range) {
    range.first = static_cast<uint32_t>(offered.size());
    for (const SetKey& key : scratch) {
      size_t& count = shared.try_emplace(key, 0).first->second;
      ++count;
      offered.push_back({key, &count});
    }
    range.second = static_cast<uint32_t>(offered.size());
    scratch.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    if (!keyed(i)) continue;
    AppendSetKeys(patterns[i].program_->glob, scratch, tokens);
    offer(keyRange[i]);
  }
  // A text whose keys are all shared (or that has none) is offered its
  // literals as substring keys as well.
  for (size_t i = 0; i < n; ++i) {
    if (!keyed(i)) continue;
    size_t fewest = npos;
    for (uint32_t k = keyRange[i].first; k < keyRange[i].second; ++k) fewest = std::min(fewest, *offered[k].offers);
    if (fewest <= 1) continue;
    AppendRunKeys(patterns[i].program_->glob, scratch);
    offer(runRange[i]);
  }
  auto better = [&](const offeredKey& key, const offeredKey& than) {
    const size_t a = *key.offers, b = *than.offers;
    if (a != b) return a < b;
    if (key.key.kind != than.key.kind) return key.key.kind < than.key.kind;
    return key.key.text.size() > than.key.text.size();
  };
  auto file = [](uint32_t& slot, SetIndex& index, bool isSure) -> uint32_t {
    if (slot == none) slot = index.newBucket(isSure);
    return slot;
  };
  std::map<size_t, uint32_t> least;
  automatonKeys starts, ends, runs;
  uint32_t rest = none;
  // The bucket of each text, at its first index.
  auto bucketOf = [&](size_t i) -> uint32_t {
    if (!patterns[i].program_) return file(exactAtNode(patterns[i].source_), *this, true);
    if (IsLiteralFree(patterns[i].String())) {
      const SlashCount count = SlashCountOf(patterns[i].String());
      auto& classes = count.orMore ? least : exactSlashes;
      return file(classes.try_emplace(count.slashes, none).first->second, *this, true);
    }
    const offeredKey* best = nullptr;
    for (const auto& [begin, end] : {keyRange[i], runRange[i]}) {
      for (uint32_t k = begin; k < end; ++k) {
        if (best == nullptr || better(offered[k], *best)) best = &offered[k];
      }
    }
    // Not reached: a glob with a byte other than "*" and "/" has a literal.
    if (best == nullptr) return file(rest, *this, false);
    const std::string_view text = best->key.text;
    switch (best->key.kind) {
      case KeyKind::prefix:
        return file(prefixAtNode(text), *this, false);
      case KeyKind::name:
        return file(names.try_emplace(text, none).first->second, *this, false);
      case KeyKind::extension:
        return file(extensions.try_emplace(text, none).first->second, *this, false);
      case KeyKind::suffix:
        return file(ends.bucketOf.try_emplace(text, none).first->second, *this, false);
      case KeyKind::component:
        return file(components.try_emplace(text, none).first->second, *this, false);
      case KeyKind::componentStart:
        return file(starts.bucketOf.try_emplace(text, none).first->second, *this, false);
      case KeyKind::substring:
        return file(runs.bucketOf.try_emplace(text, none).first->second, *this, false);
      case KeyKind::slashCount:
        return file(slashCounts.try_emplace(best->key.slashes, none).first->second, *this, false);
    }
    return file(rest, *this, false);
  };
  bytes.resize(n);
  std::vector<uint32_t> bucketAt(n, none);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t first = firstOfText[i];
    if (first == i) {
      bytes[i] = LiteralBytesOf(patterns[i].String());
      bucketAt[i] = bucketOf(i);
    } else {
      bytes[i] = bytes[first];
    }
    buckets[bucketAt[first]].push_back(static_cast<uint32_t>(i));
  }
  // Not reached (see above); kept as the bucket of every path.
  if (rest != none) leastSlashes.emplace_back(0, rest);
  for (const auto& entry : least) leastSlashes.push_back(entry);
  std::sort(leastSlashes.begin(), leastSlashes.end());
  starts.Build(componentStarts, componentStartBucket);
  ends.Build(suffixes, suffixBucket, true);
  runs.Build(substrings, substringBucket);
}

uint32_t SetIndex::nodeOf(std::string_view dir) {
  uint32_t at = 0;
  std::string key;
  for (size_t begin = 0;;) {
    const size_t end = std::min(dir.find('/', begin), dir.size());
    childKey(key, at, dir.substr(begin, end - begin));
    auto [it, added] = children.emplace(key, static_cast<uint32_t>(exactAt.size()));
    if (added) {
      exactAt.push_back(none);
      prefixAt.push_back(none);
    }
    at = it->second;
    if (end == dir.size()) return at;
    begin = end + 1;
  }
}

template <class Visit>
void SetIndex::ForEachBucket(std::string_view path, Visit&& visit) const {
  auto lookup = [&](const auto& table, std::string_view key) {
    if (table.empty()) return;
    auto it = table.find(key);
    if (it != table.end()) visit(it->second);
  };
  std::string key;
  std::vector<size_t> found;
  size_t slashes = 0;
  uint32_t at = 0;
  bool inTree = children.size() > 0;
  size_t lastStart = 0;
  for (size_t begin = 0;;) {
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view component = path.substr(begin, end - begin);
    if (inTree) {
      childKey(key, at, component);
      auto it = children.find(key);
      inTree = it != children.end();
      if (inTree) {
        at = it->second;
        if (exactAt[at] != none) visit(exactAt[at]);
        if (prefixAt[at] != none) visit(prefixAt[at]);
      }
    }
    lookup(components, component);
    if (componentStarts) {
      found.clear();
      componentStarts->Prefixes(component, found);
      for (size_t needle : found) visit(componentStartBucket[needle]);
    }
    if (end == path.size()) {
      lastStart = begin;
      break;
    }
    ++slashes;
    begin = end + 1;
  }
  const std::string_view last = path.substr(lastStart);
  lookup(names, last);
  const size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) lookup(extensions, last.substr(dot));
  if (suffixes) {
    found.clear();
    key.assign(path.rbegin(), path.rend());
    suffixes->Prefixes(key, found);
    for (size_t needle : found) visit(suffixBucket[needle]);
  }
  if (auto it = slashCounts.find(slashes); it != slashCounts.end()) visit(it->second);
  if (auto it = exactSlashes.find(slashes); it != exactSlashes.end()) visit(it->second);
  // At most one bucket per least count up to the path's slashes.
  for (const auto& [least, bucket] : leastSlashes) {
    if (least > slashes) break;
    visit(bucket);
  }
  if (substrings) {
    found.clear();
    substrings->AllPresent(path, found);
    for (size_t needle : found) visit(substringBucket[needle]);
  }
}

}  // namespace internal

namespace {

bool holdsNewline(std::string_view path) { return path.find('\n') != std::string_view::npos; }

internal::ByteSet bytesOfPath(std::string_view path) {
  internal::ByteSet bytes;
  bytes.Add(path);
  return bytes;
}

}  // namespace

PatternSet::PatternSet(std::vector<Pattern> patterns)
    : patterns_(std::move(patterns)), index_(std::make_shared<const internal::SetIndex>(patterns_)) {}

size_t PatternSet::FirstMatch(std::string_view path) const {
  if (!index_ || holdsNewline(path)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i].MatchAdmitted(path)) return i;
    }
    return npos;
  }
  size_t best = npos;
  std::vector<uint32_t> candidates;
  index_->ForEachBucket(path, [&](uint32_t bucket) {
    const std::vector<uint32_t>& members = index_->buckets[bucket];
    if (index_->sure[bucket]) {
      best = std::min<size_t>(best, members.front());
    } else {
      candidates.insert(candidates.end(), members.begin(), members.end());
    }
  });
  internal::pendingWork += 2 * candidates.size();
  internal::settleWork();
  std::sort(candidates.begin(), candidates.end());
  const internal::ByteSet pathBytes = bytesOfPath(path);
  for (size_t i = 0; i < candidates.size() && candidates[i] < best; ++i) {
    if (i > 0 && candidates[i] == candidates[i - 1]) continue;
    // A repeated text sits in the bucket of its first index, which failed.
    if (index_->firstOfText[candidates[i]] != candidates[i]) continue;
    if (!index_->bytes[candidates[i]].Within(pathBytes)) continue;
    if (patterns_[candidates[i]].MatchAdmitted(path)) return candidates[i];
  }
  return best;
}

void PatternSet::AllMatches(std::string_view path, std::vector<size_t>& out) const {
  if (!index_ || holdsNewline(path)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i].MatchAdmitted(path)) out.push_back(i);
    }
    return;
  }
  std::vector<std::pair<uint32_t, bool>> candidates;  // index, matches without a test
  index_->ForEachBucket(path, [&](uint32_t bucket) {
    for (uint32_t i : index_->buckets[bucket]) candidates.emplace_back(i, index_->sure[bucket] != 0);
  });
  internal::pendingWork += 2 * candidates.size();
  internal::settleWork();
  std::sort(candidates.begin(), candidates.end());
  const internal::ByteSet pathBytes = bytesOfPath(path);
  const size_t firstOut = out.size();
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint32_t pattern = candidates[i].first;
    if (i > 0 && pattern == candidates[i - 1].first) continue;
    const uint32_t first = index_->firstOfText[pattern];
    bool hit = candidates[i].second;
    if (!hit && first != pattern) {
      // A repeated text sits in the bucket of its first index, answered above.
      hit = std::binary_search(out.begin() + static_cast<std::ptrdiff_t>(firstOut), out.end(), size_t{first});
    } else if (!hit) {
      hit = index_->bytes[pattern].Within(pathBytes) && patterns_[pattern].MatchAdmitted(path);
    }
    if (hit) out.push_back(pattern);
  }
}

std::vector<bool> PatternSet::MatchedByAny(const std::vector<std::string>& paths) const {
  std::vector<bool> matched(patterns_.size(), false);
  if (!index_) return matched;
  // Buckets shrink as their patterns match: a matched pattern is not tested
  // again. Their live members sit in one array, each bucket's at its own
  // offset, so that the copy costs two allocations whatever the buckets.
  const std::vector<std::vector<uint32_t>>& buckets = index_->buckets;
  std::vector<size_t> liveBegin(buckets.size());
  std::vector<uint32_t> liveSize(buckets.size());
  std::vector<uint32_t> live;
  {
    size_t total = 0;
    for (const std::vector<uint32_t>& b : buckets) total += b.size();
    live.reserve(total);
    for (size_t b = 0; b < buckets.size(); ++b) {
      liveBegin[b] = live.size();
      liveSize[b] = static_cast<uint32_t>(buckets[b].size());
      live.insert(live.end(), buckets[b].begin(), buckets[b].end());
    }
  }
  // Per text (its first index): the last path it was tested on, and the answer.
  std::vector<size_t> testedFor(patterns_.size(), npos);
  std::vector<char> hitFor(patterns_.size(), 0);
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::string& path = paths[p];
    if (holdsNewline(path)) {
      for (size_t i = 0; i < patterns_.size(); ++i) matched[i] = matched[i] || patterns_[i].MatchAdmitted(path);
      continue;
    }
    const internal::ByteSet pathBytes = bytesOfPath(path);
    index_->ForEachBucket(path, [&](uint32_t bucket) {
      uint32_t* members = live.data() + liveBegin[bucket];
      const uint32_t size = liveSize[bucket];
      internal::pendingWork += 2 * size;
      uint32_t kept = 0;
      for (uint32_t m = 0; m < size; ++m) {
        const uint32_t i = members[m];
        if (matched[i]) continue;
        const uint32_t first = index_->firstOfText[i];
        if (!index_->sure[bucket] && testedFor[first] != p) {
          testedFor[first] = p;
          hitFor[first] = index_->bytes[i].Within(pathBytes) && patterns_[i].MatchAdmitted(path);
        }
        if (index_->sure[bucket] || hitFor[first]) {
          matched[i] = true;
          continue;
        }
        members[kept++] = i;
      }
      liveSize[bucket] = kept;
    });
    internal::settleWork();
  }
  return matched;
}

}  // namespace corvane::pathpattern
