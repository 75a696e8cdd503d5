// Proof projection: a structured binding document or a compact proof contract
// turned into one per-requirement view of declared scenarios and routes.
#include <algorithm>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {
namespace cpc = ::corvane::compactproofcontract;
namespace {

std::string textOf(const json::Value& object, std::string_view key) { return stringValue(object.Find(key)); }
std::vector<std::string> textsOf(const json::Value& object, std::string_view key) {
  return stringArray(object.Find(key));
}
const json::List& listOf(const json::Value& object, std::string_view key) { return anyArray(object.Find(key)); }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void sortRoutes(std::vector<declaredWitnessRoute>& routes) {
  std::sort(routes.begin(), routes.end(), [](const declaredWitnessRoute& a, const declaredWitnessRoute& b) {
    return a.WitnessRouteID < b.WitnessRouteID;
  });
}

}  // namespace

std::vector<const declaredWitnessRoute*> proofRequirement::DeclaredWitnessRoutes() const {
  std::vector<const declaredWitnessRoute*> routes;
  for (const scenario& s : Scenarios)
    for (const declaredWitnessRoute& r : s.DeclaredWitnessRoutes) routes.push_back(&r);
  std::sort(routes.begin(), routes.end(), [](const declaredWitnessRoute* a, const declaredWitnessRoute* b) {
    return a->WitnessRouteID < b->WitnessRouteID;
  });
  return routes;
}

proofProjection structuredProofProjection(const json::Value& graph) {
  proofProjection p;
  p.Mode = "structured";
  p.BindingID = textOf(graph, "bindingId");
  std::vector<std::string> commands, witnesses;
  for (const auto& req : listOf(graph, "requirements")) {
    if (!req.IsObject()) continue;
    proofRequirement r;
    std::vector<std::string> reqCommands, reqClasses, reqWitnesses;
    for (const auto& sc : listOf(req, "scenarios")) {
      if (!sc.IsObject()) continue;
      scenario s;
      s.ScenarioID = textOf(sc, "scenarioId");
      s.WitnessID = textOf(sc, "witnessId");
      s.WitnessKind = textOf(sc, "witnessKind");
      s.WitnessPath = textOf(sc, "witnessPath");
      s.CommandIDs = textsOf(sc, "commandIds");
      s.EnvironmentClasses = textsOf(sc, "environmentClasses");
      reqCommands = concat(std::move(reqCommands), s.CommandIDs);
      reqClasses = concat(std::move(reqClasses), s.EnvironmentClasses);
      reqWitnesses.push_back(s.WitnessID);
      commands = concat(std::move(commands), s.CommandIDs);
      witnesses.push_back(s.WitnessID);
      r.Scenarios.push_back(std::move(s));
    }
    r.ProofState = textOf(req, "proofState");
    r.CommandIDs = sortedUnique(std::move(reqCommands));
    r.EnvironmentClasses = sortedUnique(std::move(reqClasses));
    r.WitnessRefs = sortedUnique(std::move(reqWitnesses));
    p.Requirements[textOf(req, "requirementId")] = std::move(r);
  }
  p.CommandIDs = sortedUnique(std::move(commands));
  p.WitnessRefs = sortedUnique(std::move(witnesses));
  return p;
}

namespace {

// The two routes of an admitted binding, ascending by route id, read straight
// from the admitted contract.
std::vector<declaredWitnessRoute> compactBindingWitnessRoutes(const cpc::Binding& binding) {
  std::vector<declaredWitnessRoute> routes;
  routes.reserve(2);
  auto add = [&](const cpc::Witness& w, std::string_view role, const std::string& routeID) {
    declaredWitnessRoute& r = routes.emplace_back();
    r.BindingRecordID = binding.RecordID();
    r.EnvironmentClasses = w.EnvironmentClasses();
    r.RequirementID = binding.RequirementID();
    r.ResolutionOrder = w.ResolutionOrderIndex();
    r.Role = std::string(role);
    r.ScenarioID = binding.ScenarioID();
    r.Selector = w.Selector();
    r.SurfaceID = binding.SurfaceID();
    r.VerifyCommands = w.VerifyCommands();
    r.WitnessRouteID = routeID;
  };
  add(binding.FalsificationWitness(), "falsification", binding.FalsificationWitnessRouteID());
  add(binding.PositiveWitness(), "positive", binding.PositiveWitnessRouteID());
  sortRoutes(routes);
  return routes;
}

std::vector<std::string> compactBindingEnvironmentClasses(const cpc::Binding& binding,
                                                          const std::vector<declaredWitnessRoute>& routes) {
  std::vector<std::string> classes = binding.RequiredEnvironmentClasses();
  for (const auto& r : routes) classes = concat(std::move(classes), r.EnvironmentClasses);
  return sortedUnique(std::move(classes));
}

scenario compactBindingScenario(const cpc::Binding& binding, std::vector<declaredWitnessRoute> routes) {
  scenario s;
  s.BindingRecordID = binding.RecordID();
  s.RequirementID = binding.RequirementID();
  s.ScenarioID = binding.ScenarioID();
  s.SurfaceID = binding.SurfaceID();
  s.BindingVerifyCommands = binding.VerifyCommands();
  s.RequiredEnvironmentClasses = binding.RequiredEnvironmentClasses();
  s.EnvironmentClasses = compactBindingEnvironmentClasses(binding, routes);
  std::vector<std::string> verify = s.BindingVerifyCommands;
  for (const auto& r : routes) verify = concat(std::move(verify), r.VerifyCommands);
  s.DeclaredWitnessRoutes = std::move(routes);
  s.VerifyCommands = sortedUnique(std::move(verify));
  return s;
}

}  // namespace

// The view reads the per-binding routes straight from the admitted contract
// rather than from its resolver projection: the projection's other tables
// (commands, environment classes, surfaces, scenarios, witness routes, the
// conformance declaration) were a third of the command's time and most of its
// peak memory at project scale, and the view reads none of them. The admission
// and the local class check are the ones the projection runs, in its order, so
// a refusal is the same.
proofProjection compactProofProjection(const cpc::Contract& contract) {
  proofProjection p;
  p.Mode = "compact";
  p.ContractID = contract.ContractID();
  std::vector<std::string> routeIDs;
  routeIDs.reserve(contract.Bindings().size() * 2);
  for (const cpc::Binding& binding : contract.Bindings()) {
    std::vector<declaredWitnessRoute> routes = compactBindingWitnessRoutes(binding);
    for (const auto& r : routes) routeIDs.push_back(r.WitnessRouteID);
    proofRequirement& rec = p.Requirements[binding.RequirementID()];
    scenario s = compactBindingScenario(binding, std::move(routes));
    rec.EnvironmentClasses = sortedUnique(concat(std::move(rec.EnvironmentClasses), s.EnvironmentClasses));
    rec.VerifyCommands = sortedUnique(concat(std::move(rec.VerifyCommands), s.VerifyCommands));
    rec.Scenarios.push_back(std::move(s));
  }
  for (auto& [id, rec] : p.Requirements) {
    std::sort(rec.Scenarios.begin(), rec.Scenarios.end(),
              [](const scenario& a, const scenario& b) { return a.ScenarioID < b.ScenarioID; });
  }
  p.WitnessRouteIDs = sortedUnique(std::move(routeIDs));
  return p;
}

proofProjection buildProofProjection(const json::Value& structured, const json::Value& compact,
                                     const std::optional<localEnvironmentPolicy>& policy, const rsa::Source& source) {
  bool hasStructured = !structured.IsNull(), hasCompact = !compact.IsNull();
  if (hasStructured == hasCompact)
    errors::Fail("requirement coverage view requires exactly one of requirementProofBinding or compactProofContract");
  if (hasStructured) {
    requirementbinding::Result result = requirementbinding::Build(structured);
    if (result.Record.State != "passed")
      errors::Fail("cannot build requirement coverage view from failed requirement proof bindings");
    std::vector<rsa::BindingRequirementLink> links;
    for (const auto& r : result.Input.Requirements)
      links.push_back({r.RequirementID, r.OwnerID, r.ClaimLevel, r.SpecPath});
    try {
      rsa::AdmitBindingRequirementLinks({source}, links);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("requirement coverage view proof binding: %w", e);
    }
    return structuredProofProjection(result.Graph);
  }
  if (!policy) errors::Fail("compact requirement coverage view requires localEnvironmentPolicy");
  const cpc::Contract contract = cpc::Admit(compact);
  cpc::AdmitLocalEnvironmentClasses(policy->LocalEnvironmentClasses);
  return compactProofProjection(contract);
}

}  // namespace corvane::requirementcoverageview
