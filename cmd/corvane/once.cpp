// The once-only calls of the libraries linked into the executable
// (std::call_once of the expression library, the run-once set-up of the
// cryptography library) reach pthread_once, which the link points here.
//
// The C library's own pthread_once lets an exception of its init function pass
// only by loading the shared unwinder first; a process that is out of memory
// cannot load it and aborts, so the failed allocation inside the expression
// library's once-only set-up (its first expression, an expression's first
// automaton) never reaches the front door. This one runs the init function in
// C++ frames, which the unwinder linked into the executable passes through:
// the exception leaves the call and the flag stays unset, for the next call
// to try again, as the C library's does. It costs nothing at start-up; the
// path taken once a flag is set is one load.
#include <pthread.h>

#include <atomic>

namespace {

// The states of a flag, whose initial value is PTHREAD_ONCE_INIT (0).
constexpr int kNotRun = 0;
constexpr int kRunning = 1;
constexpr int kDone = 2;
static_assert(PTHREAD_ONCE_INIT == kNotRun);

// One lock and one condition for every flag: the init functions are short and
// run once each; a thread waits only for a flag another thread is running.
pthread_mutex_t onceLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t onceChanged = PTHREAD_COND_INITIALIZER;

struct locked {
  locked() { pthread_mutex_lock(&onceLock); }
  ~locked() { pthread_mutex_unlock(&onceLock); }
  locked(const locked&) = delete;
  locked& operator=(const locked&) = delete;
};

// Sets the flag's state and wakes the threads waiting for it.
void settle(std::atomic_ref<int> state, int value) noexcept {
  {
    locked lock;
    state.store(value, std::memory_order_release);
  }
  pthread_cond_broadcast(&onceChanged);
}

}  // namespace

extern "C" int __wrap_pthread_once(pthread_once_t* control, void (*init)()) {
  static_assert(sizeof(pthread_once_t) == sizeof(int));
  std::atomic_ref<int> state(*control);
  if (state.load(std::memory_order_acquire) == kDone) return 0;
  {
    locked lock;
    for (;;) {
      const int now = state.load(std::memory_order_acquire);
      if (now == kDone) return 0;
      if (now == kNotRun) break;
      pthread_cond_wait(&onceChanged, &onceLock);
    }
    state.store(kRunning, std::memory_order_relaxed);
  }
  try {
    init();
  } catch (...) {
    settle(state, kNotRun);
    throw;
  }
  settle(state, kDone);
  return 0;
}
