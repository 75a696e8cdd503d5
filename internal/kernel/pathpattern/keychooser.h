// The key chooser of a pattern set: how many distinct texts offer each key
// (KeyCounts), and the choice of the key a glob is filed under, the one the
// fewest texts offer (KeyChooser). Private to pathpattern (setfiling.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keys.h"

namespace corvane::pathpattern::internal {

// Sorts the records of one text, which start at `first` and are sorted up to
// `sorted`, and makes them unique; returns how many are left. Only the records
// added since are sorted, then merged with the others.
template <class Record>
inline size_t compact(std::vector<Record>& records, size_t first, size_t sorted) {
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
inline void appendCompacted(std::vector<Record>& records, size_t first, const Record& item, size_t& unique) {
  records.push_back(item);
  if (records.size() - first >= 4 * unique + 4096) unique = compact(records, first, unique);
}

// Orders records by the top bits of their keyed hashes, in one counting pass
// (`scratch` holds them meanwhile): lookups of their hashes in a sorted array
// of hashes then read it in order, a few hundred bytes apart, which is all
// the order is for. A full sort of a window of 65,536 keys took several times
// as long.
template <class Record, class HashOf>
void OrderByTopBits(std::vector<Record>& records, std::vector<Record>& scratch, HashOf hashOf) {
  constexpr unsigned bits = 12;
  constexpr size_t fewToCount = 1024;
  if (records.size() < fewToCount) {
    std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) { return hashOf(a) < hashOf(b); });
    return;
  }
  std::array<uint32_t, (size_t(1) << bits) + 1> start{};
  for (const Record& r : records) ++start[(hashOf(r) >> (64 - bits)) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  scratch.resize(records.size());
  for (const Record& r : records) scratch[start[hashOf(r) >> (64 - bits)]++] = r;
  records.swap(scratch);
}

// How many distinct texts offer each key, by the key's keyed hash: each text
// adds the hashes of its keys once (made unique within the text), and once all
// are in, the array is sorted and each run of equal hashes kept as the hash
// and its length, the key's count, found through a directory of the hashes'
// top bits (about four hashes a slot). Eight bytes per key a text offers
// (but the hot keys below, counted in place) and one per slot, whatever the
// key's text, so a glob of a million components costs about its own text
// here. (Two keys whose hashes collide share a count; either still files a
// glob soundly.)
//
// The keys of a set of few texts (a repository's rules: some 20,000 keys of
// 68,000 texts) are all counted in place, in an open-addressed table with
// half its slots used, which grows up to as many bytes as the texts (16 a
// slot) and at most 1 MiB, and past 4,096 slots only while it holds fewer
// keys than half the texts counted. Once a key finds it full, its keys are
// kept aside with their counts and the later keys counted as above, and
// both are merged when sealed. A table that holds every key is its own
// index: no sort, and a lookup reads a slot or two (the sort, its merge and
// the lookups' binary searches took a sixth of filing a repository's
// rules).
class KeyCounts {
 public:
  // The keys of one text: Begin, Offer each, then End (or Discard to drop them).
  void Begin() {
    first_ = hashes_.size();
    unique_ = 0;
  }
  void Offer(const SetKey& key) { Offer(HashOf(key)); }
  // The same for a key whose hash the caller has.
  void Offer(uint64_t hash) { appendCompacted(hashes_, first_, hash, unique_); }
  void End() {
    // A text offers a few keys: each is dropped where an earlier one of the
    // text has its hash, without the branches of a sort (a sort of a text's
    // random hashes took some five mispredicted branches a glob of a
    // repository's rules). The order of the text's hashes is not read.
    if (hashes_.size() - first_ <= fewKeys) {
      size_t kept = first_;
      for (size_t k = first_; k < hashes_.size(); ++k) {
        const uint64_t hash = hashes_[k];
        bool seen = false;
        for (size_t j = first_; j < kept; ++j) seen |= hashes_[j] == hash;
        hashes_[kept] = hash;
        kept += !seen;
      }
      hashes_.resize(kept);
    } else {
      compact(hashes_, first_, unique_);
    }
    foldHot();
    ++texts_;
  }
  void Discard() { hashes_.resize(first_); }

  // Makes room for `keys` keys offered in all.
  void Reserve(size_t keys) { hashes_.reserve(keys); }
  // Sizes the table of hot keys for about `texts` texts of `bytes` bytes in
  // all: a few slots for a few texts, at most 4,096 (64 KiB, which stays in
  // a core's cache); up to everyKeyTexts texts count every key in place.
  void ExpectTexts(size_t texts, size_t bytes) {
    hotSlots_ = 16;
    while (hotSlots_ < mostHotSlots && hotSlots_ < texts) hotSlots_ *= 2;
    everyKey_ = texts <= everyKeyTexts;
    mostTableSlots_ = mostHotSlots;
    while (mostTableSlots_ < cachedTableSlots && mostTableSlots_ * 2 * sizeof(hotKey) <= bytes) mostTableSlots_ *= 2;
  }
  // The texts a set may have for its keys to be counted in place (and for
  // its filing to keep their keys from the pass that counts: setfiling.cpp).
  static constexpr size_t everyKeyTexts = size_t(1) << 17;
  // Sorts the hashes once all texts are in, adds the counts of the hot keys,
  // and builds the directory.
  void Seal();
  // Returns how many texts offer the key of keyed hash `hash`.
  size_t Of(uint64_t hash) const;
  // Returns how many distinct keys the sealed counts hold.
  size_t Distinct() const { return inTable_ ? used_ : hashes_.size(); }
  // Starts reading the part of the counts that Of(hash) will read: lookups
  // of a batch of keys, each at a random place of the counts, then wait for
  // their cache misses together rather than one after another.
  void Prefetch(uint64_t hash) const {
    if (inTable_) {
      __builtin_prefetch(hot_.data() + tableSlotOf(hash));
      return;
    }
    if (hashes_.empty()) return;
    const uint32_t at = slotStart_[hash >> shift_];
    __builtin_prefetch(hashes_.data() + at);
    __builtin_prefetch(counts_.data() + at);
  }

 private:
  // The keys many texts offer ("yy" of every "**/k<i>/**/yy", ".ts" of most
  // rules of a repository) are counted in a small table of hot keys rather
  // than kept as a hash per text: a million globs then keep a hash for each
  // key of their own alone, half or less of what they offer, and the seal
  // sorts that many. A key takes a free slot, or the slot of a key offered
  // once so far, which goes back to the hashes; otherwise it stays a hash.
  struct hotKey {
    uint64_t hash = 0;
    uint32_t count = 0;
  };
  void foldHot() {
    if (everyKey_) {
      foldAll();
    } else {
      foldHotFrom(first_, first_);
    }
  }
  // The same for the text's keys from hashes_[from] on, writing those kept
  // as hashes from hashes_[kept] on (kept <= from).
  void foldHotFrom(size_t from, size_t kept) {
    if (hot_.empty()) hot_.resize(hotSlots_);
    for (size_t k = from; k < hashes_.size(); ++k) {
      const uint64_t hash = hashes_[k];
      // The slot is picked from all the hash's bits: the keys of one text
      // in different kinds differ in the top byte alone.
      hotKey& slot = hot_[(hash * 0x9E3779B97F4A7C15ULL) >> 52 & (hotSlots_ - 1)];
      if (slot.count != 0 && slot.hash == hash) {
        ++slot.count;
      } else if (slot.count <= 1) {
        if (slot.count == 1) hashes_[kept++] = slot.hash;
        slot = {hash, 1};
      } else {
        hashes_[kept++] = hash;
      }
    }
    hashes_.resize(kept);
  }

  static constexpr size_t fewKeys = 16;
  // The slot of `hash` in the table of every key, or the first after it.
  size_t tableSlotOf(uint64_t hash) const { return (hash * 0x9E3779B97F4A7C15ULL) >> tableShift_; }
  // The slot of the table that holds `hash`, or the free one where it goes
  // (linear probing from its slot; a free slot counts none).
  size_t probe(uint64_t hash) const {
    size_t at = tableSlotOf(hash);
    while (hot_[at].count != 0 && hot_[at].hash != hash) at = (at + 1) & (hot_.size() - 1);
    return at;
  }
  // Counts the text's keys in the table of every key, linear probing from
  // each key's slot. A key new to a table half full that may not grow ends
  // it (a table of more keys than a core's cache holds, or of a key or more
  // a text, took longer than the hashes: a million globs "**/k<i>/**/yy"
  // offer a key of their own each).
  void foldAll() {
    if (hot_.empty()) growTable(hotSlots_);
    for (size_t k = first_; k < hashes_.size(); ++k) {
      const uint64_t hash = hashes_[k];
      size_t at = probe(hash);
      if (hot_[at].count != 0) {
        ++hot_[at].count;
        continue;
      }
      if (2 * (used_ + 1) > hot_.size() && hot_.size() < mostTableSlots_ &&
          (hot_.size() < mostHotSlots || 2 * used_ <= texts_)) {
        growTable(2 * hot_.size());
        at = probe(hash);
      }
      if (2 * (used_ + 1) <= hot_.size()) {
        hot_[at] = {hash, 1};
        ++used_;
      } else {
        everyKey_ = false;
        for (const hotKey& key : hot_) {
          if (key.count != 0) counted_.push_back(key);
        }
        std::vector<hotKey>().swap(hot_);
        foldHotFrom(k, first_);
        return;
      }
    }
    hashes_.resize(first_);
  }
  // Places the table's keys again in `slots` slots.
  void growTable(size_t slots) {
    std::vector<hotKey> old(slots);
    old.swap(hot_);
    tableShift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (const hotKey& key : old) {
      if (key.count != 0) hot_[probe(key.hash)] = key;
    }
  }

  std::vector<hotKey> hot_;
  std::vector<hotKey> counted_;  // the keys of a table of every key that was ended
  size_t hotSlots_ = 16;
  // The most slots of the hot keys (64 KiB, which stays in a core's cache),
  // and of the table of every key (1 MiB).
  static constexpr size_t mostHotSlots = size_t(1) << 12, cachedTableSlots = size_t(1) << 16;
  size_t mostTableSlots_ = mostHotSlots;
  bool everyKey_ = false;  // hot_ is the open-addressed table of every key
  bool inTable_ = false;   // sealed with every key in the table: it is the index
  size_t used_ = 0;        // the table's keys
  size_t texts_ = 0;       // the texts counted
  unsigned tableShift_ = 64;
  std::vector<uint64_t> hashes_;     // once sealed, each distinct hash once
  std::vector<uint32_t> counts_;     // once sealed, per hash: the texts that offer it
  size_t first_ = 0, unique_ = 0;    // the text being added
  std::vector<uint32_t> slotStart_;  // per slot of the top bits, the first hash in it
  size_t shift_ = 63;
};

// Looks up the counts of many offered keys (records with a hash), in the
// order of their hashes (OrderByTopBits, `scratch` beside them) and reading a
// few lookups ahead, and calls found(record, count) for each: one cache miss
// a key at random places took a tenth of a million globs' command.
template <class Record, class Found>
void LookUpInHashOrder(std::vector<Record>& records, std::vector<Record>& scratch, const KeyCounts& counts,
                       Found&& found) {
  OrderByTopBits(records, scratch, [](const Record& r) { return r.hash; });
  constexpr size_t ahead = 8;
  for (size_t k = 0; k < std::min(ahead, records.size()); ++k) counts.Prefetch(records[k].hash);
  for (size_t k = 0; k < records.size(); ++k) {
    if (k + ahead < records.size()) counts.Prefetch(records[k + ahead].hash);
    found(records[k], counts.Of(records[k].hash));
  }
}

// The key a glob is filed under: the one offered by the fewest texts, then
// the earlier kind, then the longer text, then the one offered first. The
// order depends on the glob alone (never on the process's hash key), so the
// work a set counts does too.
struct BestKey {
  SetKey key{};
  size_t offers = npos;
  uint64_t rank = ~uint64_t(0);  // of the key among the glob's keys of one count
  uint64_t hash = 0;             // the key's keyed hash where it was looked up, else 0

  // Returns the keyed hash of the key's text, from the key's own where known.
  uint64_t TextHash(KeyHashes& hashes) const {
    return hash != 0 && key.slashes == 0 ? hash ^ (static_cast<uint64_t>(key.kind) << 56) : hashes.OfText(key.text);
  }

  // Whether a key offered by `count` texts, of rank `keyRank`, comes first.
  bool BeatenBy(size_t count, uint64_t keyRank) const { return count < offers || (count == offers && keyRank < rank); }
};

// The rank of the key offered `position`-th: its kind, then the longer text
// (up to 16 MiB), then the position.
inline uint64_t RankOf(const SetKey& key, uint64_t position) {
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
class KeyChooser {
 public:
  // Scratch, one batch's: the records, and beside them the keys in the order
  // offered. Memory only: each chooser empties both when it is made, and a
  // chooser is done (Best) before the next one on the same scratch is made.
  // It is lent from static storage (TakeScratch), not held per thread: a
  // thread-local vector registers a destructor at its first use, which
  // aborts the process when that registration cannot allocate.
  struct Scratch;
  using LentScratch = concurrent::Spares<Scratch>::Lent;
  static LentScratch TakeScratch();

  // With everyKeyOnce, every key offered is counted once, without a lookup.
  KeyChooser(const KeyCounts& counts, const BestKey& best, Scratch& scratch, bool everyKeyOnce = false);

  // The key's keyed hash is taken from `hashes` where it is looked up.
  void Offer(const SetKey& key, KeyHashes& hashes) {
    if (everyKeyOnce_) {
      const uint64_t rank = RankOf(key, offered_++);
      if (best_.BeatenBy(1, rank)) best_ = {key, 1, rank};
      return;
    }
    records_.push_back({hashes.Of(key), RankOf(key, offered_++)});
    keys_.push_back(key);
    if (records_.size() == batch) lookUp();
  }

  const BestKey& Best() {
    lookUp();
    return best_;
  }

 private:
  struct rankedKey {
    uint64_t hash, rank;
    bool operator<(const rankedKey& o) const { return hash != o.hash ? hash < o.hash : rank < o.rank; }
  };
  static constexpr size_t batch = 65536, fewToSort = 64;

  void lookUp();

  const KeyCounts& counts_;
  BestKey best_;
  bool everyKeyOnce_;
  uint64_t offered_ = 0;
  std::vector<rankedKey>& records_;
  std::vector<SetKey>& keys_;
};

struct KeyChooser::Scratch {
  std::vector<rankedKey> records;
  std::vector<SetKey> keys;
};

}  // namespace corvane::pathpattern::internal
