// The local requirement browser: a loopback HTTP/1.1 server that serves one
// rendered requirement view, guarded by a capability token made fresh at every
// start, and the browse and one-shot reviewer sessions that drive it.
//
//   requirementbrowser::Options options = requirementbrowser::AdmitServerAddress(raw);
//   requirementbrowser::ServerHandle handle = requirementbrowser::StartRenderedServer(view, options);
//   requirementbrowser::ServeHandleWithOpener(stop, handle, options, out, requirementbrowser::OpenBrowser);
//
// The capability is 32 random bytes in raw URL-safe base64. It lives only in
// memory and in the served workspace page; nothing here prints or logs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/projectstatus/projectstatus.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementbrowser {

// The error a one-shot session returns (alone or joined with a close failure)
// when it ended in a state other than "submitted".
inline constexpr errors::Sentinel kOneShotTerminal{"requirement browser one-shot terminal state"};
// Carried by a close failure that happened after the terminal packet was written.
inline constexpr errors::Sentinel kClosedAfterPacket{"requirement browser close after the terminal packet"};

inline constexpr int kCapabilityBytes = 32;
inline constexpr uint64_t kAPIBodyLimit = 1048576;
inline constexpr int kMaxWorkspaceRequests = 4;
inline constexpr std::chrono::seconds kShutdownTimeout{5};
inline constexpr std::chrono::seconds kDefaultOneShotTimeout{1800};

struct Options {
  bool emptyLocalEnvironmentPolicy = false;
  std::string host;
  std::vector<std::string> localEnvironmentClasses;
  bool open = false;
  int64_t port = 0;
  bool portSet = false;
  std::string proofViewScope;
  std::string sessionMode;                      // "browse" or "one-shot-question"
  std::chrono::milliseconds sessionTimeout{0};  // 0: the one-shot default
  std::string view;                             // "source", "proof", "coverage", "spec-tree" or "workspace"
};

// The in-memory workspace a workspace page reads through the data routes.
struct WorkspaceSession;

// One rendered page; `workspace` is absent for the static views.
struct RenderedView {
  std::string authority;
  std::string html;
  std::string viewKind;
  std::shared_ptr<const WorkspaceSession> workspace;
};

// The six fixed non-claims of the server, in order.
const std::vector<std::string>& ServerNonClaims();

// Returns the options with the address admitted: an empty host becomes
// "127.0.0.1", an unset port 0. Throws errors::Error unless the host is exactly
// "127.0.0.1" or "::1" and the port lies in 0..65535.
Options AdmitServerAddress(Options options);
// "HOST:PORT", the host bracketed when it holds ":", the port left out when 80.
std::string BrowserAuthority(std::string_view host, int port);
// "http://" + BrowserAuthority + "/".
std::string BrowserURL(std::string_view host, int port);

// Returns a fresh capability (43 characters). Throws errors::Error
// ("generate browser capability: %w") when the random source fails.
std::string BrowserCapability();
// True only when both texts decode (raw URL-safe base64, no padding) to exactly
// 32 bytes and the bytes are equal; the comparison always looks at all 32 bytes.
bool ValidCapability(std::string_view header, std::string_view capability);

// Decides the one terminal packet of a one-shot session: the first TryCommit
// wins and its packet waits in the queue for the session loop.
class TerminalArbiter {
 public:
  bool TryCommit(json::Object packet);
  // Takes the committed packet when one is waiting.
  std::optional<json::Object> TakePacket();
  // Registers the function called (under no lock of the caller) after a commit.
  void OnCommit(std::function<void()> notify);

 private:
  std::mutex mu_;
  bool committed_ = false;
  std::optional<json::Object> packet_;
  std::function<void()> notify_;
};

// A cancellation flag shared by a session and whoever ends it (a signal thread,
// a test). Cancel may be called from any thread.
class StopSource {
 public:
  StopSource();
  void Cancel() const;
  bool Cancelled() const;
  // Registers `notify`, called once on Cancel (at once when already cancelled).
  void OnCancel(std::function<void()> notify) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Cancels `stop` on SIGINT or SIGTERM while it lives. Create it before any
// server thread starts, so that those threads inherit the blocked signals.
class SignalScope {
 public:
  explicit SignalScope(const StopSource& stop);
  ~SignalScope();
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The exit code of a finished session and the one diagnostic line it needs, if
// any: 0 on success; 1 without a line for a one-shot session that ended
// unsuccessfully; 1 with the error's text otherwise. A close failure after the
// packet was written is still reported as one line (exit 0 when the packet was
// "submitted").
struct SessionExit {
  int code = 0;
  std::optional<std::string> diagnostic;
};
SessionExit SessionOutcome(const std::optional<errors::Error>& error);

class ServerHandle {
 public:
  ServerHandle();
  ~ServerHandle();
  ServerHandle(ServerHandle&&) noexcept;
  ServerHandle& operator=(ServerHandle&&) noexcept;

  const std::string& host() const;
  int port() const;
  const std::string& snapshotID() const;
  const std::string& url() const;
  TerminalArbiter& terminal();

  // Graceful shutdown until `deadline`, then a forced close. Throws errors::Error
  // only when both fail.
  void Close(std::chrono::steady_clock::time_point deadline);
  // Waits for the serve task's result until `deadline`: nullopt when it ended
  // cleanly, its error otherwise; a passed deadline gives the deadline error.
  std::optional<errors::Error> WaitDone(std::chrono::steady_clock::time_point deadline);
  // True once the serve task has ended.
  bool Done() const;
  // Registers the function called when the serve task ends.
  void OnDone(std::function<void()> notify);

  // The number of open connections (for tests).
  size_t OpenConnections() const;

  struct State;

 private:
  friend ServerHandle StartRenderedServer(RenderedView view, const Options& options);
  std::shared_ptr<State> state_;
};

// Renders the chosen view of `raw` (options already admitted). Throws errors::Error.
RenderedView Render(const json::Value& raw, const Options& options);
// The server plan of a rendered view; never fails.
json::Value RenderedPlan(const RenderedView& view, const Options& options);
// The plan of requirement-browser-server without --serve: admits the address
// and renders. Throws errors::Error.
json::Value BuildPlan(const json::Value& raw, const Options& options);
// Admits the address, renders and starts the server. Throws errors::Error.
ServerHandle StartServer(const json::Value& raw, const Options& options);

// Starts serving `view` on the admitted address of `options`. Throws
// errors::Error for a listen failure, a failed random source or a workspace page
// without exactly one capability placeholder; nothing stays open then.
ServerHandle StartRenderedServer(RenderedView view, const Options& options);

// Closes with a 5 s deadline; returns the close error, if any.
std::optional<errors::Error> CloseHandle(ServerHandle& handle);
// CloseHandle, then a fresh 5 s wait for the serve task; returns the errors
// joined (close first), or nullopt.
std::optional<errors::Error> CloseAndWaitServer(ServerHandle& handle);

// A launch operation: starts `command` with `args` (never through a shell).
using BrowserLauncher = std::function<void(const std::string& command, const std::vector<std::string>& args)>;
// Admits `url` (http, host 127.0.0.1 or ::1, path "/", no user, query or
// fragment) and launches the opener of `os` on it. Throws errors::Error.
void OpenBrowserWithLauncher(std::string_view os, std::string_view url, const BrowserLauncher& launcher);
// Starts the process and releases it: it is reaped in the background and its
// exit status is never looked at. Throws errors::Error ("open browser: %w").
void StartBrowserProcess(const std::string& command, const std::vector<std::string>& args);
// OpenBrowserWithLauncher for this platform with StartBrowserProcess.
void OpenBrowser(std::string_view url);

using Opener = std::function<void(std::string_view url)>;
// Writes one chunk of standard output whole; throws errors::Error on failure.
using OutputWriter = std::function<void(std::string_view bytes)>;

// The terminal packet of `state` for the session of `handle`.
json::Object TerminalPacket(std::string_view state, const ServerHandle& handle);

// Drives a started server until its session ends (see the session modes of
// Options). Returns nullopt on success, else the error (it carries
// kOneShotTerminal when a one-shot session ended unsuccessfully). The server is
// always closed before it returns.
std::optional<errors::Error> ServeHandleWithOpener(const StopSource& stop, ServerHandle& handle, const Options& options,
                                                   const OutputWriter& out, const Opener& opener);

// StartServer, then ServeHandleWithOpener with the desktop opener; a start
// error is returned and nothing is printed.
std::optional<errors::Error> Serve(const StopSource& stop, const json::Value& raw, const Options& options,
                                   const OutputWriter& out);

// ---------------------------------------------------------------------------
// The workspace of an adopted repository, as `view` serves it.

// Reads the adopted repository at `root`; InspectProject in production.
using ProjectInspector = std::function<projectstatus::Inspection(std::string_view root)>;

// The rendered workspace of a project and the admitted options it is served with.
struct PreparedProject {
  RenderedView view;
  Options options;  // the view is always "workspace"
};

// Admits the address, refuses alternate views and proof policies, inspects the
// repository and prepares its workspace (the project-origin snapshot and its
// relation graph). Each failure throws one fixed message without its cause, so
// that nothing of the repository's content reaches the diagnostic.
PreparedProject PrepareProjectWithInspector(std::string_view root, const Options& options,
                                            const ProjectInspector& inspector);
PreparedProject PrepareProject(std::string_view root, const Options& options);

// The server plan of `view` without --serve; nothing is listened on. Throws errors::Error.
json::Value BuildProjectPlan(std::string_view root, const Options& options);
// Prepares the project and starts the server on it; a `stop` already cancelled
// refuses before listening. Throws errors::Error.
ServerHandle StartProjectServer(const StopSource& stop, std::string_view root, const Options& options);
// StartProjectServer, then the session with the desktop opener; a start error
// is returned and nothing is printed.
std::optional<errors::Error> ServeProject(const StopSource& stop, std::string_view root, const Options& options,
                                          const OutputWriter& out);

}  // namespace corvane::requirementbrowser
