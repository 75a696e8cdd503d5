#include "internal/kernel/concurrent/concurrent.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::concurrent {

void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&]() {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> helpers;
  // Reserved first, so that no started thread is left unjoined by a failed growth.
  helpers.reserve(std::min(count, threads));
  for (size_t t = 1; t < std::min(count, threads); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer threads only take longer
    }
  }
  run();
  for (std::thread& t : helpers) t.join();
}

}  // namespace corvane::concurrent
