#include "internal/kernel/scenarioidentity/scenarioidentity.h"

#include <re2/re2.h>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::scenarioidentity {
namespace {

constexpr std::string_view kSeparator = "::";

// Either a rule id, or two rule ids joined by "::". The rule-id syntax lets a
// single ":" join components but never "::", so the second alternative holds
// exactly one "::".
const RE2& sourcePattern() {
  static const RE2 pattern(
      "\\A(?:[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*"
      "|[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*::[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*)\\z",
      RE2::Quiet);
  return pattern;
}

}  // namespace

std::string AdmitSourceID(std::string_view value, std::string_view context) {
  if (!RE2::PartialMatch(value, sourcePattern())) {
    errors::Fail("%s must use a rule id or surface_id::stable_anchor scenario identity", {context});
  }
  if (value.find(kSeparator) == std::string_view::npos) return admit::RuleID(json::Value(value), context);
  return AdmitScoped(value, context).id;
}

Scoped AdmitScoped(std::string_view value, std::string_view context) {
  size_t at = value.find(kSeparator);
  bool twoParts =
      at != std::string_view::npos && value.find(kSeparator, at + kSeparator.size()) == std::string_view::npos;
  if (!twoParts || at == 0 || at + kSeparator.size() == value.size()) {
    errors::Fail("%s must use surface_id::stable_anchor scenario identity", {context});
  }
  std::string surface = admit::RuleID(json::Value(value.substr(0, at)), std::string(context) + " surface_id");
  std::string anchor =
      admit::RuleID(json::Value(value.substr(at + kSeparator.size())), std::string(context) + " anchor");
  return Scoped{surface + std::string(kSeparator) + anchor, surface};
}

}  // namespace corvane::scenarioidentity
