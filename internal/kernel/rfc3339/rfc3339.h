// Parsing of RFC 3339 date-time texts into comparable instants.
//
// A date-time is "YYYY-MM-DD", "T" (or "t"), "hh:mm:ss", an optional fraction
// of 1 to 9 digits, and "Z" (or "z") or a numeric offset "+hh:mm" / "-hh:mm".
// Every field is range-checked (months, days of the month with leap years,
// hours, minutes, seconds, offsets). Fractions are exact: ".5" and ".50" are
// the same instant, and no floating point is involved. Whether a second of 60
// is accepted is the caller's rule.
//
//   std::optional<rfc3339::Instant> a = rfc3339::Parse("2024-02-29T10:00:00.5Z");
//   std::optional<rfc3339::Instant> b = rfc3339::Parse("2024-02-29T12:00:00.50+02:00");
//   if (a && b && *a == *b) ...  // the same instant
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::rfc3339 {

// One instant: seconds since 1970-01-01T00:00:00Z and nanoseconds within that
// second. Ordered by time.
struct Instant {
  int64_t Seconds = 0;
  int32_t Nanos = 0;  // 0..999999999
  auto operator<=>(const Instant&) const = default;
};

// What to do with a second of 60.
enum class LeapSecond {
  reject,  // a second of 60 is out of range
  accept,  // 23:59:60 in UTC (after the offset is applied) reads as the next day's 00:00:00
};

// Returns the instant of an RFC 3339 date-time, or nothing when the text is not
// one (wrong shape, a field out of range, more than 9 fraction digits).
std::optional<Instant> Parse(std::string_view text, LeapSecond leap = LeapSecond::reject);

// Returns true when `year` is a Gregorian leap year.
bool IsLeapYear(int64_t year);

// Returns the number of days of `month` (1..12) in `year`.
int DaysInMonth(int64_t year, int month);

}  // namespace corvane::rfc3339
