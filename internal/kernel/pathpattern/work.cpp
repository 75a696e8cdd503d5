#include <atomic>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/pathpattern.h"

// The work of matching, counted per process in units of about what reading one
// byte of a path costs: every byte a full match reads (a comparison, a
// search), every step over a path component and every call (16 each), every
// state a simulation steps at a byte (4 each), and every candidate pattern a
// set considers for a path (2 each). On the machines this was measured on a
// unit took 1 to 2 ns of CPU, so WorkLimit is 1.5 to 3 seconds of matching:
// less than the expression matcher this replaced took on the shapes that reach
// it. The count depends on the input alone, never on
// the machine or the clock, so the same input is refused or answered the same
// way everywhere.

namespace corvane::pathpattern {
namespace internal {

thread_local uint64_t pendingWork = 0;

namespace {
std::atomic<uint64_t> workDone{0};
}  // namespace

void settleWork() {
  const uint64_t add = pendingWork;
  pendingWork = 0;
  if (workDone.fetch_add(add, std::memory_order_relaxed) + add > WorkLimit) {
    throw errors::SentinelError(ErrWorkLimit);
  }
}

void Budget::Settle() { settleWork(); }

Budget& ThreadBudget() {
  static thread_local Budget budget;
  return budget;
}

}  // namespace internal

uint64_t WorkDone() { return internal::workDone.load(std::memory_order_relaxed) + internal::pendingWork; }

void SetWorkDoneForTesting(uint64_t work) {
  internal::pendingWork = 0;
  internal::workDone.store(work, std::memory_order_relaxed);
}

}  // namespace corvane::pathpattern
