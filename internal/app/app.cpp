#include "internal/app/app.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/kernel/diagnostic/diagnostic.h"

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

std::terminate_handler runtimeTerminate = nullptr;

// Ends the process when an exception reaches no handler (or none can be made):
// a failed allocation, before main (a table built in static storage) or where
// no handler may pass it on, ends as the front door ends one, with its line
// and exit code 1; anything else is left to the runtime's handler.
[[noreturn]] void terminateProcess() {
  bool outOfMemory = false;
  if (std::exception_ptr active = std::current_exception()) {
    try {
      std::rethrow_exception(active);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
      // Not a failed allocation: the runtime's handler names it.
    }
  } else {
    // The runtime ends the process with no exception active when it cannot
    // allocate even the exception object of a failed allocation.
    void* probe = std::malloc(64);
    outOfMemory = probe == nullptr;
    std::free(probe);
  }
  if (outOfMemory) {
    writeOutOfMemoryLine(STDERR_FILENO);
    std::_Exit(1);
  }
  if (runtimeTerminate != nullptr) runtimeTerminate();
  std::abort();
}

}  // namespace

void InstallTerminateHandler() noexcept { runtimeTerminate = std::set_terminate(terminateProcess); }

int Main(int argc, char** argv) {
  watchLibraryStandardError();
  // The front door reports a failed allocation of a command; one before it is
  // there (building the tables, the argument list) ends the same way.
  int code = 1;
  try {
    code = run(argc, argv);
  } catch (const std::bad_alloc&) {
    writeOutOfMemoryLine(STDERR_FILENO);
  }
  // A library that a failed allocation unwound may have left its objects
  // half-built (the expression library is not written for exceptions), so that
  // destroying them at exit can crash. After the out-of-memory line the
  // process ends without running the destructors of static storage.
  if (outOfMemoryReported()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace corvane::app
