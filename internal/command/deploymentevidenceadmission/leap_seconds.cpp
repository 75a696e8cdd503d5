// Expiry times: RFC 3339 UTC date-times, with a second of 60 only where a
// positive leap second was inserted.
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/kernel/rfc3339/rfc3339.h"

namespace corvane::deploymentevidenceadmission {
namespace {

// The UTC days that ended with a positive leap second, in ascending order. None
// has been inserted after 2016.
constexpr std::string_view kPositiveLeapDays[] = {
    "1972-06-30", "1972-12-31", "1973-12-31", "1974-12-31", "1975-12-31", "1976-12-31", "1977-12-31",
    "1978-12-31", "1979-12-31", "1981-06-30", "1982-06-30", "1983-06-30", "1985-06-30", "1987-12-31",
    "1989-12-31", "1990-12-31", "1992-06-30", "1993-06-30", "1994-06-30", "1995-12-31", "1997-06-30",
    "1998-12-31", "2005-12-31", "2008-12-31", "2012-06-30", "2015-06-30", "2016-12-31"};
static_assert(std::size(kPositiveLeapDays) == 27);

const RE2& rfc3339UTCRegexp() {
  static const RE2 pattern(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?Z$)", RE2::Quiet);
  return pattern;
}

}  // namespace

bool ValidRFC3339UTC(std::string_view text) {
  if (!RE2::FullMatch(text, rfc3339UTCRegexp())) return false;
  // "YYYY-MM-DDThh:mm:ss": the seconds are characters 17 and 18.
  if (text.substr(17, 2) != "60") return rfc3339::Parse(text).has_value();
  if (text.substr(11, 5) != "23:59") return false;
  if (!std::binary_search(std::begin(kPositiveLeapDays), std::end(kPositiveLeapDays), text.substr(0, 10))) {
    return false;
  }
  std::string atFiftyNine(text);
  atFiftyNine.replace(17, 2, "59");
  return rfc3339::Parse(atFiftyNine).has_value();
}

}  // namespace corvane::deploymentevidenceadmission
