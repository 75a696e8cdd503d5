#include "internal/kernel/json/pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace corvane::json::pool {

// The address sanitizer sees each block as a heap block of its own, so that a
// use after free is still found.
#if defined(__SANITIZE_ADDRESS__)

void* Take(size_t size) { return ::operator new(size); }
void Give(void* block, size_t size) noexcept { ::operator delete(block, size); }
void Trim() noexcept {}
size_t DroppedSlabs() noexcept { return 0; }
size_t BlocksPerSlab(size_t) noexcept { return 0; }

#else

namespace {

// Slabs are aligned to their size, so that a block's slab follows from its
// address; a slab's first bytes are its header, and its blocks follow.
constexpr size_t kSlab = size_t{64} << 10;
// Slabs are carved from chunks of the heap (which large documents set aside
// and advise for huge pages before decoding). Aligning a chunk leaves up to a
// slab of it to the heap's other blocks; a chunk stays below the size the heap
// maps on its own (4 MiB) with that slab added.
constexpr size_t kChunk = 60 * kSlab;
constexpr uint32_t kDropped = UINT32_MAX;
constexpr size_t kTrimAfter = size_t{1} << 20;

// What a trim counts of a slab. Read and written under the store's lock only,
// but when the slab is first carved.
struct slabHeader {
  uint64_t trim;     // the trim that last counted the slab
  uint32_t count;    // the free blocks it counted, or kDropped
  slabHeader* next;  // the slabs a trim drops, linked until they are dropped
};
constexpr size_t kHeader = (sizeof(slabHeader) + kGrain - 1) / kGrain * kGrain;

slabHeader* slabOf(const void* block) {
  return reinterpret_cast<slabHeader*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlab} - 1));
}

// The slabs of every thread: the uncarved rest of the newest chunk and the
// slabs handed back, whose pages are dropped. The list of those has room for
// every slab taken, so that a trim (which may come after a command's output
// has begun) never allocates.
struct slabStore {
  std::mutex lock;
  char* next = nullptr;
  char* end = nullptr;
  std::vector<char*> dropped;
  size_t slabs = 0;
  uint64_t trims = 0;
};

slabStore& store() {
  // Never destroyed: a thread's lists may outlive the program's statics.
  static slabStore* const s = new slabStore();
  return *s;
}

// Where the system has no room, the new-handler runs (it ends the process), as
// for operator new.
char* takeChunk() {
  void* chunk = nullptr;
  while ((chunk = std::aligned_alloc(kSlab, kChunk)) == nullptr) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  return static_cast<char*>(chunk);
}

char* takeSlab() {
  char* slab = nullptr;
  {
    slabStore& s = store();
    std::lock_guard<std::mutex> held(s.lock);
    if (!s.dropped.empty()) {
      slab = s.dropped.back();
      s.dropped.pop_back();
    } else {
      if (s.next == s.end) {
        s.dropped.reserve(s.slabs + kChunk / kSlab);
        s.next = takeChunk();
        s.end = s.next + kChunk;
        s.slabs += kChunk / kSlab;
      }
      slab = s.next;
      s.next += kSlab;
    }
  }
  *reinterpret_cast<slabHeader*>(slab) = slabHeader{0, 0, nullptr};
  return slab;
}

// The process's resident bytes, read without allocating; 0 where they cannot
// be read (a trim then hands back what it finds, as Trim does).
size_t residentBytes() noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[96];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (n <= 0 || page <= 0) return 0;
  text[n] = '\0';
  // The second field counts the resident pages.
  const char* c = text;
  while (*c != '\0' && *c != ' ') ++c;
  while (*c == ' ') ++c;
  size_t pages = 0;
  for (; *c >= '0' && *c <= '9'; ++c) pages = pages * 10 + static_cast<size_t>(*c - '0');
  return pages * static_cast<size_t>(page);
}

// The resident bytes at the last trim that freeing asked for, of any thread.
std::atomic<size_t> residentAtTrim{0};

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
  const auto full = static_cast<uint32_t>((kSlab - kHeader) / size);
  slabStore& s = store();
  std::lock_guard<std::mutex> held(s.lock);
  const uint64_t trim = ++s.trims;
  for (freeBlock* b = p.free; b != nullptr; b = b->next) {
    slabHeader* h = slabOf(b);
    if (h->trim != trim) *h = slabHeader{trim, 0, nullptr};
    ++h->count;
  }
  // The list is relinked without the full slabs' blocks; the slabs are
  // dropped only after the walk, as a dropped page reads as zeros.
  slabHeader* dropping = nullptr;
  freeBlock** link = &p.free;
  size_t kept = 0;
  for (freeBlock* b = p.free; b != nullptr; b = b->next) {
    slabHeader* h = slabOf(b);
    if (h->count == full) {
      h->count = kDropped;
      h->next = dropping;
      dropping = h;
    } else if (h->count != kDropped) {
      *link = b;
      link = &b->next;
      kept += size;
    }
  }
  while (dropping != nullptr) {
    char* slab = reinterpret_cast<char*>(dropping);
    dropping = dropping->next;
    // Where the pages cannot be dropped they stay; the slab is reused all the same.
    ::madvise(slab, kSlab, MADV_DONTNEED);
    s.dropped.push_back(slab);
  }
  *link = nullptr;
  p.kept = kept;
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
    p.next = takeSlab() + kHeader;
    p.end = p.next - kHeader + kSlab;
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
  if (p.freed < kTrimAfter || p.freed < p.kept) return;
  // Slabs go back while the process grows (by half what was freed, since the
  // last trim): memory freed while something else is being built (a
  // document's texts copied out of it) would otherwise stand beside it. Where
  // the process does not grow, they stay on the list for the
  // next blocks of the same size, which then need no fresh pages; the next
  // trim comes once as much again has been freed.
  // A value may be freed between a failed call and the report of its errno.
  const int callersErrno = errno;
  const size_t resident = residentBytes();
  const size_t before = residentAtTrim.exchange(resident, std::memory_order_relaxed);
  if (resident == 0 || resident >= before + p.freed / 2) {
    trim(p, size);
  } else {
    p.kept += p.freed;
    p.freed = 0;
  }
  errno = callersErrno;
}

void Trim() noexcept {
  const int callersErrno = errno;
  for (size_t size = kGrain; size <= kLargest; size += kGrain) trim(pools[size / kGrain], size);
  errno = callersErrno;
}

size_t DroppedSlabs() noexcept {
  slabStore& s = store();
  std::lock_guard<std::mutex> held(s.lock);
  return s.dropped.size();
}

size_t BlocksPerSlab(size_t size) noexcept { return (kSlab - kHeader) / size; }

#endif

}  // namespace corvane::json::pool
