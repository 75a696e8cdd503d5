// The blocks that hold texts and the storage of small lists and objects.
//
// A block of one of the pooled sizes (multiples of eight up to kLargest bytes)
// is taken from a per-thread free list of its size, else carved from a slab of
// 64 KiB: a heap block each would cost a header and rounding on top of blocks
// this small. A block freed by another thread joins that thread's list.
//
// A slab whose blocks are all on one free list goes back to the system (its
// pages are dropped; its addresses are kept for the next slab), so that a
// large document's texts, freed as they are copied out of it, do not stand
// resident beside their copies. Freeing trims a thread's list once as many
// bytes have been freed since its last trim as that trim kept (and at least
// 1 MiB), which bounds the steps per freed block, and hands slabs back only
// where the process grew by half as much meanwhile: a tree freed before the
// next one is built keeps its slabs for it, and its pages need not be
// faulted in again. Trim hands them back at once.
#pragma once

#include <cstddef>

namespace corvane::json::pool {

inline constexpr size_t kGrain = 8;
inline constexpr size_t kLargest = 512;

// A block of `size` bytes (a positive multiple of kGrain, at most kLargest).
// Throws std::bad_alloc when the system has no room.
void* Take(size_t size);

// Returns a block taken with the same size.
void Give(void* block, size_t size) noexcept;

// Hands back every slab whose blocks are all on this thread's free lists.
void Trim() noexcept;

// The slabs handed back and not yet taken again, and the blocks of `size`
// bytes that one slab holds, for tests.
size_t DroppedSlabs() noexcept;
size_t BlocksPerSlab(size_t size) noexcept;

}  // namespace corvane::json::pool
