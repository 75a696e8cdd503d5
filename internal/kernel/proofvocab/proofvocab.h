// The closed vocabularies that several packages must spell identically:
// receipt statuses, merge-satisfaction classes, obligation classes,
// requirement proof states, obligation decision states, and the edge classes
// and edge coverage states of the selective gate plan.
//
// The tables are fixed at build time and never change. Accessors hand out
// fresh copies, so a caller may change what it receives.
//
//   static const std::set<std::string> kStates = proofvocab::RequirementProofStateSet();
//   if (kStates.count(state) == 0) ...
//   std::sort(states.begin(), states.end(), [](auto& a, auto& b) {
//     return proofvocab::ObligationDecisionStateRank(a) < proofvocab::ObligationDecisionStateRank(b);
//   });
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::proofvocab {

// The tables, each in its fixed order. All are bytewise ascending except
// obligationDecisionStates, which is in precedence order (first ranks first).
inline constexpr std::array<std::string_view, 4> receiptStatuses = {"blocked", "failed", "not_run", "passed"};
inline constexpr std::array<std::string_view, 2> mergeSatisfactionClasses = {"advisory", "merge_satisfying"};
inline constexpr std::array<std::string_view, 3> obligationClasses = {"advisory", "blocking", "deferred"};
inline constexpr std::array<std::string_view, 3> requirementProofStates = {"explicitly_deferred", "not_bound",
                                                                           "witness_backed"};
inline constexpr std::array<std::string_view, 12> obligationDecisionStates = {
    "invalid_producer", "invalid_receipt", "stale_receipt",
    "failed",           "missing_receipt", "blocked_missing_precondition",
    "unavailable_live", "unknown_scope",   "deferred_admitted",
    "advisory_skipped", "not_applicable",  "satisfied"};
inline constexpr std::array<std::string_view, 9> selectiveEdgeClasses = {
    "command_environment_registry", "dynamic_or_unknown", "generated_source",
    "package_reverse_dependency",   "public_export_api",  "requirement_binding",
    "source_owner_mapping",         "witness_selector",   "workspace_script"};
inline constexpr std::array<std::string_view, 2> selectiveEdgeCoverageStates = {"covered_by_declared_fallback",
                                                                                "uncovered"};

// Returns a fresh copy of the receipt statuses, in table order.
// The caller may change the copy.
std::vector<std::string> ReceiptStatuses();

// Returns a fresh copy of the merge-satisfaction classes, in table order.
// The caller may change the copy.
std::vector<std::string> MergeSatisfactionClasses();

// Returns a fresh copy of the obligation decision states, in precedence order.
// The caller may change the copy.
std::vector<std::string> ObligationDecisionStates();

// Return fresh membership sets of the tables; membership is exact,
// case-sensitive byte equality.
std::set<std::string> ReceiptStatusSet();
std::set<std::string> MergeSatisfactionClassSet();
std::set<std::string> ObligationClassSet();
std::set<std::string> RequirementProofStateSet();
std::set<std::string> ObligationDecisionStateSet();

// Returns the position of `state` in the precedence order, counted from 0; a
// state outside the table gets 12, so it ranks after every known state.
size_t ObligationDecisionStateRank(std::string_view state);

}  // namespace corvane::proofvocab
