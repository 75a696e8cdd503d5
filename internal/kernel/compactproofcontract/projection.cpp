// The conformance and resolver projections of an admitted contract.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::compactproofcontract {
namespace {

constexpr std::array<std::string_view, 5> kResolverNonClaims = {
    "Requirement proof route declarations do not prove that witness selectors exist or resolve.",
    "Requirement proof route declarations do not assess oracle quality, mutation adequacy, finding absence, or "
    "finding completeness.",
    "Requirement proof route declarations do not execute witnesses or prove execution-backed coverage.",
    "Requirement proof route declarations do not prove freshness, authenticity, trust, assurance, merge approval, "
    "rollout, or production readiness.",
    "Consumers own local environment-class policy supplied to the preconditioned projection.",
};

using textSet = std::set<std::string>;

json::Value setList(const textSet& s) { return textList({s.begin(), s.end()}); }

json::Value witnessRef(const Witness& w, std::string_view role, const std::string& routeID) {
  json::Object o;
  o.emplace("environmentClasses", textList(w.EnvironmentClasses()));
  o.emplace("resolutionOrderIndex", numberValue(w.ResolutionOrderIndex()));
  o.emplace("role", std::string(role));
  o.emplace("selector", w.Selector());
  o.emplace("verifyCommands", textList(w.VerifyCommands()));
  o.emplace("witnessRouteId", routeID);
  return json::Value(std::move(o));
}

json::Object routeSummary(const WitnessRoute& r) {
  json::Object o;
  o.emplace("environmentClasses", textList(r.EnvironmentClasses));
  o.emplace("resolutionOrderIndex", numberValue(r.ResolutionOrder));
  o.emplace("role", r.Role);
  o.emplace("selector", r.Selector);
  o.emplace("verifyCommandRefs", textList(r.VerifyCommands));
  o.emplace("witnessRouteId", r.RouteID);
  return o;
}

struct commandFact {
  textSet EnvironmentClasses, BindingRecordIDs, WitnessRouteIDs;
};
struct environmentFact {
  textSet BindingRecordIDs, SurfaceIDs, WitnessRouteIDs;
};

struct resolverRoutes {
  json::List bindings;
  std::vector<WitnessRoute> routes;  // sorted by route id
};

std::string routeIdentity(const WitnessRoute& r) {
  std::string out = r.BindingRecordID;
  out.push_back('\0');
  out += r.Role;
  out.push_back('\0');
  out += r.Selector;
  return out;
}

resolverRoutes resolverBindings(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                                const std::vector<std::string>& local) {
  std::map<std::string, const Surface*, std::less<>> surfaceByID;
  for (const Surface& s : surfaces) surfaceByID.emplace(s.ID(), &s);
  const textSet localSet(local.begin(), local.end());

  resolverRoutes out;
  std::map<std::string, std::string> identities;  // route id -> identity text
  for (const Binding& b : bindings) {
    std::vector<WitnessRoute> routes = b.WitnessRoutes();
    for (const WitnessRoute& r : routes) {
      auto [it, added] = identities.emplace(r.RouteID, routeIdentity(r));
      if (!added && it->second != routeIdentity(r))
        errors::Fail("compact requirement proof witness route id collision");
    }

    bool preconditioned = false;
    auto surface = surfaceByID.find(b.SurfaceID());
    if (surface != surfaceByID.end() && !surface->second->PreconditionedEnvironmentClasses().empty()) {
      preconditioned = true;
    } else {
      for (const std::string& c : b.DeclaredEnvironmentClasses()) {
        if (localSet.count(c) == 0) preconditioned = true;
      }
    }

    json::Object witnesses;
    witnesses.emplace("falsification", routeSummary(routes[0]));
    witnesses.emplace("positive", routeSummary(routes[1]));

    json::Object entry;
    entry.emplace("bindingRecordId", b.RecordID());
    entry.emplace("blockingStatus", b.BlockingStatus());
    entry.emplace("declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID());
    entry.emplace("invariantRole", b.InvariantRole());
    entry.emplace("ownedInvariant", b.OwnedInvariant());
    entry.emplace("preconditioned", preconditioned);
    entry.emplace("requiredEnvironmentClasses", textList(b.RequiredEnvironmentClasses()));
    entry.emplace("requirementId", b.RequirementID());
    entry.emplace("scenarioId", b.ScenarioID());
    entry.emplace("surfaceId", b.SurfaceID());
    entry.emplace("testWitnesses", std::move(witnesses));
    entry.emplace("verifyCommands", textList(b.VerifyCommands()));
    out.bindings.emplace_back(std::move(entry));
    out.routes.insert(out.routes.end(), routes.begin(), routes.end());
  }
  std::stable_sort(out.routes.begin(), out.routes.end(),
                   [](const WitnessRoute& a, const WitnessRoute& b) { return a.RouteID < b.RouteID; });
  return out;
}

json::Value resolverCommands(const std::vector<Binding>& bindings, const std::vector<WitnessRoute>& routes) {
  std::map<std::string, commandFact> facts;
  for (const Binding& b : bindings) {
    const std::vector<std::string> required = b.RequiredEnvironmentClasses();
    for (const std::string& ref : b.VerifyCommands()) {
      commandFact& f = facts[ref];
      f.BindingRecordIDs.insert(b.RecordID());
      f.EnvironmentClasses.insert(required.begin(), required.end());
    }
  }
  for (const WitnessRoute& r : routes) {
    for (const std::string& ref : r.VerifyCommands) {
      commandFact& f = facts[ref];
      f.BindingRecordIDs.insert(r.BindingRecordID);
      f.WitnessRouteIDs.insert(r.RouteID);
      f.EnvironmentClasses.insert(r.EnvironmentClasses.begin(), r.EnvironmentClasses.end());
    }
  }
  json::List out;
  for (const auto& [ref, f] : facts) {
    json::Object o;
    o.emplace("bindingRecordIds", setList(f.BindingRecordIDs));
    o.emplace("environmentClasses", setList(f.EnvironmentClasses));
    o.emplace("verifyCommandRef", ref);
    o.emplace("witnessRouteIds", setList(f.WitnessRouteIDs));
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value resolverEnvironmentClasses(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                                       const std::vector<WitnessRoute>& routes) {
  std::map<std::string, environmentFact> facts;
  for (const Surface& s : surfaces) {
    for (const std::string& c : s.RequiredEnvironmentClasses()) facts[c].SurfaceIDs.insert(s.ID());
    for (const std::string& c : s.PreconditionedEnvironmentClasses()) facts[c].SurfaceIDs.insert(s.ID());
  }
  for (const Binding& b : bindings) {
    for (const std::string& c : b.RequiredEnvironmentClasses()) {
      environmentFact& f = facts[c];
      f.BindingRecordIDs.insert(b.RecordID());
      f.SurfaceIDs.insert(b.SurfaceID());
    }
  }
  for (const WitnessRoute& r : routes) {
    for (const std::string& c : r.EnvironmentClasses) {
      environmentFact& f = facts[c];
      f.BindingRecordIDs.insert(r.BindingRecordID);
      f.SurfaceIDs.insert(r.Identity.SurfaceID);
      f.WitnessRouteIDs.insert(r.RouteID);
    }
  }
  json::List out;
  for (const auto& [c, f] : facts) {
    json::Object o;
    o.emplace("bindingRecordIds", setList(f.BindingRecordIDs));
    o.emplace("environmentClass", c);
    o.emplace("surfaceIds", setList(f.SurfaceIDs));
    o.emplace("witnessRouteIds", setList(f.WitnessRouteIDs));
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value resolverSurfaces(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings) {
  std::map<std::string, std::pair<textSet, textSet>, std::less<>> groups;  // record ids, requirement ids
  for (const Binding& b : bindings) {
    auto& g = groups[b.SurfaceID()];
    g.first.insert(b.RecordID());
    g.second.insert(b.RequirementID());
  }
  json::List out;
  for (const Surface& s : surfaces) {
    auto g = groups.find(s.ID());
    json::Object o;
    o.emplace("bindingRecordIds", g == groups.end() ? json::Value(json::List{}) : setList(g->second.first));
    o.emplace("requirementIds", g == groups.end() ? json::Value(json::List{}) : setList(g->second.second));
    o.emplace("surfaceId", s.ID());
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value resolverScenarios(const std::vector<Binding>& bindings) {
  std::vector<const Binding*> order;
  for (const Binding& b : bindings) order.push_back(&b);
  std::stable_sort(order.begin(), order.end(),
                   [](const Binding* a, const Binding* b) { return a->ScenarioID() < b->ScenarioID(); });
  json::List out;
  for (const Binding* b : order) {
    json::Object o;
    o.emplace("bindingRecordId", b->RecordID());
    o.emplace("requirementId", b->RequirementID());
    o.emplace("scenarioId", b->ScenarioID());
    o.emplace("surfaceId", b->SurfaceID());
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value witnessRoutesValue(const std::vector<WitnessRoute>& routes) {
  json::List out;
  for (const WitnessRoute& r : routes) {
    json::Object o = routeSummary(r);
    o.emplace("bindingRecordId", r.BindingRecordID);
    o.emplace("requirementId", r.Identity.RequirementID);
    o.emplace("scenarioId", r.Identity.ScenarioID);
    o.emplace("surfaceId", r.Identity.SurfaceID);
    out.emplace_back(std::move(o));
  }
  return json::Value(std::move(out));
}

json::Value resolverNonClaims(const std::vector<std::string>& contractNonClaims) {
  std::vector<std::string> all = contractNonClaims;
  all.insert(all.end(), kResolverNonClaims.begin(), kResolverNonClaims.end());
  return textList(sortedUnique(std::move(all)));
}

}  // namespace

json::Value Contract::ConformanceProjection() const {
  json::List bindings;
  for (const Binding& b : bindings_) {
    json::Object o;
    o.emplace("bindingRecordId", b.RecordID());
    o.emplace("blockingStatus", b.BlockingStatus());
    o.emplace("declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID());
    o.emplace("invariantRole", b.InvariantRole());
    o.emplace("ownedInvariant", b.OwnedInvariant());
    o.emplace("requiredEnvironmentClasses", textList(b.RequiredEnvironmentClasses()));
    o.emplace("requirementId", b.RequirementID());
    o.emplace("scenarioId", b.ScenarioID());
    o.emplace("surfaceId", b.SurfaceID());
    o.emplace("verifyCommands", textList(b.VerifyCommands()));
    o.emplace("witnessRefs",
              json::List{witnessRef(contractAccess::falsification(b), "falsification", b.FalsificationWitnessRouteID()),
                         witnessRef(contractAccess::positive(b), "positive", b.PositiveWitnessRouteID())});
    bindings.emplace_back(std::move(o));
  }
  json::List surfaces;
  for (const Surface& s : surfaces_) {
    json::Object o;
    o.emplace("preconditionedEnvironmentClasses", textList(s.PreconditionedEnvironmentClasses()));
    o.emplace("requiredEnvironmentClasses", textList(s.RequiredEnvironmentClasses()));
    o.emplace("surfaceId", s.ID());
    surfaces.emplace_back(std::move(o));
  }
  json::Object out;
  out.emplace("bindings", std::move(bindings));
  out.emplace("contractId", contractID_);
  out.emplace("declarationKind", "tessal.requirement-proof-route-declaration");
  out.emplace("schemaVersion", numberValue(2));
  out.emplace("surfaces", std::move(surfaces));
  return json::Value(std::move(out));
}

json::Value Contract::ResolverProjection(const std::vector<std::string>& localEnvironmentClasses) const {
  std::vector<std::string> local = AdmitLocalEnvironmentClasses(localEnvironmentClasses);
  resolverRoutes routes = resolverBindings(surfaces_, bindings_, local);

  json::Object policy;
  policy.emplace("authority", "caller_provided");
  policy.emplace("localEnvironmentClasses", textList(local));

  json::Object out;
  out.emplace("bindings", std::move(routes.bindings));
  out.emplace("commands", resolverCommands(bindings_, routes.routes));
  out.emplace("conformanceProofContract", ConformanceProjection());
  out.emplace("contractId", contractID_);
  out.emplace("environmentClasses", resolverEnvironmentClasses(surfaces_, bindings_, routes.routes));
  out.emplace("localEnvironmentPolicy", std::move(policy));
  out.emplace("nonClaims", resolverNonClaims(nonClaims_));
  out.emplace("projectionKind", "tessal.requirement-proof-route-resolver");
  out.emplace("scenarios", resolverScenarios(bindings_));
  out.emplace("schemaVersion", numberValue(2));
  out.emplace("surfaces", resolverSurfaces(surfaces_, bindings_));
  out.emplace("witnessRoutes", witnessRoutesValue(routes.routes));
  return json::Value(std::move(out));
}

}  // namespace corvane::compactproofcontract
