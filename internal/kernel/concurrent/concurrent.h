// Runs independent pieces of work on a few threads.
//
// For batches whose items share nothing changeable (files to sync, documents
// to admit), so that waiting for the disk or the processor overlaps:
//   concurrent::ForEach(files.size(), 8, [&](size_t i) { results[i] = sync(files[i]); });
#pragma once

#include <cstddef>
#include <functional>

namespace corvane::concurrent {

// Calls `work(i)` once for every i below `count`, on the calling thread and
// up to `threads` - 1 more, and returns when every call has returned. When no
// further thread can be started, fewer run. `work` may throw nothing but
// std::bad_alloc; when a call throws it, it is thrown again once every call has
// returned.
void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work);

}  // namespace corvane::concurrent
