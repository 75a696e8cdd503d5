// The front door of corvane: turns one process invocation into one exit code.
//
// The process entry admits the launcher profile from the environment, notes
// two presentation facts about the process and hands the arguments and the
// three standard streams to `RunWithRendererAndCapabilities`, which reads the
// process options, answers the help forms, finds the command by its route,
// checks its flags and runs it. Every refusal is one diagnostic line on
// standard error with exit code 1.
//
//   int main(int argc, char** argv) { return corvane::app::Main(argc, argv); }
#pragma once

#include <string>
#include <vector>

#include "internal/app/streams.h"
#include "internal/kernel/cliexec/cliexec.h"

namespace corvane::app {

// What the runners that print terminal text need to know about the process.
struct PresentationCapabilities {
  bool StdoutIsTTY = false;     // standard output is a terminal
  bool NoColorPresent = false;  // NO_COLOR is set, even to the empty value
};

// Returns the exit code of one invocation: `args` are the process arguments
// without the program name; the streams are the process's standard streams.
int RunWithRendererAndCapabilities(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
                                   const cliexec::Renderer& renderer, const PresentationCapabilities& capabilities);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that
// no file the process opens later takes one of them: a closed standard output
// stays a standard output whose writes fail (it is opened read-only, so a
// write fails with EBADF as on the closed descriptor), and a closed standard
// input one whose reads fail (opened write-only). Allocates nothing; call it
// before anything opens a descriptor. Ends the process with exit code 1 when
// /dev/null cannot be opened.
void OwnStandardDescriptors() noexcept;

// Returns the process exit code: admits the launcher environment, notes the
// presentation capabilities and runs the invocation on the standard streams.
int Main(int argc, char** argv);

}  // namespace corvane::app
