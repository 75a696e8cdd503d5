// Installing, updating and removing a skill file together with its baseline
// record through the repository write transaction.
#include <algorithm>

#include "internal/command/agentintegration/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::agentintegration {
namespace {

namespace rt = repositorytransaction;

// Plans, applies and recovers changes to a pair of files: the skill file and the baseline record
// of its size and digest. PlanLifecycle builds a transaction for both paths, and
// recognizeLifecyclePair decides from their present state whether the operation may go on.
// ApplyLifecycle plans again and runs the transaction only if the identities the caller expects
// still fit; RecoverLifecycle works from a transaction identity alone. Expected obstacles become a
// state and a failure class in the plan or receipt, while environment failures and unclassified
// errors are thrown.
constexpr uint32_t fileMode = 0644;
constexpr std::string_view baselineKind = "tessal.integration-baseline";

json::List lifecycleNonClaims() {
  return {
      "A baseline is cooperative snapshot bookkeeping, not authenticated origin, owner approval, or protection from "
      "coordinated same-user edits or rollback.",
      "File lifecycle operations do not prove native host discovery, loading, invocation, semantic correctness, merge "
      "approval, or production readiness.",
      "Recovery results describe a historical transaction, not current installed or removed state; observations do "
      "not guarantee post-return stability.",
  };
}

// Empty text stands for "no value" in the plan and receipt, and is written as JSON null instead of
// an empty string.
json::Value nullable(const std::string& text) { return text.empty() ? json::Value() : json::Value(text); }

// The one encoder of the record, used both to write it and to check a stored one. Any change to a
// key, a value or the layout therefore makes records already on disk fail admitBaseline. The mode
// text must stay in step with fileMode.
std::string baselineBytes(int64_t byteCount, std::string_view digest, const Document& document) {
  const json::Value value = json::Object{
      {"byteCount", byteCount},
      {"contentDigest", std::string(digest)},
      {"kind", std::string(baselineKind)},
      {"mode", "0644"},
      {"schemaVersion", 1},
      {"targetPath", document.Path},
      {"tool", document.Tool},
  };
  // The compact layout ends with its line feed.
  return stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
}

// The record for the document as generated now, which install and update write beside the skill
// file.
std::string currentBaseline(const Document& document) {
  return baselineBytes(static_cast<int64_t>(document.Content().size()), document.ContentDigest, document);
}

// Returns the snapshot a stored baseline records; throws when it does not admit.
rt::Snapshot admitBaseline(std::string_view stored, const Document& document) {
  json::Value value;
  try {
    // The limit of 1024 bytes applies to the whole stored record.
    value = admission::DecodeJSONBytes(stored, maximumBaselineBytes);
  } catch (const errors::Error& cause) {
    // Comes first so that a failure of the machine is not mistaken for a bad record.
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("integration baseline is invalid");
  }
  if (!value.IsObject()) throw errors::Error("integration baseline must be an object");
  const json::Object& object = value.AsObject();
  admit::KnownKeys(object, {"byteCount", "contentDigest", "kind", "mode", "schemaVersion", "targetPath", "tool"},
                   "integration baseline");
  const auto isText = [&](std::string_view key, std::string_view want) {
    const json::Value& v = admit::Member(object, key);
    return v.IsString() && v.AsString() == want;
  };
  // Ties the record to this tool and path: a record for codex copied to the claude location is
  // refused here.
  if (!isText("kind", baselineKind) || !admit::JSONNumberEquals(admit::Member(object, "schemaVersion"), 1) ||
      !isText("tool", document.Tool) || !isText("targetPath", document.Path) || !isText("mode", "0644")) {
    throw errors::Error("integration baseline identity is invalid");
  }
  int64_t byteCount = 0;
  try {
    byteCount = admit::CanonicalInteger(admit::Member(object, "byteCount"), "integration baseline byteCount");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("integration baseline byteCount is invalid");
  }
  // The upper bound is the check's read limit, and zero is refused because an empty document is
  // never installed.
  if (byteCount < 1 || byteCount > maximumCheckBytes) throw errors::Error("integration baseline byteCount is invalid");
  const std::string digest =
      admit::SHA256Ref(admit::Member(object, "contentDigest"), "integration baseline contentDigest");
  // Encoding the admitted values again must give the stored bytes exactly. A record with one extra
  // space after a colon decodes to the same values but is refused here.
  if (baselineBytes(byteCount, digest, document) != stored) {
    throw errors::Error("integration baseline encoding is not canonical");
  }
  // Built in the form of an operation's Before snapshot, so that the two can be compared with one
  // ==.
  return rt::Snapshot{byteCount, true, fileMode, digest};
}

// False for a plan whose operations are all "unchanged", and also for one without operations.
bool lifecycleHasChanges(const rt::Plan& plan) {
  return std::any_of(plan.Operations.begin(), plan.Operations.end(),
                     [](const rt::Operation& op) { return op.Action != "unchanged"; });
}

// Returns an empty string when the operation may go on, otherwise the failure class. The decision
// rests on which of the two files exists: both, the record alone, the skill file alone, or
// neither.
std::string recognizeLifecyclePair(std::string_view operation, const Document& document, const rt::Plan& plan) {
  const std::string baseline = baselinePath(document.Tool);
  const rt::Operation* skill = nullptr;
  const rt::Operation* record = nullptr;
  // BeforeContent is addressed by position, so the index is kept along with the pointer.
  size_t recordIndex = 0;
  for (size_t i = 0; i < plan.Operations.size(); ++i) {
    if (plan.Operations[i].Path == document.Path) skill = &plan.Operations[i];
    if (plan.Operations[i].Path == baseline) {
      record = &plan.Operations[i];
      recordIndex = i;
    }
  }
  const bool skillExists = skill != nullptr && skill->Before.Exists;
  if (record != nullptr && record->Before.Exists) {
    rt::Snapshot recorded;
    try {
      const std::optional<std::string> stored = plan.BeforeContent(recordIndex);
      // A record with different permissions is treated like an unreadable one, before its content
      // is looked at.
      if (!stored || record->Before.Mode != fileMode) return "invalid_baseline";
      recorded = admitBaseline(*stored, document);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      return "invalid_baseline";
    }
    if (skillExists) {
      // Compares the file on disk with its record, not with the new document. A file edited by
      // hand thus blocks install, update and remove alike, while an untouched older version
      // passes.
      if (!(skill->Before == recorded)) return "baseline_mismatch";
      // Repeating an install that changes nothing is accepted; replacing an older version has to
      // be asked for as an update.
      if (operation == "install" && lifecycleHasChanges(plan)) return "update_required";
      return "";
    }
    // With the skill file gone, remove may still clear the leftover record; install and update are
    // blocked.
    return operation == "remove" ? "" : "orphan_baseline";
  }
  if (skillExists) {
    // Without a record, a skill file is recognized only if its mode, digest and size equal the
    // generated document's.
    if (skill->Before.Mode != fileMode || skill->Before.SHA256 != document.ContentDigest ||
        skill->Before.ByteCount != static_cast<int64_t>(document.Content().size())) {
      return "unrecognized_bootstrap";
    }
    // Install may adopt such an exact copy by adding the record. Update and remove need the record
    // to exist.
    return operation == "install" ? "" : "missing_baseline";
  }
  // With neither file present, install starts afresh and remove has nothing left to do, so update
  // alone is refused.
  return operation == "update" ? "not_installed" : "";
}

// Turns the recovery-required exception into a result, so the receipt can name the pending
// transaction. The identity stays empty if the error carries none.
rt::Result pendingResult(const errors::Error& cause) {
  rt::Result r;
  r.FailureClass = "pending_transaction_state";
  r.State = rt::ResultState::recoveryRequired;
  r.TransactionID = rt::RecoveryTransactionID(cause).value_or("");
  return r;
}

std::string receiptState(std::string_view operation, rt::ResultState resultState) {
  switch (resultState) {
    case rt::ResultState::applied:
    case rt::ResultState::alreadySatisfied:
      return "passed";
    case rt::ResultState::rolledBack:
      // A rollback is the success of a recovery but the failure of an install, update or remove.
      return operation == "recover" ? "passed" : "failed";
    case rt::ResultState::cleanupRequired:
    case rt::ResultState::recoveryRequired:
    case rt::ResultState::durabilityUnknown:
      return std::string(rt::StateText(resultState));
  }
  // Reached for a value outside the cases above, which then counts as a failure.
  return "failed";
}

// The receipt's operation must be set beforehand, since receiptState reads it to judge a rollback.
void attachResult(LifecycleReceipt& receipt, const rt::Result& result) {
  receipt.result = result;
  receipt.failure = result.FailureClass;
  receipt.state = receiptState(receipt.operation, result.State);
}

// Maps the outcome of Apply or ReplayApplied onto the receipt.
void applyLifecycleResult(LifecycleReceipt& receipt, const std::function<rt::Result()>& run) {
  rt::Result result;
  try {
    result = run();
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // A clean-up error is rethrown before the tests below, so that it cannot be folded into a
    // blocked receipt.
    if (e.Is(rt::ErrReadCleanup)) throw;
    if (e.Is(rt::ErrReplayMismatch) || e.Is(rt::ErrBusy)) {
      receipt.state = "blocked";
      // An error carrying both identities is reported as busy.
      receipt.failure = e.Is(rt::ErrBusy) ? "transaction_busy" : "transaction_identity_mismatch";
      return;
    }
    // Of the errors left, a required recovery alone becomes a result; the others reach the caller
    // unchanged.
    if (!e.Is(rt::ErrRecoveryRequired)) throw;
    result = pendingResult(e);
  }
  attachResult(receipt, result);
}

}  // namespace

LifecyclePlan PlanLifecycle(const rt::Context& ctx, std::string_view root, const Document& document,
                            std::string_view operation) {
  if (operation != "install" && operation != "update" && operation != "remove") {
    throw errors::Error("integration operation must be install, update or remove");
  }
  if (document.Tool.empty() || document.Path.empty() || document.Content().empty() || document.ContentDigest.empty() ||
      document.Identity.empty()) {
    throw errors::Error("integration source document is required");
  }
  std::vector<rt::Target> targets;
  if (operation == "remove") {
    // The leading true marks a removal, which carries no content and mode 0. The record is removed
    // in the same transaction as the skill file, so the pair is handled together.
    targets = {{true, "", 0, document.Path}, {true, "", 0, baselinePath(document.Tool)}};
  } else {
    targets = {{false, document.Content(), fileMode, document.Path},
               {false, currentBaseline(document), fileMode, baselinePath(document.Tool)}};
  }
  LifecyclePlan plan;
  plan.document = document;
  plan.operation = operation;
  try {
    rt::Plan transaction = rt::BuildPlan(ctx, root, targets);
    // Runs on the built plan, because that holds the state of both files before the change.
    plan.failure = recognizeLifecyclePair(operation, document, transaction);
    if (plan.failure.empty()) {
      plan.state = "ready";
      // Stored for a "ready" plan alone. ApplyLifecycle relies on this when it dereferences the
      // transaction after testing the state.
      plan.transaction = std::move(transaction);
    } else {
      plan.state = "blocked";
    }
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // A pending transaction gets its own state and identity, so the caller knows what to recover;
    // a busy repository is merely "blocked".
    if (e.Is(rt::ErrRecoveryRequired)) {
      plan.state = "recovery_required";
      plan.failure = "pending_transaction_state";
      plan.recoveryTransactionID = rt::RecoveryTransactionID(e).value_or("");
    } else if (e.Is(rt::ErrBusy)) {
      plan.state = "blocked";
      plan.failure = "transaction_busy";
    } else {
      throw;
    }
  }
  return plan;
}

LifecycleReceipt ApplyLifecycle(const rt::Context& ctx, std::string_view root, const Document& document,
                                std::string_view operation, std::string_view expectedTransaction,
                                std::string_view expectedDesiredState) {
  // Both expected identities are admitted before planning, so a malformed one throws without the
  // repository being looked at.
  const std::string transactionID =
      admit::SHA256Ref(json::Value(expectedTransaction), "integration expected transaction");
  const std::string desiredStateID =
      admit::SHA256Ref(json::Value(expectedDesiredState), "integration expected desired state");
  // Plans afresh instead of taking a plan from the caller, so the expected identities are compared
  // with the repository as it is now.
  const LifecyclePlan plan = PlanLifecycle(ctx, root, document, operation);
  LifecycleReceipt receipt{document.Tool, std::string(operation), plan.state,  plan.failure,
                           transactionID, desiredStateID,         std::nullopt};
  if (plan.state == "recovery_required") {
    rt::Result pending;
    pending.FailureClass = "pending_transaction_state";
    pending.State = rt::ResultState::recoveryRequired;
    pending.TransactionID = plan.recoveryTransactionID;
    receipt.result = pending;
    return receipt;
  }
  if (plan.state != "ready") return receipt;
  const rt::Plan& transaction = *plan.transaction;
  receipt.failure.clear();
  // Checked before the transaction identity, so that neither Apply nor a replay runs for a desired
  // state other than the expected one.
  if (transaction.DesiredStateID != desiredStateID) {
    receipt.state = "blocked";
    receipt.failure = "desired_state_identity_mismatch";
  } else if (transaction.TransactionID == transactionID) {
    // The identity matches the plan just built, so that same plan is applied.
    applyLifecycleResult(receipt, [&] { return rt::Apply(ctx, root, transaction); });
  } else if (!lifecycleHasChanges(transaction)) {
    // Covers a caller who repeats a finished apply. Suppose install was planned as X and applied:
    // planning again finds both files unchanged under another identity, so X is passed on to be
    // confirmed as already applied.
    applyLifecycleResult(receipt, [&] { return rt::ReplayApplied(ctx, root, transaction, transactionID); });
  } else {
    // Changes are still due but under another identity, so nothing is run and the caller has to
    // plan again.
    receipt.state = "blocked";
    receipt.failure = "transaction_identity_mismatch";
  }
  return receipt;
}

LifecycleReceipt RecoverLifecycle(const rt::Context& ctx, std::string_view root, std::string_view transaction,
                                  std::string_view action) {
  const std::string transactionID = admit::SHA256Ref(json::Value(transaction), "integration recovery transaction");
  LifecycleReceipt receipt;
  // Set before attachResult, which needs "recover" here to count a rollback as passed. Tool and
  // desired state stay empty and appear as null in the JSON.
  receipt.operation = "recover";
  receipt.expectedTransactionID = transactionID;
  try {
    attachResult(receipt, rt::Recover(ctx, root, transactionID, action));
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // A busy repository is the one error turned into a receipt; others are thrown.
    if (!e.Is(rt::ErrBusy)) throw;
    receipt.state = "blocked";
    receipt.failure = "transaction_busy";
  }
  return receipt;
}

// The transaction is null unless the state is "ready", and failureClass is null exactly when there
// is no failure text.
json::Value LifecyclePlan::JSONValue() const {
  return json::Object{
      {"failureClass", nullable(failure)},
      {"kind", "tessal.integration-plan.v1"},
      {"nonClaims", lifecycleNonClaims()},
      {"operation", operation},
      {"recoveryTransactionId", nullable(recoveryTransactionID)},
      {"schemaVersion", 1},
      {"state", state},
      {"tool", document.Tool},
      {"transaction", transaction ? transaction->JSONValue() : json::Value()},
  };
}

std::string LifecyclePlan::Text() const {
  std::string text =
      errors::Format("Integration plan: %s\nTool: %s\nOperation: %s\n", {state, document.Tool, operation});
  // A blocked plan has no transaction, so its text goes straight to the reason without listing
  // operations.
  if (transaction) {
    text += errors::Format("Transaction: %s\nDesired state: %s\n",
                           {transaction->TransactionID, transaction->DesiredStateID});
    for (const rt::Operation& op : transaction->Operations) text += errors::Format("%s %s\n", {op.Action, op.Path});
  }
  if (!failure.empty()) text += "Reason: " + failure + "\n";
  if (!recoveryTransactionID.empty()) text += "Pending transaction: " + recoveryTransactionID + "\n";
  text += "File lifecycle only; baseline is cooperative bookkeeping, not authenticated origin or host activation.\n";
  return text;
}

// The expected transaction is written without nullable, since both makers of a receipt admit it as
// a digest first.
json::Value LifecycleReceipt::JSONValue() const {
  return json::Object{
      {"expectedDesiredStateId", nullable(expectedDesiredStateID)},
      {"expectedTransactionId", expectedTransactionID},
      {"failureClass", nullable(failure)},
      {"kind", "tessal.integration-receipt.v1"},
      {"nonClaims", lifecycleNonClaims()},
      {"operation", operation},
      {"schemaVersion", 1},
      {"state", state},
      {"tool", nullable(tool)},
      {"transactionResult", result ? result->JSONValue() : json::Value()},
  };
}

std::string LifecycleReceipt::Text() const {
  std::string text = errors::Format("Integration %s: %s\nTransaction: %s\n", {operation, state, expectedTransactionID});
  if (!failure.empty()) text += "Reason: " + failure + "\n";
  text += "Recovery is historical; no current host activation or post-return file stability is proven.\n";
  return text;
}

}  // namespace corvane::agentintegration
