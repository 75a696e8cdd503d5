// The index from command route to command descriptor, and route lookup.
//
// A command is reached by the one to four tokens at the front of the
// arguments. The index is built once from the table in table order and refuses
// a table whose routes could be confused (a duplicate, or one route a prefix of
// another); lookups try the longest run of leading arguments first and hand
// out deep copies.
//
//   std::optional<routeMatch> m = commandDescriptorForRoute({"adopt", "plan", "--repo-root", "."});
//   m->descriptor.name;   // "adopt-plan"
//   m->consumed;          // 2
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/app/command_descriptors.h"

namespace corvane::app {

// The row numbers of the table sorted by route (token by token, byte order).
// The index refers to the rows it was built from, which must outlive it;
// lookups copy the row.
struct commandRouteIndex {
  const std::vector<commandDescriptor>* rows = nullptr;
  std::vector<size_t> byRoute;
};

// Returns the route index of `descriptors` (compared in table order, the first
// conflicting earlier row named). Throws "invalid command route: <id>",
// "duplicate command route: <route text>" or "ambiguous command route prefix:
// <earlier id> and <later id>" for a faulty table.
commandRouteIndex buildCommandDescriptorRouteIndex(const std::vector<commandDescriptor>& descriptors);

// Returns the route index of the built-in table, built on first use (a faulty
// table throws, see buildCommandDescriptorRouteIndex).
const commandRouteIndex& commandDescriptorByRoute();

struct routeMatch {
  commandDescriptor descriptor;  // a private copy
  size_t consumed = 0;           // the number of leading arguments the route took
};

// Returns the descriptor whose route is the longest run of the first (at most
// four) arguments, or nullopt.
std::optional<routeMatch> commandDescriptorForRoute(const commandRouteIndex& index,
                                                    const std::vector<std::string>& args);
std::optional<routeMatch> commandDescriptorForRoute(const std::vector<std::string>& args);

// Returns the descriptor whose route is exactly the help operands, or nullopt.
std::optional<commandDescriptor> commandDescriptorForHelpTarget(const std::vector<std::string>& operands);

// Returns the route text of the command with id `commandID` ("adopt plan" for
// "adopt-plan"), or the id itself when no descriptor has it.
std::string commandRouteForDiagnostic(std::string_view commandID);

}  // namespace corvane::app
