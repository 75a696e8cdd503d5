/*
 * Turns a date-time text into seconds and nanoseconds since 1970 in one left-to-right pass. The
 * first 19 characters are read by position, then a cursor steps over the optional fraction and the
 * offset and must land on the end of the text. Month and day are range-checked before the day
 * count is built from them.
 */
#include "internal/kernel/rfc3339/rfc3339.h"

#include <cstddef>

namespace corvane::rfc3339 {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `n` digits at `at`; false when any is not a digit.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isDigit(s[at + i])) return false;
    out = out * 10 + (s[at + i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years start in March here, so a leap day is the last day of its year: 2024-02-29 becomes year
  // 2023 with doy 365.
  y -= m <= 2;
  // Rounds down for a negative year too: January 0000 gives y = -1, era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

std::optional<Instant> Parse(std::string_view s, LeapSecond leap) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  size_t at = 19;
  int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && isDigit(s[at])) ++at;
    const size_t n = at - start;
    if (n == 0 || n > 9) return std::nullopt;
    // Pads on the right to nine digits, so ".5" gives 500000000.
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? s[start + i] - '0' : 0);
  }
  int64_t offsetSeconds = 0;
  if (at >= s.size()) return std::nullopt;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    offsetSeconds = (s[at] == '+' ? 1 : -1) * (int64_t{oh} * 3600 + om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  // The month is tested before DaysInMonth runs, since that indexes its table with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  if (second > 60 || (second == 60 && leap == LeapSecond::reject)) return std::nullopt;
  int64_t total = daysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + minute * 60 + second - offsetSeconds;
  // Second 60 has already carried total into the next minute, so total - 1 is the second before
  // it; adding 86400 keeps the remainder non-negative before 1970.
  if (second == 60) {
    // A leap second is only ever the last second of a UTC day.
    const int64_t utcSecondOfDay = ((total - 1) % 86400 + 86400) % 86400;
    if (utcSecondOfDay != 86399) return std::nullopt;
  }
  return Instant{total, static_cast<int32_t>(nanos)};
}

}  // namespace corvane::rfc3339
