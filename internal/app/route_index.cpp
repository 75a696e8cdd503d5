#include "internal/app/route_index.h"

#include <algorithm>
#include <span>

#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// A route (or one of its prefixes), viewed in place.
using tokenSpan = std::span<const std::string_view>;
// A run of leading arguments, viewed in place.
using argumentSpan = std::span<const std::string>;

tokenSpan tokensOf(const descriptorTextList& route) { return tokenSpan(route.begin(), route.size()); }

template <typename A, typename B>
bool routeLess(const A& a, const B& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](std::string_view x, std::string_view y) { return x < y; });
}

template <typename A, typename B>
bool routeEqual(const A& a, const B& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::string_view x, std::string_view y) { return x == y; });
}

// Routes (or route prefixes) to the first row that has them, kept sorted in a
// flat list: the table is small, so inserting in place beats a node per entry.
class firstRowByRoute {
 public:
  explicit firstRowByRoute(size_t capacity) { entries_.reserve(capacity); }

  // Returns the row recorded for `route`, or `none` when there is none.
  size_t find(tokenSpan route, size_t none) const {
    auto it = lowerBound(route);
    return it != entries_.end() && routeEqual(it->route, route) ? it->row : none;
  }

  // Records `row` for `route` unless an earlier row has it already.
  void insertFirst(tokenSpan route, size_t row) {
    auto it = lowerBound(route);
    if (it != entries_.end() && routeEqual(it->route, route)) return;
    entries_.insert(it, entry{route, row});
  }

 private:
  struct entry {
    tokenSpan route;
    size_t row;
  };
  std::vector<entry>::const_iterator lowerBound(tokenSpan route) const {
    return std::lower_bound(entries_.begin(), entries_.end(), route,
                            [](const entry& e, tokenSpan r) { return routeLess(e.route, r); });
  }
  std::vector<entry> entries_;
};

// True when `a` equals `b` or is a proper prefix of it.
bool routeStartsWith(tokenSpan b, tokenSpan a) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Sorts the row numbers by route. The table order is close to route order
// (most routes are the command id), so an insertion sort does little more
// than one comparison per row.
void sortByRoute(std::vector<size_t>& rows, const std::vector<commandDescriptor>& descriptors) {
  for (size_t i = 1; i < rows.size(); ++i) {
    const size_t row = rows[i];
    const tokenSpan route = tokensOf(descriptors[row].routeTokens);
    size_t j = i;
    while (j > 0 && routeLess(route, tokensOf(descriptors[rows[j - 1]].routeTokens))) {
      rows[j] = rows[j - 1];
      --j;
    }
    rows[j] = row;
  }
}

// Throws the message of the first conflict in table order. Routes have at most
// four tokens, so instead of comparing every pair the check looks up the
// proper prefixes of each route among the earlier routes, and keeps, for every
// proper prefix of an earlier route, the first row that has it. The earliest
// conflicting row is the one the message names.
void checkRoutesInTableOrder(const std::vector<commandDescriptor>& descriptors) {
  const size_t none = descriptors.size();
  firstRowByRoute routes(descriptors.size());
  firstRowByRoute firstWithPrefix(descriptors.size() * (commandroute::MaximumTokens - 1));
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const commandDescriptor& d = descriptors[i];
    if (!isValidCommandRoute(d.routeTokens)) errors::Fail("invalid command route: %s", {d.name});
    const tokenSpan route = tokensOf(d.routeTokens);
    size_t conflict = routes.find(route, none);
    bool duplicate = conflict != none;
    for (size_t n = 1; n < route.size(); ++n) {
      if (size_t shorter = routes.find(route.first(n), none); shorter < conflict) {
        conflict = shorter;
        duplicate = false;
      }
    }
    if (size_t longer = firstWithPrefix.find(route, none); longer < conflict) {
      conflict = longer;
      duplicate = false;
    }
    if (conflict != none) {
      if (duplicate) errors::Fail("duplicate command route: %s", {commandroute::Text(d.routeTokens.strings())});
      errors::Fail("ambiguous command route prefix: %s and %s", {descriptors[conflict].name, d.name});
    }
    routes.insertFirst(route, i);
    for (size_t n = 1; n < route.size(); ++n) firstWithPrefix.insertFirst(route.first(n), i);
  }
}

}  // namespace

commandRouteIndex buildCommandDescriptorRouteIndex(const std::vector<commandDescriptor>& descriptors) {
  // Sorted by route, a route that equals another or is a prefix of another is
  // directly followed by one it conflicts with, so comparing neighbours finds
  // whether the table has any conflict; only then is the table walked in
  // order for the message.
  for (const commandDescriptor& d : descriptors) {
    // An earlier row may conflict before the invalid one: the walk in order throws the first fault.
    if (!isValidCommandRoute(d.routeTokens)) checkRoutesInTableOrder(descriptors);
  }
  commandRouteIndex index;
  index.rows = &descriptors;
  index.byRoute.resize(descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) index.byRoute[i] = i;
  sortByRoute(index.byRoute, descriptors);
  for (size_t k = 1; k < index.byRoute.size(); ++k) {
    if (routeStartsWith(tokensOf(descriptors[index.byRoute[k]].routeTokens),
                        tokensOf(descriptors[index.byRoute[k - 1]].routeTokens))) {
      checkRoutesInTableOrder(descriptors);
      break;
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
  const std::vector<commandDescriptor>& rows = *index.rows;
  const size_t most = std::min<size_t>(args.size(), commandroute::MaximumTokens);
  for (size_t n = most; n >= 1; --n) {
    const argumentSpan tokens(args.data(), n);
    auto it = std::lower_bound(index.byRoute.begin(), index.byRoute.end(), tokens,
                               [&rows](size_t row, argumentSpan t) { return routeLess(rows[row].routeTokens, t); });
    if (it != index.byRoute.end() && routeEqual(rows[*it].routeTokens, tokens)) return routeMatch{rows[*it].clone(), n};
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
  return commandroute::Text(d->routeTokens.strings());
}

}  // namespace corvane::app
