// Ending a session on SIGINT or SIGTERM: the two signals are blocked in the
// calling thread (and so in every thread it starts later) and a signal thread
// waits for them, so no handler ever runs inside a request.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"

namespace corvane::requirementbrowser {

struct SignalScope::State {
  sigset_t previous;
  std::atomic<bool> done{false};
  std::thread waiter;
};

SignalScope::SignalScope(const StopSource& stop) : state_(std::make_unique<State>()) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, &state_->previous);
  try {
    state_->waiter = std::thread([state = state_.get(), stop, set] {
      timespec tick{0, 50 * 1000 * 1000};
      while (!state->done.load()) {
        if (sigtimedwait(&set, nullptr, &tick) > 0) stop.Cancel();
      }
    });
  } catch (const std::system_error& e) {
    // Out of threads, or of memory for the stack: the session cannot be ended
    // by a signal, so it does not start.
    pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
    throw internal::ThreadStartFailure("start requirement browser signal thread", e);
  }
}

SignalScope::~SignalScope() {
  state_->done.store(true);
  state_->waiter.join();
  pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

}  // namespace corvane::requirementbrowser
