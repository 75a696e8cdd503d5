#include "internal/kernel/concurrent/concurrent.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::concurrent {

void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  // A failed allocation must not leave a thread (that would end the process),
  // so it is noted there and thrown again on the calling thread.
  std::atomic<bool> outOfMemory{false};
  auto run = [&]() {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  // Reserved first, so that no started thread is left unjoined by a failed growth.
  helpers.reserve(std::min(count, threads));
  for (size_t t = 1; t < std::min(count, threads); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer threads only take longer
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  run();
  for (std::thread& t : helpers) t.join();
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace corvane::concurrent
