#include "internal/app/app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/kernel/diagnostic/diagnostic.h"
#include "internal/kernel/outofmemory/outofmemory.h"

namespace corvane::app {
namespace {

std::string envValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? "" : value;
}

int run(int argc, char** argv) {
  // A faulty built-in table is a programming error: it stops the process
  // before any argument is looked at, with its message and exit status 2.
  try {
    mustFrontDoorTables();
  } catch (const errors::Error& e) {
    diagnostic::WriteError(STDERR_FILENO, &e);
    return 2;
  }
  // A closed standard output, and a write past the file size limit, must
  // surface as write errors (EPIPE, EFBIG), not as signals that end the
  // process silently and leave a temporary output file behind.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A user's Ctrl-C or a cancelled job removes the temporaries of a write in
  // progress (its folders too) before the signal ends the process.
  outofmemory::RemoveOnTerminatingSignals();

  cliexec::Renderer renderer;
  try {
    renderer = cliexec::AdmitLauncherProfile(envValue(cliexec::kProfileVariable), envValue(cliexec::kPythonVariable));
  } catch (const errors::Error& e) {
    diagnostic::WriteError(STDERR_FILENO, &e);
    return 1;
  }
  PresentationCapabilities capabilities;
  capabilities.NoColorPresent = std::getenv("NO_COLOR") != nullptr;
  capabilities.StdoutIsTTY = ::isatty(STDOUT_FILENO) == 1;

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  admission::FileDescriptorSource in(STDIN_FILENO, "/dev/stdin");
  FileWriter out(STDOUT_FILENO, "/dev/stdout");
  FileWriter err(STDERR_FILENO, "/dev/stderr");
  return RunWithRendererAndCapabilities(args, in, out, err, renderer, capabilities);
}

}  // namespace

void OwnStandardDescriptors() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every lower descriptor is open by now, so the lowest free one is fd.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    if (opened < 0) {
      const char* reason = std::strerror(errno);
      // Standard error may be the closed one: this line then goes nowhere.
      constexpr char prefix[] = "open /dev/null: ";
      [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
      ignored = ::write(STDERR_FILENO, reason, std::strlen(reason));
      ignored = ::write(STDERR_FILENO, "\n", 1);
      std::_Exit(1);
    }
    ::dup2(opened, fd);
    ::close(opened);
  }
}

int Main(int argc, char** argv) {
  outofmemory::WatchLibraryStandardError();
  return run(argc, argv);
}

}  // namespace corvane::app
