// The project-origin snapshot: derived from an adopted project, and admitted by
// deriving it again from the project it carries.
#include <algorithm>
#include <map>
#include <utility>

#include "internal/command/requirementcontext/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {
namespace {

// These names and the annotation end up in the spec tree projection, which the snapshot id covers.
// Changing one changes the id of every project snapshot and makes records written earlier fail the
// derived-tree comparison in admitProjectSnapshot.
constexpr std::string_view collectionTreeID = "project.collection";
constexpr std::string_view collectionNodeID = "project.root";
constexpr std::string_view collectionAnnotation =
    "This collection is routing-only and does not infer product hierarchy.";

// The one-node routing tree that stands in for a product hierarchy.
requirementspectree::Tree collectionTree(const std::string& projectID, std::vector<std::string> sourceIDs) {
  // Sorting makes the tree, and with it the snapshot id, independent of the order in which the
  // project lists its sources. A repeated id is kept and gives two refs.
  std::sort(sourceIDs.begin(), sourceIDs.end());
  requirementspectree::Node node;
  node.NodeID = collectionNodeID;
  node.NodeKind = "meta_spec";
  node.Label = projectID;
  node.DisplayOrder = 1;
  for (const std::string& id : sourceIDs) {
    requirementspectree::SourceRef ref;
    ref.SourceRefID = id;
    ref.SourceID = id;
    ref.SourceRefKind = "source_id";
    ref.SourceRole = "requirements";
    node.SourceRefs.push_back(std::move(ref));
  }
  requirementspectree::Tree tree;
  tree.TreeID = collectionTreeID;
  tree.RootNodeID = collectionNodeID;
  tree.CallerAnnotations = {std::string(collectionAnnotation)};
  tree.Nodes.push_back(std::move(node));
  return tree;
}

// The physical inventory: the manifest file and each routed file.
std::vector<Source> projectSources(const adoptionmaterialization::Manifest& manifest, const std::string& inventoryID,
                                   const std::string& bindingID,
                                   const std::vector<requirementsourceadmission::Source>& sources,
                                   const std::string& manifestDigest) {
  // When two sources name the same path, emplace keeps the first.
  std::map<std::string, std::string, std::less<>> sourceByPath;
  for (const requirementsourceadmission::Source& s : sources) sourceByPath.emplace(s.RequirementsPath(), s.SourceID());
  std::vector<Source> out;
  Source manifestSource;
  manifestSource.Kind = "project_manifest";
  manifestSource.Path = adoptionmaterialization::ManifestPath;
  // The manifest entry gets no ExpectedDigest, while each route entry below gets one. That mix is
  // why fromProjectValue can state the coverage as partial.
  manifestSource.SourceRef = manifest.ProjectID;
  manifestSource.CurrentDigest = manifestDigest;
  out.push_back(std::move(manifestSource));
  for (const adoptionmaterialization::Route& route : manifest.Routes) {
    Source s;
    s.Path = route.Path;
    // Both digests come from the same route field, so they cannot differ here.
    s.CurrentDigest = route.ArtifactID;
    s.ExpectedDigest = route.ArtifactID;
    if (route.ArtifactKind == "requirement_source") {
      s.Kind = "requirement_source";
      auto it = sourceByPath.find(route.Path);
      // A route whose path matches no admitted source keeps an empty SourceRef.
      if (it != sourceByPath.end()) s.SourceRef = it->second;
      s.NodeID = collectionNodeID;
      s.SourceRole = "requirements";
    } else if (route.ArtifactKind == "test_evidence_inventory") {
      s.Kind = "test_inventory";
      s.SourceRef = inventoryID;
    } else {
      // Any artifact kind other than the two named above lands here.
      s.Kind = "proof_binding";
      s.SourceRef = bindingID;
    }
    out.push_back(std::move(s));
  }
  // admitProjectSnapshot compares whole inventories entry by entry, so the derived one must be in
  // the project variant's order.
  sortSourceInventory(out, variant::project);
  return out;
}

// The id covers the projections together with the members from projectIdentityMembers, so
// CatalogID, Sources, Projections and the origin must be set before the call. The snapshot is not
// const because its projections are lent to the hashed value; callers read them again afterwards.
std::string snapshotDigest(Snapshot& snapshot) {
  const projectionsLoan loan(snapshot.Projections, projectIdentityMembers(snapshot));
  return digest::StableJSONSHA256Ref(loan.value());
}

// The parts are admitted from the project's JSON value and then tied together: the manifest gives
// the catalog id and the routes, the source ids give the tree, and that tree is admitted with the
// sources and the binding as one set of projections.
Snapshot fromProjectValue(const json::Value& project, std::string_view manifestContentDigest) {
  const std::string manifestDigest =
      admitDigestRef(json::Value(manifestContentDigest), "project context manifest currentDigest");
  const json::Object& value = project.AsObject();
  adoptionmaterialization::Manifest manifest = adoptionmaterialization::AdmitManifest(admit::Member(value, "manifest"));
  testevidenceinventory::Inventory inventory;
  try {
    testevidenceinventory::Result result =
        testevidenceinventory::EvaluateDirect(admit::Member(value, "testEvidenceInventory"));
    // Caught just below, so a failed report ends the same way as an inventory that could not be
    // evaluated.
    if (result.ExitCode != 0) throw errors::Error("test inventory failed");
    inventory = std::move(result.Inventory);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("project context test inventory is invalid");
  }
  std::vector<std::string> sourceIDs;
  const json::Value& rawSources = admit::Member(value, "requirementSources");
  // A malformed list or id is passed over without an error here, because the same raw sources go
  // into the projection input below and are judged there.
  if (rawSources.IsList()) {
    for (const json::Value& s : rawSources.AsList()) {
      const json::Value& id = admit::Member(s, "sourceId");
      if (id.IsString()) sourceIDs.push_back(id.AsString());
    }
  }
  const requirementspectree::Tree tree = collectionTree(manifest.ProjectID, std::move(sourceIDs));
  json::Object input{{"proofBinding", admit::Member(value, "proofBinding")},
                     {"requirementSources", rawSources},
                     {"specTree", requirementspectree::TreeValue(tree)}};
  admittedProjections admitted = admitSnapshotProjections(input);
  Snapshot s;
  s.CatalogID = manifest.ProjectID;
  s.ExpectedDigestCoverage = "partial";
  // This reads the admitted sources and binding, and the manifest and inventory, before the lines
  // below move them into the snapshot and its origin.
  s.Sources = projectSources(manifest, inventory.InventoryID, admitted.binding ? admitted.binding->BindingID : "",
                             admitted.sources, manifestDigest);
  s.Tree = std::move(admitted.tree);
  s.RequirementSources = std::move(admitted.sources);
  s.ProofBinding = std::move(admitted.binding);
  s.Projections = std::move(admitted.projections);
  auto origin = std::make_shared<projectOrigin>();
  origin->manifest = std::move(manifest);
  origin->inventory = std::move(inventory);
  // The origin must be in place before the id is computed; without it projectOrigin would be
  // hashed as null.
  snapshotAccess::setOrigin(s, std::move(origin));
  s.SnapshotID = snapshotDigest(s);
  return validateSnapshotSize(std::move(s));
}

}  // namespace

json::Value projectOriginValue(const projectOrigin& origin) {
  return json::Object{{"manifest", origin.manifest.JSONValue()},
                      {"testEvidenceInventory", testevidenceinventory::InventoryValue(origin.inventory)}};
}

// The projections are not listed because snapshotDigest adds them. The digest coverage and the
// non-claims are outside the id, so admitProjectSnapshot checks both against their fixed values.
json::Object projectIdentityMembers(const Snapshot& snapshot) {
  const projectOrigin* origin = snapshotAccess::origin(snapshot);
  return json::Object{
      {"catalogId", snapshot.CatalogID},
      {"projectOrigin", origin ? projectOriginValue(*origin) : json::Value()},
      {"schemaVersion", json::Value::Number(std::to_string(SnapshotSchemaVersion))},
      {"sources", sourceIdentityValues(snapshot.Sources)},
  };
}

Snapshot FromProject(const adoptionmaterialization::Project& project, std::string_view manifestContentDigest) {
  // Checked before the project is turned into JSON, so when the digest is malformed and the
  // project is unavailable as well, the digest is what gets reported.
  admitDigestRef(json::Value(manifestContentDigest), "project context manifest currentDigest");
  return fromProjectValue(project.JSONValue(), manifestContentDigest);
}

// The record's parts are admitted, a snapshot is derived from them, and the record's own id, tree,
// inventory and catalog id must then agree with the derived ones. What is returned is the derived
// snapshot, not a copy of the record.
Snapshot admitProjectSnapshot(const json::Object& record) {
  admit::KnownKeys(record,
                   {"catalogId", "contextKind", "expectedDigestCoverage", "nonClaims", "projectOrigin", "projections",
                    "schemaVersion", "snapshotId", "sources"},
                   "project context");
  const json::Value& kind = admit::Member(record, "contextKind");
  const json::Value& coverage = admit::Member(record, "expectedDigestCoverage");
  if (!kind.IsString() || kind.AsString() != ContextKind || !coverage.IsString() || coverage.AsString() != "partial") {
    throw errors::Error("project context identity or expectedDigestCoverage is invalid");
  }
  const std::string catalogID = admit::RuleID(admit::Member(record, "catalogId"), "project context catalogId");
  bool fits = false;
  try {
    // The size is taken over the pretty layout whatever layout the record arrived in, and a record
    // that cannot be measured counts as too large.
    fits = stablejson::MarshalledSize(json::Value(record), stablejson::kLayoutPretty) <=
           static_cast<size_t>(maxSnapshotBytes);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    fits = false;
  }
  if (!fits) throw errors::Error("project context exceeds the JSON byte boundary");
  admitExactNonClaims(admit::Member(record, "nonClaims"), BoundaryNonClaims());
  const json::Value& origin = admit::Member(record, "projectOrigin");
  if (!origin.IsObject()) throw errors::Error("project context origin must be an object");
  admit::KnownKeys(origin.AsObject(), {"manifest", "testEvidenceInventory"}, "project context origin");
  const json::Value& projections = admit::Member(record, "projections");
  if (!projections.IsObject()) throw errors::Error("project context projections must be an object");
  admit::KnownKeys(projections.AsObject(), {"proofBinding", "requirementSources", "specTree"},
                   "project context projections");
  // The project is put together from two places: the manifest and test inventory come from the
  // origin, the binding and sources from the projections.
  const adoptionmaterialization::Project project = adoptionmaterialization::AdmitProject(json::Object{
      {"manifest", admit::Member(origin, "manifest")},
      {"proofBinding", admit::Member(projections, "proofBinding")},
      {"requirementSources", admit::Member(projections, "requirementSources")},
      {"testEvidenceInventory", admit::Member(origin, "testEvidenceInventory")},
  });
  std::vector<Source> sources = admitSourceInventory(admit::Member(record, "sources"), variant::project);
  std::string manifestDigest;
  bool seenManifest = false;
  for (const Source& s : sources) {
    if (s.Kind != "project_manifest") continue;
    if (seenManifest) throw errors::Error("project context requires one physical manifest");
    seenManifest = true;
    // With no manifest entry the digest stays empty, and FromProject then refuses it as a
    // malformed digest reference.
    manifestDigest = s.CurrentDigest;
  }
  Snapshot expected = FromProject(project, manifestDigest);
  requirementspectree::Tree tree;
  try {
    std::optional<requirementspectree::Tree> admitted =
        requirementspectree::AdmitPassing(admit::Member(projections, "specTree"));
    if (!admitted) throw errors::Error("spec tree failed");
    tree = std::move(*admitted);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("project context spec tree is invalid");
  }
  // This is the derived snapshot with the record's catalog id, inventory and tree put in, so
  // hashing it tests the id against what the record claims.
  Snapshot actual = expected;
  actual.CatalogID = catalogID;
  actual.Sources = sources;
  json::Object actualProjections = expected.Projections.AsObject();
  actualProjections["specTree"] = requirementspectree::TreeValue(tree);
  actual.Projections = json::Value(std::move(actualProjections));
  const json::Value& snapshotID = admit::Member(record, "snapshotId");
  bool same = false;
  try {
    same = snapshotID.IsString() && snapshotDigest(actual) == snapshotID.AsString();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    same = false;
  }
  // Identity is judged first: a changed node label under the old id fails here, while the same
  // change with a recomputed id fails at the tree comparison below.
  if (!same) throw errors::Error("project context identity does not match admitted content");
  if (!(actual.Projections.AsObject().at("specTree") == expected.Projections.AsObject().at("specTree"))) {
    throw errors::Error("project context spec tree must equal the derived collection");
  }
  if (actual.Sources != expected.Sources) {
    throw errors::Error("project context physical sources must equal the manifest route partition");
  }
  if (actual.CatalogID != expected.CatalogID)
    throw errors::Error("project context catalogId must equal the project identity");
  return expected;
}

}  // namespace corvane::requirementcontext
