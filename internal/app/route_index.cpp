#include "internal/app/route_index.h"

#include <algorithm>

#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

commandRouteIndex buildCommandDescriptorRouteIndex(const std::vector<commandDescriptor>& descriptors) {
  // Routes have at most four tokens, so instead of comparing every pair the
  // check looks up the proper prefixes of each route among the earlier routes,
  // and keeps, for every proper prefix of an earlier route, the first row that
  // has it. The earliest conflicting row is the one the message names.
  commandRouteIndex index;
  index.rows = &descriptors;
  std::map<std::string, size_t, std::less<>> firstWithPrefix;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const commandDescriptor& d = descriptors[i];
    if (!commandroute::Valid(d.routeTokens)) errors::Fail("invalid command route: %s", {d.name});
    const std::string key = commandroute::Key(d.routeTokens);
    size_t conflict = descriptors.size();
    bool duplicate = false;
    if (auto same = index.byKey.find(key); same != index.byKey.end()) {
      conflict = same->second;
      duplicate = true;
    }
    std::string prefix;
    for (size_t n = 1; n < d.routeTokens.size(); ++n) {
      if (n > 1) prefix += '\0';
      prefix += d.routeTokens[n - 1];
      if (auto shorter = index.byKey.find(prefix); shorter != index.byKey.end() && shorter->second < conflict) {
        conflict = shorter->second;
        duplicate = false;
      }
    }
    if (auto longer = firstWithPrefix.find(key); longer != firstWithPrefix.end() && longer->second < conflict) {
      conflict = longer->second;
      duplicate = false;
    }
    if (conflict < descriptors.size()) {
      if (duplicate) errors::Fail("duplicate command route: %s", {commandroute::Text(d.routeTokens)});
      errors::Fail("ambiguous command route prefix: %s and %s", {descriptors[conflict].name, d.name});
    }
    index.byKey.emplace(key, i);
    prefix.clear();
    for (size_t n = 1; n < d.routeTokens.size(); ++n) {
      if (n > 1) prefix += '\0';
      prefix += d.routeTokens[n - 1];
      firstWithPrefix.emplace(prefix, i);
    }
  }
  return index;
}

const commandRouteIndex& commandDescriptorByRoute() {
  static const commandRouteIndex index = buildCommandDescriptorRouteIndex(commandDescriptors());
  return index;
}

std::optional<routeMatch> commandDescriptorForRoute(const commandRouteIndex& index,
                                                    const std::vector<std::string>& args) {
  const size_t most = std::min<size_t>(args.size(), commandroute::MaximumTokens);
  for (size_t n = most; n >= 1; --n) {
    std::vector<std::string> tokens(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n));
    auto it = index.byKey.find(commandroute::Key(tokens));
    if (it != index.byKey.end()) return routeMatch{(*index.rows)[it->second].clone(), n};
  }
  return std::nullopt;
}

std::optional<routeMatch> commandDescriptorForRoute(const std::vector<std::string>& args) {
  return commandDescriptorForRoute(commandDescriptorByRoute(), args);
}

std::optional<commandDescriptor> commandDescriptorForHelpTarget(const std::vector<std::string>& operands) {
  std::optional<routeMatch> m = commandDescriptorForRoute(operands);
  if (!m || m->consumed != operands.size()) return std::nullopt;
  return std::move(m->descriptor);
}

std::string commandRouteForDiagnostic(std::string_view commandID) {
  std::optional<commandDescriptor> d = findCommandDescriptor(commandID);
  if (!d) return std::string(commandID);
  return commandroute::Text(d->routeTokens);
}

}  // namespace corvane::app
