// Private steps of the snapshot admission, shared by the package's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementcontext/requirementcontext.h"

namespace corvane::requirementcontext {

// The project-origin member of a snapshot: what the adopted project adds.
struct projectOrigin {
  adoptionmaterialization::Manifest manifest;
  testevidenceinventory::Inventory inventory;
};

struct snapshotAccess {
  static void setOrigin(Snapshot& s, std::shared_ptr<const projectOrigin> origin) { s.origin_ = std::move(origin); }
  static const projectOrigin* origin(const Snapshot& s) { return s.origin_.get(); }
};

// Which of the two snapshot variants a shared step serves.
enum class variant { catalog, project };

// The admitted projections and their canonical object.
struct admittedProjections {
  requirementspectree::Tree tree;
  std::vector<requirementsourceadmission::Source> sources;  // by source id
  std::optional<requirementbinding::Input> binding;
  std::optional<json::Value> coverage;
  json::Value projections;
};

// Returns the projections admitted by their owners, in canonical form.
admittedProjections admitSnapshotProjections(const json::Object& projections);

// Returns the admitted source inventory of `raw`, sorted for the variant.
std::vector<Source> admitSourceInventory(const json::Value& raw, variant v);

// Sorts an inventory by sourceRef (catalog) or by kind, then sourceRef (project).
void sortSourceInventory(std::vector<Source>& sources, variant v);

// Returns the identity list of an inventory, in inventory order.
json::List sourceIdentityValues(const std::vector<Source>& sources);

// Returns the admitted digest reference "sha256:<64 hex>" under `label`.
std::string admitDigestRef(const json::Value& raw, std::string_view label);

// Returns normally when `raw` is exactly the expected list of non-claims.
void admitExactNonClaims(const json::Value& raw, const std::vector<std::string>& expected);

// Returns the snapshot when its JSON form fits its variant's shape and the byte limit.
Snapshot validateSnapshotSize(Snapshot snapshot);

// The structural shapes of the two variants.
const jsonshape::Shape& catalogSnapshotShape();
const jsonshape::Shape& projectSnapshotShape();

// Returns the admitted project-origin snapshot of an object holding `projectOrigin`.
Snapshot admitProjectSnapshot(const json::Object& record);

// Returns the JSON member `projectOrigin`.
json::Value projectOriginValue(const projectOrigin& origin);

// Returns the identity object of a project-origin snapshot.
json::Value projectSnapshotIdentity(const Snapshot& snapshot);

}  // namespace corvane::requirementcontext
