// The answer of the command families whose packages have not landed: the one
// placeholder runner of their runner kinds, and the builders and planning
// runners that the landed runners of the envelope and planning kinds call.
//
// Each keeps its command reachable (row, help and flag checks work) and
// answers with one diagnostic line "<route> is not built yet" and exit code 1.
// A family's adapter file replaces its entries here when its package lands.
#include "internal/app/command_registry.h"
#include "internal/app/io.h"
#include "internal/app/route_index.h"
#include "internal/app/runners.h"

namespace corvane::app {

int refuseNotBuiltYet(std::string_view commandID, Writer& err) {
  writeDiagnosticf(err, "%s is not built yet", {commandRouteForDiagnostic(commandID)});
  return 1;
}

int runNotBuiltYet(const runnerInvocation& invocation) {
  return refuseNotBuiltYet(invocation.commandID, invocation.err);
}

}  // namespace corvane::app
