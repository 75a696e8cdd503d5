#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/json/json.h"

namespace corvane::admission {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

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

void ReturnFreeHeap() {
  json::ReturnFreeStorage();
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace corvane::admission
