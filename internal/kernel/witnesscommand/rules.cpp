// The value rules of vocabularies and command records.
#include <algorithm>
#include <charconv>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/internal.h"

namespace corvane::witnesscommand {

bool plainText(const json::Value& raw) {
  if (!raw.IsString()) return false;
  const std::string& s = raw.AsString();
  return !s.empty() && s.find('\0') == std::string::npos && !admit::ContainsSecretLikeValue(s);
}

// Finds the first entry not less than the text, then tests it for equality; the list must be
// ascending or entries are missed. In a, c, e the search for d moves lo to 2, meets e and returns
// false. An empty list skips the loop, and the size test keeps the last line from reading an
// entry.
bool SortedTexts::Contains(std::string_view text) const {
  size_t lo = 0, hi = size_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] < text) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < size_ && (*this)[lo] == text;
}

// The result refers into `raw`, so it is usable only while `raw` lives unchanged.
const json::List& checkedSortedUniqueStrings(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  const json::List& items = raw.AsList();
  // Every item is proved to be a string here, before the order check below reads neighbours with
  // AsString. A list with both a bad item and a wrong order therefore reports the bad item.
  for (const json::Value& item : items) {
    if (!plainText(item)) errors::Fail("%s must be a string array", {context});
  }
  if (items.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  for (size_t i = 1; i < items.size(); ++i) {
    // The strict comparison refuses repeats as well as descents: a, a fails just as b, a does.
    // Lists of zero or one item have no pair to compare.
    if (!(items[i - 1].AsString() < items[i].AsString())) errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

namespace {

std::vector<std::string> copiedTexts(const json::List& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(item.AsString());
  return out;
}

// Throws subset's error for the texts text(i) of 0 <= i < n. The unsupported
// values are joined where they lie, the text sized first: a list of them
// beside the values took twice its size again while it grew.
template <typename TextAt>
void subsetOf(size_t n, const TextAt& text, const SortedTexts& allowed, std::string_view context) {
  constexpr std::string_view separator = ", ";
  const auto unsupported = [&](std::string_view v) { return !allowed.Contains(v); };
  size_t size = 0, count = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each unsupported value after the first also pays for a separator. For x and yy that is 1 +
    // (2 + 2) = 5, the length of "x, yy", so the appends below fit the reserved space.
    if (unsupported(text(i))) size += text(i).size() + (count++ == 0 ? 0 : separator.size());
  }
  // The passing case, which includes n = 0, leaves here without allocating.
  if (count == 0) return;
  std::string joined;
  joined.reserve(size);
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (!unsupported(text(i))) continue;
    if (!first) joined += separator;
    first = false;
    joined += text(i);
  }
  errors::Fail("%s contains unsupported value(s): %s", {context, joined});
}

}  // namespace

std::vector<std::string> sortedUniqueStringArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return copiedTexts(checkedSortedUniqueStrings(raw, context, allowEmpty));
}

std::vector<std::string> sortedUniqueSubsetArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                                 const SortedTexts& allowed) {
  const json::List& items = checkedSortedUniqueStrings(raw, context, allowEmpty);
  // The declared return type matters: a deduced one would be std::string and copy a text at each
  // call.
  subsetOf(
      items.size(), [&](size_t i) -> std::string_view { return items[i].AsString(); }, allowed, context);
  return copiedTexts(items);
}

void enumMembers(const std::vector<std::string>& values, const std::vector<std::string_view>& table,
                 std::string_view context) {
  for (const std::string& v : values) {
    // Stops at the first entry outside the table; the message lists the table, not the entry. An
    // empty list passes.
    if (std::find(table.begin(), table.end(), v) == table.end()) {
      errors::Fail("%s must be one of: %s", {context, errors::JoinText(table, ", ")});
    }
  }
}

void subset(const SortedTexts& values, const SortedTexts& allowed, std::string_view context) {
  subsetOf(
      values.size(), [&](size_t i) { return values[i]; }, allowed, context);
}

std::string vocabularyValue(const json::Value& raw, const SortedTexts& allowed, std::string_view context) {
  // The type test comes first so that AsString is reached only for strings.
  if (!raw.IsString() || raw.AsString().empty() || !allowed.Contains(raw.AsString())) {
    errors::Fail("%s must be an admitted value", {context});
  }
  return raw.AsString();
}

std::string enumValue(const json::Value& raw, const std::vector<std::string_view>& table, std::string_view context) {
  if (!raw.IsString() || std::find(table.begin(), table.end(), raw.AsString()) == table.end()) {
    errors::Fail("%s must be one of: %s", {context, errors::JoinText(table, ", ")});
  }
  return raw.AsString();
}

bool parseInteger(const json::Value& raw, int64_t& out) {
  if (!raw.IsNumber()) return false;
  std::string_view text = raw.AsNumber();
  // std::from_chars does not accept a leading plus, so it is dropped here: "+5" gives 5, and a
  // lone "+" is refused as empty below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The whole text must be consumed: "1.5" and "1e3" stop after the 1 and are refused, as is a
  // value outside int64_t. `out` may already hold that 1 when the result is false, so callers must
  // test the result before using it.
  return ec == std::errc() && ptr == end;
}

int64_t positiveInteger(const json::Value& raw, std::string_view context) {
  int64_t n = 0;
  // Zero and negative values are refused along with text that is not an integer; n is compared
  // only after a successful parse.
  if (!parseInteger(raw, n) || n <= 0) errors::Fail("%s must be a positive integer", {context});
  return n;
}

}  // namespace corvane::witnesscommand
