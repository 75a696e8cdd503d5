#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"

namespace corvane::admission {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
constexpr uintptr_t kPage = 4096;
constexpr size_t kWorthIt = size_t{8} << 20;
// Threads that fault the room in ahead of the tree shorten the wait but not the
// work: every page is still cleared once, the threads' own start and the pages
// they fault past what the tree takes come on top, and a tree of a few MiB is
// built in less time than they take to get going. Below this much room (a
// source of 16 MiB), the room is only set aside and advised, and the tree
// faults in the huge pages as it meets them.
constexpr size_t kFaultAheadWorthIt = size_t{64} << 20;
constexpr size_t kBlock = heapRoom::kLargestBlock;
constexpr int kFollowers = 2;

}  // namespace

void adviseHugePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (at + size) / kHugePage * kHugePage;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void ReserveHeap(size_t bytes) {
#if defined(__GLIBC__)
  const int room = static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max() / 2));
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 2 * room);
  ::mallopt(M_TOP_PAD, room);
  // One allocation larger than the start-up heap makes it grow by the room now.
  char* const before = static_cast<char*>(::sbrk(0));
  void* volatile probe = std::malloc(1 << 20);  // volatile: the compiler may not drop the pair
  char* const after = static_cast<char*>(::sbrk(0));
  std::free(probe);
  // Only what this growth added to the heap is advised.
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  adviseHugePages(before, static_cast<size_t>(after - before));
#else
  (void)bytes;
#endif
}

heapRoom::heapRoom(size_t bytes) {
#if defined(__GLIBC__)
  if (bytes < kWorthIt) return;
  faultAhead_ = bytes >= kFaultAheadWorthIt;
  // Blocks below the mapping threshold come from the heap itself rather than
  // from mappings of their own that freeing would give back.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBlock + 4096));
  for (size_t have = 0; have < bytes; have += kBlock) {
    void* p = std::malloc(kBlock);
    if (p == nullptr) break;
    blocks_.push_back(p);
    adviseHugePages(p, kBlock);
  }
  // The freed room lies at the end of the heap: keep it there while the tree is built.
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  trimming_ = true;
  for (void* p : blocks_) std::free(p);
#else
  (void)bytes;
#endif
}

size_t heapRoom::offsetOf(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  size_t offset = 0;  // counted as prefault() counts it
  for (void* block : blocks_) {
    const auto first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) / kPage * kPage;
    const size_t size = (kBlock - (first - reinterpret_cast<uintptr_t>(block))) / kPage * kPage;
    if (at >= first && at < first + size) return offset + (at - first);
    offset += size;
  }
  return SIZE_MAX;
}

void heapRoom::prefault(size_t bytes) { prefault(faulted_, bytes); }

void heapRoom::prefault(size_t from, size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  from = std::max(from, faulted_);
  if (bytes <= from || blocks_.empty() || !faultAhead_) return;
  faulted_ = bytes;
  prefaulters_.emplace_back([this, from, bytes] { faultIn(from, bytes); });
#else
  (void)from;
  (void)bytes;
#endif
}

void heapRoom::follow(size_t from) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  from = std::max(from, faulted_);
  if (blocks_.empty() || !faultAhead_) return;
  // What earlier calls left to other threads is theirs; raise() only ever asks for more.
  faulted_ = SIZE_MAX;
  next_.store(from, std::memory_order_relaxed);
  goal_.store(from, std::memory_order_relaxed);
  // Fresh pages are cleared one thread per page: two threads take the next
  // step each, so the room keeps ahead of the tree being built.
  for (int i = 0; i < kFollowers; ++i) {
    prefaulters_.emplace_back([this] {
      for (;;) {
        const size_t goal = goal_.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_relaxed)) return;
        size_t at = next_.load(std::memory_order_relaxed);
        if (at >= goal) {
          goal_.wait(goal, std::memory_order_acquire);
          continue;
        }
        // A step at a time, so that a raise past the room's end never faults more than the room.
        const size_t to = std::min(goal, at + kHugePage);
        if (next_.compare_exchange_weak(at, to, std::memory_order_relaxed)) faultIn(at, to);
      }
    });
  }
#else
  (void)from;
#endif
}

void heapRoom::raise(size_t bytes) {
  if (!faultAhead_ || bytes <= goal_.load(std::memory_order_relaxed)) return;
  goal_.store(bytes, std::memory_order_release);
  goal_.notify_all();
}

void heapRoom::faultIn(size_t from, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  size_t offset = 0;  // of the block's first page within the room
  for (void* block : blocks_) {
    // The system works on whole pages: start at the block's first page boundary.
    const auto first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) / kPage * kPage;
    auto* at = reinterpret_cast<char*>(first);
    const size_t size = (kBlock - (first - reinterpret_cast<uintptr_t>(block))) / kPage * kPage;
    const size_t begin = from > offset ? std::min(from - offset, size) / kPage * kPage : 0;
    const size_t end = bytes > offset ? std::min(bytes - offset, size) : 0;
    for (size_t done = begin; done < end && !stop_.load(std::memory_order_relaxed);) {
      const size_t step = std::min<size_t>(kHugePage, end - done);
      // Fails harmlessly on a range that is no longer mapped.
      ::madvise(at + done, step, MADV_POPULATE_WRITE);
      done += step;
    }
    offset += size;
    if (offset >= bytes) break;
  }
#else
  (void)from;
  (void)bytes;
#endif
}

heapRoom::~heapRoom() {
  stop_.store(true, std::memory_order_relaxed);
  // Wakes a following thread that waits for more to do.
  goal_.store(SIZE_MAX, std::memory_order_release);
  goal_.notify_all();
  for (std::thread& t : prefaulters_) t.join();
#if defined(__GLIBC__)
  // The C library's default, so that room the tree did not use goes back.
  if (trimming_) ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace corvane::admission
