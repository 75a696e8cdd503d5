// A test helper shared by the kernel's unit tests: fails one allocation of the
// calling thread, so that a test can fail each allocation of a call in turn and
// see that a failed allocation leaves it as std::bad_alloc, never as a verdict.
//
//   for (int64_t n = 1;; ++n) {
//     errors::FailingAllocation failing(n);
//     try { call(); } catch (const std::bad_alloc&) { continue; }
//     if (!failing.Failed()) break;  // the call made fewer than n allocations
//   }
//
// It replaces the global operator new of the kernel's test binary, which
// otherwise allocates as usual.
#pragma once

#include <cstdint>

namespace corvane::errors {

// While alive, makes the `n`-th allocation through operator new of the calling
// thread (counted from 1 at construction) throw std::bad_alloc; the others and
// those of other threads succeed. Failed() says whether the n-th one came.
class FailingAllocation {
 public:
  explicit FailingAllocation(int64_t n);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  bool Failed() const;
};

}  // namespace corvane::errors
