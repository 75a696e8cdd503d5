// Adoption modes and checked scopes: how far a repository has moved from
// observing its rules to enforcing them, and which files the check covers.
//
// Modes: "observe", "warn", "enforce-touched", "enforce-all". Scopes: "none",
// "touched", "all". An enforcing mode needs a scope wide enough for it.
//
//   std::string mode = adoptionmode::Admit(raw.Find(...), "guidanceMode");
//   std::string scope = adoptionmode::ValidateScopeCLI(flagValue, "--checked-scope");
//   adoptionmode::ValidateScope(mode, scope, "adoption doctor");
//
// Every failing operation throws errors::Error naming the context or flag;
// none repeats the rejected value.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::adoptionmode {

// The modes and the checked scopes, compared by exact text. Usable as member
// sets for admit::Enum: admit::Enum(raw, std::span<const std::string_view>(values), ctx).
inline constexpr std::array<std::string_view, 4> values = {"observe", "warn", "enforce-touched", "enforce-all"};
// The modes in ascending byte order.
inline constexpr std::array<std::string_view, 4> orderedValues = {"enforce-all", "enforce-touched", "observe", "warn"};
inline constexpr std::array<std::string_view, 3> scopeValues = {"none", "touched", "all"};

// Returns the admitted mode of `raw`; throws "%s must be one of %s" (members
// sorted bytewise, no colon) for anything else, non-text values included.
std::string Admit(const json::Value& raw, std::string_view context);

// Returns the admitted checked scope of `raw`; throws like Admit.
std::string AdmitScope(const json::Value& raw, std::string_view context);

// Returns `mode` when it is a mode; throws "%s must be one of: %s" with
// AllowedText() otherwise.
std::string Validate(std::string_view mode, std::string_view context);

// Returns `scope` when it is a scope; throws "%s must be one of: %s" with
// AllowedScopeText() otherwise.
std::string ValidateScopeValue(std::string_view scope, std::string_view context);

// Returns `mode` when it is a mode; throws "<flag> requires observe, warn,
// enforce-touched, or enforce-all" otherwise.
std::string ValidateCLI(std::string_view mode, std::string_view flag);

// Returns `scope` when it is a scope; throws "<flag> requires none, touched,
// or all" otherwise.
std::string ValidateScopeCLI(std::string_view scope, std::string_view flag);

// Returns the modes sorted bytewise and joined with ", ".
std::string AllowedText();

// Returns the scopes sorted bytewise and joined with ", ".
std::string AllowedScopeText();

// Returns a fresh set holding the four modes.
std::set<std::string> ValuesMap();

// Returns true for "enforce-touched" and "enforce-all" only.
bool IsEnforcing(std::string_view mode);

// Returns "warning" for "warn" and "skipped" for every other mode: the status
// a rule result takes when the mode does not enforce it.
std::string NonEnforcingStatus(std::string_view mode);

// Returns the reasons why `mode` cannot run with `scope`, in a fixed order;
// empty when the pair is consistent. The scope itself is not validated.
std::vector<std::string> ScopeFailures(std::string_view mode, std::string_view scope);

// Returns normally when ScopeFailures is empty; otherwise throws the first
// failure, preceded by `context` and one blank when the context is non-empty.
void ValidateScope(std::string_view mode, std::string_view scope, std::string_view context);

}  // namespace corvane::adoptionmode
