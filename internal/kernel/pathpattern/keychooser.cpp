// The key chooser's counts of keys, sealed into a sorted array with a
// directory of its top bits, and its lookups of a batch of offered keys.
#include "internal/kernel/pathpattern/keychooser.h"

#include <array>

namespace corvane::pathpattern::internal {

namespace {

// Sorts keyed hashes nearly in place: they are first moved into 256 runs by
// their top byte (each hash swapped straight to the next free place of its
// run), then each run is sorted a byte at a time through scratch of its own
// size, and a run of one hash (a key every text offers) through none. A sort through a copy of all the hashes held it
// beside them, at the peak of filing a million small globs.
void sortHashes(std::vector<uint64_t>& hashes) {
  constexpr size_t runs = 256;
  auto runOf = [](uint64_t h) { return static_cast<size_t>(h >> 56); };
  std::array<size_t, runs + 1> start{};
  for (const uint64_t h : hashes) ++start[runOf(h) + 1];
  for (size_t r = 0; r < runs; ++r) start[r + 1] += start[r];
  std::array<size_t, runs> next{};
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (size_t r = 0; r < runs; ++r) {
    while (next[r] < start[r + 1]) {
      uint64_t h = hashes[next[r]];
      // Each swap puts one hash in its run for good.
      for (size_t to = runOf(h); to != r; to = runOf(h)) std::swap(h, hashes[next[to]++]);
      hashes[next[r]++] = h;
    }
  }
  for (size_t r = 0; r < runs; ++r) {
    RadixSortBy(std::span<uint64_t>(hashes.data() + start[r], start[r + 1] - start[r]), [](uint64_t h) { return h; });
  }
}

}  // namespace

void KeyCounts::Seal() {
  // Every key in the table: it is the index as it stands.
  if (everyKey_ && hashes_.empty() && !hot_.empty()) {
    inTable_ = true;
    return;
  }
  // A set of one glob of many keys has them sorted already.
  if (!std::is_sorted(hashes_.begin(), hashes_.end())) sortHashes(hashes_);
  // Each run of equal hashes becomes one hash and its count: a key offered
  // by every text of a set is then one entry, not a run that each lookup
  // searches, and a lookup's search reads a slot of distinct hashes.
  size_t distinct = hashes_.empty() ? 0 : 1;
  for (size_t k = 1; k < hashes_.size(); ++k) distinct += hashes_[k] != hashes_[k - 1];
  // The hot keys, by hash, and how many of them the hashes lack.
  // (A key of a table that was ended may be a hot key as well: the two
  // counts are added.)
  std::vector<hotKey> hot;
  hot.swap(counted_);
  for (const hotKey& h : hot_) {
    if (h.count != 0) hot.push_back(h);
  }
  std::vector<hotKey>().swap(hot_);
  std::sort(hot.begin(), hot.end(), [](const hotKey& a, const hotKey& b) { return a.hash < b.hash; });
  size_t hotKeys = 0;
  for (size_t k = 0; k < hot.size(); ++k) {
    if (hotKeys > 0 && hot[hotKeys - 1].hash == hot[k].hash) {
      hot[hotKeys - 1].count += hot[k].count;
    } else {
      hot[hotKeys++] = hot[k];
    }
  }
  hot.resize(hotKeys);
  size_t added = 0;
  for (const hotKey& h : hot) added += !std::binary_search(hashes_.begin(), hashes_.end(), h.hash);
  counts_.reserve(distinct + added);
  size_t unique = 0;
  for (size_t at = 0; at < hashes_.size();) {
    size_t end = at + 1;
    while (end < hashes_.size() && hashes_[end] == hashes_[at]) ++end;
    hashes_[unique] = hashes_[at];
    counts_.push_back(static_cast<uint32_t>(end - at));
    ++unique;
    at = end;
  }
  // Merged from the back: each place written is at or past the one read.
  hashes_.resize(unique + added);
  counts_.resize(unique + added);
  for (size_t from = unique, h = hot.size(), to = unique + added; h > 0;) {
    const hotKey& key = hot[h - 1];
    --to;
    if (from > 0 && hashes_[from - 1] > key.hash) {
      --from;
      hashes_[to] = hashes_[from];
      counts_[to] = counts_[from];
      continue;
    }
    const bool both = from > 0 && hashes_[from - 1] == key.hash;
    const uint32_t count = key.count + (both ? counts_[from - 1] : 0);
    if (both) --from;
    hashes_[to] = key.hash;
    counts_[to] = count;
    --h;
  }
  hashes_.shrink_to_fit();
  size_t bits = 1;
  while (bits < 32 && (size_t(4) << bits) < hashes_.size()) ++bits;
  shift_ = 64 - bits;
  slotStart_.assign((size_t(1) << bits) + 1, 0);
  for (size_t slot = 0, at = 0; slot < slotStart_.size(); ++slot) {
    while (at < hashes_.size() && (hashes_[at] >> shift_) < slot) ++at;
    slotStart_[slot] = static_cast<uint32_t>(at);
  }
}

size_t KeyCounts::Of(uint64_t hash) const {
  if (inTable_) return hot_[probe(hash)].count;
  if (hashes_.empty()) return 0;
  const size_t slot = hash >> shift_;
  const auto end = hashes_.begin() + slotStart_[slot + 1];
  const auto at = std::lower_bound(hashes_.begin() + slotStart_[slot], end, hash);
  return at != end && *at == hash ? counts_[static_cast<size_t>(at - hashes_.begin())] : 0;
}

namespace {
constinit concurrent::Spares<KeyChooser::Scratch> chooserScratch;
}  // namespace

KeyChooser::LentScratch KeyChooser::TakeScratch() { return chooserScratch.Take(); }

KeyChooser::KeyChooser(const KeyCounts& counts, const BestKey& best, Scratch& scratch, bool everyKeyOnce)
    : counts_(counts), best_(best), everyKeyOnce_(everyKeyOnce), records_(scratch.records), keys_(scratch.keys) {
  records_.clear();
  keys_.clear();
}

void KeyChooser::lookUp() {
  if (records_.size() > fewToSort) std::sort(records_.begin(), records_.end());
  const uint64_t batchStart = offered_ - keys_.size();
  for (const rankedKey& r : records_) counts_.Prefetch(r.hash);
  for (const rankedKey& r : records_) {
    const size_t count = counts_.Of(r.hash);
    if (best_.BeatenBy(count, r.rank)) {
      const uint64_t position = r.rank & ((uint64_t(1) << 36) - 1);
      best_ = {keys_[position - batchStart], count, r.rank, r.hash};
    }
  }
  records_.clear();
  keys_.clear();
}

}  // namespace corvane::pathpattern::internal
