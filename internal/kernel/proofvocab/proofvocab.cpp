/*
 * Copies the header's constant tables into strings the caller owns: vectors that keep table order,
 * and sets for membership tests. Each call builds its container anew, so callers share no state.
 * The rank lookup reads its table in place and copies nothing.
 */
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::proofvocab {
namespace {

template <size_t N>
std::vector<std::string> clone(const std::array<std::string_view, N>& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

template <size_t N>
std::set<std::string> set(const std::array<std::string_view, N>& table) {
  return std::set<std::string>(table.begin(), table.end());
}

}  // namespace

std::vector<std::string> ReceiptStatuses() { return clone(receiptStatuses); }
std::vector<std::string> MergeSatisfactionClasses() { return clone(mergeSatisfactionClasses); }
std::vector<std::string> ObligationDecisionStates() { return clone(obligationDecisionStates); }

std::set<std::string> ReceiptStatusSet() { return set(receiptStatuses); }
std::set<std::string> MergeSatisfactionClassSet() { return set(mergeSatisfactionClasses); }
std::set<std::string> ObligationClassSet() { return set(obligationClasses); }
std::set<std::string> RequirementProofStateSet() { return set(requirementProofStates); }
std::set<std::string> ObligationDecisionStateSet() { return set(obligationDecisionStates); }

size_t ObligationDecisionStateRank(std::string_view state) {
  // The index is the rank, so moving a table entry changes the precedence.
  for (size_t i = 0; i < obligationDecisionStates.size(); ++i) {
    if (obligationDecisionStates[i] == state) return i;
  }
  // One past the last index: "satisfied" gives 11, "Satisfied" falls through to 12.
  return obligationDecisionStates.size();
}

}  // namespace corvane::proofvocab
