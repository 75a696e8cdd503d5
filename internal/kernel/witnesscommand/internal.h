// Value rules shared by the vocabulary and the command record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnesscommand {

// An array of non-empty strings without NUL, none secret-like, already
// ascending without repeats. "%s must be a string array", "%s must be
// non-empty" (when refused), "%s must be sorted and unique".
std::vector<std::string> sortedUniqueStringArray(const json::Value& raw, std::string_view context, bool allowEmpty);
// Returns the list itself once sortedUniqueStringArray's checks pass on it in
// place. Throws its errors.
const json::List& checkedSortedUniqueStrings(const json::Value& raw, std::string_view context, bool allowEmpty);
// Returns sortedUniqueStringArray's texts once subset admits them against
// `allowed`; both are checked on the texts in place, so a list that fails is
// never copied. Throws sortedUniqueStringArray's errors, then subset's.
std::vector<std::string> sortedUniqueSubsetArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                                 const SortedTexts& allowed);

// Every entry in the closed table: "%s must be one of: %s".
void enumMembers(const std::vector<std::string>& values, const std::vector<std::string_view>& table,
                 std::string_view context);

// Every entry in `allowed` (an admitted, ascending list): "%s contains
// unsupported value(s): %s".
void subset(const SortedTexts& values, const SortedTexts& allowed, std::string_view context);

// A non-empty string in `allowed` (an admitted, ascending list): "%s must be
// an admitted value".
std::string vocabularyValue(const json::Value& raw, const SortedTexts& allowed, std::string_view context);

// A string in the closed table: "%s must be one of: %s".
std::string enumValue(const json::Value& raw, const std::vector<std::string_view>& table, std::string_view context);

// Number text of a base-10 integer; false for anything else.
bool parseInteger(const json::Value& raw, int64_t& out);

// "%s must be a positive integer" unless parseInteger gives a value above 0.
int64_t positiveInteger(const json::Value& raw, std::string_view context);

// True when the text is a non-empty string without NUL that is not secret-like.
bool plainText(const json::Value& raw);

// Returns the policy for an environment class among policies ascending by
// class, or nullptr.
const EnvironmentClassPolicy* findPolicy(const std::vector<EnvironmentClassPolicy>& policies,
                                         std::string_view environmentClass);

// Returns the entries of a built-in word table as a list of views.
inline std::vector<std::string_view> table(const auto& t) { return std::vector<std::string_view>(t.begin(), t.end()); }

}  // namespace corvane::witnesscommand
