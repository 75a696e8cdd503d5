// Planning, applying and recovering a materialization over the repository
// write transaction.
#include <algorithm>
#include <map>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmaterialization {
namespace {

namespace rt = repositorytransaction;

// Decides whether the file already at a target path may be replaced, and throws if not. A manifest
// is matched by its project id, because its own id changes with its content. Other artifacts are
// matched by the id inside the record, so new content under the same id is accepted.
void admitExistingArtifact(std::string_view existing, std::string_view projectID, const artifact& wanted) {
  if (wanted.Kind == kindManifest) {
    json::Value value;
    try {
      value = admission::DecodeJSONBytes(existing, maximumFileBytes);
    } catch (const errors::Error& cause) {
      // Has to come before the new error, which does not carry the cause along.
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("adoption materialization refuses to replace an unknown existing artifact");
    }
    // Stays false when the manifest decodes but is not admitted, so a malformed manifest and one
    // of another project end in the same refusal.
    bool owned = false;
    try {
      owned = AdmitManifest(value).ProjectID == projectID;
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (!owned) throw errors::Error("adoption materialization existing project manifest has incompatible ownership");
    return;
  }
  // Required by the call but not used afterwards; only the id and the verdict count here.
  admittedProjectChildren children;
  const auto [id, ok] = admitProjectChildRecord(existing, Route{"", wanted.Kind, wanted.Path}, children);
  if (!ok || id != wanted.ID)
    throw errors::Error("adoption materialization existing artifact has incompatible ownership");
}

// Checks ownership of the files that the transaction found at its targets. The bytes come from the
// transaction and not from a new read, so the content judged is the content the plan was based on.
void validateExistingArtifacts(const std::vector<artifact>& artifacts, std::string_view projectID,
                               const rt::Plan& transaction) {
  // The pointers refer to elements of artifacts, so that vector must not change while the map is
  // in use.
  std::map<std::string, const artifact*, std::less<>> byPath;
  for (const artifact& a : artifacts) byPath[a.Path] = &a;
  for (size_t i = 0; i < transaction.Operations.size(); ++i) {
    const rt::Operation& op = transaction.Operations[i];
    // A target that did not exist has no owner to respect.
    if (!op.Before.Exists) continue;
    const std::optional<std::string> before = transaction.BeforeContent(i);
    // Existing bytes that cannot be obtained stop the plan; treating them as absent would skip the
    // ownership check.
    if (!before) throw errors::Error("adoption materialization existing artifact bytes are unavailable");
    const auto it = byPath.find(op.Path);
    if (it == byPath.end()) throw errors::Error("adoption materialization transaction contains an undeclared artifact");
    admitExistingArtifact(*before, projectID, *it->second);
  }
}

// Turns a transaction result into a receipt and exit code. The operation matters: rolledBack gives
// "passed" and 0 for recover, but "failed" and 1 for apply.
std::pair<int, Receipt> resultReceipt(std::string_view operation, std::string_view expectedTransactionID,
                                      std::string_view expectedDesiredStateID,
                                      const std::vector<std::string>& nonClaims, const rt::Result& result) {
  using resultState = rt::ResultState;
  // The default covers every combination not named below, for example recover with
  // alreadySatisfied.
  std::string state = "failed";
  if (operation == "apply" && (result.State == resultState::applied || result.State == resultState::alreadySatisfied)) {
    state = "passed";
  } else if (operation == "recover" &&
             (result.State == resultState::applied || result.State == resultState::rolledBack)) {
    state = "passed";
  } else if (result.State == resultState::cleanupRequired || result.State == resultState::recoveryRequired ||
             result.State == resultState::durabilityUnknown) {
    state = rt::StateText(result.State);
  }
  Receipt receipt = newReceipt(operation, state, result.FailureClass, expectedTransactionID, result,
                               expectedDesiredStateID, nonClaims);
  return {state == "passed" ? 0 : 1, std::move(receipt)};
}

// Reports an earlier transaction that still awaits recovery, as an apply result with exit code 1.
std::pair<int, Receipt> pendingReceipt(std::string_view expectedTransactionID, std::string_view expectedDesiredStateID,
                                       const errors::Error& cause, const std::vector<std::string>& nonClaims) {
  rt::Result pending;
  // The error tells nothing about how many files were applied, so the count is marked unknown and
  // not given as zero.
  pending.AppliedCountKnown = false;
  pending.FailureClass = "pending_transaction_state";
  pending.State = rt::ResultState::recoveryRequired;
  // Names the transaction to be recovered, which may differ from the expected one. It stays empty
  // if the error holds no id.
  pending.TransactionID = rt::RecoveryTransactionID(cause).value_or("");
  return resultReceipt("apply", expectedTransactionID, expectedDesiredStateID, nonClaims, pending);
}

std::pair<int, Receipt> blockedReceipt(std::string_view failureClass, std::string_view expectedTransactionID,
                                       std::string_view expectedDesiredStateID,
                                       const std::vector<std::string>& nonClaims) {
  return {1, newReceipt("apply", "blocked", failureClass, expectedTransactionID, std::nullopt, expectedDesiredStateID,
                        nonClaims)};
}

}  // namespace

// The order is fixed by what each step needs: child bytes give digests, digests give the
// manifest's routes, the manifest completes the targets, and the transaction supplies the existing
// bytes for the ownership check.
Plan BuildPlan(const rt::Context& ctx, const json::Value& raw, std::string_view root) {
  Request request = admitRequest(raw);
  std::vector<artifact> artifacts = childArtifacts(request);
  // Each file's bytes are hashed once, here, and move with their digest into the
  // transaction's targets. The manifest routes each artifact by that digest: an
  // artifact left without bytes meets a known entry without bytes at its path,
  // which hands over the digest. The existing-artifact checks below read only
  // the artifacts' kinds, identities and paths.
  std::vector<std::string> contents;
  for (artifact& a : artifacts) {
    contents.push_back(std::move(a.Content));
    // A moved-from string has unspecified content. Clearing it makes sure that the artifact really
    // is without bytes when the manifest is built.
    a.Content.clear();
  }
  // From here on hashed[i] belongs to artifacts[i], and both lists must grow together.
  std::vector<rt::HashedContent> hashed = rt::HashContents(std::move(contents));
  knownContents known;
  for (size_t i = 0; i < artifacts.size(); ++i) {
    known.emplace(artifacts[i].Path, knownContent{std::string_view(), hashed[i].SHA256()});
  }
  Plan plan;
  plan.Manifest = buildManifest(request, artifacts, &known);
  artifact manifest = encodeArtifact(kindManifest, plan.Manifest.ManifestID, ManifestPath, plan.Manifest.JSONValue());
  // The manifest is added last to both lists, after its routes were built, so it becomes a target
  // without routing itself.
  hashed.emplace_back(std::move(manifest.Content));
  manifest.Content.clear();
  artifacts.push_back(std::move(manifest));
  std::vector<rt::HashedTarget> targets;
  for (size_t i = 0; i < artifacts.size(); ++i)
    targets.push_back({std::move(hashed[i]), artifactMode, artifacts[i].Path});
  plan.Transaction = rt::BuildPlan(ctx, root, std::move(targets));
  // Runs before the plan is returned, so a file with another owner leaves the caller with an error
  // and no identities to apply.
  validateExistingArtifacts(artifacts, request.ProjectID, plan.Transaction);
  plan.NonClaims = mergedNonClaims(request.NonClaims);
  plan.ProjectID = request.ProjectID;
  plan.RequestID = request.RequestID;
  plan.SourceIntent = request.SourceIntent;
  plan.SourcePlanID = request.SourcePlanID;
  // The executable transaction stays in the returned plan; the re-admission
  // checks the record the caller will see.
  try {
    // Called only for its checks; the admitted value is dropped.
    AdmitPlanOutput(plan.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit adoption materialization plan output: %w", e);
  }
  return plan;
}

// Plans again from the request and goes on only if the result matches the identities the caller
// expects. Mismatches, a busy lock and pending recovery become receipts with code 1, while other
// errors are thrown.
std::pair<int, Receipt> Apply(const rt::Context& ctx, const json::Value& request, std::string_view root,
                              std::string_view expectedTransaction, std::string_view expectedDesiredState) {
  // Both identities are checked first, so malformed text throws before planning starts.
  const std::string transactionID =
      admit::SHA256Ref(json::Value(expectedTransaction), "adoption materialization expected transaction");
  const std::string desiredStateID =
      admit::SHA256Ref(json::Value(expectedDesiredState), "adoption materialization expected desired state");
  Plan plan;
  try {
    plan = BuildPlan(ctx, request, root);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // No plan exists at this point, hence the empty non-claims.
    if (e.Is(rt::ErrRecoveryRequired)) return pendingReceipt(transactionID, desiredStateID, e, {});
    throw;
  }
  const std::vector<std::string>& nonClaims = plan.NonClaims;
  // Compared before the transaction identity, so this class is reported even if both differ.
  if (plan.Transaction.DesiredStateID != desiredStateID) {
    return blockedReceipt("desired_state_identity_mismatch", transactionID, desiredStateID, nonClaims);
  }
  if (plan.Transaction.TransactionID == transactionID) {
    rt::Result result;
    try {
      result = rt::Apply(ctx, root, plan.Transaction);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      if (e.Is(rt::ErrRecoveryRequired)) return pendingReceipt(transactionID, desiredStateID, e, nonClaims);
      if (e.Is(rt::ErrBusy)) return blockedReceipt("transaction_busy", transactionID, desiredStateID, nonClaims);
      throw;
    }
    return resultReceipt("apply", transactionID, desiredStateID, nonClaims, result);
  }
  // The transaction identity differs. With work left to do, that means the disk is not in the
  // state the caller agreed to.
  const bool changes = std::any_of(plan.Transaction.Operations.begin(), plan.Transaction.Operations.end(),
                                   [](const rt::Operation& op) { return op.Action != "unchanged"; });
  if (changes) return blockedReceipt("transaction_identity_mismatch", transactionID, desiredStateID, nonClaims);
  // Nothing to change: ask whether the expected transaction produced this state.
  rt::Result replay;
  try {
    // Takes the caller's transaction id, since the plan just built has a different one.
    replay = rt::ReplayApplied(ctx, root, plan.Transaction, transactionID);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // Tested first, so an error that also matches a kind below is still thrown and not turned into
    // a receipt.
    if (e.Is(rt::ErrReadCleanup)) throw;
    if (e.Is(rt::ErrRecoveryRequired)) return pendingReceipt(transactionID, desiredStateID, e, nonClaims);
    if (e.Is(rt::ErrBusy)) return blockedReceipt("transaction_busy", transactionID, desiredStateID, nonClaims);
    if (e.Is(rt::ErrReplayMismatch)) {
      return blockedReceipt("transaction_identity_mismatch", transactionID, desiredStateID, nonClaims);
    }
    throw;
  }
  if (replay.State != rt::ResultState::alreadySatisfied) {
    return blockedReceipt("transaction_identity_mismatch", transactionID, desiredStateID, nonClaims);
  }
  return resultReceipt("apply", transactionID, desiredStateID, nonClaims, replay);
}

// Catches nothing, so a busy lock reaches the caller as an error. The desired state is left empty
// because a recovery receipt may not claim one.
std::pair<int, Receipt> Recover(const rt::Context& ctx, std::string_view root, std::string_view transaction,
                                std::string_view action) {
  const std::string transactionID = admit::SHA256Ref(json::Value(transaction), "adoption materialization transaction");
  const rt::Result result = rt::Recover(ctx, root, transactionID, action);
  return resultReceipt("recover", transactionID, "", {}, result);
}

}  // namespace corvane::adoptionmaterialization
