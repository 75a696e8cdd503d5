// Opening the desktop web browser on the session URL.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "internal/command/requirementbrowser/requirementbrowser.h"

extern char** environ;

namespace corvane::requirementbrowser {
namespace {

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True for "http://HOST[:PORT]/" with HOST 127.0.0.1 or [::1], optionally
// followed by an empty query or fragment marker.
bool ServerGeneratedURL(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = url.substr(kScheme.size());
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
    if (host != "::1") return false;
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (host != "127.0.0.1") return false;
  }
  if (!AllDigits(port)) return false;
  // The path must be exactly "/"; a bare "?" or "#" after it carries nothing.
  if (tail.empty() || tail[0] != '/') return false;
  tail.remove_prefix(1);
  if (!tail.empty() && tail[0] == '?') {
    tail.remove_prefix(1);
    size_t hash = tail.find('#');
    if (tail.substr(0, hash).size() != 0) return false;
    tail = hash == std::string_view::npos ? std::string_view() : tail.substr(hash);
  }
  if (!tail.empty() && tail[0] == '#') tail.remove_prefix(1);
  return tail.empty();
}

}  // namespace

void OpenBrowserWithLauncher(std::string_view os, std::string_view url, const BrowserLauncher& launcher) {
  if (!ServerGeneratedURL(url)) throw errors::Error("open browser requires a server-generated loopback URL");
  std::string u(url);
  if (os == "darwin") return launcher("open", {u});
  if (os == "windows") return launcher("cmd", {"/c", "start", "", u});
  launcher("xdg-open", {u});
}

void StartBrowserProcess(const std::string& command, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The opener runs on its own: it starts with no signal blocked and every
  // disposition at its default, not with the SIGINT and SIGTERM the session
  // blocks or the SIGPIPE the program ignores, which the browser it starts
  // would otherwise inherit.
  posix_spawnattr_t attributes;
  int rc = ::posix_spawnattr_init(&attributes);
  if (rc != 0) throw errors::Error::Wrap("open browser: %w", errors::Error::System("exec", command, rc));
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  rc = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  if (rc == 0) rc = ::posix_spawnp(&pid, command.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    throw errors::Error::Wrap("open browser: %w", errors::Error::System("exec", command, rc));
  }
  // Released at once: a background thread reaps the opener whenever it ends, so
  // it never stays a zombie, and nobody looks at how it ended.
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    throw errors::Error::Wrap("open browser: %w", errors::Error::System("release process", "", e.code().value()));
  }
}

void OpenBrowser(std::string_view url) { OpenBrowserWithLauncher("linux", url, StartBrowserProcess); }

}  // namespace corvane::requirementbrowser
