// A map from texts to bucket numbers for a pattern set's keys (final names,
// extensions, whole components): the texts are views of the set's patterns,
// found by the kernel's keyed hash in one open-addressed table (TagSlots). A node-based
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
#include "internal/kernel/pathpattern/tagslots.h"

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
    slots_.Reserve(entries_.size());
    const uint32_t tag = tagOf(hash);
    TagSlots::Slot& s = slots_[slots_.Find(tag, [&](uint32_t e) { return entries_[e - 1].first() == text; })];
    if (s.record != 0) return {&entries_[s.record - 1], false};
    entries_.push_back({text.data(), static_cast<uint32_t>(text.size()), value});
    s = {tag, static_cast<uint32_t>(entries_.size())};
    return {&entries_.back(), true};
  }

  // Returns the entry of `text`, or null (end()) when it has none.
  const Entry* find(std::string_view text) const {
    if (entries_.empty()) return nullptr;
    const TagSlots::Slot& s =
        slots_[slots_.Find(tagOf(keyedhash::Hash(text)), [&](uint32_t e) { return entries_[e - 1].first() == text; })];
    return s.record != 0 ? &entries_[s.record - 1] : nullptr;
  }
  const Entry* end() const { return nullptr; }

  // Starts reading the slot where a text of keyed hash `hash` is placed (see
  // TagSlots::Prefetch).
  void Prefetch(uint64_t hash) const { slots_.Prefetch(tagOf(hash)); }

 private:
  // The hash's top half; a slot's record is 1 + its entry's index.
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

  std::vector<Entry> entries_;
  TagSlots slots_;
};

}  // namespace corvane::pathpattern::internal
