// The list rules, the optional-member rule and the small helpers of the doctor.
#include <algorithm>
#include <charconv>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptiondoctor {
namespace {

// Holds the list rules that the section readers share, the closed state sets and the helpers for
// defaults, id matching and command ids. The list rules first make sure they have an array, admit
// its items one by one and then check the list as a whole, passing `context` along for the error
// text. The helpers at the end work on values that are already admitted.
const json::List& arrayOf(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  return raw.AsList();
}

}  // namespace

// These sets are filled during static initialization, so no static initializer in another file may
// admit a document. Matching is exact and case-sensitive.
const IDSet admissionStates = {"advisory", "owner_admitted"};
const IDSet childReportStates = {"blocked", "failed", "passed", "skipped", "warning"};
const IDSet authorityStates = {"current", "retired"};

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context) {
  const json::List& list = arrayOf(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json::Value& v : list) {
    // The type is tested first because AsString below needs a string.
    if (!v.IsString()) errors::Fail("%s must contain repository-relative POSIX paths", {context});
    out.push_back(admit::SafeRepoRelativePath(v.AsString(), context));
  }
  // The order check sees the paths as SafeRepoRelativePath returned them, not the raw items.
  return admit::PreserveSortedPaths(std::move(out), context, true);
}

std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  const json::List& list = arrayOf(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json::Value& v : list) out.push_back(admit::RuleID(v, context));
  return admit::PreserveSortedText(std::move(out), context, true);
}

json::List takeSortedRuleIDs(json::Object& object, std::string_view key, std::string_view context) {
  const auto member = object.find(key);
  // An absent or null member gives an empty list and leaves the document as it was.
  if (member == object.end() || member->second.IsNull()) return {};
  // Each item is a rule id, which admission takes verbatim: the list's
  // values are checked in place, then moved out.
  for (const json::Value& v : arrayOf(member->second, context)) admit::RuleID(v, context);
  return admit::PreserveSortedTextValues(member->second, context, true);
}

std::vector<std::string> displayCommands(const json::Value& raw, std::string_view context) {
  const json::List& list = arrayOf(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json::Value& v : list) out.push_back(admit::DisplayOnlyCommandText(v, context));
  return admit::PreserveSortedText(std::move(out), context, true);
}

std::vector<std::string> sortedTextList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::NormalizeSortedTextArray(raw, context, allowEmpty);
}

std::vector<std::string> orderedTextList(const json::Value& raw, std::string_view context) {
  return admit::TextArray(raw, context, true);
}

// Built on the first call and kept until the program ends, so references to it can be handed out
// freely.
const json::Value& emptyList() {
  static const json::Value empty{json::List{}};
  return empty;
}

// The result refers either into `object` or to `fallback`, so a temporary must not be passed as
// the fallback if the result is kept.
const json::Value& optional(const json::Object& object, std::string_view key, const json::Value& fallback) {
  const json::Value& v = admit::Member(object, key);
  return v.IsNull() ? fallback : v;
}

std::vector<std::string> sortedUnique(const std::vector<std::string>& items) {
  std::vector<std::string> out = items;
  // std::unique drops only adjacent repeats, so the sort has to come first: b, a, b becomes a, b,
  // b and then a, b.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool hasTouched(const std::vector<std::string>& ids, const SortedIDs& touched) {
  for (const std::string& id : ids) {
    if (touched.count(id) != 0) return true;
  }
  return false;
}

// Pads the position to at least three digits: route "r" gives "r.command.007" for 7 and
// "r.command.1234" for 1234.
void appendCommandID(std::string& out, std::string_view routeID, size_t position) {
  out.append(routeID);
  out.append(".command.");
  char digits[24];
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, position).ptr - digits);
  // The test also keeps the unsigned 3 - n from wrapping round for longer numbers.
  if (n < 3) out.append(3 - n, '0');
  out.append(digits, n);
}

std::string commandID(std::string_view routeID, size_t position) {
  std::string out;
  appendCommandID(out, routeID, position);
  return out;
}

}  // namespace corvane::adoptiondoctor
