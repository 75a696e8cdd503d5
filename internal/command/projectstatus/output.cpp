// The JSON values of the action, the status record and the next-action packet,
// and the fixed texts both results carry.
#include <algorithm>
#include <array>

#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::projectstatus {
namespace {

// Membership is tested by a linear search, so nothing depends on the order of this table.
constexpr std::array<std::string_view, 8> kIssueCodes = {
    "project_cross_record_closure_invalid", "project_manifest_invalid",      "project_manifest_missing",
    "project_record_digest_mismatch",       "project_record_invalid",        "project_record_missing",
    "transaction_control_invalid",          "transaction_recovery_required",
};

}  // namespace

// The order counts: admission reads the input as a sorted array and compares it with this list as
// a whole. These texts are also hashed into both ids, so any edit makes records written earlier
// fail admission.
const std::vector<std::string> boundaryNonClaims = {
    "Project next actions are derived non-executable guidance; repository owners retain execution and policy "
    "authority.",
    "Project status does not approve merge, release, rollout, deployment, or production readiness.",
    "Project status does not execute native witnesses or verify receipt trust, currentness, or scope.",
};

// The position of each text is the numeric value of its ProjectState, in both directions of the
// conversion. A new or moved state must change the enumeration and this list together.
const std::vector<std::string_view> projectStateTexts = {"uninitialized", "recovery_required", "blocked", "stale",
                                                         "verification_required"};

bool isIssueCode(std::string_view code) {
  return std::find(kIssueCodes.begin(), kIssueCodes.end(), code) != kIssueCodes.end();
}

// Indexes without a range check, so the state must be one of the listed ones.
std::string_view ProjectStateText(ProjectState state) { return projectStateTexts[static_cast<size_t>(state)]; }

std::optional<ProjectState> projectStateFromText(std::string_view text) {
  for (size_t i = 0; i < projectStateTexts.size(); ++i) {
    if (projectStateTexts[i] == text) return static_cast<ProjectState>(i);
  }
  return std::nullopt;
}

json::Value NextAction::JSONValue() const {
  json::Object o;
  o["actionClass"] = ActionClass;
  o["actionId"] = ActionID;
  o["commandRoute"] = json::Value(admit::StringSliceToAny(CommandRoute));
  o["contextRef"] = textOrNull(ContextRef);
  o["executable"] = Executable;
  o["requiredDecision"] = textOrNull(RequiredDecision);
  return json::Value(std::move(o));
}

// Holds everything except the status id, which is the digest of this value and so cannot be part
// of it.
json::Value Status::identityValue() const {
  json::Object o;
  o["issueCodes"] = json::Value(admit::StringSliceToAny(IssueCodes));
  o["manifestId"] = textOrNull(ManifestID);
  o["nextAction"] = NextAction.JSONValue();
  o["nonClaims"] = json::Value(admit::StringSliceToAny(boundaryNonClaims));
  o["projectId"] = textOrNull(ProjectID);
  o["projectState"] = std::string(ProjectStateText(ProjectState));
  o["reportKind"] = "tessal.project-status";
  o["schemaVersion"] = json::Value::Number("1");
  o["snapshotId"] = SnapshotID;
  return json::Value(std::move(o));
}

json::Value Status::JSONValue() const {
  // The id is added to the finished identity value, so the written record and the hashed value can
  // differ in that one key only.
  json::Value v = identityValue();
  v.AsObject()["statusId"] = StatusID;
  return v;
}

// The packet follows the same scheme as the status: packetId is left out here and added by
// JSONValue. statusRef is included, which ties the packet id to one status.
json::Value Next::identityValue() const {
  json::Object o;
  o["action"] = Action.JSONValue();
  o["issueCodes"] = json::Value(admit::StringSliceToAny(IssueCodes));
  o["nonClaims"] = json::Value(admit::StringSliceToAny(boundaryNonClaims));
  o["packetKind"] = "tessal.project-next-action";
  o["projectState"] = std::string(ProjectStateText(ProjectState));
  o["schemaVersion"] = json::Value::Number("1");
  o["snapshotId"] = SnapshotID;
  o["statusRef"] = StatusRef;
  return json::Value(std::move(o));
}

json::Value Next::JSONValue() const {
  json::Value v = identityValue();
  v.AsObject()["packetId"] = PacketID;
  return v;
}

}  // namespace corvane::projectstatus
