// Declarations shared by the package's source files; not part of its interface.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {

inline constexpr std::array<std::string_view, 6> runnerKindSet = {"generic",    "go_test", "node_test",
                                                                  "playwright", "pytest",  "vitest"};
inline constexpr std::array<std::string_view, 6> oracleSignalSet = {"assertion_present",        "expected_exception",
                                                                    "no_assertion_observed",    "snapshot_only",
                                                                    "status_or_exit_assertion", "unknown"};
inline constexpr std::array<std::string_view, 9> selectorSignalSet = {
    "first_or_last_selector", "nth_selector",  "raw_css_selector", "role_selector", "structured_selector",
    "test_id_selector",       "text_selector", "unknown",          "xpath_selector"};
inline constexpr std::array<std::string_view, 2> sourceRoles = {"test_evidence_inventory_contract",
                                                                "test_evidence_inventory_fragment"};
inline constexpr std::array<std::string_view, 5> sourceSetColumns = {"source_id", "path", "sha256", "role",
                                                                     "non_claims"};
inline constexpr std::array<std::string_view, 8> evidenceClassSet = {"benchmark",
                                                                     "declared_contract_admission_route",
                                                                     "declared_property_or_fuzz_route",
                                                                     "declared_semantic_falsifier_route",
                                                                     "governance_or_release",
                                                                     "helper_or_testkit",
                                                                     "proof_route_candidate",
                                                                     "routing_smoke_nonclaim"};
inline constexpr std::array<std::string_view, 13> qualityFindingClassSet = {"duplicate_falsifier_candidate",
                                                                            "empty_oracle",
                                                                            "fixture_leak_risk",
                                                                            "flaky_time",
                                                                            "implementation_mirror",
                                                                            "import_cost_leak",
                                                                            "missing_edge",
                                                                            "mock_tests_mock",
                                                                            "over_broad_integration",
                                                                            "snapshot_without_oracle",
                                                                            "tautology",
                                                                            "unasserted_diagnostic",
                                                                            "wrong_boundary"};
inline constexpr std::array<std::string_view, 2> qualityFindingSeveritySet = {"failure", "warning"};
inline constexpr std::array<std::string_view, 2> qualityFindingReviewStateSet = {"candidate", "confirmed"};
inline constexpr std::array<std::string_view, 2> proofBindingEntryNonClaims = {
    "This inventory entry does not execute native tests or authenticate receipts.",
    "This inventory entry projects proof-route wiring only and cannot satisfy semantic coverage."};
inline constexpr std::array<std::string_view, 6> defaultNonClaims = {
    "Test evidence inventory reports do not execute native tests.",
    "Test evidence inventory reports do not resolve selectors or review caller-authored oracle quality.",
    "Test evidence inventory reports do not verify that a caller-declared falsifier supersession dominates the "
    "superseded falsifier.",
    "Test evidence inventory reports do not prove repository inventory completeness.",
    "Test evidence inventory reports do not authenticate runner output or receipt producers.",
    "Test evidence inventory reports do not approve merge, release, rollout, or repository policy."};
inline constexpr std::array<std::string_view, 2> normalizedNonClaims = {
    "Normalized test evidence inventory does not discover repository files, execute tests, authenticate "
    "receipts, or approve merge, release, rollout, or repository policy.",
    "Normalized test evidence inventory is a deterministic projection over explicit caller-owned inventory "
    "input."};

// The admission context of an inventory given to a command.
inline constexpr std::string_view inputContext = "test evidence inventory input";

// Direct admission (one document, one context).
const json::Value& unwrapInventory(const json::Value& document, std::string_view context);
// `owned`, where given, is `document` (or `raw`) itself, handed over: a direct
// inventory's entries are released as they are admitted.
Inventory admitDirectInventory(const json::Value& document, std::string_view context, json::Value* owned = nullptr);
// The dispatcher: direct or source set, after the optional wrapper.
Inventory admitInventory(const json::Value& raw, json::Value* owned = nullptr);
Inventory admitSourceSetInventory(const json::Object& document);

// List helpers.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context, bool allowEmpty);
// Returns whether sortedRuleIDs returns `raw` as it is: a list of strictly
// ascending rule ids (a rule id is canonical non-empty text), not empty unless
// `allowEmpty`. Entries take such a list without sortedRuleIDs' checks.
bool isAscendingRuleIDList(const json::Value& raw, bool allowEmpty);
std::vector<std::string> sortedText(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<std::string> sortedUnique(std::vector<std::string> items);
std::vector<std::string> entryIDs(const std::vector<Entry>& entries);
std::vector<std::string> falsifierIDs(const std::vector<Entry>& entries);
// Returns the list of `nonClaims` and the default non-claims, sorted and unique.
json::List withDefaultNonClaims(const std::vector<std::string>& nonClaims);
// The same texts viewed in `nonClaims` and the default table.
std::vector<std::string_view> withDefaultNonClaimViews(const std::vector<std::string>& nonClaims);
std::vector<std::string> tableTexts(const std::string_view* begin, const std::string_view* end);
template <size_t N>
std::vector<std::string> tableTexts(const std::array<std::string_view, N>& table) {
  return tableTexts(table.data(), table.data() + N);
}
json::List textList(const std::vector<std::string>& items);
bool hasPrefix(std::string_view text, std::string_view prefix);

// Classification.
Classification classify(const std::vector<Entry>& entries);
std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures);

// The report's diagnostics that list its failures and warnings, in their order.
inline constexpr std::string_view agentActionPlanKey = "agentActionPlan";
inline constexpr std::string_view failureClassificationsKey = "failureClassifications";
inline constexpr std::string_view failuresKey = "failures";
inline constexpr std::string_view warningClassificationsKey = "warningClassifications";
inline constexpr std::string_view warningsKey = "warnings";
// Emits the value of the report's diagnostic `key` from the sorted, unique
// `failures` and `warnings` (each action and classification formed as it is
// emitted); returns false for any other key. Made for the value, check and
// text emitters.
template <stablejson::Emitter E>
bool emitReportDiagnostic(E& e, std::string_view key, const std::vector<std::string>& failures,
                          const std::vector<std::string>& warnings);

// Canonical values.
// One source row as the array of its five cells in column order.
json::Value sourceRowValue(const SourceMetadata& row);

// The proof-binding projection summary of a normalized envelope.
json::Value admitProofBindingProjectionSummary(const json::Value& raw, const std::vector<Entry>& entries,
                                               std::string_view context);
// Checks what the admission of a normalized envelope carrying the admitted
// `inventory` and the proof-binding projection `summary` checks of them,
// without building either again. Throws the first violation, prefixed with
// the envelope's `context`.
void checkProofBindingNormalized(const Inventory& inventory, const json::Value& summary, std::string_view context);

// Returns `context` followed by `suffix`.
inline std::string with(std::string_view context, std::string_view suffix) {
  std::string out(context);
  out += suffix;
  return out;
}

// Returns how many of `items` start with `prefix`.
inline int64_t countPrefix(const std::vector<std::string>& items, std::string_view prefix) {
  return std::count_if(items.begin(), items.end(), [&](const std::string& s) { return hasPrefix(s, prefix); });
}

}  // namespace corvane::testevidenceinventory
