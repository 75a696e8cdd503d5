/*
 * Checks Parse in three ways: which texts it accepts, whether equal moments written differently
 * give equal instants, and how a second of 60 depends on the LeapSecond argument. Each case calls
 * Parse on literal text and shares no state with the others.
 */
#include "internal/kernel/rfc3339/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::rfc3339 {
namespace {

TEST(RFC3339, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"2024-01-01T10:00:00Z", true},
      {"2024-02-29T00:00:00Z", true},   // leap year
      {"2023-02-29T00:00:00Z", false},  // not a leap year
      {"2000-02-29T00:00:00Z", true},   // divisible by 400
      {"1900-02-29T00:00:00Z", false},  // divisible by 100 only
      {"2024-02-30T10:00:00Z", false},
      {"2024-04-31T10:00:00Z", false},
      {"2024-00-10T10:00:00Z", false},
      {"2024-13-10T10:00:00Z", false},
      {"2024-01-00T10:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T23:60:00Z", false},
      {"2024-01-01T23:59:60Z", false},  // leap second refused by default
      {"2024-01-01t10:00:00z", true},   // lower-case separators
      {"2024-01-01T10:00:00.5Z", true},
      {"2024-01-01T10:00:00.123456789Z", true},
      {"2024-01-01T10:00:00.1234567890Z", false},  // ten fraction digits
      {"2024-01-01T10:00:00.Z", false},
      {"2024-01-01T10:00:00+02:00", true},
      {"2024-01-01T10:00:00-23:59", true},
      {"2024-01-01T10:00:00+24:00", false},
      {"2024-01-01T10:00:00+02:60", false},
      {"2024-01-01T10:00:00+0200", false},
      {"2024-01-01T10:00:00", false},
      {"2024-01-01 10:00:00Z", false},
      {"2024-1-01T10:00:00Z", false},
      {"2024-01-01T10:00:00Z ", false},
      {"", false},
  };
  // The streamed text names the failing row, and EXPECT_EQ lets the remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text).has_value(), c.ok) << c.text;
}

TEST(RFC3339, InstantsCompareExactly) {
  EXPECT_EQ(Parse("2024-01-01T10:00:00.5Z"), Parse("2024-01-01T10:00:00.50Z"));
  EXPECT_EQ(Parse("2024-01-01T10:00:00.5Z"), Parse("2024-01-01T10:00:00.500000000Z"));
  // Both have the same Seconds, so Nanos decides: 499999999 against 500000000.
  EXPECT_LT(*Parse("2024-01-01T10:00:00.499999999Z"), *Parse("2024-01-01T10:00:00.5Z"));
  EXPECT_EQ(Parse("2024-01-01T12:30:00+02:30"), Parse("2024-01-01T10:00:00Z"));
  EXPECT_EQ(Parse("2023-12-31T23:00:00-01:00"), Parse("2024-01-01T00:00:00Z"));
  EXPECT_EQ(Parse("1970-01-01T00:00:00Z")->Seconds, 0);
  // Seconds round down before 1970 and Nanos count forward, so a quarter second past -1 stays
  // positive in Nanos.
  EXPECT_EQ(Parse("1969-12-31T23:59:59.25Z"), (Instant{-1, 250000000}));
  // The span crosses 29 February, hence two days rather than one.
  EXPECT_EQ(Parse("2024-03-01T00:00:00Z")->Seconds - Parse("2024-02-28T00:00:00Z")->Seconds, 2 * 86400);
}

TEST(RFC3339, LeapSecondByRule) {
  EXPECT_FALSE(Parse("2016-12-31T23:59:60Z").has_value());
  EXPECT_EQ(Parse("2016-12-31T23:59:60Z", LeapSecond::accept), Parse("2017-01-01T00:00:00Z"));
  // Local 00:59:60 at +01:00 is 23:59:60 UTC on the day before, so the offset must be applied
  // before the end-of-day check.
  EXPECT_EQ(Parse("2017-01-01T00:59:60+01:00", LeapSecond::accept), Parse("2017-01-01T00:00:00Z"));
  EXPECT_FALSE(Parse("2016-12-31T12:00:60Z", LeapSecond::accept).has_value());  // not the end of a UTC day
}

}  // namespace
}  // namespace corvane::rfc3339
