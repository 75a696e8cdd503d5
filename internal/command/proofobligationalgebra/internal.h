// Records shared by the admission and the graph analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/packedtext/packedtext.h"

namespace corvane::proofobligationalgebra {

// The child ids of every obligation, copied out of the document into one
// packed list once the edge limit holds: edge i is item i. An edge costs four
// bytes beside its id's own, where a std::string each would cost 32, so the
// document can go before the report is made.
using childIDTable = packedtext::TextList;

// One obligation's children, as given (sorted and unique): edges
// [First, First + Count) of the table.
struct childIDs {
  const childIDTable* Table = nullptr;
  uint32_t First = 0;
  uint32_t Count = 0;

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  // Returns the table's index of the i-th child.
  uint32_t edge(size_t i) const { return First + static_cast<uint32_t>(i); }
  std::string_view operator[](size_t i) const { return (*Table)[edge(i)]; }
};

struct obligationInput {
  childIDs ChildObligationIDs;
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
// because it lies on or reaches a cycle, its height, and its transitive
// children (edges of the child id table, in the bytewise order of their ids).
struct graphAnalysis {
  std::map<std::string, bool, std::less<>> blockedByCycle;
  std::map<std::string, bool, std::less<>> cycleAffected;
  std::map<std::string, int64_t, std::less<>> depthByID;
  std::map<std::string, std::vector<uint32_t>, std::less<>> transitiveByID;
};

// Analyses the graph of `obligations` (sorted by id). Throws when the
// transitive lists together exceed maxTransitiveReferenceCount ids.
graphAnalysis analyzeGraph(const std::vector<obligationInput>& obligations, const obligationMap& byID);

// Returns every id reachable from `id`'s children, each once, as an edge of
// the child id table that names it, sorted bytewise by id.
std::vector<uint32_t> reachableChildIDs(const std::string& id, const obligationMap& byID);

}  // namespace corvane::proofobligationalgebra
