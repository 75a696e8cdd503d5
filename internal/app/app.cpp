#include "internal/app/app.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

int Main(int argc, char** argv) {
  outofmemory::WatchLibraryStandardError();
  return run(argc, argv);
}

}  // namespace corvane::app
