// The front door of corvane: turns one process invocation into one exit code.
#pragma once

namespace corvane::app {

// Runs the invocation and returns the process exit code.
int Main(int argc, char** argv);

}  // namespace corvane::app
