#include "internal/kernel/json/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace corvane::json::pool {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kSlab = size_t{64} << 10;

uintptr_t slabOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlab} - 1); }

// Blocks of one size, each filled with a byte of its own, so that a block
// whose pages were handed back or that was given out twice is seen.
class blocks {
 public:
  explicit blocks(size_t size) : size_(size) {}
  blocks(const blocks&) = delete;
  blocks& operator=(const blocks&) = delete;
  ~blocks() {
    for (size_t i = 0; i < at_.size(); ++i)
      if (live_[i]) Give(at_[i], size_);
  }
  size_t take() {
    at_.push_back(static_cast<unsigned char*>(Take(size_)));
    live_.push_back(true);
    std::memset(at_.back(), fill(at_.size() - 1), size_);
    return at_.size() - 1;
  }
  void give(size_t i) {
    Give(at_[i], size_);
    live_[i] = false;
  }
  const unsigned char* at(size_t i) const { return at_[i]; }
  size_t count() const { return at_.size(); }
  bool intact() const {
    for (size_t i = 0; i < at_.size(); ++i)
      for (size_t b = 0; live_[i] && b < size_; ++b)
        if (at_[i][b] != fill(i)) return false;
    return true;
  }

 private:
  static int fill(size_t i) { return static_cast<int>(1 + i % 251); }
  size_t size_;
  std::vector<unsigned char*> at_;
  std::vector<bool> live_;
};

TEST(Pool, BlocksOfEverySizeAreDistinctAndKeepTheirBytes) {
  for (size_t size = kGrain; size <= kLargest; size += kGrain) {
    blocks b(size);
    std::set<const unsigned char*> seen;
    for (size_t i = 0; i < 2 * kSlab / size + 3; ++i) {
      const unsigned char* p = b.at(b.take());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kGrain, 0u) << size;
      EXPECT_TRUE(seen.insert(p).second) << size;
    }
    EXPECT_TRUE(b.intact()) << size;
  }
}

// Every way of freeing three slabs, each one way of three (none of its blocks,
// all but one, all), at sizes that fill a slab exactly and that leave a rest:
// a trim hands back exactly the slabs freed whole, the live blocks keep their
// bytes, and the slabs handed back are taken again before any new memory.
TEST(Pool, TrimHandsBackExactlyTheSlabsFreedWhole) {
  if (!kPooled) GTEST_SKIP() << "the sanitizer build gives every block a heap block of its own";
  for (size_t size : {size_t{8}, size_t{32}, size_t{48}, size_t{136}, size_t{512}}) {
    const size_t perSlab = BlocksPerSlab(size);
    for (int ways = 0; ways < 27; ++ways) {
      Trim();
      blocks b(size);
      // Slabs all of whose blocks are this test's: the fresh ones.
      std::map<uintptr_t, std::vector<size_t>> bySlab;
      while (true) {
        const size_t i = b.take();
        bySlab[slabOf(b.at(i))].push_back(i);
        size_t whole = 0;
        for (const auto& [slab, members] : bySlab) whole += members.size() == perSlab;
        if (whole == 4) break;  // the fourth stays live throughout
      }
      const size_t before = DroppedSlabs();
      std::vector<const std::vector<size_t>*> whole;
      for (const auto& [slab, members] : bySlab)
        if (members.size() == perSlab) whole.push_back(&members);
      size_t freedWhole = 0;
      for (size_t s = 0, w = ways; s < 3; ++s, w /= 3) {
        const std::vector<size_t>& members = *whole[s];
        const size_t freed = w % 3 == 0 ? 0 : w % 3 == 1 ? perSlab - 1 : perSlab;
        // Given back out of their order: every seventh, then the rest.
        std::vector<size_t> order;
        for (size_t k = 0; k < perSlab; k += 7) order.push_back(members[k]);
        for (size_t k = 0; k < perSlab; ++k)
          if (k % 7 != 0) order.push_back(members[k]);
        for (size_t k = 0; k < freed; ++k) b.give(order[k]);
        freedWhole += w % 3 == 2;
      }
      Trim();
      EXPECT_EQ(DroppedSlabs() - before, freedWhole) << size << " way " << ways;
      EXPECT_TRUE(b.intact()) << size << " way " << ways;
      blocks again(size);
      for (size_t k = 0; k < 4 * perSlab && DroppedSlabs() > before; ++k) again.take();
      EXPECT_EQ(DroppedSlabs(), before) << size << " way " << ways;
      EXPECT_TRUE(b.intact() && again.intact()) << size << " way " << ways;
    }
  }
}

// Freeing trims once enough has been freed, while the process grows: the
// slabs of texts freed as their copies fill new memory go back, and those
// freed while nothing grows stay for the next blocks.
TEST(Pool, FreeingHandsBackSlabsWhileTheProcessGrows) {
  if (!kPooled) GTEST_SKIP() << "the sanitizer build gives every block a heap block of its own";
  constexpr size_t bytes = size_t{16} << 20;
  for (bool growing : {true, false}) {
    blocks b(32);
    for (size_t i = 0; i < bytes / 32; ++i) b.take();
    std::unique_ptr<char[]> copy(new char[growing ? bytes : 1]);
    const size_t before = DroppedSlabs();
    for (size_t i = 0; i < b.count(); ++i) {
      if (growing) std::memset(copy.get() + i * 32, 1, 32);
      b.give(i);
    }
    const size_t dropped = DroppedSlabs() - before;
    if (growing) {
      EXPECT_GE(dropped, (bytes / 2) / kSlab);
    } else {
      EXPECT_LE(dropped, (size_t{2} << 20) / kSlab);
    }
    Trim();
  }
}

// A block given back on another thread joins that thread's list: its trim
// hands back the slabs freed whole there, and never one whose blocks are
// partly live or partly on another list.
TEST(Pool, BlocksGivenBackOnAnotherThreadAreTrimmedThere) {
  if (!kPooled) GTEST_SKIP() << "the sanitizer build gives every block a heap block of its own";
  Trim();
  constexpr size_t size = 64;
  const size_t perSlab = BlocksPerSlab(size);
  std::vector<void*> taken;
  for (size_t i = 0; i < 8 * perSlab; ++i) taken.push_back(Take(size));
  std::map<uintptr_t, std::vector<void*>> bySlab;
  for (void* p : taken) bySlab[slabOf(p)].push_back(p);
  std::vector<void*> here;  // given back on this thread: half of each split slab
  std::vector<void*> there;
  size_t wholeThere = 0;
  size_t split = 0;
  for (auto& [slab, members] : bySlab) {
    if (members.size() != perSlab) {
      here.insert(here.end(), members.begin(), members.end());
    } else if (split++ % 2 == 0) {
      there.insert(there.end(), members.begin(), members.end());
      ++wholeThere;
    } else {
      there.insert(there.end(), members.begin(), members.begin() + perSlab / 2);
      here.insert(here.end(), members.begin() + perSlab / 2, members.end());
    }
  }
  const size_t before = DroppedSlabs();
  std::thread([&] {
    for (void* p : there) Give(p, size);
    Trim();
  }).join();
  EXPECT_EQ(DroppedSlabs() - before, wholeThere);
  for (void* p : here) Give(p, size);
}

}  // namespace
}  // namespace corvane::json::pool
