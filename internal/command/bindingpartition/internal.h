// The admitted partition record shared by admission and evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::bindingpartition {

struct surfaceInput {
  std::string OwnerID;
  std::vector<std::string_view> SelectorRefs;  // sorted, unique; views of the admitted document's texts
  std::string SurfaceID;
};

struct routeOwnerInput {
  std::string CohesionGroupID;
  std::string OwnerID;
  std::string ProofRouteRef;
  std::vector<std::string_view> SelectorRefs;  // sorted, unique; views of the admitted document's texts
  std::string SurfaceID;
};

struct routeReferenceInput {
  std::vector<std::string_view> DelegationRefs;  // sorted, unique; views of the admitted document's texts
  std::string ProofRouteRef;
  std::string ReferenceID;
  std::string ReferrerOwnerID;
  std::string ReferrerSurfaceID;
};

// evidenceRefs, reviewConditionRef and nonClaims are admitted and kept, but no
// rule reads them.
struct delegationInput {
  std::string DelegationRef;
  std::vector<std::string> EvidenceRefs;
  std::string FromOwnerID;
  std::string FromSurfaceID;
  std::vector<std::string> NonClaims;
  std::vector<std::string> ProofRouteRefs;
  std::optional<std::string> ReviewConditionRef;
  std::string ToOwnerID;
  std::string ToSurfaceID;
};

struct thresholdInput {
  std::optional<int64_t> MaxCohesionGroupCount;
  std::optional<int64_t> MaxOwnedProofRouteCount;
  std::optional<int64_t> MaxOwnedSelectorCount;
  std::string SurfaceID;
};

struct admittedInput {
  std::vector<surfaceInput> BindingSurfaces;  // by surfaceId
  std::vector<delegationInput> Delegations;   // by delegationRef
  std::vector<std::string> NonClaims;         // the caller's, sorted, none of boundaryNonClaims
  std::string PartitionID;
  // Sorted, unique; views of the texts of the admitted document, which the
  // caller keeps as long as the record: the declared routes are the one list
  // that grows with the report, and a copy of each would cost more than its text.
  std::vector<std::string_view> ProofRouteRefs;
  std::vector<routeOwnerInput> RouteOwners;          // owner order, repeats kept
  std::vector<routeReferenceInput> RouteReferences;  // by referenceId
  std::vector<thresholdInput> SurfaceThresholds;     // by surfaceId
};

// Always part of the report's non-claims, whatever the caller declares.
inline constexpr std::array<std::string_view, 5> boundaryNonClaims = {
    "Binding partition admission reports do not approve merge, release, rollout, or production readiness.",
    "Binding partition admission reports do not compute freshness.",
    "Binding partition admission reports do not evaluate requirement meaning or proof adequacy.",
    "Binding partition admission reports do not execute witnesses or authenticate evidence.",
    "Binding partition admission reports do not read repository files or infer topology.",
};

// Returns the admitted record or throws the first admission error. The record's
// ProofRouteRefs, its surfaces' and route owners' SelectorRefs and its
// references' DelegationRefs view texts of `raw`, which must outlive it.
admittedInput admitInput(const json::Value& raw);

// Bytewise by proofRouteRef, ownerId, surfaceId, cohesionGroupId, then the
// sorted selectorRefs joined with a line feed.
bool compareRouteOwner(const routeOwnerInput& a, const routeOwnerInput& b);

}  // namespace corvane::bindingpartition
