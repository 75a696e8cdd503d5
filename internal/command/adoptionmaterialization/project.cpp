// Admission of a materialized project, from the routed files' bytes or from its
// JSON projection.
#include <algorithm>
#include <set>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmaterialization {

struct projectAccess {
  static Project make(std::shared_ptr<const materializedProjectSnapshot> snapshot) {
    Project p;
    p.snapshot_ = std::move(snapshot);
    return p;
  }
  static const materializedProjectSnapshot* snapshot(const Project& p) { return p.snapshot_.get(); }
};

std::pair<std::string, bool> admitProjectChildRecord(std::string_view content, const Route& route,
                                                     admittedProjectChildren& children) {
  try {
    const json::Value value = admission::DecodeJSONBytes(content, maximumFileBytes);
    if (route.ArtifactKind == kindRequirementSource) {
      requirementsourceadmission::Result result = requirementsourceadmission::Evaluate(value);
      if (result.ExitCode != 0) return {"", false};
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
      requirementbinding::Result result = requirementbinding::Build(value);
      if (result.Record.State != "passed") return {"", false};
      children.binding = std::move(result.Input);
      children.bindingPath = route.Path;
      return {children.binding.BindingID, true};
    }
  } catch (const errors::Error&) {
  }
  return {"", false};
}

void validateMaterializedProjectSnapshot(const materializedProjectSnapshot& snapshot) {
  Request request;
  request.Binding = snapshot.Binding;
  request.BindingPath = snapshot.BindingPath;
  request.Inventory = snapshot.Inventory;
  request.InventoryPath = snapshot.InventoryPath;
  request.Sources = snapshot.Sources;
  request.ProjectID = snapshot.Manifest.ProjectID;
  request.RequestID = snapshot.Manifest.MaterializationRequestID;
  request.SourcePlanID = snapshot.Manifest.SourcePlanID;
  validateClosure(request);
  const Manifest rebuilt = buildManifest(request, childArtifacts(request));
  if (!(rebuilt == snapshot.Manifest)) {
    throw errors::Error("project routing manifest does not exactly match its materialized children");
  }
}

const Manifest& Project::Manifest() const {
  if (!snapshot_) throw errors::Error("materialized project is unavailable");
  return snapshot_->Manifest;
}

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

json::Value JSONValue(const std::shared_ptr<const Project>& project) {
  if (!project) throw errors::Error("materialized project is unavailable");
  return project->JSONValue();
}

MaterializedProjectAdmission AdmitMaterializedProject(const std::vector<RoutedProjectRecord>& records,
                                                      const Manifest& manifest) {
  Manifest admitted;
  try {
    admitted = AdmitManifest(manifest.JSONValue());
  } catch (const errors::Error&) {
    throw errors::Error("materialized project manifest is not admitted");
  }
  if (!(admitted == manifest)) throw errors::Error("materialized project manifest is not admitted");
  const std::vector<RoutedProjectRecord> copies = records;
  if (copies.size() > admitted.Routes.size()) {
    throw errors::Error("materialized project has more records than manifest routes");
  }
  std::set<std::string, std::less<>> seen;
  for (const RoutedProjectRecord& record : copies) {
    const bool routed = std::any_of(admitted.Routes.begin(), admitted.Routes.end(),
                                    [&](const Route& r) { return r.Path == record.Path; });
    if (!routed) throw errors::Error("materialized project record is outside the manifest");
    if (!seen.insert(record.Path).second) throw errors::Error("materialized project record paths must be unique");
  }
  MaterializedProjectAdmission result;
  admittedProjectChildren children;
  bool whole = copies.size() == admitted.Routes.size();
  for (const Route& route : admitted.Routes) {
    const auto record =
        std::find_if(copies.begin(), copies.end(), [&](const RoutedProjectRecord& r) { return r.Path == route.Path; });
    if (record == copies.end()) continue;
    RoutedProjectRecordAdmission verdict;
    verdict.Path = route.Path;
    verdict.DigestMatches = static_cast<int64_t>(record->Content.size()) <= maximumFileBytes &&
                            digest::SHA256BytesRef(record->Content) == route.ArtifactID;
    if (verdict.DigestMatches) verdict.Admitted = admitProjectChildRecord(record->Content, route, children).second;
    whole = whole && verdict.Admitted;
    result.Records.push_back(verdict);
  }
  if (!whole) return result;
  result.ClosureEvaluated = true;
  auto snapshot = std::make_shared<materializedProjectSnapshot>();
  snapshot->Binding = children.binding;
  snapshot->BindingPath = children.bindingPath;
  snapshot->Inventory = children.inventory;
  snapshot->InventoryPath = children.inventoryPath;
  snapshot->Manifest = admitted;
  snapshot->Sources = children.sources;
  try {
    validateMaterializedProjectSnapshot(*snapshot);
    result.ClosureAdmitted = true;
    result.Project = std::make_shared<const Project>(projectAccess::make(std::move(snapshot)));
  } catch (const errors::Error&) {
  }
  return result;
}

Project AdmitProject(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("materialized project must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, {"manifest", "proofBinding", "requirementSources", "testEvidenceInventory"},
                   "materialized project");
  auto snapshot = std::make_shared<materializedProjectSnapshot>();
  snapshot->Manifest = AdmitManifest(admit::Member(object, "manifest"));
  snapshot->Sources = admitSources(admit::Member(object, "requirementSources"));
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
