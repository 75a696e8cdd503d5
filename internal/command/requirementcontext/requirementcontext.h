// The requirement context snapshot: one content-addressed record that binds a
// specification tree, one or more requirement source documents, an optional
// proof binding input and an optional coverage view output to the inventory of
// the repository files they were read from.
//
// A snapshot exists as JSON (kind "tessal.requirement-context", schema version
// 4) and as the admitted `Snapshot`. The only way from JSON to a `Snapshot` is
// `AdmitSnapshot`, which re-runs every owner's admission on the projections,
// re-checks the inventory against them and recomputes `snapshotId`; the only
// way back is `SnapshotValue`. A snapshot comes in two variants: the catalog
// variant that `requirement-context-compose` writes, and the project-origin
// variant that `FromProject` derives from an adopted project.
//
//   requirementcontext::Snapshot s = requirementcontext::AdmitSnapshot(raw);  // throws
//   for (const auto& source : s.RequirementSources) use(source.Requirements());
//   json::Value out = requirementcontext::SnapshotValue(s);  // same snapshotId when admitted again
//   json::Value composed = requirementcontext::Compose("/repo", catalog);  // reads below /repo only
//
// Everything here is a pure function of its arguments; an admitted snapshot is
// never changed, so several threads may read one at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementcontext {

inline constexpr int64_t SnapshotSchemaVersion = 4;
inline constexpr std::string_view ContextKind = "tessal.requirement-context";
// Largest snapshot, in bytes of pretty canonical JSON with its final newline.
inline constexpr int64_t maxSnapshotBytes = 8388608;

// Returns the three fixed non-claims of every snapshot, in order.
const std::vector<std::string>& BoundaryNonClaims();

// One entry of the physical source inventory. Absent members are "".
struct Source {
  std::string CurrentDigest;   // digest reference of the bytes read
  std::string ExpectedDigest;  // the caller's expectation, equal to CurrentDigest when set
  std::string Kind;            // "spec_tree", "requirement_source", "proof_binding", "coverage",
                               // "project_manifest" or "test_inventory"
  std::string NodeID;          // requirement sources only
  std::string Path;            // repository-relative
  std::string SourceRef;       // the projection the file feeds
  std::string SourceRole;      // "requirements" for requirement sources only
  bool operator==(const Source&) const = default;
};

struct projectOrigin;

// An admitted snapshot. Build one with AdmitSnapshot or FromProject only.
struct Snapshot {
  std::string CatalogID;
  std::string SnapshotID;
  std::string ExpectedDigestCoverage;               // "none", "all" or "partial"
  std::vector<requirementcontext::Source> Sources;  // in inventory order
  requirementspectree::Tree Tree;
  std::vector<requirementsourceadmission::Source> RequirementSources;  // by source id
  std::optional<requirementbinding::Input> ProofBinding;
  std::optional<json::Value> Coverage;  // the re-admitted coverage view output
  json::Value Projections;              // the canonical projections object

  // Returns true for a snapshot derived from an adopted project.
  bool IsProjectOrigin() const { return origin_ != nullptr; }
  // Return the project's routing manifest and direct test evidence inventory;
  // nullptr for a catalog snapshot.
  const adoptionmaterialization::Manifest* ProjectManifest() const;
  const testevidenceinventory::Inventory* ProjectInventory() const;

 private:
  friend struct snapshotAccess;
  std::shared_ptr<const projectOrigin> origin_;
};

// Returns the JSON object of an admitted snapshot; admitting it again gives an
// equal snapshot with the same id. Never fails.
json::Value SnapshotValue(const Snapshot& snapshot);

// Returns the admitted snapshot of a decoded JSON value, of either variant.
// Throws the first violation ("requirement context must be an object", ...).
Snapshot AdmitSnapshot(const json::Value& raw);

// Returns AdmitSnapshot(raw) for a caller that only reads the admitted parts,
// refusing exactly what it refuses: its `Projections` stay null. A catalog
// snapshot's identity, shape and size are checked part by part, so its
// canonical projections are never held whole.
Snapshot AdmitSnapshotToRead(const json::Value& raw);

// Returns AdmitSnapshotToRead(raw) for a caller that reads neither the
// projections nor the coverage record nor the classes of the proof binding's
// bindings, refusing exactly what it refuses: its `Coverage` stays empty too,
// the record checked where `raw` holds it, and for a catalog snapshot so do
// the EnvironmentClasses of ProofBinding->Bindings (the witness commands keep
// theirs).
Snapshot AdmitSnapshotToCheck(const json::Value& raw);

// Returns AdmitSnapshotToCheck(raw) for a caller that gives the document up,
// refusing exactly what it refuses: the requirement source documents are moved
// into their admissions, and `raw` is left null.
Snapshot AdmitOwnedSnapshotToCheck(json::Value&& raw);

// Returns the shape that accepts exactly one of the two snapshot variants, for
// inputs that embed a snapshot. Built once.
const jsonshape::Shape& SnapshotShape();

// The most bytes one file named by a compose catalog, and all of them together, may hold.
inline constexpr int64_t maxSourceBytes = 4194304;
inline constexpr int64_t maxTotalBytes = 12582912;

// Returns the snapshot JSON composed from the files a catalog (schema version
// 2) names below `repoRoot`, after admitting it with AdmitSnapshot. Reads only
// those files, never through a link or outside the root; writes nothing.
// Throws the first failure; nothing partial is returned.
json::Value Compose(std::string_view repoRoot, const json::Value& catalog);

// Returns the input guide that follows the usage of requirement-context-compose,
// with every command spelled for the renderer's launcher.
std::string InputGuide(const cliexec::Renderer& renderer);

// The slice record's kind and its largest size in bytes of pretty canonical JSON.
inline constexpr std::string_view SliceKind = "tessal.requirement-context-slice";
inline constexpr int64_t maxOperationBytes = 25165824;

// The builder of requirement-context-slice: returns the slice record of an
// input {schemaVersion 2, context, sliceId, query}, whatever its state
// ("selected" or "no_match"). Taken by value: the decoded context is released
// once admitted. Throws the first failure.
json::Value Slice(json::Value raw);

// Writes the record Slice returns for `raw` in `layout` ("pretty" or
// "compact", canonical bytes and the final line feed) to `write` in pieces:
// each requirement is written to text once built, so the record never holds
// its requirements as values. Throws Slice's errors, or "unsupported JSON
// layout: %s", before the first piece; what `write` throws passes through.
void WriteSlice(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the slice record of an admitted snapshot for a caller query and slice
// id (a JSON string), checked against the slice output shape and the byte
// bound. The snapshot is only read. Throws the first failure.
json::Value SliceSnapshot(const json::Value& rawQuery, const json::Value& rawSliceID, const Snapshot& snapshot);

// Returns the project-origin snapshot of an admitted project, with the digest
// reference of the manifest file's bytes as the caller read them. Throws the
// first failure.
Snapshot FromProject(const adoptionmaterialization::Project& project, std::string_view manifestContentDigest);

}  // namespace corvane::requirementcontext
