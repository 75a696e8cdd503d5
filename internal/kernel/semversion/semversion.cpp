#include "internal/kernel/semversion/semversion.h"

#include <cstddef>

namespace corvane::semversion {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric core part: one or more digits, no leading zero unless it is "0".
bool isNumericPart(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!isDigit(c)) return false;
  }
  return part.size() == 1 || part[0] != '0';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. With `numericNoLeadingZero`
// an all-digit identifier must not start with "0" (pre-release rule).
bool isIdentifierList(std::string_view list, bool numericNoLeadingZero) {
  if (list.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = list.find('.', start);
    std::string_view id = list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool allDigits = true;
    for (char c : id) {
      if (!isIdentifierChar(c)) return false;
      if (!isDigit(c)) allDigits = false;
    }
    if (numericNoLeadingZero && allDigits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool IsExact(std::string_view text) {
  // The core ends at the first "-" or "+", whichever comes first; the
  // pre-release (if any) runs up to the first "+" after it.
  size_t coreEnd = text.find_first_of("-+");
  std::string_view core = text.substr(0, coreEnd);
  size_t firstDot = core.find('.');
  if (firstDot == std::string_view::npos) return false;
  size_t secondDot = core.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos || core.find('.', secondDot + 1) != std::string_view::npos) return false;
  if (!isNumericPart(core.substr(0, firstDot)) || !isNumericPart(core.substr(firstDot + 1, secondDot - firstDot - 1)) ||
      !isNumericPart(core.substr(secondDot + 1))) {
    return false;
  }
  if (coreEnd == std::string_view::npos) return true;
  std::string_view rest = text.substr(coreEnd);
  if (rest[0] == '-') {
    size_t plus = rest.find('+');
    if (!isIdentifierList(rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1), true)) {
      return false;
    }
    if (plus == std::string_view::npos) return true;
    rest = rest.substr(plus);
  }
  return isIdentifierList(rest.substr(1), false);
}

}  // namespace corvane::semversion
