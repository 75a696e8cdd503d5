#include "internal/kernel/json/pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

namespace corvane::json::pool {

// The address sanitizer sees each block as a heap block of its own, so that a
// use after free is still found.
#if defined(__SANITIZE_ADDRESS__)

void* Take(size_t size) { return ::operator new(size); }
void Give(void* block, size_t size) noexcept { ::operator delete(block, size); }
void Trim() noexcept {}
size_t DroppedSlabs() noexcept { return 0; }

#else

namespace {

constexpr size_t kSlab = size_t{64} << 10;
// Slabs are carved from chunks mapped from the system, each aligned to its
// size so that a block's chunk and slab follow from its address. The first
// slab of a chunk holds its header; only its first pages are ever touched.
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kSlabsPerChunk = kChunk / kSlab;
constexpr uint32_t kDropped = UINT32_MAX;
constexpr size_t kTrimAfter = size_t{1} << 20;

// What a trim counts of a chunk's slabs. Read and written under the store's
// lock only.
struct chunkHeader {
  uint64_t trim[kSlabsPerChunk];   // the trim that last counted the slab
  uint32_t count[kSlabsPerChunk];  // the free blocks it counted, or kDropped
  char* nextDropped[kSlabsPerChunk];
};
static_assert(sizeof(chunkHeader) <= kSlab);

chunkHeader* headerOf(const void* block) {
  return reinterpret_cast<chunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kChunk} - 1));
}

size_t slabOf(const void* block) { return (reinterpret_cast<uintptr_t>(block) & (kChunk - 1)) / kSlab; }

char* slabStart(const void* block) {
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlab} - 1));
}

// The slabs of every thread: the unused rest of the newest chunk and the
// slabs handed back, linked through their chunks' headers.
struct slabStore {
  std::mutex lock;
  char* next = nullptr;
  char* end = nullptr;
  char* dropped = nullptr;
  size_t droppedCount = 0;
  uint64_t trims = 0;
};

slabStore& store() {
  // Never destroyed: a thread's lists may outlive the program's statics.
  static slabStore* const s = new slabStore();
  return *s;
}

// Maps an aligned chunk; where the system has no room, the new-handler runs
// (it ends the process), as for operator new.
char* mapChunk() {
  // Twice the size is mapped so that an aligned chunk lies within it; the rest
  // is unmapped again.
  void* mapped = MAP_FAILED;
  while ((mapped = ::mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) ==
         MAP_FAILED) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  const auto at = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t base = (at + kChunk - 1) & ~(uintptr_t{kChunk} - 1);
  if (base > at) ::munmap(mapped, base - at);
  const uintptr_t tail = at + 2 * kChunk - (base + kChunk);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(base + kChunk), tail);
  return reinterpret_cast<char*>(base);
}

char* takeSlab() {
  slabStore& s = store();
  std::lock_guard<std::mutex> held(s.lock);
  if (s.dropped != nullptr) {
    char* slab = s.dropped;
    s.dropped = headerOf(slab)->nextDropped[slabOf(slab)];
    --s.droppedCount;
    return slab;
  }
  if (s.next == s.end) {
    char* chunk = mapChunk();
    s.next = chunk + kSlab;
    s.end = chunk + kChunk;
  }
  char* slab = s.next;
  s.next += kSlab;
  return slab;
}

struct freeBlock {
  freeBlock* next;
};

struct blockPool {
  freeBlock* free = nullptr;
  char* next = nullptr;  // the uncarved rest of the newest slab
  char* end = nullptr;
  size_t freed = 0;  // bytes given back since the last trim
  size_t kept = 0;   // bytes the last trim left on the list
};

thread_local blockPool pools[kLargest / kGrain + 1];
static_assert(std::is_trivially_destructible_v<decltype(pools)>);

// Hands back the slabs all of whose blocks are on `p`'s list. A slab counted
// full holds no live block and no block of another list, as a block is on at
// most one list; a slab still being carved is never full.
void trim(blockPool& p, size_t size) noexcept {
  p.freed = 0;
  if (p.free == nullptr) {
    p.kept = 0;
    return;
  }
  const auto full = static_cast<uint32_t>(kSlab / size);
  slabStore& s = store();
  std::lock_guard<std::mutex> held(s.lock);
  const uint64_t trim = ++s.trims;
  for (freeBlock* b = p.free; b != nullptr; b = b->next) {
    chunkHeader* h = headerOf(b);
    const size_t i = slabOf(b);
    if (h->trim[i] != trim) {
      h->trim[i] = trim;
      h->count[i] = 0;
    }
    ++h->count[i];
  }
  // The list is relinked without the full slabs' blocks, which are dropped
  // only after the walk: a dropped page reads as zeros.
  char* dropping = nullptr;
  freeBlock** link = &p.free;
  size_t kept = 0;
  for (freeBlock* b = p.free; b != nullptr; b = b->next) {
    chunkHeader* h = headerOf(b);
    const size_t i = slabOf(b);
    if (h->count[i] == full) {
      h->count[i] = kDropped;
      h->nextDropped[i] = dropping;
      dropping = slabStart(b);
    } else if (h->count[i] != kDropped) {
      *link = b;
      link = &b->next;
      kept += size;
    }
  }
  *link = nullptr;
  p.kept = kept;
  while (dropping != nullptr) {
    char* slab = dropping;
    chunkHeader* h = headerOf(slab);
    dropping = h->nextDropped[slabOf(slab)];
    ::madvise(slab, kSlab, MADV_DONTNEED);
    h->nextDropped[slabOf(slab)] = s.dropped;
    s.dropped = slab;
    ++s.droppedCount;
  }
}

}  // namespace

void* Take(size_t size) {
  blockPool& p = pools[size / kGrain];
  if (p.free != nullptr) {
    freeBlock* b = p.free;
    p.free = b->next;
    return b;
  }
  if (static_cast<size_t>(p.end - p.next) < size) {
    p.next = takeSlab();
    p.end = p.next + kSlab;
  }
  void* b = p.next;
  p.next += size;
  return b;
}

void Give(void* block, size_t size) noexcept {
  auto* b = static_cast<freeBlock*>(block);
  blockPool& p = pools[size / kGrain];
  b->next = p.free;
  p.free = b;
  p.freed += size;
  if (p.freed >= kTrimAfter && p.freed >= p.kept) trim(p, size);
}

void Trim() noexcept {
  for (size_t size = kGrain; size <= kLargest; size += kGrain) trim(pools[size / kGrain], size);
}

size_t DroppedSlabs() noexcept {
  slabStore& s = store();
  std::lock_guard<std::mutex> held(s.lock);
  return s.droppedCount;
}

#endif

}  // namespace corvane::json::pool
