/*
 * Checks mode and scope texts against the fixed arrays of the header and words the error to suit
 * where the text came from. JSON values go through admit::Enum, while plain and command-line texts
 * go through one exact-match helper and differ only in their message. Accepted text comes back as
 * an owned string. The pairing check builds on the list of failures and reports the first.
 */
#include "internal/kernel/adoptionmode/adoptionmode.h"

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmode {
namespace {

// Written by hand in the order of `values`, so a change to that array must be repeated here.
constexpr std::string_view kCLIModes = "observe, warn, enforce-touched, or enforce-all";
constexpr std::string_view kCLIScopes = "none, touched, or all";

// `N` is deduced, so one loop serves the four modes and the three scopes. Case counts, and empty
// text matches no member.
template <size_t N>
bool member(const std::array<std::string_view, N>& set, std::string_view text) {
  for (std::string_view m : set) {
    if (m == text) return true;
  }
  return false;
}

}  // namespace

std::string Admit(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, std::span<const std::string_view>(values), context);
}

std::string AdmitScope(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, std::span<const std::string_view>(scopeValues), context);
}

std::string Validate(std::string_view mode, std::string_view context) {
  if (!member(values, mode)) errors::Fail("%s must be one of: %s", {context, AllowedText()});
  return std::string(mode);
}

std::string ValidateScopeValue(std::string_view scope, std::string_view context) {
  if (!member(scopeValues, scope)) errors::Fail("%s must be one of: %s", {context, AllowedScopeText()});
  return std::string(scope);
}

std::string ValidateCLI(std::string_view mode, std::string_view flag) {
  if (!member(values, mode)) errors::Fail("%s requires %s", {flag, kCLIModes});
  return std::string(mode);
}

std::string ValidateScopeCLI(std::string_view scope, std::string_view flag) {
  if (!member(scopeValues, scope)) errors::Fail("%s requires %s", {flag, kCLIScopes});
  return std::string(scope);
}

// Reads `orderedValues`, while Validate tests against `values`: a mode added to one array must be
// added to the other.
std::string AllowedText() { return admit::SortedEnum(std::span<const std::string_view>(orderedValues)); }

std::string AllowedScopeText() { return admit::SortedEnum(std::span<const std::string_view>(scopeValues)); }

std::set<std::string> ValuesMap() { return std::set<std::string>(orderedValues.begin(), orderedValues.end()); }

bool IsEnforcing(std::string_view mode) { return mode == "enforce-touched" || mode == "enforce-all"; }

std::string NonEnforcingStatus(std::string_view mode) { return mode == "warn" ? "warning" : "skipped"; }

// At most one entry results, since `mode` cannot equal both texts. An unknown scope such as "some"
// fails "enforce-all" but passes "enforce-touched", so validate the scope first.
std::vector<std::string> ScopeFailures(std::string_view mode, std::string_view scope) {
  std::vector<std::string> failures;
  if (mode == "enforce-all" && scope != "all") failures.emplace_back("enforce-all requires checkedScope all");
  if (mode == "enforce-touched" && scope == "none") {
    failures.emplace_back("enforce-touched requires checkedScope touched or all");
  }
  return failures;
}

void ValidateScope(std::string_view mode, std::string_view scope, std::string_view context) {
  std::vector<std::string> failures = ScopeFailures(mode, scope);
  if (failures.empty()) return;
  // The format below would put a blank before the failure if the context were empty.
  if (context.empty()) throw errors::Error(failures.front());
  errors::Fail("%s %s", {context, failures.front()});
}

}  // namespace corvane::adoptionmode
