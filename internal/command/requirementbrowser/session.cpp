// The browse and one-shot reviewer sessions that drive a started server.
#include <condition_variable>
#include <mutex>

#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser {
namespace {

using Clock = std::chrono::steady_clock;

// Wakes the session loop when any of its events happens.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t generation = 0;
  void Notify() {
    {
      // The counter changes under the same mutex the waiting loop holds while it tests its
      // predicate, so a change can't slip in between that test and the sleep.
      std::lock_guard lock(mu);
      ++generation;
    }
    cv.notify_all();
  }
  uint64_t Generation() {
    std::lock_guard lock(mu);
    return generation;
  }
};

// Keeps both errors when both are set, with `first` leading; otherwise returns whichever one
// exists, or nothing.
std::optional<errors::Error> JoinOptional(std::optional<errors::Error> first, std::optional<errors::Error> second) {
  if (first && second) return errors::Error::Join(*first, *second);
  return first ? first : second;
}

// Commits `candidate` unless another party won first; returns the decided packet.
json::Object CommitOrReadTerminal(ServerHandle& handle, json::Object candidate) {
  if (handle.terminal().TryCommit(candidate)) {
    // Takes this call's own packet off the queue; the result is dropped because `candidate`
    // already holds the decision.
    handle.terminal().TakePacket();
    return candidate;
  }
  // The winner put its packet on the queue before it released the arbiter.
  return handle.terminal().TakePacket().value_or(std::move(candidate));
}

// A missing or non-string state counts as not submitted.
bool Submitted(const json::Object& packet) {
  auto it = packet.find("state");
  return it != packet.end() && it->second.IsString() && it->second.AsString() == "submitted";
}

// Runs until one packet is decided, closes the server, then writes that packet. The URL is never
// written to `out`, which receives the packet bytes alone.
std::optional<errors::Error> ServeOneShot(const StopSource& stop, ServerHandle& handle, const Options& options,
                                          const OutputWriter& out, const Opener& opener) {
  if (options.open) {
    try {
      opener(handle.url());
    } catch (const errors::Error& e) {
      return JoinOptional(e, CloseAndWaitServer(handle));
    }
  }
  // A zero or negative timeout selects the default; 5000 ms stays 5000 ms.
  auto timeout =
      options.sessionTimeout.count() > 0 ? options.sessionTimeout : std::chrono::milliseconds(kDefaultOneShotTimeout);
  Clock::time_point expiry = Clock::now() + timeout;
  // Shared ownership matters because the cancel callback is not cleared here and may outlive this
  // call's stack frame.
  auto waiter = std::make_shared<Waiter>();
  stop.OnCancel([waiter] { waiter->Notify(); });
  handle.OnDone([waiter] { waiter->Notify(); });
  handle.terminal().OnCommit([waiter] { waiter->Notify(); });

  json::Object decided;
  for (;;) {
    // Must be read before the checks below. If it reads 4 and a commit lands just after the packet
    // check, the counter becomes 5 and the wait returns at once instead of sleeping until expiry.
    uint64_t seen = waiter->Generation();
    // Checked first, so a packet already queued wins over a cancel or expiry noticed in the same
    // pass.
    if (std::optional<json::Object> packet = handle.terminal().TakePacket()) {
      decided = std::move(*packet);
      break;
    }
    if (stop.Cancelled()) {
      decided = CommitOrReadTerminal(handle, TerminalPacket("cancelled", handle));
      break;
    }
    if (Clock::now() >= expiry) {
      decided = CommitOrReadTerminal(handle, TerminalPacket("expired", handle));
      break;
    }
    // The server ended without a packet being taken, so nothing is written and its own result is
    // returned.
    if (handle.Done()) {
      std::optional<errors::Error> served = handle.WaitDone(Clock::now());
      return JoinOptional(served, CloseHandle(handle));
    }
    std::unique_lock lock(waiter->mu);
    // Also returns at `expiry` with no event, and the next pass then takes the expired branch.
    waiter->cv.wait_until(lock, expiry, [&] { return waiter->generation != seen; });
  }
  handle.terminal().OnCommit(nullptr);
  handle.OnDone(nullptr);

  bool unsuccessful = !Submitted(decided);
  std::optional<errors::Error> closed = CloseAndWaitServer(handle);
  // The kClosedAfterPacket mark lets SessionOutcome tell a late close failure from other errors.
  if (closed) closed = errors::Error::Wrap("close requirement browser server: %w", *closed, &kClosedAfterPacket);
  // The packet is written even when closing failed: a reviewer whose handoff was
  // answered 200 must find it on standard output. The close failure still comes
  // back, so that the caller reports it.
  std::string bytes;
  try {
    bytes = stablejson::MarshalLayout(decided, stablejson::kLayoutCompact);
    out(bytes);
  } catch (const errors::Error& e) {
    return JoinOptional(e, closed);
  }
  if (unsuccessful) {
    errors::Error terminal = errors::SentinelError(kOneShotTerminal);
    return closed ? errors::Error::Join(terminal, *closed) : terminal;
  }
  return closed;
}

}  // namespace

// A submitted packet gives 0, and a cancelled or expired one gives 1 with no message. If closing
// also failed, the exit code stays the same but a message is added. Other errors give 1 with their
// message.
SessionExit SessionOutcome(const std::optional<errors::Error>& error) {
  if (!error) return {0, std::nullopt};
  // Tested before the close mark because a joined error can match both, and the unsuccessful
  // outcome must decide the exit code.
  if (error->Is(kOneShotTerminal)) {
    if (!error->Is(kClosedAfterPacket)) return {1, std::nullopt};
    const errors::Error* close = error->cause() ? error->cause() : &*error;
    return {1, close->message()};
  }
  if (error->Is(kClosedAfterPacket)) return {0, error->message()};
  return {1, error->message()};
}

json::Object TerminalPacket(std::string_view state, const ServerHandle& handle) {
  json::Object packet{{"handoffKind", "tessal.requirement-browser-question"},
                      {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
                      {"schemaVersion", 2},
                      {"state", std::string(state)}};
  // With no snapshot ID the key is left out entirely rather than written as an empty list.
  if (!handle.snapshotID().empty()) {
    packet["snapshotRefs"] = json::List{json::Object{{"role", "current"}, {"snapshotId", handle.snapshotID()}}};
  }
  return packet;
}

// Any mode other than "one-shot-question" is a browse session: it prints the URL, has no expiry
// and writes no packet.
std::optional<errors::Error> ServeHandleWithOpener(const StopSource& stop, ServerHandle& handle, const Options& options,
                                                   const OutputWriter& out, const Opener& opener) {
  if (options.sessionMode == "one-shot-question") return ServeOneShot(stop, handle, options, out, opener);
  if (options.open) {
    try {
      opener(handle.url());
    } catch (const errors::Error& e) {
      return JoinOptional(e, CloseAndWaitServer(handle));
    }
  }
  try {
    out("Tessal requirement browser: " + handle.url() + "\n");
  } catch (const errors::Error& e) {
    return JoinOptional(e, CloseAndWaitServer(handle));
  }
  auto waiter = std::make_shared<Waiter>();
  stop.OnCancel([waiter] { waiter->Notify(); });
  handle.OnDone([waiter] { waiter->Notify(); });
  for (;;) {
    uint64_t seen = waiter->Generation();
    // Checked before cancellation, so when both hold, the server's own error is still returned.
    if (handle.Done()) {
      handle.OnDone(nullptr);
      std::optional<errors::Error> served = handle.WaitDone(Clock::now());
      return JoinOptional(served, CloseHandle(handle));
    }
    if (stop.Cancelled()) {
      handle.OnDone(nullptr);
      return CloseAndWaitServer(handle);
    }
    std::unique_lock lock(waiter->mu);
    // No deadline here: only a cancel or the server ending wakes the loop for good.
    waiter->cv.wait(lock, [&] { return waiter->generation != seen; });
  }
}

}  // namespace corvane::requirementbrowser
