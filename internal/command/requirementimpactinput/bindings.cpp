// Binding records of a compact proof contract and the content fingerprints the
// composer compares.
#include <algorithm>

#include "internal/command/requirementimpactinput/internal.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::requirementimpactinput {
namespace {

namespace cpc = compactproofcontract;

json::List textList(const std::vector<std::string>& items) {
  json::List out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return out;
}

json::Value witnessFingerprintValue(const cpc::Witness& w) {
  return json::Object{{"environmentClasses", textList(w.EnvironmentClasses())},
                      {"resolutionOrderIndex", w.ResolutionOrderIndex()},
                      {"selector", w.Selector()},
                      {"verifyCommands", textList(w.VerifyCommands())}};
}

std::string fullBindingFingerprint(const cpc::Surface* surface, const cpc::Binding& b) {
  json::Object s{{"preconditionedEnvironmentClasses",
                  textList(surface ? surface->PreconditionedEnvironmentClasses() : std::vector<std::string>{})},
                 {"requiredEnvironmentClasses",
                  textList(surface ? surface->RequiredEnvironmentClasses() : std::vector<std::string>{})},
                 {"surfaceId", surface ? surface->ID() : std::string()}};
  return stableFingerprint(json::Object{{"bindingRecordId", b.RecordID()},
                                        {"blockingStatus", b.BlockingStatus()},
                                        {"declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID()},
                                        {"falsificationWitness", witnessFingerprintValue(b.FalsificationWitness())},
                                        {"invariantRole", b.InvariantRole()},
                                        {"ownedInvariant", b.OwnedInvariant()},
                                        {"positiveWitness", witnessFingerprintValue(b.PositiveWitness())},
                                        {"requiredEnvironmentClasses", textList(b.RequiredEnvironmentClasses())},
                                        {"requirementId", b.RequirementID()},
                                        {"scenarioId", b.ScenarioID()},
                                        {"surface", std::move(s)},
                                        {"verifyCommands", textList(b.VerifyCommands())}});
}

bool preconditioned(const cpc::Surface* surface, const std::vector<std::string>& declared,
                    const std::vector<std::string>& local) {
  if (surface != nullptr && !surface->PreconditionedEnvironmentClasses().empty()) return true;
  for (const std::string& c : declared) {
    if (std::find(local.begin(), local.end(), c) == local.end()) return true;
  }
  return false;
}

}  // namespace

std::string stableFingerprint(const json::Value& value) { return digest::StableJSONSHA256Ref(value); }

std::string requirementFingerprint(const requirementsourceadmission::Requirement& requirement) {
  return stableFingerprint(requirementsourceadmission::RequirementValue(requirement));
}

std::string bindingSetFingerprint(const std::map<std::string, bindingRecord, std::less<>>& byIdentity) {
  json::List items;
  items.reserve(byIdentity.size());
  for (const auto& [id, record] : byIdentity) {
    items.push_back(json::Object{{"fingerprint", record.Fingerprint}, {"identity", id}});
  }
  return stableFingerprint(items);
}

bindingIndexes impactBindings(const std::vector<std::string>& localEnvironmentClasses, const cpc::Contract& contract,
                              const std::vector<cpc::Binding>& bindings) {
  const std::vector<cpc::Surface> surfaces = contract.Surfaces();
  std::map<std::string_view, const cpc::Surface*> surfaceByID;
  for (const cpc::Surface& s : surfaces) surfaceByID.emplace(s.ID(), &s);
  bindingIndexes out;
  for (const cpc::Binding& b : bindings) {
    auto it = surfaceByID.find(b.SurfaceID());
    const cpc::Surface* surface = it == surfaceByID.end() ? nullptr : it->second;
    bindingRecord r;
    r.BindingRecordID = b.RecordID();
    r.BlockingStatus = b.BlockingStatus();
    r.Commands = b.DeclaredVerifyCommands();
    r.DeclaredMutationResistanceClaimID = b.DeclaredMutationResistanceClaimID();
    r.DeclaredWitnessRoutes = b.WitnessRoutes();
    r.Fingerprint = fullBindingFingerprint(surface, b);
    r.RequiredEnvironmentClasses = b.DeclaredEnvironmentClasses();
    r.Preconditioned = preconditioned(surface, r.RequiredEnvironmentClasses, localEnvironmentClasses);
    r.RequirementID = b.RequirementID();
    r.ScenarioID = b.ScenarioID();
    r.SurfaceID = b.SurfaceID();
    // A later binding with the same record id replaces the earlier one.
    out.ByIdentity.insert_or_assign(r.BindingRecordID, std::move(r));
  }
  for (const auto& [id, record] : out.ByIdentity) out.ByRequirement[record.RequirementID].push_back(&record);
  return out;
}

json::List declaredWitnessRouteValues(const std::vector<cpc::WitnessRoute>& routes) {
  std::vector<cpc::WitnessRoute> sorted = routes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const cpc::WitnessRoute& a, const cpc::WitnessRoute& b) { return a.RouteID < b.RouteID; });
  json::List out;
  for (const cpc::WitnessRoute& r : sorted) {
    out.push_back(json::Object{{"bindingRecordId", r.BindingRecordID},
                               {"environmentClasses", textList(r.EnvironmentClasses)},
                               {"resolutionOrderIndex", r.ResolutionOrder},
                               {"role", r.Role},
                               {"selector", r.Selector},
                               {"verifyCommands", textList(r.VerifyCommands)},
                               {"witnessRouteId", r.RouteID}});
  }
  return out;
}

}  // namespace corvane::requirementimpactinput
