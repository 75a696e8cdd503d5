// Evaluation of an admitted partition: route ownership, route references,
// surfaces, and the report built from them.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/command/bindingpartition/bindingpartition.h"
#include "internal/command/bindingpartition/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::bindingpartition {
namespace {

struct routeOwnership {
  routeOwnerInput Owner;
  std::vector<std::string> ReferenceIDs;
  std::vector<std::string> StructuralFindings;
};

struct delegationDiagnostic {
  routeReferenceInput Reference;
  std::optional<std::string> CanonicalOwnerID;
  std::optional<std::string> CanonicalSurfaceID;
  bool CrossOwner = false;
  bool CrossSurface = false;
  std::vector<std::string> MatchedDelegationRefs;
  std::vector<std::string> StructuralFindings;
};

struct surfaceDiagnostic {
  surfaceInput Surface;
  std::vector<std::string> CohesionGroupIDs;
  std::vector<std::string> OwnedProofRouteRefs;
  std::vector<std::string> OwnedSelectorRefs;
  std::vector<std::string> StructuralFindings;
  bool ThresholdEvaluated = false;
};

template <typename V>
using textMap = std::unordered_map<std::string_view, V, keyedhash::TextHash, std::equal_to<>>;

// The working indexes over one admitted partition. Keys view texts of the
// admitted record, which outlives the indexes. The lists that admission sorts by
// the looked-up id (surfaces, thresholds, delegations, declared routes) are
// searched where they lie; the others are grouped once, so that every join costs
// the pairs that meet rather than one list times the other.
struct indexes {
  textMap<std::vector<const routeOwnerInput*>> ownersByRoute;    // owner order within a route
  textMap<std::vector<const routeOwnerInput*>> ownersBySurface;  // owner order within a surface
  textMap<std::vector<std::string>> referencesByRoute;           // referenceId order
  textMap<size_t> selectorOwnerCount;                            // surfaces declaring each selector
  const admittedInput* in = nullptr;
};

// Returns the element of `sorted` (ascending by `id`) whose id is `key`, or null.
template <typename T>
const T* findSorted(const std::vector<T>& sorted, std::string T::*id, std::string_view key) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                             [id](const T& item, std::string_view k) { return std::string_view(item.*id) < k; });
  return it != sorted.end() && (*it).*id == key ? &*it : nullptr;
}

// RouteOwners is in owner order, which sorts by proofRouteRef first, so each
// route's records arrive already in owner order.
textMap<std::vector<const routeOwnerInput*>> mapRouteOwners(const admittedInput& in) {
  textMap<std::vector<const routeOwnerInput*>> owners;
  for (const routeOwnerInput& owner : in.RouteOwners) owners[owner.ProofRouteRef].push_back(&owner);
  return owners;
}

// RouteReferences is in referenceId order, and so is each route's group.
textMap<std::vector<std::string>> groupReferencesByRouteRef(const admittedInput& in) {
  textMap<std::vector<std::string>> refs;
  for (const routeReferenceInput& ref : in.RouteReferences) refs[ref.ProofRouteRef].push_back(ref.ReferenceID);
  return refs;
}

// Only whether a selector has more than one declaring surface is ever asked, so
// the count stands in for the sorted list of their ids.
textMap<size_t> selectorOwnerMap(const admittedInput& in) {
  textMap<size_t> owners;
  for (const surfaceInput& s : in.BindingSurfaces) {
    for (const std::string& selector : s.SelectorRefs) ++owners[selector];
  }
  return owners;
}

bool sharedSelector(const indexes& idx, const std::string& selector) {
  auto it = idx.selectorOwnerCount.find(selector);
  return it != idx.selectorOwnerCount.end() && it->second > 1;
}

const surfaceInput* findSurface(const indexes& idx, std::string_view id) {
  return findSorted(idx.in->BindingSurfaces, &surfaceInput::SurfaceID, id);
}

bool contains(const std::vector<std::string>& sorted, const std::string& item) {
  return std::binary_search(sorted.begin(), sorted.end(), item);
}

std::vector<std::string> routeOwnerFindings(const indexes& idx, const routeOwnerInput& owner) {
  const surfaceInput* surface = findSurface(idx, owner.SurfaceID);
  if (surface == nullptr) return {errors::Format("route owner surface %s is not declared", {owner.SurfaceID})};
  const surfaceInput& s = *surface;
  std::vector<std::string> findings;
  if (owner.OwnerID != s.OwnerID) {
    findings.push_back(errors::Format("route owner %s differs from surface owner %s", {owner.OwnerID, s.OwnerID}));
  }
  for (const std::string& selector : owner.SelectorRefs) {
    if (!contains(s.SelectorRefs, selector)) {
      findings.push_back(
          errors::Format("route selector %s is not declared by surface %s", {selector, owner.SurfaceID}));
    }
    if (sharedSelector(idx, selector)) {
      findings.push_back(errors::Format("route selector %s is declared by multiple surfaces", {selector}));
    }
  }
  return findings;
}

routeOwnership evaluateRouteOwnership(const indexes& idx, const std::string& route) {
  routeOwnership out;
  std::vector<std::string>& findings = out.StructuralFindings;
  if (!std::binary_search(idx.in->ProofRouteRefs.begin(), idx.in->ProofRouteRefs.end(), route)) {
    findings.push_back(errors::Format("proofRouteRef %s is not listed in proofRouteRefs", {route}));
  }
  auto owners = idx.ownersByRoute.find(route);
  if (owners == idx.ownersByRoute.end()) {
    findings.push_back(errors::Format("proofRouteRef %s has no canonical route owner", {route}));
    out.Owner = routeOwnerInput{"missing_cohesion_group", "missing_owner", route, {}, "missing_surface"};
  } else {
    if (owners->second.size() > 1) {
      findings.push_back(errors::Format("proofRouteRef %s has more than one canonical route owner", {route}));
    }
    out.Owner = *owners->second.front();
    std::vector<std::string> ownerFindings = routeOwnerFindings(idx, out.Owner);
    findings.insert(findings.end(), ownerFindings.begin(), ownerFindings.end());
  }
  auto refs = idx.referencesByRoute.find(route);
  if (refs != idx.referencesByRoute.end()) out.ReferenceIDs = refs->second;
  std::sort(findings.begin(), findings.end());
  return out;
}

delegationDiagnostic evaluateRouteReference(const indexes& idx, const routeReferenceInput& ref) {
  delegationDiagnostic out;
  out.Reference = ref;
  auto owners = idx.ownersByRoute.find(ref.ProofRouteRef);
  size_t ownerCount = owners == idx.ownersByRoute.end() ? 0 : owners->second.size();
  const routeOwnerInput* canonical = ownerCount == 1 ? owners->second.front() : nullptr;
  if (canonical != nullptr) {
    out.CanonicalOwnerID = canonical->OwnerID;
    out.CanonicalSurfaceID = canonical->SurfaceID;
    out.CrossOwner = canonical->OwnerID != ref.ReferrerOwnerID;
    out.CrossSurface = canonical->SurfaceID != ref.ReferrerSurfaceID;
    // Delegation refs are unique after admission, so the delegation a ref
    // names is the only candidate for it.
    for (const std::string& wanted : ref.DelegationRefs) {
      const delegationInput* d = findSorted(idx.in->Delegations, &delegationInput::DelegationRef, wanted);
      bool matched = d != nullptr && d->FromOwnerID == ref.ReferrerOwnerID &&
                     d->FromSurfaceID == ref.ReferrerSurfaceID && d->ToOwnerID == canonical->OwnerID &&
                     d->ToSurfaceID == canonical->SurfaceID && contains(d->ProofRouteRefs, ref.ProofRouteRef);
      if (matched) out.MatchedDelegationRefs.push_back(wanted);
    }
  }

  std::vector<std::string>& findings = out.StructuralFindings;
  const std::string& id = ref.ReferenceID;
  if (ownerCount == 0) findings.push_back(errors::Format("reference %s points at an unowned proofRouteRef", {id}));
  if (ownerCount > 1) {
    findings.push_back(errors::Format("reference %s points at a multiply owned proofRouteRef", {id}));
  }
  const surfaceInput* referrer = findSurface(idx, ref.ReferrerSurfaceID);
  if (referrer == nullptr) {
    findings.push_back(errors::Format("reference %s referrer surface %s is not declared", {id, ref.ReferrerSurfaceID}));
  } else if (referrer->OwnerID != ref.ReferrerOwnerID) {
    findings.push_back(errors::Format("reference %s referrer owner %s differs from surface owner %s",
                                      {id, ref.ReferrerOwnerID, referrer->OwnerID}));
  }
  if ((out.CrossOwner || out.CrossSurface) && out.MatchedDelegationRefs.empty()) {
    findings.push_back(errors::Format("reference %s crosses owner or surface without exact delegation", {id}));
  }
  if (canonical != nullptr && !out.CrossOwner && !out.CrossSurface && !ref.DelegationRefs.empty()) {
    findings.push_back(errors::Format("reference %s declares delegationRefs for same-owner same-surface route", {id}));
  }
  if (out.MatchedDelegationRefs.size() < ref.DelegationRefs.size()) {
    std::string unmatched;
    for (const std::string& wanted : ref.DelegationRefs) {
      if (contains(out.MatchedDelegationRefs, wanted)) continue;
      if (!unmatched.empty()) unmatched += ", ";
      unmatched += wanted;
    }
    findings.push_back(errors::Format("reference %s has unmatched delegationRefs: %s", {id, unmatched}));
  }
  std::sort(findings.begin(), findings.end());
  return out;
}

void thresholdFindings(const thresholdInput& t, const surfaceDiagnostic& d, std::vector<std::string>& findings) {
  auto check = [&](const std::optional<int64_t>& limit, size_t count, std::string_view name) {
    if (limit && static_cast<int64_t>(count) > *limit) {
      findings.push_back(errors::Format("surface %s exceeds caller %s: %d > %d",
                                        {d.Surface.SurfaceID, name, static_cast<int64_t>(count), *limit}));
    }
  };
  check(t.MaxOwnedSelectorCount, d.Surface.SelectorRefs.size(), "maxOwnedSelectorCount");
  check(t.MaxOwnedProofRouteCount, d.OwnedProofRouteRefs.size(), "maxOwnedProofRouteCount");
  check(t.MaxCohesionGroupCount, d.CohesionGroupIDs.size(), "maxCohesionGroupCount");
}

surfaceDiagnostic evaluateSurface(const indexes& idx, const surfaceInput& s) {
  surfaceDiagnostic out;
  out.Surface = s;
  out.OwnedSelectorRefs = s.SelectorRefs;
  if (auto owned = idx.ownersBySurface.find(s.SurfaceID); owned != idx.ownersBySurface.end()) {
    for (const routeOwnerInput* owner : owned->second) {
      out.OwnedProofRouteRefs.push_back(owner->ProofRouteRef);
      out.CohesionGroupIDs.push_back(owner->CohesionGroupID);
    }
  }
  std::sort(out.OwnedProofRouteRefs.begin(), out.OwnedProofRouteRefs.end());
  std::sort(out.CohesionGroupIDs.begin(), out.CohesionGroupIDs.end());
  out.CohesionGroupIDs.erase(std::unique(out.CohesionGroupIDs.begin(), out.CohesionGroupIDs.end()),
                             out.CohesionGroupIDs.end());
  for (const std::string& selector : s.SelectorRefs) {
    if (sharedSelector(idx, selector)) {
      out.StructuralFindings.push_back(errors::Format("selector %s is declared by multiple surfaces", {selector}));
    }
  }
  if (const thresholdInput* t = findSorted(idx.in->SurfaceThresholds, &thresholdInput::SurfaceID, s.SurfaceID)) {
    out.ThresholdEvaluated = true;
    thresholdFindings(*t, out, out.StructuralFindings);
  }
  std::sort(out.StructuralFindings.begin(), out.StructuralFindings.end());
  return out;
}

json::Value texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// The projections below consume their record: its texts move into the JSON
// value, so a record and its value are not both held in full. Members are
// appended in ascending key order, each in constant time.
json::Value texts(std::vector<std::string>&& items) {
  json::List out;
  out.reserve(items.size());
  for (std::string& item : items) out.emplace_back(std::move(item));
  return out;
}

json::Value optionalText(std::optional<std::string>&& text) {
  return text ? json::Value(std::move(*text)) : json::Value();
}

json::Value reportRouteOwnership(routeOwnership&& r) {
  json::Object o;
  o.reserve(7);  // storage of the exact size, as the members are counted
  o["cohesionGroupId"] = std::move(r.Owner.CohesionGroupID);
  o["ownerId"] = std::move(r.Owner.OwnerID);
  o["proofRouteRef"] = std::move(r.Owner.ProofRouteRef);
  o["referenceIds"] = texts(std::move(r.ReferenceIDs));
  o["selectorRefs"] = texts(std::move(r.Owner.SelectorRefs));
  o["structuralFindings"] = texts(std::move(r.StructuralFindings));
  o["surfaceId"] = std::move(r.Owner.SurfaceID);
  return o;
}

json::Value reportDelegationDiagnostic(delegationDiagnostic&& d) {
  json::Object o;
  o.reserve(11);
  o["canonicalOwnerId"] = optionalText(std::move(d.CanonicalOwnerID));
  o["canonicalSurfaceId"] = optionalText(std::move(d.CanonicalSurfaceID));
  o["crossOwner"] = d.CrossOwner;
  o["crossSurface"] = d.CrossSurface;
  o["delegationRefs"] = texts(std::move(d.Reference.DelegationRefs));
  o["matchedDelegationRefs"] = texts(std::move(d.MatchedDelegationRefs));
  o["proofRouteRef"] = std::move(d.Reference.ProofRouteRef);
  o["referenceId"] = std::move(d.Reference.ReferenceID);
  o["referrerOwnerId"] = std::move(d.Reference.ReferrerOwnerID);
  o["referrerSurfaceId"] = std::move(d.Reference.ReferrerSurfaceID);
  o["structuralFindings"] = texts(std::move(d.StructuralFindings));
  return o;
}

json::Value reportSurfaceDiagnostic(surfaceDiagnostic&& d) {
  json::Object o;
  o.reserve(8);
  o["cohesionGroupIds"] = texts(std::move(d.CohesionGroupIDs));
  o["ownedProofRouteRefs"] = texts(std::move(d.OwnedProofRouteRefs));
  o["ownedSelectorRefs"] = texts(std::move(d.OwnedSelectorRefs));
  o["ownerId"] = std::move(d.Surface.OwnerID);
  o["selectorRefs"] = texts(std::move(d.Surface.SelectorRefs));
  o["structuralFindings"] = texts(std::move(d.StructuralFindings));
  o["surfaceId"] = std::move(d.Surface.SurfaceID);
  o["thresholdEvaluated"] = d.ThresholdEvaluated;
  return o;
}

report::RuleResult ruleResult(std::string_view idFormat, std::string_view passed, std::string_view failed,
                              std::string_view key, const std::string& id, bool hasFindings, json::Value value) {
  report::RuleResult r;
  r.RuleID = errors::Format(idFormat, {id});
  r.Status = hasFindings ? "failed" : "passed";
  r.Message = errors::Format(hasFindings ? failed : passed, {id});
  r.Diagnostics.push_back({std::string(key), std::move(value)});
  return r;
}

report::RuleResult routeOwnershipRuleResult(const std::string& route, bool failed, json::Value value) {
  return ruleResult("tessal.binding-partition.route-owner.%s", "proof route %s has one admitted owner",
                    "proof route %s has invalid route ownership", "routeOwnership", route, failed, std::move(value));
}

report::RuleResult delegationRuleResult(const std::string& referenceID, bool failed, json::Value value) {
  return ruleResult("tessal.binding-partition.route-reference.%s", "route reference %s has admitted ownership path",
                    "route reference %s has invalid ownership path", "delegationDiagnostic", referenceID, failed,
                    std::move(value));
}

report::RuleResult surfaceRuleResult(const std::string& surfaceID, bool failed, json::Value value) {
  return ruleResult("tessal.binding-partition.surface.%s", "surface %s has admitted partition shape",
                    "surface %s has invalid partition shape", "surfaceDiagnostic", surfaceID, failed, std::move(value));
}

std::vector<std::string> failedSurfaceIDs(const std::vector<surfaceDiagnostic>& surfaces) {
  std::vector<std::string> ids;
  for (const surfaceDiagnostic& d : surfaces) {
    if (!d.StructuralFindings.empty()) ids.push_back(d.Surface.SurfaceID);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // The admitted record holds every text it needs: the document goes first.
  input = json::Value();

  indexes idx;
  idx.in = &in;
  idx.ownersByRoute = mapRouteOwners(in);
  for (const routeOwnerInput& owner : in.RouteOwners) idx.ownersBySurface[owner.SurfaceID].push_back(&owner);
  idx.referencesByRoute = groupReferencesByRouteRef(in);
  idx.selectorOwnerCount = selectorOwnerMap(in);

  // Every route named anywhere is evaluated, declared or not.
  std::vector<std::string_view> evaluated(in.ProofRouteRefs.begin(), in.ProofRouteRefs.end());
  for (const routeOwnerInput& owner : in.RouteOwners) evaluated.push_back(owner.ProofRouteRef);
  for (const routeReferenceInput& ref : in.RouteReferences) evaluated.push_back(ref.ProofRouteRef);
  std::sort(evaluated.begin(), evaluated.end());
  evaluated.erase(std::unique(evaluated.begin(), evaluated.end()), evaluated.end());

  std::vector<std::pair<std::string, routeOwnership>> ownerships;
  ownerships.reserve(evaluated.size());
  for (std::string_view route : evaluated) {
    ownerships.emplace_back(std::string(route), evaluateRouteOwnership(idx, std::string(route)));
  }
  std::vector<delegationDiagnostic> references;
  references.reserve(in.RouteReferences.size());
  for (const routeReferenceInput& ref : in.RouteReferences) references.push_back(evaluateRouteReference(idx, ref));
  std::vector<surfaceDiagnostic> surfaces;
  surfaces.reserve(in.BindingSurfaces.size());
  for (const surfaceInput& s : in.BindingSurfaces) surfaces.push_back(evaluateSurface(idx, s));

  std::set<std::string> failedRouteSet;
  for (const auto& [route, r] : ownerships) {
    if (!r.StructuralFindings.empty()) failedRouteSet.insert(r.Owner.ProofRouteRef);
  }
  for (const delegationDiagnostic& d : references) {
    if (!d.StructuralFindings.empty()) failedRouteSet.insert(d.Reference.ProofRouteRef);
  }
  std::vector<std::string> failedRoutes(failedRouteSet.begin(), failedRouteSet.end());
  std::vector<std::string> failedSurfaces = failedSurfaceIDs(surfaces);

  int64_t crossOwner = 0, crossSurface = 0, thresholdEvaluated = 0;
  for (const delegationDiagnostic& d : references) {
    crossOwner += d.CrossOwner ? 1 : 0;
    crossSurface += d.CrossSurface ? 1 : 0;
  }
  for (const surfaceDiagnostic& d : surfaces) thresholdEvaluated += d.ThresholdEvaluated ? 1 : 0;

  report::Record record;
  record.SchemaVersion = 1;
  record.ReportKind = ReportKind;
  record.ReportID = in.PartitionID;
  record.State = report::PassedOrFailed(failedRoutes.empty() && failedSurfaces.empty());
  auto count = [](size_t n) { return json::Value(static_cast<int64_t>(n)); };
  record.Summary = json::Object{
      {"crossOwnerReferenceCount", json::Value(crossOwner)},
      {"crossSurfaceReferenceCount", json::Value(crossSurface)},
      {"delegationCount", count(in.Delegations.size())},
      {"failedProofRouteCount", count(failedRoutes.size())},
      {"failedSurfaceCount", count(failedSurfaces.size())},
      {"proofRouteCount", count(in.ProofRouteRefs.size())},
      {"routeReferenceCount", count(in.RouteReferences.size())},
      {"surfaceCount", count(in.BindingSurfaces.size())},
      {"thresholdEvaluatedSurfaceCount", json::Value(thresholdEvaluated)},
      {"thresholdSkippedSurfaceCount", count(surfaces.size() - static_cast<size_t>(thresholdEvaluated))},
  };

  record.NonClaims = report::SortedNonClaims(boundaryNonClaims, in.NonClaims);
  // Every record holds its own copies of the input texts it shows: the admitted
  // input and its indexes are released before the report is projected.
  idx = indexes{};
  in = admittedInput{};

  json::List ownershipJSON, referenceJSON, surfaceJSON;
  ownershipJSON.reserve(ownerships.size());
  referenceJSON.reserve(references.size());
  surfaceJSON.reserve(surfaces.size());
  record.RuleResults.reserve(ownerships.size() + references.size() + surfaces.size());
  for (auto& [route, r] : ownerships) {
    bool failed = !r.StructuralFindings.empty();
    json::Value value = reportRouteOwnership(std::move(r));
    ownershipJSON.push_back(value);
    record.RuleResults.push_back(routeOwnershipRuleResult(route, failed, std::move(value)));
  }
  ownerships = {};
  for (delegationDiagnostic& d : references) {
    bool failed = !d.StructuralFindings.empty();
    std::string id = d.Reference.ReferenceID;
    json::Value value = reportDelegationDiagnostic(std::move(d));
    referenceJSON.push_back(value);
    record.RuleResults.push_back(delegationRuleResult(id, failed, std::move(value)));
  }
  references = {};
  for (surfaceDiagnostic& d : surfaces) {
    bool failed = !d.StructuralFindings.empty();
    std::string id = d.Surface.SurfaceID;
    json::Value value = reportSurfaceDiagnostic(std::move(d));
    surfaceJSON.push_back(value);
    record.RuleResults.push_back(surfaceRuleResult(id, failed, std::move(value)));
  }
  surfaces = {};
  // Appended one by one: an initializer list holds its elements const, so
  // building from one would copy every list.
  record.Diagnostics.reserve(5);
  record.Diagnostics.push_back({"delegationDiagnostics", std::move(referenceJSON)});
  record.Diagnostics.push_back({"failedProofRouteRefs", texts(failedRoutes)});
  record.Diagnostics.push_back({"failedSurfaceIds", texts(failedSurfaces)});
  record.Diagnostics.push_back({"routeOwnership", std::move(ownershipJSON)});
  record.Diagnostics.push_back({"surfaceDiagnostics", std::move(surfaceJSON)});
  int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

}  // namespace corvane::bindingpartition
