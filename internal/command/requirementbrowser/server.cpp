// Server start and shutdown, the capability, the loopback address and the
// terminal arbiter.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/command/requirementbrowser/router.h"
#include "internal/command/requirementbrowser/workspace.h"

namespace corvane::requirementbrowser {
namespace {

using internal::Clock;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kPlaceholderAttribute = "content=\"TESSAL_BROWSER_CAPABILITY_PLACEHOLDER\"";

std::string EncodeRawURL(const unsigned char* bytes, size_t n) {
  std::string out;
  out.reserve((n * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  if (n - i == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

int DecodeSymbol(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Strict raw URL-safe decode of exactly 32 bytes: 43 symbols whose last one
// carries no stray low bits. Padding and the standard alphabet are refused.
bool DecodeCapability(std::string_view text, unsigned char (&out)[kCapabilityBytes]) {
  if (text.size() != 43) return false;
  uint32_t acc = 0;
  int bits = 0;
  size_t at = 0;
  for (char c : text) {
    int v = DecodeSymbol(c);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = static_cast<unsigned char>((acc >> bits) & 0xff);
    }
  }
  // 43 symbols give 258 bits: the last 2 must be zero in a canonical encoding.
  return at == kCapabilityBytes && (acc & ((1u << bits) - 1)) == 0;
}

}  // namespace

const std::vector<std::string>& ServerNonClaims() {
  static const std::vector<std::string> kNonClaims = {
      "Requirement browser servers are local presentation adapters only.",
      "Requirement browser servers do not scan repository state.",
      "Requirement browser servers do not execute native witnesses.",
      "Requirement browser servers do not prove receipt freshness, merge approval, or rollout readiness.",
      "Requirement browser servers do not persist browser annotations into source files.",
      "Requirement browser servers do not authenticate the surrounding browser profile or operating-system user.",
  };
  return kNonClaims;
}

Options AdmitServerAddress(Options options) {
  if (options.host.empty()) options.host = "127.0.0.1";
  if (!options.portSet) options.port = 0;
  if (options.host != "127.0.0.1" && options.host != "::1") {
    throw errors::Error("requirement browser server host must be loopback literal: 127.0.0.1 or ::1");
  }
  if (options.port < 0 || options.port > 65535) {
    throw errors::Error("requirement browser server port must be an integer from 0 to 65535");
  }
  return options;
}

std::string BrowserAuthority(std::string_view host, int port) {
  std::string out = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
  if (port != 80) out += ":" + std::to_string(port);
  return out;
}

std::string BrowserURL(std::string_view host, int port) { return "http://" + BrowserAuthority(host, port) + "/"; }

std::string BrowserCapability() {
  unsigned char bytes[kCapabilityBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::Wrap("generate browser capability: %w", errors::Error::System("getrandom", "", errno));
    }
    got += static_cast<size_t>(n);
  }
  return EncodeRawURL(bytes, sizeof bytes);
}

bool ValidCapability(std::string_view header, std::string_view capability) {
  unsigned char want[kCapabilityBytes], got[kCapabilityBytes];
  if (!DecodeCapability(capability, want)) return false;
  if (!DecodeCapability(header, got)) return false;
  volatile unsigned char diff = 0;
  for (int i = 0; i < kCapabilityBytes; ++i) diff = static_cast<unsigned char>(diff | (want[i] ^ got[i]));
  return diff == 0;
}

bool TerminalArbiter::TryCommit(json::Object packet) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mu_);
    if (committed_) return false;
    committed_ = true;
    packet_ = std::move(packet);
    notify = notify_;
  }
  if (notify) notify();
  return true;
}

std::optional<json::Object> TerminalArbiter::TakePacket() {
  std::lock_guard lock(mu_);
  std::optional<json::Object> out = std::move(packet_);
  packet_.reset();
  return out;
}

void TerminalArbiter::OnCommit(std::function<void()> notify) {
  bool now;
  {
    std::lock_guard lock(mu_);
    notify_ = notify;
    now = packet_.has_value();
  }
  if (now && notify) notify();
}

struct StopSource::State {
  mutable std::mutex mu;
  bool cancelled = false;
  mutable std::vector<std::function<void()>> callbacks;
};

StopSource::StopSource() : state_(std::make_shared<State>()) {}

void StopSource::Cancel() const {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  for (auto& f : callbacks) f();
}

bool StopSource::Cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

void StopSource::OnCancel(std::function<void()> notify) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(notify));
      return;
    }
  }
  notify();
}

struct ServerHandle::State {
  std::string host;
  int port = 0;
  std::string snapshotID;
  std::string url;
  TerminalArbiter terminal;
  std::unique_ptr<internal::HttpServer> server;
  std::thread serveTask;

  std::mutex mu;
  std::condition_variable doneChanged;
  bool done = false;
  std::optional<errors::Error> result;
  std::function<void()> onDone;
};

ServerHandle::ServerHandle() = default;
ServerHandle::ServerHandle(ServerHandle&&) noexcept = default;
ServerHandle& ServerHandle::operator=(ServerHandle&&) noexcept = default;

ServerHandle::~ServerHandle() {
  if (!state_ || !state_->server) return;
  state_->server->Close();
  if (state_->serveTask.joinable()) state_->serveTask.join();
}

const std::string& ServerHandle::host() const { return state_->host; }
int ServerHandle::port() const { return state_->port; }
const std::string& ServerHandle::snapshotID() const { return state_->snapshotID; }
const std::string& ServerHandle::url() const { return state_->url; }
TerminalArbiter& ServerHandle::terminal() { return state_->terminal; }

void ServerHandle::Close(Clock::time_point deadline) {
  if (!state_ || !state_->server) return;
  if (state_->server->Shutdown(deadline)) return;
  // The forced close of our own server cannot fail: it only shuts sockets down.
  state_->server->Close();
}

std::optional<errors::Error> ServerHandle::WaitDone(Clock::time_point deadline) {
  if (!state_ || !state_->server) return std::nullopt;
  std::unique_lock lock(state_->mu);
  if (!state_->doneChanged.wait_until(lock, deadline, [&] { return state_->done; })) {
    return errors::Error("context deadline exceeded");
  }
  lock.unlock();
  if (state_->serveTask.joinable()) state_->serveTask.join();
  return state_->result;
}

bool ServerHandle::Done() const {
  if (!state_ || !state_->server) return true;
  std::lock_guard lock(state_->mu);
  return state_->done;
}

void ServerHandle::OnDone(std::function<void()> notify) {
  bool now;
  {
    std::lock_guard lock(state_->mu);
    state_->onDone = notify;
    now = state_->done;
  }
  if (now && notify) notify();
}

size_t ServerHandle::OpenConnections() const { return state_->server ? state_->server->OpenConnections() : 0; }

ServerHandle StartRenderedServer(RenderedView view, const Options& options) {
  int fd = internal::ListenTCP(options.host, static_cast<int>(options.port));
  int port;
  std::string capability;
  try {
    port = internal::SocketPort(fd);
    capability = BrowserCapability();
    if (view.workspace) {
      size_t first = view.html.find(kPlaceholderAttribute);
      if (first == std::string::npos || view.html.find(kPlaceholderAttribute, first + 1) != std::string::npos) {
        throw errors::Error("requirement browser capability marker must occur exactly once");
      }
      view.html.replace(first, kPlaceholderAttribute.size(), "content=\"" + capability + "\"");
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ServerHandle handle;
  handle.state_ = std::make_shared<ServerHandle::State>();
  auto& st = *handle.state_;
  st.host = options.host;
  st.port = port;
  st.snapshotID = view.workspace ? view.workspace->snapshotID : "";
  st.url = BrowserURL(options.host, port);
  internal::RouterConfig config;
  config.view = options.view;
  config.rendered = std::make_shared<const RenderedView>(std::move(view));
  config.expectedAuthority = BrowserAuthority(options.host, port);
  config.capability = std::move(capability);
  config.oneShot = options.sessionMode == "one-shot-question";
  config.terminal = &st.terminal;
  st.server =
      std::make_unique<internal::HttpServer>(fd, internal::BrowserHandler(std::move(config)), internal::HttpTimeouts{});
  // Without a thread to serve on (out of threads, or of memory for its stack)
  // the session cannot start; the handle's destructor closes what was opened.
  try {
    st.serveTask = std::thread([state = handle.state_.get()] {
      std::optional<errors::Error> result;
      try {
        state->server->Serve();
      } catch (const errors::Error& e) {
        result = e;
      } catch (const std::system_error& e) {
        result = errors::Error::System("serve requirement browser", "", e.code().value());
      } catch (const std::exception& e) {
        result = errors::Error(e.what());
      }
      std::function<void()> notify;
      {
        std::lock_guard lock(state->mu);
        state->done = true;
        state->result = std::move(result);
        notify = state->onDone;
      }
      state->doneChanged.notify_all();
      if (notify) notify();
    });
  } catch (const std::system_error& e) {
    throw internal::ThreadStartFailure("start requirement browser server", e);
  }
  return handle;
}

std::optional<errors::Error> CloseHandle(ServerHandle& handle) {
  try {
    handle.Close(Clock::now() + kShutdownTimeout);
  } catch (const errors::Error& e) {
    return e;
  }
  return std::nullopt;
}

std::optional<errors::Error> CloseAndWaitServer(ServerHandle& handle) {
  std::optional<errors::Error> closed = CloseHandle(handle);
  std::optional<errors::Error> waited = handle.WaitDone(Clock::now() + kShutdownTimeout);
  if (closed && waited) return errors::Error::Join(*closed, *waited);
  return closed ? closed : waited;
}

}  // namespace corvane::requirementbrowser
