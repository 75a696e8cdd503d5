// Admission of the status record and the next-action packet: every part must
// agree the way evaluate builds them, the action is derived again and both ids
// are recomputed.
#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstatus {
namespace {

// An upper limit only; an empty route passes admitRoute.
constexpr int maximumRouteTokens = 4;

// An absent or null member means none; anything else passes the admitter.
template <typename Admit>
std::string optionalMember(const json::Object& o, std::string_view key, Admit admitValue) {
  const json::Value& v = admit::Member(o, key);
  return v.IsNull() ? std::string() : admitValue(v);
}

// Each token must be a valid rule id, so a token of another JSON type or form fails the whole
// route.
std::vector<std::string> admitRoute(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().size() > maximumRouteTokens) {
    errors::Fail("project next action commandRoute is invalid");
  }
  std::vector<std::string> route;
  for (const json::Value& token : raw.AsList()) {
    route.push_back(admit::RuleID(token, "project next action commandRoute token"));
  }
  return route;
}

// Checks the parts of an action one by one. Whether the action as a whole fits the project state
// is decided later by validateStateAction.
NextAction admitAction(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("project next action must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"actionClass", "actionId", "commandRoute", "contextRef", "executable", "requiredDecision"},
                   "project next action");
  NextAction a;
  a.ActionClass = admit::RuleID(admit::Member(o, "actionClass"), "project next action actionClass");
  a.ActionID = admit::RuleID(admit::Member(o, "actionId"), "project next action actionId");
  // The id carries no information of its own: it must be the fixed prefix followed by the class. A
  // class of "example" requires "tessal.project-status.action.example".
  if (a.ActionID != std::string(actionIDPrefix) + a.ActionClass)
    errors::Fail("project next action identity is invalid");
  const json::Value& executable = admit::Member(o, "executable");
  // The member must be present and be the boolean false. Null, a number or a string is refused
  // just as true is.
  if (!executable.IsBool() || executable.AsBool()) errors::Fail("project next action must be non-executable");
  a.Executable = false;
  a.CommandRoute = admitRoute(admit::Member(o, "commandRoute"));
  a.ContextRef = optionalMember(
      o, "contextRef", [](const json::Value& v) { return admit::SHA256Ref(v, "project next action contextRef"); });
  a.RequiredDecision = optionalMember(o, "requiredDecision", [](const json::Value& v) {
    return admit::RuleID(v, "project next action requiredDecision");
  });
  return a;
}

// Returns the codes in the given order after checking that they are already sorted; it does not
// sort them itself.
std::vector<std::string> admitIssueCodes(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().size() > MaximumIssueCodes) errors::Fail("%s are invalid", {context});
  std::vector<std::string> codes;
  for (const json::Value& item : raw.AsList()) {
    std::string code = admit::RuleID(item, context);
    // The strict comparison with the previous code rejects wrong order and duplicates in one test.
    // "project_record_invalid" followed by "project_record_missing" passes; the reverse order
    // fails, and so does the same code twice.
    if (!isIssueCode(code) || (!codes.empty() && !(codes.back() < code))) {
      errors::Fail("%s must be sorted, unique, and supported", {context});
    }
    codes.push_back(std::move(code));
  }
  return codes;
}

// The claims are checked but not stored. identityValue writes the fixed list and not the input's,
// so the id comparison would not reveal a different text.
void admitBoundaryNonClaims(const json::Value& raw) {
  bool ok = false;
  try {
    ok = admit::PreserveSortedTextArray(raw, "project status nonClaims", false) == boundaryNonClaims;
  } catch (const errors::Error& caught) {
    // An ordinary admission error leaves ok false and ends in the same message as a wrong text.
    errors::PassEnvironmentFailure(caught);
  }
  if (!ok) errors::Fail("project status nonClaims are invalid");
}

ProjectState admitState(const json::Value& raw, std::string_view context) {
  // The optional can be dereferenced because Enum is given the same list of texts that
  // projectStateFromText searches.
  return *projectStateFromText(admit::Enum(raw, projectStateTexts, context));
}

// Derives the action again from the state and codes and compares all of it. The context reference
// is taken from the given action; for a stale or verification_required status,
// validateStatusRelations compares it with the manifest id.
void validateStateAction(ProjectState state, const std::vector<std::string>& codes, const NextAction& given) {
  if (canonicalAction(state, codes, given.ContextRef) != given) {
    errors::Fail("project state and next action do not match");
  }
}

// Checks the relations between fields that were each admitted alone. The project and manifest ids
// come together or not at all, so the rest of the function tests just one of them.
void validateStatusRelations(const Status& s) {
  if (!s.ProjectID.empty() && s.ManifestID.empty()) {
    errors::Fail("project status project identity requires manifest identity");
  }
  if (!s.ManifestID.empty() && s.ProjectID.empty()) errors::Fail("project status manifest requires project identity");
  validateStateAction(s.ProjectState, s.IssueCodes, s.NextAction);
  const bool ids = !s.ManifestID.empty();
  switch (s.ProjectState) {
    case ProjectState::blocked: {
      const bool singleCause = s.IssueCodes.size() == 1 && (s.IssueCodes.front() == "project_manifest_invalid" ||
                                                            s.IssueCodes.front() == "transaction_control_invalid");
      // Fails when both sides are equal. These two causes, when alone, stop the inspection before
      // a manifest is admitted, so ids must be absent; other blocked statuses need them. Only
      // "project_manifest_invalid" with ids gives true and true and fails; only
      // "project_record_missing" without ids gives false and false and fails too.
      if (singleCause == ids) errors::Fail("project blocked identity is inconsistent with its issues");
      return;
    }
    case ProjectState::uninitialized:
    case ProjectState::recovery_required:
      // Both states arise before any manifest has been admitted, so there is no identity to
      // report.
      if (ids) errors::Fail("project status identity is inconsistent with its state");
      return;
    case ProjectState::stale:
    case ProjectState::verification_required:
      // Here the action refers to the admitted manifest, so the ids must be present and the
      // context must be that same manifest id.
      if (!ids || s.NextAction.ContextRef != s.ManifestID) {
        errors::Fail("project status manifest context is inconsistent with its state");
      }
      return;
  }
}

void validateOutputBytes(const json::Value& value) {
  // The size is measured on the pretty layout of the complete value, id included.
  if (stablejson::MarshalLayout(value, stablejson::kLayoutPretty).size() > static_cast<size_t>(MaximumOutputBytes)) {
    errors::Fail("project status output exceeds its byte limit");
  }
}

// Hashes the identity value again and compares. An error while hashing counts as no match, unless
// PassEnvironmentFailure passes it on.
bool identityMatches(const std::string& id, const json::Value& identity) {
  try {
    return digest::StableJSONSHA256Ref(identity) == id;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

}  // namespace

// Builds the status from single admitted members, then checks the relations, and last recomputes
// the id from the built status. The input's own bytes are not hashed, so the order of keys in it
// does not matter.
Status AdmitStatusOutput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("project status output must be an object");
  const json::Object& o = raw.AsObject();
  // Unknown keys must be refused here. The status has no place for them, so they would be lost
  // without affecting the recomputed id.
  admit::KnownKeys(o,
                   {"issueCodes", "manifestId", "nextAction", "nonClaims", "projectId", "projectState", "reportKind",
                    "schemaVersion", "snapshotId", "statusId"},
                   "project status output");
  const json::Value& kind = admit::Member(o, "reportKind");
  // Kind and version are not kept in the status, and identityValue fills in the fixed values. This
  // is therefore the one place where the input's own values are looked at.
  if (!admit::JSONNumberEquals(admit::Member(o, "schemaVersion"), SchemaVersion) || !kind.IsString() ||
      kind.AsString() != "tessal.project-status") {
    errors::Fail("project status output identity is invalid");
  }
  Status s;
  s.StatusID = admit::SHA256Ref(admit::Member(o, "statusId"), "project status statusId");
  s.SnapshotID = admit::SHA256Ref(admit::Member(o, "snapshotId"), "project status snapshotId");
  s.ProjectState = admitState(admit::Member(o, "projectState"), "project status projectState");
  s.ProjectID =
      optionalMember(o, "projectId", [](const json::Value& v) { return admit::RuleID(v, "project status projectId"); });
  s.ManifestID = optionalMember(o, "manifestId",
                                [](const json::Value& v) { return admit::SHA256Ref(v, "project status manifestId"); });
  s.IssueCodes = admitIssueCodes(admit::Member(o, "issueCodes"), "project status issueCodes");
  admitBoundaryNonClaims(admit::Member(o, "nonClaims"));
  s.NextAction = admitAction(admit::Member(o, "nextAction"));
  validateStatusRelations(s);
  if (!identityMatches(s.StatusID, s.identityValue()))
    errors::Fail("project status identity does not match its content");
  validateOutputBytes(s.JSONValue());
  return s;
}

// Follows the same steps as the status admission. The packet carries no manifest or project id, so
// only the match of state, codes and action is checked, not the identity relations.
Next AdmitNextOutput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("project next-action output must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"action", "issueCodes", "nonClaims", "packetId", "packetKind", "projectState", "schemaVersion",
                    "snapshotId", "statusRef"},
                   "project next-action output");
  const json::Value& kind = admit::Member(o, "packetKind");
  if (!admit::JSONNumberEquals(admit::Member(o, "schemaVersion"), SchemaVersion) || !kind.IsString() ||
      kind.AsString() != "tessal.project-next-action") {
    errors::Fail("project next-action output identity is invalid");
  }
  Next n;
  n.PacketID = admit::SHA256Ref(admit::Member(o, "packetId"), "project next-action packetId");
  n.SnapshotID = admit::SHA256Ref(admit::Member(o, "snapshotId"), "project next-action snapshotId");
  // Only the form of the reference is checked; the status it names is not at hand here.
  n.StatusRef = admit::SHA256Ref(admit::Member(o, "statusRef"), "project next-action statusRef");
  n.ProjectState = admitState(admit::Member(o, "projectState"), "project next-action projectState");
  n.IssueCodes = admitIssueCodes(admit::Member(o, "issueCodes"), "project next-action issueCodes");
  admitBoundaryNonClaims(admit::Member(o, "nonClaims"));
  n.Action = admitAction(admit::Member(o, "action"));
  validateStateAction(n.ProjectState, n.IssueCodes, n.Action);
  // The recomputed value covers statusRef and snapshotId, so changing either without a new
  // packetId fails here.
  if (!identityMatches(n.PacketID, n.identityValue())) {
    errors::Fail("project next-action identity does not match its content");
  }
  validateOutputBytes(n.JSONValue());
  return n;
}

}  // namespace corvane::projectstatus
