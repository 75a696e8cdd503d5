// The process entry: wires the process to the front door and exits with its code.
#include "internal/app/app.h"

namespace {

// Set up before every other object in static storage of the program (the
// priority runs it first), so that one whose construction cannot allocate
// ends the process with the front door's line.
struct terminateHandlerInstaller {
  terminateHandlerInstaller() { corvane::app::InstallTerminateHandler(); }
};
__attribute__((init_priority(101))) terminateHandlerInstaller installTerminateHandler;

}  // namespace

int main(int argc, char** argv) { return corvane::app::Main(argc, argv); }
