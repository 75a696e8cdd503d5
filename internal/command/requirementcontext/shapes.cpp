// The structural shapes of the two snapshot variants.
#include <string>
#include <vector>

#include "internal/command/requirementcontext/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementcontext {
namespace {

namespace js = ::corvane::jsonshape;

// Builds the shape descriptions that snapshot records are checked against, one for the catalog
// variant and one for the project variant. Both come from a single builder that assembles the
// projections, then the members the variants share, then the inventory and origin members that
// differ. The accessors at the end hold each result in a function-local static, so a shape is
// built on the first call, and the reference returned stays valid for later callers.
const js::Shape& requirementSourceShape() {
  static const js::Shape shape = requirementsourcecodec::InputShape(requirementsourcemodel::DefaultLimits());
  return shape;
}

// One inventory entry: a union over the variant's kinds.
js::Shape snapshotSourceShape(const std::vector<std::string>& kinds) {
  std::vector<js::Shape> branches;
  // Each branch pins `kind` to its own literal, which is what lets the union below choose a branch
  // by that member.
  for (const std::string& kind : kinds) {
    std::vector<js::Property> props = {
        js::RequiredProperty("currentDigest", js::String()),
        js::OptionalProperty("expectedDigest", js::Nullable(js::String())),
        js::RequiredProperty("kind", js::StringLiteral(kind)),
        js::RequiredProperty("path", js::String()),
        js::RequiredProperty("sourceRef", js::String()),
    };
    if (kind == "requirement_source") {
      props.push_back(js::RequiredProperty("nodeId", js::String()));
      props.push_back(js::RequiredProperty("sourceRole", js::StringLiteral("requirements")));
    } else {
      // Other kinds may leave these two out or give null, but not a string: a `spec_tree` entry
      // with `nodeId` "n1" does not fit.
      props.push_back(js::OptionalProperty("nodeId", js::Null()));
      props.push_back(js::OptionalProperty("sourceRole", js::Null()));
    }
    branches.push_back(js::Object(std::move(props)));
  }
  return js::DiscriminatedUnion("kind", std::move(branches));
}

// With `placeholders`, null stands for each projection.
js::Shape makeSnapshotShape(variant v, bool placeholders = false) {
  std::vector<js::Shape> nonClaims;
  // The tuple takes one literal per text in the order returned here, so reordering the boundary
  // texts changes which records fit.
  for (const std::string& text : BoundaryNonClaims()) nonClaims.push_back(js::StringLiteral(text));
  const bool project = v == variant::project;
  // The argument is evaluated before the choice, so the full projection shapes are built even when
  // null replaces them.
  auto part = [&](const js::Shape& shape) { return placeholders ? js::Null() : shape; };
  std::vector<js::Property> projections = {
      js::RequiredProperty("specTree", part(requirementspectree::TreeInputShape())),
      js::RequiredProperty("requirementSources", js::Array(part(requirementSourceShape()), 1)),
  };
  // A project snapshot must carry its proof binding and declares no `coverage` member; a catalog
  // snapshot may omit either.
  if (project) {
    projections.push_back(js::RequiredProperty("proofBinding", part(requirementbinding::InputShape())));
  } else {
    projections.push_back(js::OptionalProperty("proofBinding", part(requirementbinding::InputShape())));
    projections.push_back(js::OptionalProperty("coverage", part(requirementcoverageview::OutputShape())));
  }
  std::vector<js::Property> props = {
      js::RequiredProperty("schemaVersion", js::IntegerLiteral(SnapshotSchemaVersion)),
      js::RequiredProperty("contextKind", js::StringLiteral(std::string(ContextKind))),
      js::RequiredProperty("catalogId", js::String()),
      js::RequiredProperty("snapshotId", js::String()),
      js::RequiredProperty("expectedDigestCoverage",
                           project ? js::StringLiteral("partial") : js::Enum({"all", "none", "partial"})),
      js::RequiredProperty("nonClaims", js::Tuple(std::move(nonClaims))),
      js::RequiredProperty("projections", js::Object(std::move(projections))),
  };
  if (project) {
    props.push_back(js::RequiredProperty(
        "sources",
        js::Array(snapshotSourceShape({"project_manifest", "test_inventory", "proof_binding", "requirement_source"}),
                  1)));
    props.push_back(js::RequiredProperty(
        "projectOrigin",
        js::Object({js::RequiredProperty("manifest", adoptionmaterialization::ManifestShape()),
                    js::RequiredProperty("testEvidenceInventory", testevidenceinventory::DirectInventoryShape())})));
  } else {
    props.push_back(js::RequiredProperty(
        "sources",
        js::Array(snapshotSourceShape({"coverage", "proof_binding", "requirement_source", "spec_tree"}), 1)));
  }
  return js::Object(std::move(props));
}

}  // namespace

const jsonshape::Shape& catalogSnapshotShape() {
  static const jsonshape::Shape shape = makeSnapshotShape(variant::catalog);
  return shape;
}

const jsonshape::Shape& catalogSnapshotOuterShape() {
  // Only projection contents become null; the list around the sources stays, with its minimum of
  // one. Two requirement sources are thus written as [null, null], while the inventory and the
  // other members keep their full checks.
  static const jsonshape::Shape shape = makeSnapshotShape(variant::catalog, true);
  return shape;
}

// Shares the object used inside the full shapes, so a source document checked alone meets the same
// rules and limits as one checked within a snapshot.
const jsonshape::Shape& snapshotSourceDocumentShape() { return requirementSourceShape(); }

const jsonshape::Shape& projectSnapshotShape() {
  static const jsonshape::Shape shape = makeSnapshotShape(variant::project);
  return shape;
}

const jsonshape::Shape& SnapshotShape() {
  // Both variants carry the same `schemaVersion` and `contextKind` literals, so neither member can
  // select a branch as `kind` does for inventory entries.
  static const jsonshape::Shape shape = js::OneOf({catalogSnapshotShape(), projectSnapshotShape()});
  return shape;
}

}  // namespace corvane::requirementcontext
