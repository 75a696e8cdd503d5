// The key chooser's counts of keys, sealed into a sorted array with a
// directory of its top bits, and its lookups of a batch of offered keys.
#include "internal/kernel/pathpattern/keychooser.h"

namespace corvane::pathpattern::internal {

void KeyCounts::Seal() {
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

size_t KeyCounts::Of(uint64_t hash) const {
  if (hashes_.empty()) return 0;
  const size_t slot = hash >> shift_;
  const auto [low, high] =
      std::equal_range(hashes_.begin() + slotStart_[slot], hashes_.begin() + slotStart_[slot + 1], hash);
  return static_cast<size_t>(high - low);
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

}  // namespace corvane::pathpattern::internal
