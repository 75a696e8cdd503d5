#include "internal/kernel/concurrent/concurrent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace corvane::concurrent {
namespace {

TEST(ForEach, CallsWorkOnceForEveryIndex) {
  struct Case {
    size_t count;
    size_t threads;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 8}, Case{5, 1}, Case{100, 3}, Case{3, 0}}) {
    std::vector<std::atomic<int>> calls(c.count);
    ForEach(c.count, c.threads, [&](size_t i) { ++calls[i]; });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << c.count << " " << c.threads << " " << i;
  }
}

TEST(ForEach, FailedAllocationOnAnyThreadIsThrownOnceAllCallsReturned) {
  // Thrown on a helper thread, it would end the process; every other index is still called.
  for (size_t threads : {1, 4}) {
    std::vector<std::atomic<int>> calls(64);
    EXPECT_THROW(ForEach(calls.size(), threads,
                         [&](size_t i) {
                           ++calls[i];
                           if (i % 16 == 3) throw std::bad_alloc();
                         }),
                 std::bad_alloc)
        << threads;
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << threads << " " << i;
  }
}

TEST(Once, RunsItsWorkOnceAcrossThreadsAndAgainAfterAThrow) {
  Once once;
  std::atomic<int> runs{0};
  ForEach(64, 8, [&](size_t) { once.Call([&] { ++runs; }); });
  EXPECT_EQ(runs.load(), 1);

  Once failing;
  int tries = 0;
  EXPECT_THROW(failing.Call([&] {
    ++tries;
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  failing.Call([&] { ++tries; });
  failing.Call([&] { ++tries; });
  EXPECT_EQ(tries, 2);
}

}  // namespace
}  // namespace corvane::concurrent
