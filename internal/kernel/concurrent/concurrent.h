// Runs independent pieces of work on a few threads, work that is done once, and
// lends reusable scratch objects to whichever thread asks.
//
// For batches whose items share nothing changeable (files to sync, documents
// to admit), so that waiting for the disk or the processor overlaps:
//   concurrent::ForEach(files.size(), 8, [&](size_t i) { results[i] = sync(files[i]); });
// For a value built on first use by whichever thread comes first:
//   static concurrent::Once built;
//   built.Call([] { table.emplace(buildTable()); });
// For scratch memory reused by every call, on any thread:
//   constinit concurrent::Spares<Buffers> spares;
//   auto buffers = spares.Take();  // given back when `buffers` goes
//   buffers->text.clear();
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvane::concurrent {

// Calls `work(i)` once for every i below `count`, on the calling thread and
// up to `threads` - 1 more, and returns when every call has returned. When no
// further thread can be started, fewer run. `work` throws nothing (an
// exception leaving a thread ends the process); a failed allocation ends it
// anyway, at the allocator.
void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work);

// Calls its work once, as std::call_once does: the first Call runs `f` while
// the others wait, and a Call that throws (the work limit of a build) leaves
// the work to the next. Unlike std::call_once it lets the exception leave
// through C++ frames alone, never through the C library's pthread_once, whose
// unwinding must first load the shared unwinder.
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

// Objects of type T lent to one caller at a time and kept for the next, so that
// a hot path reuses their memory on any thread without a thread_local: a
// thread_local with a destructor registers it with the C library at the
// thread's first use, and the C library ends the process when that
// registration cannot allocate. Construction is constant and destruction
// trivial, so a Spares registers nothing either. At most `kept` objects are
// kept (as many as threads use them at once); one given back past that is
// destroyed. What is kept is reachable until the process ends. A lent object
// holds whatever its last user left in it, and any thread may get it next.
template <typename T, size_t kept = 8>
class Spares {
 public:
  // A lent object, given back when this goes.
  class Lent {
   public:
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    ~Lent() { owner_->giveBack(object_); }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

   private:
    friend class Spares;
    Lent(Spares* owner, T* object) : owner_(owner), object_(object) {}
    Spares* owner_;
    T* object_;
  };

  constexpr Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;

  // Returns a kept object, or a new T when none is kept.
  Lent Take() {
    for (std::atomic<T*>& slot : slots_) {
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (T* object = slot.exchange(nullptr, std::memory_order_acquire)) return Lent(this, object);
    }
    return Lent(this, new T());
  }

 private:
  void giveBack(T* object) noexcept {
    for (std::atomic<T*>& slot : slots_) {
      T* empty = nullptr;
      if (slot.compare_exchange_strong(empty, object, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    delete object;
  }

  std::array<std::atomic<T*>, kept> slots_{};
};

}  // namespace corvane::concurrent
