/*
 * Checks the route syntax and the texts built from a route: which token lists are valid, when one
 * route leads another, and how tokens are joined for lookup and display.
 */
#include "internal/kernel/commandroute/commandroute.h"

#include <gtest/gtest.h>

namespace corvane::commandroute {
namespace {

using Tokens = std::vector<std::string>;

TEST(CommandRoute, Valid) {
  struct Case {
    Tokens tokens;
    bool want;
  };
  // The NUL row passes an explicit length of 6, since a plain literal would end at the NUL and
  // leave the valid token "plan".
  const Case cases[] = {
      {{"adopt", "materialize", "plan"}, true},
      {{"a1", "b-2-c", "x", "9"}, true},
      {{}, false},
      {{"a", "b", "c", "d", "e"}, false},
      {{"Adopt"}, false},
      {{"-adopt"}, false},
      {{"adopt-"}, false},
      {{"adopt--plan"}, false},
      {{""}, false},
      {{"adopt\n"}, false},
      {{"adopt", "pl an"}, false},
      {{"adopt", std::string("plan\0x", 6)}, false},
      {{"ädopt"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Valid(c.tokens), c.want) << Text(c.tokens);
  }
}

TEST(CommandRoute, Prefix) {
  struct Case {
    Tokens prefix, route;
    bool want;
  };
  // The empty list counts as a prefix of a route even though Valid refuses it as a route.
  const Case cases[] = {
      {{"adopt"}, {"adopt", "materialize", "plan"}, true},
      {{"adopt", "materialize"}, {"adopt", "materialize", "plan"}, true},
      {{"adopt", "materialize", "plan"}, {"adopt", "materialize", "plan"}, false},
      {{"plan"}, {"adopt", "plan"}, false},
      {{"adopt", "plan"}, {"adopt"}, false},
      {{}, {"adopt"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Prefix(c.prefix, c.route), c.want) << Text(c.prefix) << " / " << Text(c.route);
  }
}

TEST(CommandRoute, KeyAndText) {
  // The length 10 is 5 + 1 + 4, which keeps the NUL between the tokens in the expected key.
  EXPECT_EQ(Key({"adopt", "plan"}), std::string("adopt\0plan", 10));
  EXPECT_EQ(Text({"adopt", "plan"}), "adopt plan");
  EXPECT_EQ(Key({"status"}), "status");
}

}  // namespace
}  // namespace corvane::commandroute
