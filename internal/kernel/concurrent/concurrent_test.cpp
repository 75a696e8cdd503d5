#include "internal/kernel/concurrent/concurrent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

TEST(Once, RunsItsWorkOnceAcrossThreadsAndAgainAfterAThrow) {
  Once once;
  std::atomic<int> runs{0};
  ForEach(64, 8, [&](size_t) { once.Call([&] { ++runs; }); });
  EXPECT_EQ(runs.load(), 1);

  Once failing;
  int tries = 0;
  EXPECT_THROW(failing.Call([&] {
    ++tries;
    throw std::runtime_error("work limit");
  }),
               std::runtime_error);
  failing.Call([&] { ++tries; });
  failing.Call([&] { ++tries; });
  EXPECT_EQ(tries, 2);
}

struct counted {
  counted() { ++alive; }
  ~counted() { --alive; }
  static inline int alive = 0;
  int uses = 0;
};

// In static storage, as Spares are used: what they keep stays reachable.
constinit Spares<counted, 2> countedSpares;
constinit Spares<std::atomic<int>, 4> sharedSpares;

TEST(Spares, LendsEachObjectToOneHolderAndKeepsAFewForTheNext) {
  counted* first = nullptr;
  {
    auto a = countedSpares.Take();
    auto b = countedSpares.Take();
    auto c = countedSpares.Take();
    EXPECT_NE(&*a, &*b);
    EXPECT_NE(&*b, &*c);
    EXPECT_EQ(counted::alive, 3);
    first = &*c;
    c->uses = 7;
  }
  // The first two given back (c, then b) are kept; a, given back last, was destroyed.
  EXPECT_EQ(counted::alive, 2);
  {
    auto again = countedSpares.Take();
    EXPECT_EQ(&*again, first);
    EXPECT_EQ(again->uses, 7);  // the holder resets what it needs
  }
  EXPECT_EQ(counted::alive, 2);

  // Held at once by many threads, no object is lent twice.
  std::atomic<int> overlaps{0};
  ForEach(2000, 8, [&](size_t) {
    auto lent = sharedSpares.Take();
    if (lent->fetch_add(1) != 0) ++overlaps;
    lent->fetch_sub(1);
  });
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace corvane::concurrent
