/*
 * Pins what callers rely on in the vocabularies: table order, ranks, independent copies and exact
 * membership. The order checks read the constant tables directly; the others go through the
 * accessors.
 */
#include "internal/kernel/proofvocab/proofvocab.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace corvane::proofvocab {
namespace {

template <size_t N>
bool ascending(const std::array<std::string_view, N>& t) {
  // Looks for a neighbouring pair that is not strictly less, so a repeated entry fails as well as
  // a misplaced one.
  return std::adjacent_find(t.begin(), t.end(), [](auto a, auto b) { return !(a < b); }) == t.end();
}

// The set drops repeats, so a size of 12 shows that the decision states are distinct.
TEST(ProofVocab, TablesAreOrderedAsDeclared) {
  EXPECT_TRUE(ascending(receiptStatuses));
  EXPECT_TRUE(ascending(mergeSatisfactionClasses));
  EXPECT_TRUE(ascending(obligationClasses));
  EXPECT_TRUE(ascending(requirementProofStates));
  EXPECT_TRUE(ascending(selectiveEdgeClasses));
  EXPECT_TRUE(ascending(selectiveEdgeCoverageStates));
  // Decision states are in precedence order, deliberately not alphabetical.
  EXPECT_EQ(ObligationDecisionStateSet().size(), 12u);
}

TEST(ProofVocab, DecisionStateRank) {
  struct Case {
    std::string state;
    size_t rank;
  };
  // The last three lie outside the table; "Satisfied" differs from a known state only in case.
  const Case cases[] = {
      {"invalid_producer", 0}, {"failed", 3}, {"satisfied", 11}, {"", 12}, {"Satisfied", 12}, {"unknown", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(ObligationDecisionStateRank(c.state), c.rank) << c.state;
}

TEST(ProofVocab, CopiesAreIndependent) {
  std::vector<std::string> first = ReceiptStatuses();
  first[0] = "changed";
  first.push_back("extra");
  EXPECT_EQ(ReceiptStatuses(), (std::vector<std::string>{"blocked", "failed", "not_run", "passed"}));
}

TEST(ProofVocab, MembershipIsExact) {
  const std::set<std::string> states = RequirementProofStateSet();
  EXPECT_EQ(states.count("not_bound"), 1u);
  EXPECT_EQ(states.count("Not_bound"), 0u);
  EXPECT_EQ(states.count("not_bound "), 0u);
}

}  // namespace
}  // namespace corvane::proofvocab
