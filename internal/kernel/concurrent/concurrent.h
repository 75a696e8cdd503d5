// Runs independent pieces of work on a few threads, and work that is done once.
//
// For batches whose items share nothing changeable (files to sync, documents
// to admit), so that waiting for the disk or the processor overlaps:
//   concurrent::ForEach(files.size(), 8, [&](size_t i) { results[i] = sync(files[i]); });
// For a value built on first use by whichever thread comes first:
//   static concurrent::Once built;
//   built.Call([] { table.emplace(buildTable()); });
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvane::concurrent {

// Calls `work(i)` once for every i below `count`, on the calling thread and
// up to `threads` - 1 more, and returns when every call has returned. When no
// further thread can be started, fewer run. `work` may throw nothing but
// std::bad_alloc; when a call throws it, it is thrown again once every call has
// returned.
void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work);

// Calls its work once, as std::call_once does: the first Call runs `f` while
// the others wait, and a Call that throws leaves the work to the next. Unlike
// std::call_once it lets an exception leave through C++ frames alone:
// std::call_once passes it through the C library's pthread_once, whose
// unwinding must first load libgcc_s, and a process out of memory aborts there
// instead of reporting the failed allocation.
class Once {
 public:
  template <typename F>
  void Call(F&& f) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mu_);
    if (done_.load(std::memory_order_relaxed)) return;
    f();
    done_.store(true, std::memory_order_release);
  }

 private:
  std::mutex mu_;
  std::atomic<bool> done_{false};
};

}  // namespace corvane::concurrent
