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

std::vector<std::string> sortedUniqueStringArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!plainText(item)) errors::Fail("%s must be a string array", {context});
    out.push_back(item.AsString());
  }
  if (out.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  for (size_t i = 1; i < out.size(); ++i) {
    if (!(out[i - 1] < out[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return out;
}

void enumMembers(const std::vector<std::string>& values, const std::vector<std::string_view>& table,
                 std::string_view context) {
  for (const std::string& v : values) {
    if (std::find(table.begin(), table.end(), v) == table.end()) {
      errors::Fail("%s must be one of: %s", {context, errors::JoinText(table, ", ")});
    }
  }
}

void subset(const std::vector<std::string>& values, const std::vector<std::string>& allowed, std::string_view context) {
  std::vector<std::string_view> missing;
  for (const std::string& v : values) {
    if (!std::binary_search(allowed.begin(), allowed.end(), v)) missing.push_back(v);
  }
  if (!missing.empty())
    errors::Fail("%s contains unsupported value(s): %s", {context, errors::JoinText(missing, ", ")});
}

std::string vocabularyValue(const json::Value& raw, const std::vector<std::string>& allowed, std::string_view context) {
  if (!raw.IsString() || raw.AsString().empty() ||
      !std::binary_search(allowed.begin(), allowed.end(), raw.AsString())) {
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
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

int64_t positiveInteger(const json::Value& raw, std::string_view context) {
  int64_t n = 0;
  if (!parseInteger(raw, n) || n <= 0) errors::Fail("%s must be a positive integer", {context});
  return n;
}

}  // namespace corvane::witnesscommand
