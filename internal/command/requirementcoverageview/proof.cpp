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

std::vector<std::string> compactBindingEnvironmentClasses(const json::Value& binding,
                                                          const std::vector<declaredWitnessRoute>& routes) {
  std::vector<std::string> classes = textsOf(binding, "requiredEnvironmentClasses");
  for (const auto& r : routes) classes = concat(std::move(classes), r.EnvironmentClasses);
  return sortedUnique(std::move(classes));
}

scenario compactBindingScenario(const json::Value& binding, const std::vector<declaredWitnessRoute>& routes) {
  scenario s;
  s.BindingRecordID = textOf(binding, "bindingRecordId");
  s.RequirementID = textOf(binding, "requirementId");
  s.ScenarioID = textOf(binding, "scenarioId");
  s.SurfaceID = textOf(binding, "surfaceId");
  s.BindingVerifyCommands = textsOf(binding, "verifyCommands");
  s.RequiredEnvironmentClasses = textsOf(binding, "requiredEnvironmentClasses");
  s.DeclaredWitnessRoutes = routes;
  s.EnvironmentClasses = compactBindingEnvironmentClasses(binding, routes);
  std::vector<std::string> verify = s.BindingVerifyCommands;
  for (const auto& r : routes) verify = concat(std::move(verify), r.VerifyCommands);
  s.VerifyCommands = sortedUnique(std::move(verify));
  return s;
}

}  // namespace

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

std::vector<declaredWitnessRoute> compactBindingWitnessRoutes(const json::Value& binding) {
  std::string recordID = textOf(binding, "bindingRecordId");
  const json::Value* witnesses = binding.Find("testWitnesses");
  if (!witnesses || !witnesses->IsObject())
    errors::Fail("compact requirement coverage binding %s must retain testWitnesses", {recordID});
  std::vector<declaredWitnessRoute> routes;
  for (std::string_view role : {"falsification", "positive"}) {
    const json::Value* w = witnesses->Find(role);
    const json::Value* declared = w && w->IsObject() ? w->Find("role") : nullptr;
    if (!declared || !declared->IsString() || declared->AsString() != role)
      errors::Fail("compact requirement coverage binding %s must retain exactly the %s witness route",
                   {recordID, role});
    declaredWitnessRoute r;
    r.BindingRecordID = recordID;
    r.EnvironmentClasses = textsOf(*w, "environmentClasses");
    r.RequirementID = textOf(binding, "requirementId");
    // The resolver projection carries the index as number text; a missing or malformed index is refused,
    // never read as 0.
    const json::Value* order = w->Find("resolutionOrderIndex");
    r.ResolutionOrder = cpc::AdmitProjectedResolutionOrderIndex(
        order ? *order : json::Value(),
        errors::Format("compact requirement coverage binding %s %s witness resolutionOrderIndex", {recordID, role}));
    r.Role = std::string(role);
    r.ScenarioID = textOf(binding, "scenarioId");
    r.Selector = textOf(*w, "selector");
    r.SurfaceID = textOf(binding, "surfaceId");
    r.VerifyCommands = textsOf(*w, "verifyCommandRefs");
    r.WitnessRouteID = textOf(*w, "witnessRouteId");
    routes.push_back(std::move(r));
  }
  sortRoutes(routes);
  return routes;
}

proofProjection compactProofProjection(const json::Value& resolver) {
  proofProjection p;
  p.Mode = "compact";
  p.ContractID = textOf(resolver, "contractId");
  std::vector<std::string> routeIDs;
  for (const auto& binding : listOf(resolver, "bindings")) {
    if (!binding.IsObject()) continue;
    std::string reqID = textOf(binding, "requirementId");
    std::vector<declaredWitnessRoute> routes = compactBindingWitnessRoutes(binding);
    for (const auto& r : routes) routeIDs.push_back(r.WitnessRouteID);
    scenario s = compactBindingScenario(binding, routes);
    proofRequirement& rec = p.Requirements[reqID];
    rec.DeclaredWitnessRoutes.insert(rec.DeclaredWitnessRoutes.end(), routes.begin(), routes.end());
    rec.EnvironmentClasses =
        sortedUnique(concat(std::move(rec.EnvironmentClasses), compactBindingEnvironmentClasses(binding, routes)));
    rec.VerifyCommands = sortedUnique(concat(std::move(rec.VerifyCommands), s.VerifyCommands));
    rec.Scenarios.push_back(std::move(s));
  }
  for (auto& [id, rec] : p.Requirements) {
    sortRoutes(rec.DeclaredWitnessRoutes);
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
  auto [resolver, code] = requirementbinding::BuildResolver(compact, policy->LocalEnvironmentClasses);
  (void)code;
  return compactProofProjection(resolver);
}

}  // namespace corvane::requirementcoverageview
