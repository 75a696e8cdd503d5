#include "internal/app/route_index.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

commandDescriptor routed(std::string name, std::vector<std::string> tokens) {
  commandDescriptor d;
  d.name = std::move(name);
  d.routeTokens = std::move(tokens);
  return d;
}

TEST(RouteIndexTest, FaultyTablesStopTheProgram) {
  struct Case {
    std::string name;
    std::vector<commandDescriptor> rows;
    std::string error;
  };
  const Case cases[] = {
      {"prefix",
       {routed("integration", {"integration"}), routed("integration-check", {"integration", "check"})},
       "ambiguous command route prefix: integration and integration-check"},
      {"prefix the other way",
       {routed("b", {"a", "b"}), routed("a", {"a"})},
       "ambiguous command route prefix: b and a"},
      {"duplicate", {routed("a", {"x", "y"}), routed("b", {"x", "y"})}, "duplicate command route: x y"},
      {"five tokens", {routed("long", {"a", "b", "c", "d", "e"})}, "invalid command route: long"},
      {"empty token", {routed("e", {"a", ""})}, "invalid command route: e"},
      {"upper case", {routed("u", {"Status"})}, "invalid command route: u"},
      {"no tokens", {routed("n", {})}, "invalid command route: n"},
      // The first fault in table order wins, and the earliest conflicting row is named.
      {"conflict before a bad route",
       {routed("a", {"a"}), routed("a-b", {"a", "b"}), routed("bad", {"Bad"})},
       "ambiguous command route prefix: a and a-b"},
      {"bad route before a conflict",
       {routed("bad", {"Bad"}), routed("a", {"a"}), routed("a2", {"a"})},
       "invalid command route: bad"},
      {"earliest row named",
       {routed("z", {"m", "n"}), routed("x", {"m", "o"}), routed("y", {"m"})},
       "ambiguous command route prefix: z and y"},
      {"fine", {routed("a", {"a"}), routed("b-c", {"b", "c"}), routed("b-d", {"b", "d"})}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      buildCommandDescriptorRouteIndex(c.rows);
    } catch (const errors::Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.error) << c.name;
  }
}

TEST(RouteLookupTest, LongestLeadingRoute) {
  struct Case {
    std::vector<std::string> args;
    std::string command;  // "" = not found
    size_t consumed;
  };
  const Case cases[] = {
      {{"adopt", "plan", "--repo-root", "."}, "adopt-plan", 2},
      {{"adopt", "materialize", "plan", "--help"}, "adopt-materialize-plan", 3},
      {{"change", "plan"}, "change-workflow-plan", 2},
      {{"change-workflow-plan"}, "", 0},
      {{"adopt"}, "", 0},
      {{"integration"}, "", 0},
      {{"--input", "x", "requirement-source-admission"}, "", 0},
      {{"status", "status", "status", "status", "status"}, "status", 1},
      {{}, "", 0},
  };
  for (const auto& c : cases) {
    std::optional<routeMatch> m = commandDescriptorForRoute(c.args);
    EXPECT_EQ(m ? m->descriptor.name : "", c.command) << testing::PrintToString(c.args);
    EXPECT_EQ(m ? m->consumed : 0, c.consumed) << testing::PrintToString(c.args);
  }
}

TEST(RouteLookupTest, HelpTargetMustConsumeEveryOperand) {
  EXPECT_EQ(commandDescriptorForHelpTarget({"adopt", "plan"})->name, "adopt-plan");
  EXPECT_FALSE(commandDescriptorForHelpTarget({"adopt"}));
  EXPECT_FALSE(commandDescriptorForHelpTarget({"status", "extra"}));
  EXPECT_FALSE(commandDescriptorForHelpTarget({}));
  EXPECT_EQ(commandRouteForDiagnostic("adopt-materialize-plan"), "adopt materialize plan");
  EXPECT_EQ(commandRouteForDiagnostic("no-such-command"), "no-such-command");
}

TEST(RouteLookupTest, LookupsHandOutCopies) {
  std::optional<routeMatch> m = commandDescriptorForRoute({"status"});
  m->descriptor.allowedFlags.clear();
  EXPECT_FALSE(commandDescriptorForRoute({"status"})->descriptor.allowedFlags.empty());
}

}  // namespace
}  // namespace corvane::app
