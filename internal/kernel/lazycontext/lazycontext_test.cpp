/*
 * Checks that a context is written only once a check has failed under an empty one, and that a
 * label writes its pieces in order. The failure message of `checked` repeats the context it was
 * given, so the message that reaches a test tells which run threw it. Counters and lists kept
 * outside the lambdas record how often a context was written and which contexts the check saw.
 */
#include "internal/kernel/lazycontext/lazycontext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::lazycontext {
namespace {

// A check of a number that names it by its context when it is negative.
int checked(int n, std::string_view context) {
  if (n < 0) errors::Fail("%s must not be negative", {context});
  return n;
}

TEST(WithContext, WritesTheContextOnlyForAFailure) {
  int written = 0;
  const auto context = [&] {
    ++written;
    return std::string("row #3 count");
  };
  EXPECT_EQ(WithContext([](std::string_view c) { return checked(7, c); }, context), 7);
  EXPECT_EQ(written, 0);
  try {
    // The value -1 fails twice: first under the empty context, where the error is swallowed, then
    // under the written one, whose error reaches the handler below.
    WithContext([](std::string_view c) { return checked(-1, c); }, context);
    FAIL() << "no error";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "row #3 count must not be negative");
  }
  // The counter spans both calls above: the passing one adds nothing, the failing one adds one.
  EXPECT_EQ(written, 1);
}

TEST(Label, WritesEachPieceAfterTheLabelItWasMadeFrom) {
  const Label root("requirement coverage output tests");
  const Label empty("");
  struct Case {
    std::string name;
    // A function rather than a finished label: the labels in a chain are temporaries that point at
    // each other, so str() must run within the same full expression.
    std::function<std::string()> text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"root", [&] { return root.str(); }, "requirement coverage output tests"},
      {"member", [&] { return root.Member("testId").str(); }, "requirement coverage output tests testId"},
      {"item", [&] { return root.Item(0).str(); }, "requirement coverage output tests[0]"},
      {"item of a member of an item", [&] { return root.Item(12).Member("qualityFindings").Item(3).str(); },
       "requirement coverage output tests[12] qualityFindings[3]"},
      {"number and verbatim texts",
       [&] { return Label("compact requirement proof binding row #").Number(7).Append(" positive_witness").str(); },
       "compact requirement proof binding row #7 positive_witness"},
      {"a key with blanks is written as given",
       [&] { return Label("x").Member("qualityFinding #").Number(2).Member("findingId").str(); },
       "x qualityFinding #2 findingId"},
      {"an empty root", [&] { return empty.Member("id").str(); }, " id"},
      {"the largest index", [&] { return empty.Item(SIZE_MAX).str(); }, "[" + std::to_string(SIZE_MAX) + "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.want) << c.name;
}

TEST(Labelled, ChecksUnderAnEmptyContextAndWritesTheLabelOnlyForAFailure) {
  const Label row("row #");
  // `third` keeps a pointer to `row`, so `row` needs a variable that outlives it.
  const Label third = row.Number(3);
  struct Case {
    int value;
    std::vector<std::string> seen;  // the contexts the check was run under
    std::string error;              // empty when it passes
  };
  const std::vector<Case> cases = {
      {7, {""}, ""},
      {0, {""}, ""},
      {-1, {"", "row #3 count"}, "row #3 count must not be negative"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    std::string error;
    try {
      const int got = Labelled(third.Member("count"), [&](std::string_view context) {
        // Recorded before the check can throw, and copied into a string because the second run's
        // view points into text that is gone once that run ends.
        seen.emplace_back(context);
        return checked(c.value, context);
      });
      EXPECT_EQ(got, c.value);
    } catch (const errors::Error& e) {
      error = e.message();
    }
    EXPECT_EQ(seen, c.seen) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

}  // namespace
}  // namespace corvane::lazycontext
