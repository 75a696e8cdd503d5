// Adoption materialization: turns a reviewed materialization request (an adoption
// plan with its passing requirement sources, proof bindings and direct test
// evidence inventory) into repository files and the project routing manifest
// "tessal/project.v1.json", written only through the repository write
// transaction and only when the caller names the exact identities of the plan it
// reviewed. Readers of an adopted repository admit the manifest and its routed
// files back with AdmitManifest and AdmitMaterializedProject.
//
//   adoptionmaterialization::Plan plan = adoptionmaterialization::BuildPlan(ctx, request, root);
//   auto [code, receipt] = adoptionmaterialization::Apply(ctx, request, root,
//       plan.Transaction.TransactionID, plan.Transaction.DesiredStateID);
//   std::string text = adoptionmaterialization::RenderReceiptText(receipt);
//
// Malformed input and unmapped transaction failures are thrown as errors::Error;
// definite outcomes (blocked, pending, failed, applied) are receipts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::adoptionmaterialization {

inline constexpr std::string_view ManifestPath = "tessal/project.v1.json";
inline constexpr int64_t RequestSchemaVersion = 2;
inline constexpr int MaximumRequirementSources = 29;
inline constexpr int64_t MaximumOutputBytes = 262144;
inline constexpr int MaximumTextLines = 96;
inline constexpr int64_t MaximumTextBytes = 16384;

// One routed child record of a manifest.
struct Route {
  std::string ArtifactID;    // digest reference of the file's exact bytes
  std::string ArtifactKind;  // "requirement_source", "requirement_proof_binding" or "test_evidence_inventory"
  std::string Path;
  bool operator==(const Route&) const = default;
};

// The project routing manifest: where every canonical child record of one
// adopted project lives and which bytes it must have.
struct Manifest {
  std::string ManifestID;
  std::string MaterializationRequestID;
  std::string ProjectID;
  std::vector<Route> Routes;  // ascending by path
  std::string SourcePlanID;
  bool operator==(const Manifest&) const = default;

  // Returns the eight-key value the manifest identity is the digest of.
  json::Value identityValue() const;
  // Returns the identity value with `manifestId`: the file's JSON value.
  json::Value JSONValue() const;
};

// Returns the strictly admitted manifest; throws the first violation.
Manifest AdmitManifest(const json::Value& raw);

// Returns the structural shape of the manifest file's JSON value, for records
// that embed a manifest. Built once.
const jsonshape::Shape& ManifestShape();

// A materialization plan: the manifest and the executable write plan.
struct Plan {
  adoptionmaterialization::Manifest Manifest;
  std::vector<std::string> NonClaims;
  std::string ProjectID;
  std::string RequestID;
  std::string SourceIntent;
  std::string SourcePlanID;
  repositorytransaction::Plan Transaction;

  // Returns the plan record, kind "tessal.adoption-materialization-plan".
  json::Value JSONValue() const;
};

// The outcome of an apply or a recover.
struct Receipt {
  std::string ExpectedDesiredStateID;
  std::string ExpectedTransactionID;
  std::string FailureClass;
  std::vector<std::string> NonClaims;
  std::string Operation;  // "apply" or "recover"
  std::string ReceiptID;
  std::string State;  // "passed", "blocked", "failed", "cleanup_required", "recovery_required", "durability_unknown"
  std::optional<repositorytransaction::Result> TransactionResult;
  bool operator==(const Receipt&) const = default;

  // Returns the nine-key value the receipt identity is the digest of.
  json::Value identityValue() const;
  // Returns the identity value with `receiptId`.
  json::Value JSONValue() const;
};

// Returns the re-admitted plan record (its transaction carries no contents).
Plan AdmitPlanOutput(const json::Value& raw);
// Returns the re-admitted receipt record.
Receipt AdmitReceiptOutput(const json::Value& raw);

// Returns the plan that materializes `request` below `root`; reads the
// repository only through the transaction's planning step and writes nothing.
Plan BuildPlan(const repositorytransaction::Context& ctx, const json::Value& request, std::string_view root);

// Returns the exit code (0 only for "passed") and the receipt of applying the
// re-derived plan when both expected identities match it.
std::pair<int, Receipt> Apply(const repositorytransaction::Context& ctx, const json::Value& request,
                              std::string_view root, std::string_view expectedTransactionID,
                              std::string_view expectedDesiredStateID);

// Returns the exit code and receipt of resuming or rolling back the pending
// transaction `transactionID` ("resume" or "rollback").
std::pair<int, Receipt> Recover(const repositorytransaction::Context& ctx, std::string_view root,
                                std::string_view transactionID, std::string_view action);

// Returns the fixed-layout text forms; throw when a limit is exceeded.
std::string RenderPlanText(const Plan& plan);
std::string RenderReceiptText(const Receipt& receipt);

// The bytes of one routed file as read from the repository. A reader that
// already hashed the bytes hands the digest over so they are not hashed again.
struct RoutedProjectRecord {
  std::string Content;
  std::string Path;
  std::string Digest;  // "sha256:<hex>" of Content, or empty to have it computed
};

// The verdict on one routed file.
struct RoutedProjectRecordAdmission {
  bool Admitted = false;       // decodes and admits as the route's kind
  bool DigestMatches = false;  // at most 1 MiB and equal to the route's artifact id
  std::string Path;
  bool operator==(const RoutedProjectRecordAdmission&) const = default;
};

struct materializedProjectSnapshot;

// An admitted, whole and consistent materialized project.
class Project {
 public:
  // Returns the four-key projection {manifest, proofBinding, requirementSources,
  // testEvidenceInventory}.
  json::Value JSONValue() const;
  // Returns the admitted manifest.
  const adoptionmaterialization::Manifest& Manifest() const;

 private:
  friend struct projectAccess;
  std::shared_ptr<const materializedProjectSnapshot> snapshot_;
};

// Returns the projection of a possibly absent project; throws "materialized
// project is unavailable" for none.
json::Value JSONValue(const std::shared_ptr<const Project>& project);

struct MaterializedProjectAdmission {
  bool ClosureAdmitted = false;
  bool ClosureEvaluated = false;
  std::shared_ptr<const adoptionmaterialization::Project> Project;  // set only when the closure is admitted
  std::vector<RoutedProjectRecordAdmission> Records;                // in route order
};

// Returns the per-file verdicts and, when every routed file is present, matches
// and admits, the closure verdict; throws only for unusable inputs.
MaterializedProjectAdmission AdmitMaterializedProject(const std::vector<RoutedProjectRecord>& records,
                                                      const adoptionmaterialization::Manifest& manifest);

// Returns the project admitted from its four-key projection.
Project AdmitProject(const json::Value& raw);

// Returns the long help text of `adopt materialize plan`, every command spelled
// for the renderer's launcher.
std::string InputGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::adoptionmaterialization
