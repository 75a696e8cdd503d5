// Private parts of the package shared by its source files.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/json/json.h"

namespace corvane::adoptionmaterialization {

inline constexpr int64_t maximumFileBytes = 1048576;
inline constexpr uint32_t artifactMode = 0644;

inline constexpr std::string_view kindRequirementSource = "requirement_source";
inline constexpr std::string_view kindBinding = "requirement_proof_binding";
inline constexpr std::string_view kindInventory = "test_evidence_inventory";
inline constexpr std::string_view kindManifest = "project_routing_manifest";

// One file of a materialization.
struct artifact {
  std::string Content;
  std::string ID;
  std::string Kind;
  std::string Path;
};

// A child artifact encoded ahead of its use, or the failure of its encoding.
struct encodedArtifact {
  artifact Artifact;
  std::exception_ptr Failure;
};

// The admitted materialization request.
struct Request {
  std::string RequestID;
  std::string ProjectID;
  std::string SourcePlanID;
  std::string SourceIntent;
  std::vector<requirementsourceadmission::Source> Sources;  // ascending by requirements path
  requirementbinding::Input Binding;
  std::string BindingPath;
  testevidenceinventory::Inventory Inventory;
  std::string InventoryPath;
  std::vector<std::string> NonClaims;
  // The child artifacts in childArtifacts' order, encoded while the request was
  // admitted; empty for a request put together otherwise.
  std::vector<encodedArtifact> Encoded;
};

enum class pathRole {
  manifestTarget,
  requirementSourceTarget,
  bindingTarget,
  inventoryTarget,
  overviewReference,
  requirementSpecReference,
  witnessSourceReference,
  testSourceReference,
};

// Returns the role's name as messages print it.
std::string_view pathRoleName(pathRole role);

struct pathUse {
  std::string Path;
  pathRole Role;
  bool Target = false;
};

// Throws the first violation of the path role rules.
void validatePathRoles(const std::vector<pathUse>& uses);

Request admitRequest(const json::Value& raw);
std::vector<requirementsourceadmission::Source> admitSources(const json::Value& raw);
std::pair<std::string, requirementbinding::Input> admitBindingArtifact(const json::Value& raw);
std::pair<std::string, testevidenceinventory::Inventory> admitInventoryArtifact(const json::Value& raw);
void validateClosure(const Request& request);

// The bytes already read at a route's path, whose digest reference is known to
// be the route's artifact id.
struct knownContent {
  std::string_view Content;
  std::string_view Digest;
};
using knownContents = std::map<std::string, knownContent, std::less<>>;

// Runs every task, from several threads when there are several, and returns
// once all have finished; failures[i] holds task i's exception, if any.
void runConcurrently(const std::vector<std::function<void()>>& tasks, std::vector<std::exception_ptr>& failures);

// Returns the request's child artifacts (the sources in the request's order,
// then the binding and the inventory): those encoded ahead are moved out of the
// request, the others are encoded on several threads; throws the failure of the
// first artifact in that order that fails.
std::vector<artifact> childArtifacts(Request& request);
// The child artifacts of one source, of the binding and of the inventory.
artifact sourceArtifact(const requirementsourceadmission::Source& source);
artifact bindingArtifact(const requirementbinding::Input& binding, std::string_view path);
artifact inventoryArtifact(const testevidenceinventory::Inventory& inventory, std::string_view path);
artifact encodeArtifact(std::string_view kind, std::string_view id, std::string_view path, const json::Value& value);
// Routes each artifact by the digest of its bytes; an artifact whose bytes equal
// the known content at its path takes the known digest instead of hashing again.
Manifest buildManifest(const Request& request, const std::vector<artifact>& artifacts,
                       const knownContents* known = nullptr);
// The same manifest for the request's own child artifacts, each encoded and
// routed in turn instead of all held at once. With `admitted` (a manifest
// AdmitManifest returned) whose routes and ids the rebuild repeats, returns it.
Manifest rebuildManifest(const Request& request, const knownContents* known = nullptr,
                         const Manifest* admitted = nullptr);

// The four sentences every plan and receipt carries.
const std::vector<std::string>& boundaryNonClaims();
std::vector<std::string> mergedNonClaims(const std::vector<std::string>& caller);

Receipt newReceipt(std::string_view operation, std::string_view state, std::string_view failureClass,
                   std::string_view expectedTransactionID, const std::optional<repositorytransaction::Result>& result,
                   std::string_view expectedDesiredStateID, const std::vector<std::string>& callerNonClaims);

// The accumulator of admitProjectChildRecord.
struct admittedProjectChildren {
  requirementbinding::Input binding;
  std::string bindingPath;
  testevidenceinventory::Inventory inventory;
  std::string inventoryPath;
  std::vector<requirementsourceadmission::Source> sources;
};

// Returns the child id and true when `content` admits as a passed record of the
// route's kind; the accumulator gains the record.
std::pair<std::string, bool> admitProjectChildRecord(std::string_view content, const Route& route,
                                                     admittedProjectChildren& children);

struct materializedProjectSnapshot {
  requirementbinding::Input Binding;
  std::string BindingPath;
  testevidenceinventory::Inventory Inventory;
  std::string InventoryPath;
  adoptionmaterialization::Manifest Manifest;
  std::vector<requirementsourceadmission::Source> Sources;
};

// Throws unless the snapshot's records pass the closure checks and rebuild its
// manifest exactly; `known` holds the bytes the records were admitted from.
void validateMaterializedProjectSnapshot(materializedProjectSnapshot& snapshot, const knownContents* known = nullptr);

// Returns the text in canonical "pretty" JSON, final line feed included.
std::string prettyJSON(const json::Value& value);

}  // namespace corvane::adoptionmaterialization
