// Proof projection: a structured binding document or a compact proof contract
// turned into one per-requirement view of declared scenarios and routes.
#include <algorithm>
#include <iterator>
#include <memory>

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

// Returns the texts of `views`, sorted and unique.
std::vector<std::string> sortedUniqueTexts(std::vector<std::string_view> views) {
  std::sort(views.begin(), views.end());
  views.erase(std::unique(views.begin(), views.end()), views.end());
  return std::vector<std::string>(views.begin(), views.end());
}

// Returns the index of the longest of the lists where it is ascending without
// repeats and holds every item of the others (so it is their sorted union),
// else nothing.
std::optional<size_t> coveringList(const std::vector<scenario>& scenarios, std::vector<std::string> scenario::*list) {
  if (scenarios.empty()) return std::nullopt;
  size_t longest = 0;
  for (size_t i = 1; i < scenarios.size(); ++i)
    if ((scenarios[i].*list).size() > (scenarios[longest].*list).size()) longest = i;
  const std::vector<std::string>& all = scenarios[longest].*list;
  if (std::adjacent_find(all.begin(), all.end(), std::greater_equal<>()) != all.end()) return std::nullopt;
  for (size_t i = 0; i < scenarios.size(); ++i)
    for (const std::string& text : scenarios[i].*list)
      if (i != longest && !std::binary_search(all.begin(), all.end(), text)) return std::nullopt;
  return longest;
}

}  // namespace

const std::string& compactRoute::role() const {
  static const std::string positive = "positive", falsification = "falsification";
  return Positive ? positive : falsification;
}

namespace {
const std::string noText;
const std::vector<std::string> noTexts;
}  // namespace

const std::string& scenario::bindingRecordID() const { return Binding ? Binding->RecordID() : noText; }
const std::string& scenario::requirementID() const { return Binding ? Binding->RequirementID() : noText; }
const std::string& scenario::surfaceID() const { return Binding ? Binding->SurfaceID() : noText; }
const std::vector<std::string>& scenario::bindingVerifyCommands() const {
  return Binding ? Binding->VerifyCommands() : noTexts;
}
const std::vector<std::string>& scenario::requiredEnvironmentClasses() const {
  return Binding ? Binding->RequiredEnvironmentClasses() : noTexts;
}

std::vector<compactRoute> scenario::declaredWitnessRoutes() const {
  if (Binding == nullptr) return {};
  compactRoute falsification{Binding, false}, positive{Binding, true};
  if (positive.witnessRouteID() < falsification.witnessRouteID()) return {positive, falsification};
  return {falsification, positive};
}

std::vector<compactRoute> proofRequirement::DeclaredWitnessRoutes() const {
  std::vector<compactRoute> routes;
  routes.reserve(2 * Scenarios.size());
  for (const scenario& s : Scenarios)
    for (const compactRoute& r : s.declaredWitnessRoutes()) routes.push_back(r);
  std::sort(routes.begin(), routes.end(),
            [](const compactRoute& a, const compactRoute& b) { return a.witnessRouteID() < b.witnessRouteID(); });
  return routes;
}

proofProjection structuredProofProjection(const json::Value& graph) {
  proofProjection p;
  p.Mode = "structured";
  p.BindingID = textOf(graph, "bindingId");
  for (const auto& req : listOf(graph, "requirements")) {
    if (!req.IsObject()) continue;
    proofRequirement r;
    // Views of the scenarios' texts once they are in place (the scenarios are
    // reserved, so none moves): a requirement of many scenarios repeats the
    // same few commands and classes in each.
    std::vector<std::string_view> reqCommands, reqClasses, reqWitnesses;
    r.Scenarios.reserve(listOf(req, "scenarios").size());
    for (const auto& sc : listOf(req, "scenarios")) {
      if (!sc.IsObject()) continue;
      scenario s;
      s.ScenarioID = textOf(sc, "scenarioId");
      s.WitnessID = textOf(sc, "witnessId");
      s.WitnessKind = textOf(sc, "witnessKind");
      s.WitnessPath = textOf(sc, "witnessPath");
      s.CommandIDs = textsOf(sc, "commandIds");
      s.EnvironmentClasses = textsOf(sc, "environmentClasses");
      const scenario& kept = r.Scenarios.emplace_back(std::move(s));
      reqWitnesses.push_back(kept.WitnessID);
    }
    r.ProofState = textOf(req, "proofState");
    r.CommandsOfScenario = coveringList(r.Scenarios, &scenario::CommandIDs);
    if (!r.CommandsOfScenario) {
      for (const scenario& kept : r.Scenarios)
        reqCommands.insert(reqCommands.end(), kept.CommandIDs.begin(), kept.CommandIDs.end());
      r.CommandIDs = sortedUniqueTexts(std::move(reqCommands));
    }
    r.ClassesOfScenario = coveringList(r.Scenarios, &scenario::EnvironmentClasses);
    if (!r.ClassesOfScenario) {
      for (const scenario& kept : r.Scenarios)
        reqClasses.insert(reqClasses.end(), kept.EnvironmentClasses.begin(), kept.EnvironmentClasses.end());
      r.EnvironmentClasses = sortedUniqueTexts(std::move(reqClasses));
    }
    r.WitnessRefs = sortedUniqueTexts(std::move(reqWitnesses));
    p.Requirements[textOf(req, "requirementId")] = std::move(r);
  }
  return p;
}

namespace {

bool ascendingUnique(const std::vector<std::string>& texts) {
  return std::adjacent_find(texts.begin(), texts.end(), std::greater_equal<>()) == texts.end();
}

// Adds the texts of `more` to `into`, both ascending without repeats, keeping
// that order: the sorted, de-duplicated union. The admitted contract's lists
// are all ascending and unique and most repeat one another (the same classes
// and commands on a binding and both its witnesses), so the union is mostly a
// comparison; a list out of order is sorted with the rest.
void addSortedUnique(std::vector<std::string>& into, const std::vector<std::string>& more) {
  if (more.empty() || more == into) return;
  if (!ascendingUnique(into) || !ascendingUnique(more)) {
    into.insert(into.end(), more.begin(), more.end());
    into = sortedUnique(std::move(into));
    return;
  }
  std::vector<std::string> merged;
  merged.reserve(into.size() + more.size());
  std::set_union(std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()), more.begin(), more.end(),
                 std::back_inserter(merged));
  into = std::move(merged);
}

// Returns the sorted, de-duplicated union of `first` and the named list of
// both witnesses of `binding`.
std::vector<std::string> unionWithWitnesses(const std::vector<std::string>& first, const cpc::Binding& binding,
                                            const std::vector<std::string>& (cpc::Witness::*list)() const&) {
  std::vector<std::string> all = ascendingUnique(first) ? first : sortedUnique(first);
  addSortedUnique(all, (binding.FalsificationWitness().*list)());
  addSortedUnique(all, (binding.PositiveWitness().*list)());
  // Held at its size: a list grown by the union kept up to twice its room.
  all.shrink_to_fit();
  return all;
}

}  // namespace

// The view reads the per-binding routes straight from the admitted contract
// rather than from its resolver projection: the projection's other tables
// (commands, environment classes, surfaces, scenarios, witness routes, the
// conformance declaration) were a third of the command's time and most of its
// peak memory at project scale, and the view reads none of them. The admission
// and the local class check are the ones the projection runs, in its order, so
// a refusal is the same.
proofProjection compactProofProjection(cpc::Contract contract) {
  proofProjection p;
  p.Mode = "compact";
  p.ContractID = contract.ContractID();
  // The projection keeps the admitted bindings, and each scenario reads its
  // binding's identity, lists and routes there: copies of them in each
  // scenario and its two routes took twice the bindings' own memory.
  auto bindings = std::make_shared<const std::vector<cpc::Binding>>(std::move(contract).Bindings());
  p.CompactBindings = bindings;
  // The bindings come ascending by requirement id, so each requirement's
  // record is looked up once for its run of bindings.
  proofRequirement* rec = nullptr;
  const std::string* recID = nullptr;  // the record's key
  for (size_t i = 0; i < bindings->size(); ++i) {
    const cpc::Binding& binding = (*bindings)[i];
    if (recID == nullptr || *recID != binding.RequirementID()) {
      auto it = p.Requirements.try_emplace(binding.RequirementID()).first;
      rec = &it->second;
      recID = &it->first;
      // Reserved to the run of this requirement's bindings: a list grown by
      // doubling held up to twice them.
      size_t run = 1;
      while (i + run < bindings->size() && (*bindings)[i + run].RequirementID() == *recID) ++run;
      rec->Scenarios.reserve(rec->Scenarios.size() + run);
    }
    scenario& s = rec->Scenarios.emplace_back();
    s.Binding = &binding;
    s.EnvironmentClasses =
        unionWithWitnesses(binding.RequiredEnvironmentClasses(), binding, &cpc::Witness::EnvironmentClasses);
    s.VerifyCommands = unionWithWitnesses(binding.VerifyCommands(), binding, &cpc::Witness::VerifyCommands);
    addSortedUnique(rec->EnvironmentClasses, s.EnvironmentClasses);
    addSortedUnique(rec->VerifyCommands, s.VerifyCommands);
  }
  const auto byScenarioID = [](const scenario& a, const scenario& b) { return a.scenarioID() < b.scenarioID(); };
  for (auto& [id, r] : p.Requirements) {
    // Scenario ids are unique within a requirement of an admitted contract, so
    // scenarios already in order need no sort.
    if (!std::is_sorted(r.Scenarios.begin(), r.Scenarios.end(), byScenarioID)) {
      std::sort(r.Scenarios.begin(), r.Scenarios.end(), byScenarioID);
    }
  }
  return p;
}

namespace {

// rsa::AdmitBindingRequirementLinks for the one source, with its messages in
// its order: that function takes a list of sources, and a list of this one
// was a copy of the whole source model beside the document.
void admitBindingRequirementLinks(const rsa::Source& source, const std::vector<rsa::BindingRequirementLink>& links) {
  if (!source.Admitted()) errors::Fail("binding links require admitted requirement sources");
  const std::string path = source.RequirementsPath();
  // The model's requirements come in requirement id order, read in place.
  const rsa::model::Model& model = source.ModelView();
  const int64_t count = model.RequirementCount();
  for (int64_t i = 1; i < count; ++i)
    if (model.RequirementIDAt(i - 1) == model.RequirementIDAt(i))
      errors::Fail("binding links require unique requirement ownership");
  for (const auto& link : links) {
    int64_t lo = 0, hi = count;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (model.RequirementIDAt(mid) < link.RequirementID)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == count || model.RequirementIDAt(lo) != link.RequirementID)
      errors::Fail("binding link references a requirement outside admitted sources");
    if (link.OwnerID != model.OwnerIDAt(lo) || link.ClaimLevel != model.ClaimLevelAt(lo) || link.SpecPath != path)
      errors::Fail("binding link disagrees with source-owned requirement fields");
  }
}

}  // namespace

proofProjection buildProofProjection(const json::Value& structured, const json::Value& compact,
                                     const std::optional<localEnvironmentPolicy>& policy, const rsa::Source& source,
                                     json::Value* owned, json::Value* ownedCompact) {
  bool hasStructured = !structured.IsNull(), hasCompact = !compact.IsNull();
  if (hasStructured == hasCompact)
    errors::Fail("requirement coverage view requires exactly one of requirementProofBinding or compactProofContract");
  if (hasStructured && owned != nullptr) {
    // The document's bindings are handed over and freed once admitted; the
    // graph takes the admitted texts over, and the requirement links are read
    // from its requirement nodes (one per admitted requirement, in order).
    requirementbinding::CheckedGraph checked = requirementbinding::BuildCheckedGraph(std::move(*owned));
    *owned = json::Value();
    if (!checked.Passed) errors::Fail("cannot build requirement coverage view from failed requirement proof bindings");
    std::vector<rsa::BindingRequirementLink> links;
    const json::List& nodes = anyArray(checked.Graph.Find("requirements"));
    links.reserve(nodes.size());
    for (const json::Value& r : nodes)
      links.push_back({stringValue(r.Find("requirementId")), stringValue(r.Find("ownerId")),
                       stringValue(r.Find("claimLevel")), stringValue(r.Find("specPath"))});
    try {
      admitBindingRequirementLinks(source, links);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("requirement coverage view proof binding: %w", e);
    }
    links = {};
    return structuredProofProjection(checked.Graph);
  }
  if (hasStructured) {
    // The view reads the graph alone; the document is the caller's.
    requirementbinding::Result result = requirementbinding::BuildWithoutSlice(structured);
    if (result.Record.State != report::RecordState::passed)
      errors::Fail("cannot build requirement coverage view from failed requirement proof bindings");
    std::vector<rsa::BindingRequirementLink> links;
    for (const auto& r : result.Input.Requirements)
      links.push_back({r.RequirementID, r.OwnerID, r.ClaimLevel, r.SpecPath});
    try {
      admitBindingRequirementLinks(source, links);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("requirement coverage view proof binding: %w", e);
    }
    // The projection reads the graph alone: the report and the admitted
    // bindings are freed before it is built, so that they are not held beside
    // it (at 30,000 witnesses of one scenario this is the view's peak).
    links = {};
    result.Record = {};
    result.Input = {};
    return structuredProofProjection(result.Graph);
  }
  if (!policy) errors::Fail("compact requirement coverage view requires localEnvironmentPolicy");
  cpc::Contract contract = cpc::Admit(compact);
  // The contract holds copies of all it keeps: the document's contract goes
  // before the projection is built beside the admitted one.
  if (ownedCompact != nullptr) *ownedCompact = json::Value();
  // The classes were admitted ascending and unique as rule ids: each class's
  // own checks are left, one at a time, rather than a sorted copy of them all
  // that nothing reads.
  for (const std::string& c : policy->LocalEnvironmentClasses) cpc::AdmitLocalEnvironmentClass(c);
  return compactProofProjection(std::move(contract));
}

}  // namespace corvane::requirementcoverageview
