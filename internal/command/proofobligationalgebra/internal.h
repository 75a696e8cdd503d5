// Records shared by the admission and the graph analysis.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::proofobligationalgebra {

struct obligationInput {
  std::vector<std::string> ChildObligationIDs;  // as given: sorted and unique
  // During admission only: the checked list of child ids where it lies in the
  // document, until ChildObligationIDs is copied from it.
  const json::List* ChildList = nullptr;
  std::vector<std::string> ConditionRefs;
  std::vector<std::string> DelegationRefs;
  std::vector<std::string> EvidenceRefs;  // sorted on admission
  std::optional<std::string> ExpiryRef;
  json::List NonClaims;  // the document's own list, trimmed and sorted where it lies
  std::string ObligationID;
  std::string ObligationKind;
  std::string Owner;
  std::vector<std::string> ProofRouteRefs;
  std::string Rationale;
  std::string RequirementID;
  std::optional<std::string> ReviewConditionRef;
};

using obligationMap = std::map<std::string, const obligationInput*, std::less<>>;

// Per obligation id: whether it reaches itself, whether its depth is undefined
// because it lies on or reaches a cycle, its height, and its sorted transitive
// children.
struct graphAnalysis {
  std::map<std::string, bool, std::less<>> blockedByCycle;
  std::map<std::string, bool, std::less<>> cycleAffected;
  std::map<std::string, int64_t, std::less<>> depthByID;
  std::map<std::string, std::vector<std::string>, std::less<>> transitiveByID;
};

// Analyses the graph of `obligations` (sorted by id). Throws when the
// transitive lists together exceed maxTransitiveReferenceCount ids.
graphAnalysis analyzeGraph(const std::vector<obligationInput>& obligations, const obligationMap& byID);

// Returns every id reachable from `id`'s children, sorted bytewise.
std::vector<std::string> reachableChildIDs(const std::string& id, const obligationMap& byID);

bool containsID(const std::vector<std::string>& sorted, const std::string& id);

}  // namespace corvane::proofobligationalgebra
