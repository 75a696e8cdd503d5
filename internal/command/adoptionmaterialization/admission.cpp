// Admission of the materialization request and its cross-record closure.
#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::adoptionmaterialization {
namespace {

// Compared as an exact string together with the schema version, so a request of another kind is
// refused before its child records are looked at.
constexpr std::string_view requestKind = "tessal.adoption-materialization-request";

// Splits a path-and-record wrapper into its two parts. The record is returned unjudged, so each
// caller must run the admission of its own kind on it.
std::pair<std::string, json::Value> admitArtifactWrapper(const json::Value& raw, std::string_view name) {
  if (!raw.IsObject()) errors::Fail("adoption materialization %s must be an object", {name});
  const json::Object& object = raw.AsObject();
  const std::string context = "adoption materialization " + std::string(name);
  admit::KnownKeys(object, {"path", "record"}, context);
  const std::string pathContext = context + " path";
  const std::string path = admit::RepoPathText(admit::Member(object, "path"), pathContext);
  const auto record = object.find("record");
  // Only presence is tested here. A record that is present but null passes this check and goes on
  // to the caller's admission.
  if (record == object.end()) errors::Fail("adoption materialization %s record is required", {name});
  return {path, record->second};
}

void requireSourceCount(const json::Value& raw) {
  // The list test must come first, since the size is read through AsList. With the limit of 29,
  // counts 1 to 29 pass, while 0 and 30 fail.
  if (!raw.IsList() || raw.AsList().empty() || raw.AsList().size() > MaximumRequirementSources) {
    throw errors::Error("adoption materialization requirementSources count is invalid");
  }
}

requirementsourceadmission::Source admitSource(const json::Value& document) {
  requirementsourceadmission::Result result = requirementsourceadmission::Evaluate(document);
  if (result.ExitCode != 0)
    throw errors::Error("adoption materialization requires passed requirement source admission");
  return std::move(result.Source);
}

// Equal paths fail the closure later; a stable sort keeps that failure the same
// from run to run.
void sortSources(std::vector<requirementsourceadmission::Source>& sources) {
  std::stable_sort(sources.begin(), sources.end(),
                   [](const auto& a, const auto& b) { return a.RequirementsPath() < b.RequirementsPath(); });
}

}  // namespace

// One-by-one form of the source admission that admitRequest runs concurrently. Both must keep the
// same count check and the same order by requirements path, or the two would return sources in
// different orders.
std::vector<requirementsourceadmission::Source> admitSources(const json::Value& raw) {
  requireSourceCount(raw);
  std::vector<requirementsourceadmission::Source> sources;
  for (const json::Value& document : raw.AsList()) sources.push_back(admitSource(document));
  sortSources(sources);
  return sources;
}

// Returns the binding only when its check passed, so admitRequest can encode the result straight
// away without testing it again.
std::pair<std::string, requirementbinding::Input> admitBindingArtifact(const json::Value& raw) {
  auto [path, record] = admitArtifactWrapper(raw, "requirementProofBinding");
  requirementbinding::Checked checked = requirementbinding::Check(record);
  if (!checked.Passed) {
    throw errors::Error("adoption materialization requires passed requirement proof binding admission");
  }
  return {path, std::move(checked.Input)};
}

// Mirrors admitBindingArtifact for the inventory, but success is an exit code of 0 here rather
// than a flag.
std::pair<std::string, testevidenceinventory::Inventory> admitInventoryArtifact(const json::Value& raw) {
  auto [path, record] = admitArtifactWrapper(raw, "testEvidenceInventory");
  testevidenceinventory::Result result = testevidenceinventory::EvaluateDirect(record);
  if (result.ExitCode != 0) {
    throw errors::Error("adoption materialization requires passed direct test evidence inventory admission");
  }
  return {path, std::move(result.Inventory)};
}

// Checks shape and identity first, then admits the children concurrently, and finally checks them
// against one another. Failures surface in a fixed order whatever the thread timing: plan, source
// count, sources in list order, binding, inventory, non-claims, closure.
Request admitRequest(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption materialization request must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object,
                   {"nonClaims", "projectId", "requestId", "requestKind", "requirementProofBinding",
                    "requirementSources", "schemaVersion", "sourcePlan", "testEvidenceInventory"},
                   "adoption materialization request");
  const json::Value& kind = admit::Member(object, "requestKind");
  // IsString guards AsString, so a non-string kind gives the identity error below. A request with
  // schemaVersion 1 fails here even if its kind is right, because RequestSchemaVersion is 2.
  if (!admit::JSONNumberEquals(admit::Member(object, "schemaVersion"), RequestSchemaVersion) || !kind.IsString() ||
      kind.AsString() != requestKind) {
    throw errors::Error("adoption materialization request identity is invalid");
  }
  Request request;
  request.RequestID = admit::RuleID(admit::Member(object, "requestId"), "adoption materialization requestId");
  request.ProjectID = admit::RuleID(admit::Member(object, "projectId"), "adoption materialization projectId");
  // The source plan, each requirement source, the binding and the inventory are
  // admitted independently of one another (each reads only its own member and
  // writes only its own result), so they are admitted at once; their failures
  // are then raised in the order of a one-by-one admission, so the first of
  // them is the one reported, as before.
  const json::Value& planValue = admit::Member(object, "sourcePlan");
  // These references point into the caller's value and are shared by the tasks, which only read
  // them. The value must stay unchanged until runConcurrently returns.
  const json::Value& sourceValues = admit::Member(object, "requirementSources");
  const json::Value& bindingValue = admit::Member(object, "requirementProofBinding");
  const json::Value& inventoryValue = admit::Member(object, "testEvidenceInventory");
  std::optional<adoptionplan::Plan> plan;
  bool sourceCountValid = true;
  // The count is needed now to size the slots, but its failure must not overtake a source plan
  // failure. It is only remembered here, and the same check is run again after the plan's failure
  // has been raised.
  try {
    requireSourceCount(sourceValues);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    sourceCountValid = false;
  }
  // An invalid count becomes 0, so AsList is never called on a non-list and no source task is
  // queued. The plan, binding and inventory tasks still run.
  const size_t sourceCount = sourceCountValid ? sourceValues.AsList().size() : 0;
  // Sized before the tasks start, so each task fills its own slot and the vector never reallocates
  // under another thread. A slot stays empty when its admission fails.
  std::vector<std::optional<requirementsourceadmission::Source>> sources(sourceCount);
  // Each admitted child is also encoded as its artifact by the same task; an
  // encoding failure is kept for childArtifacts, which raises it where
  // encoding one artifact after another, after the admission, would.
  std::vector<encodedArtifact> encodedSources(sourceCount);
  encodedArtifact encodedBinding, encodedInventory;
  // Swallows the encoding error into the artifact's own slot, keeping it out of the task's failure
  // slot. Otherwise an encoding error would be raised below as if the admission had failed.
  auto encode = [](encodedArtifact& out, const std::function<artifact()>& make) {
    try {
      out.Artifact = make();
    } catch (...) {
      out.Failure = std::current_exception();
    }
  };
  // The binding, the longest admission, starts first.
  std::vector<std::function<void()>> tasks;
  // Positions in this list are used again by raise: 0 is the binding, 1 the inventory, 2 the plan,
  // and 3 + i the source at index i. Reordering the pushes means changing those numbers too.
  tasks.push_back([&] {
    std::tie(request.BindingPath, request.Binding) = admitBindingArtifact(bindingValue);
    // Runs only when the admission above did not throw, so it reads a fully assigned binding and
    // path.
    encode(encodedBinding, [&] { return bindingArtifact(request.Binding, request.BindingPath); });
  });
  tasks.push_back([&] {
    std::tie(request.InventoryPath, request.Inventory) = admitInventoryArtifact(inventoryValue);
    encode(encodedInventory, [&] { return inventoryArtifact(request.Inventory, request.InventoryPath); });
  });
  tasks.push_back([&] { plan = adoptionplan::AdmitOutput(planValue); });
  for (size_t i = 0; i < sourceCount; ++i) {
    // The index is captured by value because the loop variable has moved on by the time the task
    // runs. Everything else is captured by reference and outlives the concurrent run.
    tasks.push_back([&, i] {
      sources[i] = admitSource(sourceValues.AsList()[i]);
      encode(encodedSources[i], [&] { return sourceArtifact(*sources[i]); });
    });
  }
  std::vector<std::exception_ptr> failures;
  // The failures and results are read without locks afterwards, which relies on this call
  // returning only once the tasks have finished.
  runConcurrently(tasks, failures);
  auto raise = [&](size_t task) {
    if (failures[task]) std::rethrow_exception(failures[task]);
  };
  // Must come before the plan is dereferenced, since the optional is empty when its task failed.
  raise(2);
  request.SourcePlanID = plan->PlanID;
  request.SourceIntent = plan->Intent;
  // Repeats the check that failed earlier, this time letting its error out.
  if (!sourceCountValid) requireSourceCount(sourceValues);
  // Goes by list position, not by finishing time. If the sources at 1 and 4 both fail, tasks 4 and
  // 7 hold errors and the one from task 4 is reported. Past this loop every source slot is filled,
  // which the sort below depends on.
  for (size_t i = 0; i < sourceCount; ++i) raise(3 + i);
  // The sources and their artifacts are put in the order sortSources gives.
  std::vector<size_t> order(sourceCount);
  for (size_t i = 0; i < sourceCount; ++i) order[i] = i;
  // Sorts positions rather than sources, so that each source and its encoded artifact move
  // together. Paths c, a, b give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sources[a]->RequirementsPath() < sources[b]->RequirementsPath(); });
  for (const size_t i : order) {
    request.Sources.push_back(std::move(*sources[i]));
    request.Encoded.push_back(std::move(encodedSources[i]));
  }
  // The binding ran first but is raised after the sources, so a request with a bad source and a
  // bad binding reports the source.
  raise(0);
  raise(1);
  // Encoded holds the sources by ascending path, then the binding, then the inventory. With three
  // sources these are positions 0 to 2, 3 and 4.
  request.Encoded.push_back(std::move(encodedBinding));
  request.Encoded.push_back(std::move(encodedInventory));
  request.NonClaims =
      admit::PreserveSortedTextArray(admit::Member(object, "nonClaims"), "adoption materialization nonClaims", true);
  // Comes last because it compares the children with one another and so needs each of them
  // admitted and in place.
  validateClosure(request);
  return request;
}

// ---------------------------------------------------------------------------
// Closure.

namespace {

// Requirements by id, each as its source's model and its place there, with the
// requirements path of its source; the entries view into the request's sources
// and `paths`, so that no requirement is built.
struct requirementIndex {
  // Holds borrowed pointers only, so an entry is valid no longer than the request and the index it
  // belongs to.
  struct entry {
    const requirementsourcemodel::Model* model;
    int64_t index;
    const std::string* requirementsPath;
  };
  std::vector<std::string> paths;
  std::map<std::string_view, entry, std::less<>> requirements;
};

using bindingList = std::vector<const requirementbinding::Binding*>;

// The same bindings grouped three ways, as pointers into the request. A binding with two command
// ids is listed under both of them.
struct bindingRouteIndex {
  std::map<std::string, bindingList, std::less<>> byRequirement;
  std::map<std::string, bindingList, std::less<>> byWitness;
  std::map<std::string, bindingList, std::less<>> byCommand;
};

using refSet = std::set<std::string, std::less<>>;

// Tells whether a single binding meets every filter at once; matches spread over several bindings
// do not count. A null or empty set leaves that filter out. With witnesses {W1} and commands {C1},
// one binding having W1 and another having C1 give false, while one binding having both gives
// true, if its path also fits.
bool bindingsContainRoute(const bindingList& bindings, const refSet* requirements, const refSet& witnesses,
                          const refSet* commands, std::string_view sourcePath) {
  for (const requirementbinding::Binding* b : bindings) {
    if (requirements != nullptr && !requirements->empty() && requirements->count(b->RequirementID) == 0) continue;
    if (!witnesses.empty() && witnesses.count(b->WitnessID) == 0) continue;
    // One shared command is enough: a binding with C1 and C2 passes a filter of C2 and C3.
    if (commands != nullptr && !commands->empty() &&
        std::none_of(b->CommandIDs.begin(), b->CommandIDs.end(),
                     [&](const std::string& c) { return commands->count(c) != 0; })) {
      continue;
    }
    // The path is compared only when the entry names witnesses, because then its source file must
    // be the file the binding gives for that witness. Without witness references, an entry's path
    // may differ from the binding's.
    if (!witnesses.empty() && !sourcePath.empty() && b->WitnessPath != sourcePath) continue;
    return true;
  }
  return false;
}

// An unknown key yields a shared empty list, which bindingsContainRoute turns into false. The
// static object keeps the returned reference valid, and the index is not changed by the lookup.
const bindingList& lookup(const std::map<std::string, bindingList, std::less<>>& index, std::string_view key) {
  static const bindingList none;
  const auto it = index.find(key);
  return it == index.end() ? none : it->second;
}

// Checks each reference of an inventory entry separately against the bindings, filtered by the
// entry's other references. An entry with no references passes, as there is nothing to connect.
void validateInventoryReferences(const requirementIndex& index, const Request& request) {
  bindingRouteIndex routes;
  for (const requirementbinding::Binding& b : request.Binding.Bindings) {
    routes.byRequirement[b.RequirementID].push_back(&b);
    routes.byWitness[b.WitnessID].push_back(&b);
    for (const std::string& c : b.CommandIDs) routes.byCommand[c].push_back(&b);
  }
  for (const testevidenceinventory::Entry& entry : request.Inventory.Entries) {
    const refSet r(entry.RequirementRefs.begin(), entry.RequirementRefs.end());
    const refSet w(entry.WitnessRefs.begin(), entry.WitnessRefs.end());
    const refSet c(entry.CommandRefs.begin(), entry.CommandRefs.end());
    for (const std::string& ref : entry.RequirementRefs) {
      // Tested before the route, so an id that no source declares gets its own message instead of
      // the one about a missing connection.
      if (index.requirements.count(ref) == 0) {
        throw errors::Error("adoption materialization test inventory references an unknown requirement");
      }
      // The lookup already fixes the requirement, so that filter is passed as null. For an entry
      // with R1, W1 and W2, a binding of R1 to W2 is enough here; W1 has to find its own route in
      // the next loop.
      if (!bindingsContainRoute(lookup(routes.byRequirement, ref), nullptr, w, &c, entry.SourcePath)) {
        throw errors::Error(
            "adoption materialization test inventory requirement reference is not connected to its witness route");
      }
    }
    for (const std::string& ref : entry.WitnessRefs) {
      // Narrowed to the one witness being checked, so the set is never empty and a non-empty
      // source path must equal that witness's path in the binding.
      if (!bindingsContainRoute(lookup(routes.byWitness, ref), &r, refSet{ref}, &c, entry.SourcePath)) {
        throw errors::Error(
            "adoption materialization test inventory witness reference is not connected to its requirement route");
      }
    }
    for (const std::string& ref : entry.CommandRefs) {
      // The command is fixed by the lookup, while the entry's requirements and witnesses remain as
      // filters.
      if (!bindingsContainRoute(lookup(routes.byCommand, ref), &r, w, nullptr, entry.SourcePath)) {
        throw errors::Error(
            "adoption materialization test inventory command reference is not connected to its requirement route");
      }
    }
  }
}

}  // namespace

// Proves that the separately admitted children describe one project, and stops at the first
// violation. The path uses are gathered along the way and judged together near the end, once
// sources, binding and inventory have all contributed.
void validateClosure(const Request& request) {
  // The true flag marks a path that will be written; false marks one that is merely referred to.
  // validatePathRoles treats the two differently.
  std::vector<pathUse> uses = {
      {std::string(ManifestPath), pathRole::manifestTarget, true},
      {request.BindingPath, pathRole::bindingTarget, true},
      {request.InventoryPath, pathRole::inventoryTarget, true},
  };
  requirementIndex index;
  // Reserved up front: the entries keep pointers to the paths.
  index.paths.reserve(request.Sources.size());
  std::set<std::string, std::less<>> sourceIDs;
  for (const requirementsourceadmission::Source& source : request.Sources) {
    if (!sourceIDs.insert(source.SourceID()).second) {
      throw errors::Error("adoption materialization requirement sourceIds must be unique");
    }
    uses.push_back({source.RequirementsPath(), pathRole::requirementSourceTarget, true});
    uses.push_back({source.OverviewPath(), pathRole::overviewReference, false});
    const std::string& requirementsPath = index.paths.emplace_back(source.RequirementsPath());
    const requirementsourcemodel::Model& model = source.ModelView();
    for (int64_t i = 0; i < model.RequirementCount(); ++i) {
      const std::string& id = model.RequirementIDAt(i);
      // The index spans all sources, so an id repeated within one source is caught just as one
      // shared by two sources.
      if (index.requirements.count(id) != 0) {
        throw errors::Error("adoption materialization requirementIds must be unique across sources");
      }
      // A requirement without proof binding references passes; each one present must be exactly
      // the path at which this request puts the binding.
      for (const std::string& ref : model.ProofBindingRefsAt(i)) {
        if (ref != request.BindingPath) {
          throw errors::Error(
              "adoption materialization requirement proofBindingRefs must resolve to the materialized binding path");
        }
      }
      index.requirements.emplace(id, requirementIndex::entry{&model, i, &requirementsPath});
    }
  }
  // Equal counts, together with the lookup of each bound id below, make the two sets equal as long
  // as the binding's requirement ids are distinct. Three source requirements against two bound
  // ones fail here, before any field is compared.
  if (request.Binding.Requirements.size() != index.requirements.size()) {
    throw errors::Error("adoption materialization binding requirement set must equal the source requirement set");
  }
  for (const requirementbinding::Requirement& bound : request.Binding.Requirements) {
    const auto it = index.requirements.find(bound.RequirementID);
    bool agrees = false;
    if (it != index.requirements.end()) {
      const requirementIndex::entry& e = it->second;
      // The binding repeats these fields from the source, and each copy must be identical,
      // including the order of the non-claims. An id missing from the index leaves agrees false
      // and gives the same error.
      agrees = e.model->OwnerIDAt(e.index) == bound.OwnerID && e.model->ClaimLevelAt(e.index) == bound.ClaimLevel &&
               *e.requirementsPath == bound.SpecPath && e.model->NonClaimsAt(e.index) == bound.NonClaims;
    }
    if (!agrees) {
      throw errors::Error("adoption materialization binding requirement projection does not match its source owner");
    }
    // By now this path equals the requirements path of a source in the request, the one case in
    // which a reference may share a target's path.
    uses.push_back({bound.SpecPath, pathRole::requirementSpecReference, false});
  }
  std::vector<requirementsourceadmission::ScenarioLink> links;
  for (const requirementbinding::Binding& b : request.Binding.Bindings) {
    links.push_back({b.RequirementID, b.ScenarioID});
    uses.push_back({b.WitnessPath, pathRole::witnessSourceReference, false});
  }
  requirementsourceadmission::AdmitScenarioLinks(request.Sources, links);
  for (const testevidenceinventory::Entry& entry : request.Inventory.Entries) {
    uses.push_back({entry.SourcePath, pathRole::testSourceReference, false});
  }
  // Runs ahead of the inventory references, so a request with both kinds of fault reports the path
  // conflict.
  validatePathRoles(uses);
  validateInventoryReferences(index, request);
}

// ---------------------------------------------------------------------------
// Path roles.

std::string_view pathRoleName(pathRole role) {
  switch (role) {
    case pathRole::manifestTarget:
      return "manifest_target";
    case pathRole::requirementSourceTarget:
      return "requirement_source_target";
    case pathRole::bindingTarget:
      return "binding_target";
    case pathRole::inventoryTarget:
      return "inventory_target";
    case pathRole::overviewReference:
      return "overview_reference";
    case pathRole::requirementSpecReference:
      return "requirement_spec_reference";
    case pathRole::witnessSourceReference:
      return "witness_source_reference";
    case pathRole::testSourceReference:
      return "test_source_reference";
  }
  // Reached only for a value outside the listed roles. A new role needs its own case above, or
  // messages will call it unknown.
  return "unknown";
}

namespace {

// A use with its identity key, computed once: a request may carry thousands of
// references, each compared with every target.
struct keyedUse {
  const pathUse* use;
  std::string key;
};

// Containment is tested both ways, because a file cannot be written where another path needs a
// directory, whichever of the two is the outer one.
bool overlappingKeys(const std::string& left, const std::string& right) {
  return left == right || pathidentity::WithinKey(left, right) || pathidentity::WithinKey(right, left);
}

// Decides whether two overlapping uses may coexist. Two targets never may and two references
// always may. A target and a reference may only when a requirement spec reference names the very
// file of a requirement source target; mere nesting is not enough.
bool compatiblePathUses(const keyedUse& left, const keyedUse& right) {
  if (left.use->Target && right.use->Target) return false;
  if (!left.use->Target && !right.use->Target) return true;
  const keyedUse& target = left.use->Target ? left : right;
  const keyedUse& reference = left.use->Target ? right : left;
  return target.use->Role == pathRole::requirementSourceTarget &&
         reference.use->Role == pathRole::requirementSpecReference && target.key == reference.key;
}

// Non-overlapping keys pass at once, so the roles matter only where paths collide. The message
// names the roles in argument order.
void validatePathRolePair(const keyedUse& left, const keyedUse& right) {
  if (!overlappingKeys(left.key, right.key) || compatiblePathUses(left, right)) return;
  errors::Fail("adoption materialization path roles conflict: %s and %s",
               {pathRoleName(left.use->Role), pathRoleName(right.use->Role)});
}

}  // namespace

// Gives each use an identity key, keeps it out of the control directory, then compares the pairs
// that can conflict. References are not compared with one another, which keeps the work
// proportional to targets times references.
void validatePathRoles(const std::vector<pathUse>& uses) {
  static const std::string controlKey = pathidentity::Key(".corvane");
  std::vector<keyedUse> targets, references;
  std::set<std::pair<std::string, pathRole>> seenReferences;
  for (const pathUse& use : uses) {
    // A repeated reference passed the checks below at its first occurrence, and
    // meets every target as that one does, so it can add no other violation.
    if (!use.Target && !seenReferences.emplace(use.Path, use.Role).second) continue;
    keyedUse keyed{&use, ""};
    try {
      // Failures are reworded to name the role of the offending path, since the key function is
      // given only the path.
      keyed.key = pathidentity::Key(use.Path);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      errors::Fail("adoption materialization %s path identity is invalid", {pathRoleName(use.Role)});
    }
    if (overlappingKeys(keyed.key, controlKey)) {
      errors::Fail("adoption materialization %s path overlaps the transaction control namespace",
                   {pathRoleName(use.Role)});
    }
    (use.Target ? targets : references).push_back(std::move(keyed));
  }
  // Each target meets only the earlier ones, so a pair is compared once. An admitted request has
  // at most 3 + 29 = 32 targets, hence 496 target pairs. Repeated targets are not dropped above,
  // so two writes to the same path conflict here.
  for (size_t i = 0; i < targets.size(); ++i) {
    for (size_t j = 0; j < i; ++j) validatePathRolePair(targets[j], targets[i]);
    for (const keyedUse& reference : references) validatePathRolePair(targets[i], reference);
  }
}

// ---------------------------------------------------------------------------
// Concurrency.

void runConcurrently(const std::vector<std::function<void()>>& tasks, std::vector<std::exception_ptr>& failures) {
  // Gives every task its slot before any worker starts and clears what the caller's vector held. A
  // null slot afterwards means that the task finished without throwing.
  failures.assign(tasks.size(), nullptr);
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1. A
  // reported 0 gives 1 thread, 4 gives 4, and 32 gives 8.
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  concurrent::ForEach(tasks.size(), threads, [&](size_t i) {
    // Catching everything here lets the remaining tasks run after one fails and leaves the choice
    // of which error to raise to the caller. Each task writes only its own slot, so no lock is
    // needed.
    try {
      tasks[i]();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
}

}  // namespace corvane::adoptionmaterialization
