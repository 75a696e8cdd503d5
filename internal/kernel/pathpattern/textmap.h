// A map from texts to bucket numbers for a pattern set's keys (final names,
// extensions, whole components): the texts are views of the set's patterns,
// found by the kernel's keyed hash in one open-addressed table. A node-based
// map took an allocation and a cache miss a key to file and another to look
// up: a million globs "**/k<i>/**/yy" spent a fifth of their command's CPU in
// it. Private to pathpattern.
//
//   TextMap names;
//   names.try_emplace("a.py", 7);        // {entry, true}; the entry's second is 7
//   if (auto* e = names.find("a.py")) use(e->second);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::pathpattern::internal {

class TextMap {
 public:
  // 16 bytes: the text (which the caller keeps alive as long as the map) as
  // its first byte and size, and the value.
  struct Entry {
    const char* data;
    uint32_t size;
    uint32_t second;
    std::string_view first() const { return {data, size}; }
  };

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // Takes room for up to `count` entries at once, whose pages are touched
  // only as entries are made: grown by doubling, a million entries held the
  // old block beside the new at the set's peak.
  void Reserve(size_t count) { entries_.reserve(count); }

  // Returns the entry of `text`, made with `value` when missing, and whether
  // it was made. The entry stays valid until the next insertion.
  std::pair<Entry*, bool> try_emplace(std::string_view text, uint32_t value) {
    return try_emplace(text, value, keyedhash::Hash(text));
  }
  // The same for a text whose keyed hash (keyedhash::Hash) the caller has.
  std::pair<Entry*, bool> try_emplace(std::string_view text, uint32_t value, uint64_t hash) {
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const uint32_t tag = tagOf(hash);
    for (size_t at = tag & mask_;; at = (at + 1) & mask_) {
      slot& s = slots_[at];
      if (s.entry == 0) {
        entries_.push_back({text.data(), static_cast<uint32_t>(text.size()), value});
        s = {tag, static_cast<uint32_t>(entries_.size())};
        return {&entries_.back(), true};
      }
      if (s.tag == tag && entries_[s.entry - 1].first() == text) return {&entries_[s.entry - 1], false};
    }
  }

  // Returns the entry of `text`, or null (end()) when it has none.
  const Entry* find(std::string_view text) const {
    if (entries_.empty()) return nullptr;
    const uint32_t tag = tagOf(keyedhash::Hash(text));
    for (size_t at = tag & mask_;; at = (at + 1) & mask_) {
      const slot& s = slots_[at];
      if (s.entry == 0) return nullptr;
      if (s.tag == tag && entries_[s.entry - 1].first() == text) return &entries_[s.entry - 1];
    }
  }
  const Entry* end() const { return nullptr; }

  // Starts reading the slot where a text of keyed hash `hash` is placed: a
  // caller that files many texts asks for the slots of the next few while
  // it files one, so that their cache misses overlap.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tagOf(hash) & mask_]);
  }

 private:
  // A slot's place comes from its tag alone (the hash's top half), so the
  // table grows without hashing or reading any text again: rehashing a
  // million texts at each doubling read each text's block once more.
  struct slot {
    uint32_t tag = 0;    // the hash's top half
    uint32_t entry = 0;  // 1 + the entry's index; 0 for a free slot
  };
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

  // Doubles the slots (at least 16) and places every slot again: at most
  // half the slots are used, so a probe ends within a few slots.
  void grow() {
    const size_t count = slots_.empty() ? 16 : 2 * slots_.size();
    std::vector<slot> old(count);
    old.swap(slots_);
    mask_ = count - 1;
    for (const slot& s : old) {
      if (s.entry == 0) continue;
      size_t at = s.tag & mask_;
      while (slots_[at].entry != 0) at = (at + 1) & mask_;
      slots_[at] = s;
    }
  }

  std::vector<Entry> entries_;
  std::vector<slot> slots_;
  size_t mask_ = 0;
};

}  // namespace corvane::pathpattern::internal
