// The slots of an open-addressed table over records the caller keeps: each
// slot holds a 32-bit tag of a record's keyed hash and the record's number
// (0 for a free slot; a caller numbers its records from 1, or keeps its
// record 0 out of the table). A slot's place comes from its tag alone, so the
// table grows without hashing or reading any record again: rehashing a
// million texts at each doubling read each text's block once more. At most
// half the slots are used, so a probe ends within a few slots. Private to
// pathpattern (textmap.h, the set's tree of directory components).
//
//   slots.Reserve(records.size());          // before each new record
//   const size_t at = slots.Find(tag, [&](uint32_t r) { return records[r] == key; });
//   if (slots[at].record == 0) slots[at] = {tag, newRecord()};
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::pathpattern::internal {

class TagSlots {
 public:
  struct Slot {
    uint32_t tag = 0;
    uint32_t record = 0;  // 0 for a free slot
  };

  bool empty() const { return slots_.empty(); }
  Slot& operator[](size_t at) { return slots_[at]; }
  const Slot& operator[](size_t at) const { return slots_[at]; }

  // Makes room for one record more than `records`, at most half the slots
  // used. A slot found after this stays where it is until the next call.
  void Reserve(size_t records) {
    while (2 * (records + 1) > slots_.size()) grow();
  }

  // Returns the place of the slot of tag `tag` whose record `same` accepts,
  // or of the free slot where such a record goes. Not for an empty table.
  template <class Same>
  size_t Find(uint32_t tag, Same&& same) const {
    for (size_t at = tag & mask_;; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (s.record == 0 || (s.tag == tag && same(s.record))) return at;
    }
  }

  // Starts reading the slot where a record of tag `tag` is placed: a caller
  // that files many records asks for the slots of the next few while it
  // files one, so that their cache misses overlap.
  void Prefetch(uint32_t tag) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag & mask_]);
  }

 private:
  // Doubles the slots (at least 16) and places each used slot again by its
  // tag.
  void grow() {
    const size_t count = slots_.empty() ? 16 : 2 * slots_.size();
    std::vector<Slot> old(count);
    old.swap(slots_);
    mask_ = count - 1;
    for (const Slot& s : old) {
      if (s.record == 0) continue;
      size_t at = s.tag & mask_;
      while (slots_[at].record != 0) at = (at + 1) & mask_;
      slots_[at] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace corvane::pathpattern::internal
