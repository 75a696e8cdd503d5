// Admission of a materialized project, from the routed files' bytes or from its
// JSON projection.
#include <algorithm>
#include <map>
#include <string_view>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmaterialization {

// Admits a materialized project and hands it out as a Project that holds its checked records in
// one shared snapshot. There are two ways in: the routed files' bytes, judged record by record
// with verdicts, or a JSON projection, which is either admitted whole or refused by an exception.
// Both fill a snapshot and pass it through the same closure check, which rebuilds the routing
// manifest from the child records and demands equality. A Project is made only after that check,
// so the snapshot must be complete before it and is const afterwards.
struct projectAccess {
  static Project make(std::shared_ptr<const materializedProjectSnapshot> snapshot) {
    Project p;
    p.snapshot_ = std::move(snapshot);
    return p;
  }
  // The pointer is borrowed: it is null for an empty Project and otherwise lasts only while some
  // owner keeps the snapshot alive.
  static const materializedProjectSnapshot* snapshot(const Project& p) { return p.snapshot_.get(); }
};

// Decodes one routed file and files it under its route's kind, returning the record's own
// identifier and whether it was admitted. Content that fails to decode or evaluate, and a kind not
// handled here, yields an empty identifier and false. The slots in children change only on
// success; sources accumulate in call order.
std::pair<std::string, bool> admitProjectChildRecord(std::string_view content, const Route& route,
                                                     admittedProjectChildren& children) {
  try {
    const json::Value value = admission::DecodeJSONBytes(content, maximumFileBytes);
    if (route.ArtifactKind == kindRequirementSource) {
      requirementsourceadmission::Result result = requirementsourceadmission::Evaluate(value);
      if (result.ExitCode != 0) return {"", false};
      // The identifier is copied out first because the next step moves the source away.
      std::string id = result.Source.SourceID();
      children.sources.push_back(std::move(result.Source));
      return {id, true};
    }
    if (route.ArtifactKind == kindInventory) {
      testevidenceinventory::Result result = testevidenceinventory::EvaluateDirect(value);
      if (result.ExitCode != 0) return {"", false};
      children.inventory = std::move(result.Inventory);
      children.inventoryPath = route.Path;
      return {children.inventory.InventoryID, true};
    }
    if (route.ArtifactKind == kindBinding) {
      requirementbinding::Checked checked = requirementbinding::Check(value);
      if (!checked.Passed) return {"", false};
      children.binding = std::move(checked.Input);
      children.bindingPath = route.Path;
      return {children.binding.BindingID, true};
    }
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  return {"", false};
}

void validateMaterializedProjectSnapshot(materializedProjectSnapshot& snapshot, const knownContents* known) {
  // The request view borrows the snapshot's records for the check and gives
  // them back on every way out, so that no record is copied.
  Request request;
  request.Binding = std::move(snapshot.Binding);
  request.BindingPath = std::move(snapshot.BindingPath);
  request.Inventory = std::move(snapshot.Inventory);
  request.InventoryPath = std::move(snapshot.InventoryPath);
  request.Sources = std::move(snapshot.Sources);
  struct giveBack {
    Request& request;
    materializedProjectSnapshot& snapshot;
    ~giveBack() {
      snapshot.Binding = std::move(request.Binding);
      snapshot.BindingPath = std::move(request.BindingPath);
      snapshot.Inventory = std::move(request.Inventory);
      snapshot.InventoryPath = std::move(request.InventoryPath);
      snapshot.Sources = std::move(request.Sources);
    }
  } guard{request, snapshot};
  // These identifiers come from the manifest itself; the records lent above supply the rest of the
  // request.
  request.ProjectID = snapshot.Manifest.ProjectID;
  request.RequestID = snapshot.Manifest.MaterializationRequestID;
  request.SourcePlanID = snapshot.Manifest.SourcePlanID;
  // Closure is checked before the rebuild, so a broken set of records is reported as such and not
  // as a manifest mismatch.
  validateClosure(request);
  // The snapshot's manifest is always one AdmitManifest returned.
  const Manifest rebuilt = rebuildManifest(request, known, &snapshot.Manifest);
  if (!(rebuilt == snapshot.Manifest)) {
    throw errors::Error("project routing manifest does not exactly match its materialized children");
  }
}

// The reference points into the shared snapshot, so it must not outlive the last owner of it. A
// Project without a snapshot throws.
const Manifest& Project::Manifest() const {
  if (!snapshot_) throw errors::Error("materialized project is unavailable");
  return snapshot_->Manifest;
}

// Emits exactly the four keys AdmitProject accepts. The binding and inventory paths are not
// written separately, because AdmitProject finds them again in the manifest's routes.
json::Value Project::JSONValue() const {
  if (!snapshot_) throw errors::Error("materialized project is unavailable");
  json::List sources;
  for (const requirementsourceadmission::Source& s : snapshot_->Sources) {
    sources.push_back(requirementsourceadmission::SourceValue(s));
  }
  return json::Object{
      {"manifest", snapshot_->Manifest.JSONValue()},
      {"proofBinding", requirementbinding::InputValue(snapshot_->Binding)},
      {"requirementSources", std::move(sources)},
      {"testEvidenceInventory", testevidenceinventory::InventoryValue(snapshot_->Inventory)},
  };
}

// Covers a null pointer; a Project that exists but is empty is refused by the member function with
// the same message.
json::Value JSONValue(const std::shared_ptr<const Project>& project) {
  if (!project) throw errors::Error("materialized project is unavailable");
  return project->JSONValue();
}

// Throws when the manifest is not admitted or the set of records does not fit it. Problems inside
// a record's content are reported through the verdicts instead, and the returned Project is set
// only when every route has an admitted record and the closure holds.
MaterializedProjectAdmission AdmitMaterializedProject(const std::vector<RoutedProjectRecord>& records,
                                                      const Manifest& manifest) {
  Manifest admitted;
  try {
    admitted = AdmitManifest(manifest.JSONValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("materialized project manifest is not admitted");
  }
  // The manifest must survive its own JSON round trip unchanged; a value that admission would
  // alter is refused here.
  if (!(admitted == manifest)) throw errors::Error("materialized project manifest is not admitted");
  // The records are only read during this call and nothing of their bytes is
  // kept, so they are not copied.
  if (records.size() > admitted.Routes.size()) {
    throw errors::Error("materialized project has more records than manifest routes");
  }
  // Keys and pointers borrow from records, which must stay unchanged until the call ends.
  std::map<std::string_view, const RoutedProjectRecord*> byPath;
  for (const RoutedProjectRecord& record : records) {
    const bool routed = std::any_of(admitted.Routes.begin(), admitted.Routes.end(),
                                    [&](const Route& r) { return r.Path == record.Path; });
    if (!routed) throw errors::Error("materialized project record is outside the manifest");
    if (!byPath.emplace(record.Path, &record).second) {
      throw errors::Error("materialized project record paths must be unique");
    }
  }
  MaterializedProjectAdmission result;
  admittedProjectChildren children;
  knownContents known;
  // Paths are unique and routed by now, so equal sizes mean that no route lacks a record. With 4
  // records for 5 routes this starts false: the 4 still get verdicts, but the closure is not
  // evaluated.
  bool whole = records.size() == admitted.Routes.size();
  // Walking the routes rather than the records puts verdicts and sources in manifest order,
  // whatever order the caller used.
  for (const Route& route : admitted.Routes) {
    const auto found = byPath.find(route.Path);
    if (found == byPath.end()) continue;
    const RoutedProjectRecord& record = *found->second;
    RoutedProjectRecordAdmission verdict;
    verdict.Path = route.Path;
    // The size test comes first, so content over the limit is never hashed here.
    verdict.DigestMatches =
        static_cast<int64_t>(record.Content.size()) <= maximumFileBytes &&
        (record.Digest.empty() ? digest::SHA256BytesRef(record.Content) : record.Digest) == route.ArtifactID;
    if (verdict.DigestMatches) {
      verdict.Admitted = admitProjectChildRecord(record.Content, route, children).second;
      // Keeps the content with its matched digest for the manifest rebuild, which runs only if
      // every record is admitted.
      known.emplace(route.Path, knownContent{record.Content, route.ArtifactID});
    }
    whole = whole && verdict.Admitted;
    result.Records.push_back(verdict);
  }
  if (!whole) return result;
  result.ClosureEvaluated = true;
  auto snapshot = std::make_shared<materializedProjectSnapshot>();
  snapshot->Binding = std::move(children.binding);
  snapshot->BindingPath = std::move(children.bindingPath);
  snapshot->Inventory = std::move(children.inventory);
  snapshot->InventoryPath = std::move(children.inventoryPath);
  snapshot->Manifest = admitted;
  snapshot->Sources = std::move(children.sources);
  // A closure failure is a result and not an exception: ClosureEvaluated stays true,
  // ClosureAdmitted stays false and no Project is set.
  try {
    validateMaterializedProjectSnapshot(*snapshot, &known);
    result.ClosureAdmitted = true;
    result.Project = std::make_shared<const Project>(projectAccess::make(std::move(snapshot)));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  return result;
}

// All-or-nothing counterpart of AdmitMaterializedProject: the first problem throws. There are no
// file bytes here, so the closure check runs without known contents.
Project AdmitProject(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("materialized project must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, {"manifest", "proofBinding", "requirementSources", "testEvidenceInventory"},
                   "materialized project");
  auto snapshot = std::make_shared<materializedProjectSnapshot>();
  snapshot->Manifest = AdmitManifest(admit::Member(object, "manifest"));
  snapshot->Sources = admitSources(admit::Member(object, "requirementSources"));
  // The projection carries the two records without their paths, so the paths are looked up by kind
  // in the manifest before the artifact objects are put together.
  for (const Route& r : snapshot->Manifest.Routes) {
    if (r.ArtifactKind == kindBinding) snapshot->BindingPath = r.Path;
    if (r.ArtifactKind == kindInventory) snapshot->InventoryPath = r.Path;
  }
  std::tie(snapshot->BindingPath, snapshot->Binding) = admitBindingArtifact(
      json::Object{{"path", snapshot->BindingPath}, {"record", admit::Member(object, "proofBinding")}});
  std::tie(snapshot->InventoryPath, snapshot->Inventory) = admitInventoryArtifact(
      json::Object{{"path", snapshot->InventoryPath}, {"record", admit::Member(object, "testEvidenceInventory")}});
  validateMaterializedProjectSnapshot(*snapshot);
  return projectAccess::make(std::move(snapshot));
}

}  // namespace corvane::adoptionmaterialization
