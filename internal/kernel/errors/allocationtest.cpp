#include "internal/kernel/errors/allocationtest.h"

#include <cstdlib>
#include <new>

namespace corvane::errors {
namespace {

// Allocations of this thread left before the one that fails; 0 when none is to.
thread_local int64_t allocationsBeforeFailure = 0;
thread_local bool allocationFailed = false;

void* allocate(std::size_t size) {
  if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) {
    allocationFailed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

FailingAllocation::FailingAllocation(int64_t n) {
  allocationsBeforeFailure = n;
  allocationFailed = false;
}

FailingAllocation::~FailingAllocation() { allocationsBeforeFailure = 0; }

bool FailingAllocation::Failed() const { return allocationFailed; }

}  // namespace corvane::errors

// The replaced global allocation functions: every form that pairs with the
// plain operator delete, so that no block is freed by a function other than the
// one that pairs with its allocation (the aligned forms keep their own pair).
void* operator new(std::size_t size) { return corvane::errors::allocate(size); }
void* operator new[](std::size_t size) { return corvane::errors::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return corvane::errors::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
