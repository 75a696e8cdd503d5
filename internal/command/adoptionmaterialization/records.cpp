// The plan and receipt records, their re-admission and their text forms.
#include <algorithm>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmaterialization {
namespace {

// Writes, re-admits and renders the two records of a materialization: the plan, and the receipt
// that reports an apply or a recovery. Admission reads the fields into a typed record, checks how
// they relate to each other, then writes the record out again and requires the same text as the
// input. A new receipt is hashed over its content and sent through that same admission before a
// caller gets it. Writer and reader of each record therefore have to change together, or records
// written here would be refused here.
constexpr std::string_view planKind = "tessal.adoption-materialization-plan";
constexpr std::string_view receiptKind = "tessal.adoption-materialization-receipt";

// An empty string stands for an absent value in the typed records and becomes JSON null on output;
// optionalDigest turns null back into an empty string.
json::Value nullable(const std::string& text) { return text.empty() ? json::Value() : json::Value(text); }

// Accepts a sorted list that contains every boundary sentence word for word; further sentences
// from the caller are kept. The failures caught here are reported under the one message the caller
// supplies.
std::vector<std::string> admitRecordNonClaims(const json::Value& raw, std::string_view context,
                                              std::string_view message) {
  try {
    std::vector<std::string> nonClaims = admit::PreserveSortedTextArray(raw, context, false);
    for (const std::string& required : boundaryNonClaims()) {
      // The binary search depends on the order PreserveSortedTextArray has just checked. The short
      // error text is caught below and replaced.
      if (!std::binary_search(nonClaims.begin(), nonClaims.end(), required)) throw errors::Error("missing");
    }
    return nonClaims;
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error(std::string(message));
  }
}

// Compares the pretty-printed input with the pretty-printed record rebuilt from it, so any value
// that admission read differently from how it was written is refused. The size limit is tested
// first, which spares encoding the rebuilt value for oversized input. An equal rebuilt text is
// then within the limit as well.
void requireCanonical(const json::Value& raw, const json::Value& rebuilt, std::string_view encodeMessage,
                      std::string_view message) {
  std::string given;
  try {
    given = prettyJSON(raw);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error(std::string(encodeMessage));
  }
  if (static_cast<int64_t>(given.size()) > MaximumOutputBytes || given != prettyJSON(rebuilt)) {
    throw errors::Error(std::string(message));
  }
}

// Requires the transaction to write the manifest file and every routed file, and nothing else. For
// a manifest with 3 routes that means 4 operations, in ascending path order.
void validatePlanRouteClosure(const Manifest& manifest, const repositorytransaction::Plan& transaction) {
  std::vector<std::string> wanted = {std::string(ManifestPath)};
  for (const Route& r : manifest.Routes) wanted.push_back(r.Path);
  std::sort(wanted.begin(), wanted.end());
  // Paths are collected in operation order and not sorted, so the final comparison also refuses
  // misordered or repeated operations.
  std::vector<std::string> seen;
  for (const repositorytransaction::Operation& op : transaction.Operations) {
    // Every target has to exist afterwards with the artifact mode, so an operation that removes a
    // file cannot be part of a plan.
    if (!op.After.Exists || op.After.Mode != artifactMode) {
      throw errors::Error("adoption materialization transaction target projection is invalid");
    }
    if (op.Path == ManifestPath) {
      // The manifest has no route of its own to compare with, so its bytes are produced again and
      // matched by length and digest. The target must thus hold exactly the pretty-printed form. A
      // manifest that cannot be encoded counts as inconsistent.
      bool consistent = false;
      try {
        const std::string bytes = prettyJSON(manifest.JSONValue());
        consistent = static_cast<int64_t>(bytes.size()) == op.After.ByteCount &&
                     digest::SHA256BytesRef(bytes) == op.After.SHA256;
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
      }
      if (!consistent) throw errors::Error("adoption materialization manifest transaction target is inconsistent");
    } else {
      const auto route = std::find_if(manifest.Routes.begin(), manifest.Routes.end(),
                                      [&](const Route& r) { return r.Path == op.Path; });
      // A path outside the manifest fails here at once; a route that no operation writes is found
      // only by the comparison after the loop.
      if (route == manifest.Routes.end() || route->ArtifactID != op.After.SHA256) {
        throw errors::Error("adoption materialization route identity does not match its transaction target");
      }
    }
    seen.push_back(op.Path);
  }
  if (seen != wanted) {
    throw errors::Error("adoption materialization manifest routes do not close the transaction target set");
  }
}

// Returns the receipt state a transaction result implies for the operation.
std::string expectedReceiptState(std::string_view operation, repositorytransaction::ResultState resultState) {
  using state = repositorytransaction::ResultState;
  // Success depends on the operation. A rolled-back transaction passes for a recovery but falls
  // through to failed for an apply, and an already satisfied one does the reverse.
  if (operation == "apply" && (resultState == state::applied || resultState == state::alreadySatisfied))
    return "passed";
  if (operation == "recover" && (resultState == state::applied || resultState == state::rolledBack)) return "passed";
  // These states leave work or doubt behind, so the receipt carries their own text instead of
  // folding them into failed.
  if (resultState == state::cleanupRequired || resultState == state::recoveryRequired ||
      resultState == state::durabilityUnknown) {
    return std::string(repositorytransaction::StateText(resultState));
  }
  return "failed";
}

// Checks the fields of a receipt against each other and throws on the first contradiction. It runs
// on every receipt that is admitted, including those newReceipt builds.
void validateReceiptRelation(const Receipt& r) {
  if (r.ExpectedTransactionID.empty()) {
    throw errors::Error("adoption materialization receipt requires an expected transaction identity");
  }
  // The desired state belongs to an apply alone: it is required there and refused for a recovery
  // just below.
  if (r.Operation == "apply" && r.ExpectedDesiredStateID.empty()) {
    throw errors::Error("adoption materialization apply receipt requires an expected desired-state identity");
  }
  if (r.Operation == "recover" && !r.ExpectedDesiredStateID.empty()) {
    throw errors::Error("adoption materialization recovery receipt must not claim an expected desired state");
  }
  // Without a transaction result there is nothing further to compare, so the receipt must be
  // blocked and name a failure class.
  if (!r.TransactionResult) {
    if (r.State != "blocked" || r.FailureClass.empty()) {
      throw errors::Error("adoption materialization receipt without transaction result must be blocked");
    }
    return;
  }
  const repositorytransaction::Result& result = *r.TransactionResult;
  // State and failure class are not free choices once a result exists: the state is derived again
  // from the result and the class must be equal to the result's.
  if (r.State != expectedReceiptState(r.Operation, result.State) || r.FailureClass != result.FailureClass) {
    throw errors::Error("adoption materialization receipt outcome contradicts its transaction result");
  }
  // An apply that stops at a pending transaction may report an identity other than the expected
  // one. Only this combination of operation, state and failure class is exempt from the identity
  // check below.
  const bool observedPending = r.Operation == "apply" &&
                               result.State == repositorytransaction::ResultState::recoveryRequired &&
                               result.FailureClass == "pending_transaction_state";
  if (!result.TransactionID.empty() && result.TransactionID != r.ExpectedTransactionID && !observedPending) {
    throw errors::Error("adoption materialization receipt transaction identity is inconsistent");
  }
  // The check above lets an empty identity through; this one closes that gap for passed receipts.
  // Since the pending exemption needs a state that is never passed, a passed receipt ends up with
  // exactly the expected transaction identity.
  if (r.State == "passed" && result.TransactionID.empty()) {
    throw errors::Error("adoption materialization passed receipt requires an observed transaction identity");
  }
  if (r.Operation == "apply" && !result.RecoveredBy.empty()) {
    throw errors::Error("adoption materialization apply receipt must not claim recovery attribution");
  }
  if (r.Operation == "recover" && r.State == "passed" && result.RecoveredBy.empty()) {
    throw errors::Error("adoption materialization recovery receipt requires recovery attribution");
  }
  // Recovery that got as far as cleanup or unknown durability must also say how it recovered. For
  // the failed and recovery-required outcomes the attribution may be missing.
  if (r.Operation == "recover" &&
      (result.State == repositorytransaction::ResultState::cleanupRequired ||
       result.State == repositorytransaction::ResultState::durabilityUnknown) &&
      result.RecoveredBy.empty()) {
    throw errors::Error("adoption materialization recovery cleanup receipt requires recovery attribution");
  }
}

std::string optionalDigest(const json::Value& raw, std::string_view context) {
  return raw.IsNull() ? std::string() : admit::SHA256Ref(raw, context);
}

// Ends each line with a newline and counts those newlines towards the byte limit: the lines "ab"
// and "c" make 5 bytes. Text over either limit is refused, not cut short.
std::string boundedText(const std::vector<std::string>& lines) {
  if (lines.size() > static_cast<size_t>(MaximumTextLines)) {
    throw errors::Error("adoption materialization text exceeds its line limit");
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (static_cast<int64_t>(text.size()) > MaximumTextBytes) {
    throw errors::Error("adoption materialization text exceeds its byte limit");
  }
  return text;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Admission looks for these sentences verbatim, so changing a word makes records that carry
// the former wording inadmissible.
const std::vector<std::string>& boundaryNonClaims() {
  static const std::vector<std::string> sentences = {
      "Adoption materialization does not authenticate caller declarations or approve requirement meaning, proof "
      "adequacy, merge, release, rollout, or production readiness.",
      "Adoption materialization provides recoverable ordered-prefix writes for cooperative writers, not simultaneous "
      "multi-file visibility or power-loss durability.",
      "Materialization apply does not execute a re-admitted standalone plan; it re-admits the candidate and "
      "recomputes the executable transaction.",
      "The project routing manifest names canonical records but does not replace their semantic owners or prove "
      "their continuing validity.",
  };
  return sentences;
}

// Joins the boundary sentences with the caller's. Sorting has to come before unique, which drops
// only neighbouring duplicates, and admitRecordNonClaims needs the sorted order too. If a caller
// repeats one boundary sentence and adds a new one, 4 + 2 entries shrink to 5.
std::vector<std::string> mergedNonClaims(const std::vector<std::string>& caller) {
  std::vector<std::string> merged = boundaryNonClaims();
  merged.insert(merged.end(), caller.begin(), caller.end());
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  return merged;
}

// Kind, schema version and state are constants, not members, and AdmitPlanOutput insists on these
// same values. A key added here must be added to its list of known keys as well.
json::Value Plan::JSONValue() const {
  return json::Object{
      {"manifest", Manifest.JSONValue()},
      {"nonClaims", admit::StringSliceToAny(NonClaims)},
      {"planKind", std::string(planKind)},
      {"projectId", ProjectID},
      {"requestId", RequestID},
      {"schemaVersion", 1},
      {"sourceIntent", SourceIntent},
      {"sourcePlanId", SourcePlanID},
      {"state", "ready"},
      {"transaction", Transaction.JSONValue()},
  };
}

// Turns a JSON plan back into a typed one, or throws. Fields are admitted one at a time first; the
// checks that span several of them follow, since they need the finished values.
Plan AdmitPlanOutput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption materialization plan must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object,
                   {"manifest", "nonClaims", "planKind", "projectId", "requestId", "schemaVersion", "sourceIntent",
                    "sourcePlanId", "state", "transaction"},
                   "adoption materialization plan");
  const json::Value& kind = admit::Member(object, "planKind");
  const json::Value& state = admit::Member(object, "state");
  // The type tests stand before the AsString calls, so a kind or state of another JSON type is
  // refused as an invalid identity.
  if (!admit::JSONNumberEquals(admit::Member(object, "schemaVersion"), 1) || !kind.IsString() ||
      kind.AsString() != planKind || !state.IsString() || state.AsString() != "ready") {
    throw errors::Error("adoption materialization plan identity is invalid");
  }
  Plan plan;
  plan.ProjectID = admit::RuleID(admit::Member(object, "projectId"), "adoption materialization plan projectId");
  plan.RequestID = admit::RuleID(admit::Member(object, "requestId"), "adoption materialization plan requestId");
  plan.SourcePlanID =
      admit::SHA256Ref(admit::Member(object, "sourcePlanId"), "adoption materialization plan sourcePlanId");
  const json::Value& intent = admit::Member(object, "sourceIntent");
  if (!intent.IsString() || !adoptionplan::IsIntent(intent.AsString())) {
    throw errors::Error("adoption materialization plan sourceIntent is invalid");
  }
  plan.SourceIntent = intent.AsString();
  plan.NonClaims = admitRecordNonClaims(admit::Member(object, "nonClaims"), "adoption materialization plan nonClaims",
                                        "adoption materialization plan nonClaims are invalid");
  plan.Manifest = AdmitManifest(admit::Member(object, "manifest"));
  plan.Transaction = repositorytransaction::AdmitPlanOutput(admit::Member(object, "transaction"));
  // The plan and its manifest both carry these three identifiers, and each pair must agree.
  if (plan.Manifest.ProjectID != plan.ProjectID || plan.Manifest.MaterializationRequestID != plan.RequestID ||
      plan.Manifest.SourcePlanID != plan.SourcePlanID) {
    throw errors::Error("adoption materialization plan manifest identity is inconsistent");
  }
  validatePlanRouteClosure(plan.Manifest, plan.Transaction);
  // This comes last because it writes out the whole plan, which must be filled in by then.
  requireCanonical(raw, plan.JSONValue(), "encode adoption materialization plan",
                   "adoption materialization plan is not canonical");
  return plan;
}

// The content a receipt's identity is hashed over. It leaves out receiptId, as a digest cannot
// cover itself; any change to the keys or values here changes the identity of receipts.
json::Value Receipt::identityValue() const {
  return json::Object{
      {"expectedDesiredStateId", nullable(ExpectedDesiredStateID)},
      {"expectedTransactionId", nullable(ExpectedTransactionID)},
      {"failureClass", nullable(FailureClass)},
      {"nonClaims", admit::StringSliceToAny(NonClaims)},
      {"operation", Operation},
      {"receiptKind", std::string(receiptKind)},
      {"schemaVersion", 1},
      {"state", State},
      {"transactionResult", TransactionResult ? TransactionResult->JSONValue() : json::Value()},
  };
}

// Adds the stored identity to the hashed content without recomputing it, so ReceiptID must be set
// beforehand.
json::Value Receipt::JSONValue() const {
  json::Value value = identityValue();
  value.AsObject()["receiptId"] = ReceiptID;
  return value;
}

// Admits the fields, then their relations, then the identity, and last the canonical form. A
// receipt edited without a new identity is refused at the digest comparison.
Receipt AdmitReceiptOutput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption materialization receipt must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object,
                   {"expectedDesiredStateId", "expectedTransactionId", "failureClass", "nonClaims", "operation",
                    "receiptId", "receiptKind", "schemaVersion", "state", "transactionResult"},
                   "adoption materialization receipt");
  const json::Value& kind = admit::Member(object, "receiptKind");
  if (!admit::JSONNumberEquals(admit::Member(object, "schemaVersion"), 1) || !kind.IsString() ||
      kind.AsString() != receiptKind) {
    throw errors::Error("adoption materialization receipt identity is invalid");
  }
  Receipt r;
  r.Operation = admit::Enum(admit::Member(object, "operation"), {"apply", "recover"},
                            "adoption materialization receipt operation");
  r.State = admit::Enum(admit::Member(object, "state"),
                        {"blocked", "cleanup_required", "durability_unknown", "failed", "passed", "recovery_required"},
                        "adoption materialization receipt state");
  r.ReceiptID = admit::SHA256Ref(admit::Member(object, "receiptId"), "adoption materialization receipt receiptId");
  // Null is let through at this point and refused by validateReceiptRelation, which demands the
  // value for both operations.
  r.ExpectedTransactionID = optionalDigest(admit::Member(object, "expectedTransactionId"),
                                           "adoption materialization receipt expectedTransactionId");
  r.ExpectedDesiredStateID = optionalDigest(admit::Member(object, "expectedDesiredStateId"),
                                            "adoption materialization receipt expectedDesiredStateId");
  const json::Value& failure = admit::Member(object, "failureClass");
  // Null leaves the class empty, which is also how a receipt without a failure is written again as
  // null.
  if (!failure.IsNull()) r.FailureClass = admit::NonEmptyText(failure, "adoption materialization receipt failureClass");
  r.NonClaims = admitRecordNonClaims(admit::Member(object, "nonClaims"), "adoption materialization receipt nonClaims",
                                     "adoption materialization receipt nonClaims are invalid");
  const json::Value& result = admit::Member(object, "transactionResult");
  if (!result.IsNull()) r.TransactionResult = repositorytransaction::AdmitResultOutput(result);
  validateReceiptRelation(r);
  // If hashing throws and the error is absorbed here, id stays empty and the comparison below
  // refuses the receipt.
  std::string id;
  try {
    id = digest::StableJSONSHA256Ref(r.identityValue());
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (id != r.ReceiptID) throw errors::Error("adoption materialization receipt identity does not match its content");
  requireCanonical(raw, r.JSONValue(), "encode adoption materialization receipt",
                   "adoption materialization receipt is not canonical");
  return r;
}

// Builds a receipt and returns it as read back by AdmitReceiptOutput, so a contradictory set of
// arguments throws instead of producing a record. An apply without a desired-state identity fails
// this way, for example.
Receipt newReceipt(std::string_view operation, std::string_view state, std::string_view failureClass,
                   std::string_view expectedTransactionID, const std::optional<repositorytransaction::Result>& result,
                   std::string_view expectedDesiredStateID, const std::vector<std::string>& callerNonClaims) {
  Receipt r;
  r.ExpectedDesiredStateID = expectedDesiredStateID;
  r.ExpectedTransactionID = expectedTransactionID;
  r.FailureClass = failureClass;
  r.NonClaims = mergedNonClaims(callerNonClaims);
  r.Operation = operation;
  r.State = state;
  r.TransactionResult = result;
  try {
    // The identity is derived once all other fields are set, merged non-claims included; setting
    // any of them later would break the match that admission checks.
    r.ReceiptID = digest::StableJSONSHA256Ref(r.identityValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("derive adoption materialization receipt identity");
  }
  try {
    return AdmitReceiptOutput(r.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit adoption materialization receipt output: %w", e);
  }
}

// Lists the plan's identity and one line per operation. There are 6 fixed lines, so 3 operations
// give 9, and a plan with too many operations for the line limit throws.
std::string RenderPlanText(const Plan& plan) {
  std::vector<std::string> lines = {
      "Adoption materialization plan",
      "State: ready",
      "Project: " + plan.ProjectID,
      "Transaction: " + plan.Transaction.TransactionID,
      "Desired state: " + plan.Transaction.DesiredStateID,
      errors::Format("Operations: %d", {plan.Transaction.Operations.size()}),
  };
  for (const repositorytransaction::Operation& op : plan.Transaction.Operations) {
    lines.push_back(errors::Format("- %s %s", {op.Action, op.Path}));
  }
  return boundedText(lines);
}

// Shows an optional value only when it is present, so the text varies from 3 to 9 lines.
std::string RenderReceiptText(const Receipt& receipt) {
  std::vector<std::string> lines = {
      "Adoption materialization receipt",
      "Operation: " + receipt.Operation,
      "State: " + receipt.State,
  };
  if (!receipt.ExpectedTransactionID.empty()) lines.push_back("Expected transaction: " + receipt.ExpectedTransactionID);
  if (!receipt.ExpectedDesiredStateID.empty()) {
    lines.push_back("Expected desired state: " + receipt.ExpectedDesiredStateID);
  }
  if (!receipt.FailureClass.empty()) lines.push_back("Failure: " + receipt.FailureClass);
  if (receipt.TransactionResult) {
    const repositorytransaction::Result& result = *receipt.TransactionResult;
    lines.push_back("Transaction state: " + std::string(repositorytransaction::StateText(result.State)));
    // An unknown count is left out, so that it cannot be read as zero applied operations.
    if (result.AppliedCountKnown) lines.push_back(errors::Format("Applied: %d", {result.AppliedCount}));
    if (!result.RecoveredBy.empty()) lines.push_back("Recovery: " + result.RecoveredBy);
  }
  return boundedText(lines);
}

}  // namespace corvane::adoptionmaterialization
