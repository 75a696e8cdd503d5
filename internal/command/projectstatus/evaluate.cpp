// The state classification of a snapshot, the next-action rule, and the two
// derivations: a snapshot to its status, a status to its next-action packet.
#include <algorithm>

#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::projectstatus {
namespace {

// These codes are both the output of classify and the input that canonicalAction checks, so a new
// code or a new combination has to be handled in both.
constexpr std::string_view codeControlInvalid = "transaction_control_invalid";
constexpr std::string_view codeRecoveryRequired = "transaction_recovery_required";
constexpr std::string_view codeManifestMissing = "project_manifest_missing";
constexpr std::string_view codeManifestInvalid = "project_manifest_invalid";
constexpr std::string_view codeRecordInvalid = "project_record_invalid";
constexpr std::string_view codeRecordMissing = "project_record_missing";
constexpr std::string_view codeRecordDigestMismatch = "project_record_digest_mismatch";
constexpr std::string_view codeClosureInvalid = "project_cross_record_closure_invalid";

bool exactly(const std::vector<std::string>& codes, std::string_view code) {
  return codes.size() == 1 && codes.front() == code;
}

bool contains(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The id is derived from the class, so the two cannot disagree, and no action is ever marked
// executable.
NextAction action(std::string_view actionClass, std::vector<std::string> route, std::string_view context,
                  std::string_view decision) {
  NextAction a;
  a.ActionClass = std::string(actionClass);
  a.ActionID = std::string(actionIDPrefix) + a.ActionClass;
  a.CommandRoute = std::move(route);
  a.ContextRef = std::string(context);
  a.Executable = false;
  a.RequiredDecision = std::string(decision);
  return a;
}

// The record alternatives of a blocked project: one invalid record among missing
// or mismatched ones.
bool recordCodesWithInvalid(const std::vector<std::string>& codes) {
  // all_of is true for an empty list, so the contains test below is what refuses one. It also
  // refuses a missing record alone, which belongs to the stale state. An invalid record together
  // with a missing one is accepted.
  const bool onlyRecordCodes = std::all_of(codes.begin(), codes.end(), [](const std::string& c) {
    return c == codeRecordInvalid || c == codeRecordMissing || c == codeRecordDigestMismatch;
  });
  return onlyRecordCodes && contains(codes, codeRecordInvalid);
}

// The empty result for blocked and uninitialized is required: canonicalAction refuses a context in
// those two states and demands one in the other three.
std::string actionContext(ProjectState state, const inspectionSnapshot& s) {
  switch (state) {
    case ProjectState::stale:
    case ProjectState::verification_required:
      return s.Manifest.ManifestID;
    case ProjectState::recovery_required:
      return s.Transaction.TransactionID;
    default:
      return "";
  }
}

}  // namespace

// Sorting has to come first because std::unique drops only neighbouring duplicates.
std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// The order of the checks is the precedence: transaction, then manifest, then records. An early
// return carries a single code and ignores whatever the later stages would have found.
classification classify(const inspectionSnapshot& s) {
  if (s.Transaction.State == TransactionState::invalid)
    return {ProjectState::blocked, {std::string(codeControlInvalid)}};
  if (s.Transaction.State == TransactionState::recoverable) {
    return {ProjectState::recovery_required, {std::string(codeRecoveryRequired)}};
  }
  if (s.Manifest.State == ManifestState::absent)
    return {ProjectState::uninitialized, {std::string(codeManifestMissing)}};
  if (s.Manifest.State == ManifestState::invalid) return {ProjectState::blocked, {std::string(codeManifestInvalid)}};
  std::vector<std::string> codes;
  bool invalid = false, stale = false;
  for (const childObservation& child : s.Children) {
    switch (child.State) {
      case ChildState::invalid:
        codes.emplace_back(codeRecordInvalid);
        invalid = true;
        break;
      case ChildState::missing:
        codes.emplace_back(codeRecordMissing);
        stale = true;
        break;
      case ChildState::digest_mismatch:
        codes.emplace_back(codeRecordDigestMismatch);
        stale = true;
        break;
      case ChildState::admitted:
        break;
    }
  }
  if (s.Closure == ClosureState::invalid) {
    codes.emplace_back(codeClosureInvalid);
    invalid = true;
  }
  // Several records can add the same code. Two missing records and one mismatched record give just
  // project_record_digest_mismatch and project_record_missing, in that order.
  codes = sortedUnique(std::move(codes));
  // Tested before stale, so one invalid record blocks the project even when others are merely
  // missing; the codes of those others stay in the list.
  if (invalid) return {ProjectState::blocked, std::move(codes)};
  if (stale) return {ProjectState::stale, std::move(codes)};
  // A snapshot with no issue still only asks for verification; no state here says that the project
  // is verified.
  return {ProjectState::verification_required, {}};
}

// Checks that state, codes and context fit together before choosing, so a combination that
// classify should not yield ends in an error and not in a wrong action.
NextAction canonicalAction(ProjectState state, const std::vector<std::string>& codes, std::string_view context) {
  switch (state) {
    case ProjectState::blocked:
      if (!context.empty() || codes.empty()) errors::Fail("project blocked issue set is invalid");
      if (exactly(codes, codeControlInvalid)) return action("repair_control_state", {}, "", "");
      // The closure code is accepted only by itself; next to a record code it fails all three
      // tests and the set is refused.
      if (exactly(codes, codeManifestInvalid) || exactly(codes, codeClosureInvalid) || recordCodesWithInvalid(codes)) {
        return action("repair_project_records", {}, "", "");
      }
      // Fail does not return, so control cannot run on into the next case.
      errors::Fail("project blocked issue set is invalid");
    case ProjectState::uninitialized:
      if (!exactly(codes, codeManifestMissing) || !context.empty()) {
        errors::Fail("project uninitialized issue set is invalid");
      }
      return action("choose_adoption_mode", {"adopt", "plan"}, "", "adoption_mode");
    case ProjectState::recovery_required:
      if (!exactly(codes, codeRecoveryRequired) || context.empty()) {
        errors::Fail("project recovery-required projection is invalid");
      }
      return action("choose_recovery", {"adopt", "materialize", "recover"}, context, "resume_or_rollback");
    case ProjectState::stale: {
      // The emptiness test is needed because all_of accepts an empty list, and a stale project
      // must name at least one issue.
      const bool staleCodes = !codes.empty() && std::all_of(codes.begin(), codes.end(), [](const std::string& c) {
        return c == codeRecordMissing || c == codeRecordDigestMismatch;
      });
      if (!staleCodes || context.empty()) errors::Fail("project stale projection is invalid");
      return action("rematerialize_project", {"adopt", "materialize", "plan"}, context, "");
    }
    case ProjectState::verification_required:
      if (!codes.empty() || context.empty()) errors::Fail("project verification-required projection is invalid");
      return action("run_repository_verification", {}, context, "");
  }
  errors::Fail("project state is unsupported");
}

Status evaluate(const inspectionSnapshot& snapshot) {
  validateSnapshot(snapshot);
  std::string id;
  try {
    id = snapshotID(snapshot);
  } catch (const errors::Error& cause) {
    // Gets the cause before the fixed message below replaces it; after that the cause is gone.
    errors::PassEnvironmentFailure(cause);
    errors::Fail("derive project status snapshot identity");
  }
  classification c = classify(snapshot);
  const std::string context = actionContext(c.state, snapshot);
  Status status;
  try {
    // Must run before the issue codes are moved into the status, since it reads them from `c`.
    status.NextAction = canonicalAction(c.state, c.issueCodes, context);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("derive project next action: %w", e);
  }
  status.IssueCodes = std::move(c.issueCodes);
  status.ManifestID = snapshot.Manifest.ManifestID;
  status.ProjectID = snapshot.ProjectID;
  status.ProjectState = c.state;
  status.SnapshotID = id;
  try {
    // Computed after the fields above are filled, because identityValue reads them from `status`;
    // a field set later could not count towards the id.
    status.StatusID = digest::StableJSONSHA256Ref(status.identityValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("derive project status identity");
  }
  try {
    // The result is what admission returns for the status's own JSON, so a generated status has to
    // pass the check that NextFromStatus applies to a given one.
    return AdmitStatusOutput(status.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit generated project status: %w", e);
  }
}

// Admits the given status again through its JSON and copies from the admitted result, so a status
// altered in memory has to pass admission before a packet is derived from it.
Next NextFromStatus(const Status& given) {
  const Status status = AdmitStatusOutput(given.JSONValue());
  Next next;
  next.Action = status.NextAction;
  next.IssueCodes = status.IssueCodes;
  next.ProjectState = status.ProjectState;
  next.SnapshotID = status.SnapshotID;
  // Ties the packet to the exact status it came from. It is set before PacketID, which is derived
  // from the filled packet.
  next.StatusRef = status.StatusID;
  try {
    next.PacketID = digest::StableJSONSHA256Ref(next.identityValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("derive project next-action identity");
  }
  try {
    return AdmitNextOutput(next.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit generated project next action: %w", e);
  }
}

}  // namespace corvane::projectstatus
