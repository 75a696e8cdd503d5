// The answers of the POST routes under /api/v1/.
#include <array>

#include "internal/command/requirementbrowser/router.h"
#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Finds the route for an API path and answers it with JSON or an error status. AnswerAPI sends a
// request to one of three answerers, which check it against the session, build the result and
// write it to the response in the shared context. For a one-shot session, cancel and handoff must
// also commit their packet to the terminal before they answer, and a refused commit gives 409.
// Caught errors go through PassEnvironmentFailure before they are turned into a status.
constexpr std::array<std::string_view, 3> kDataKeys = {"query", "requestId", "snapshotId"};
constexpr std::array<std::string_view, 2> kCancelKeys = {"requestId", "snapshotId"};

// Shares its kind, schema version and snapshot reference with the handoff packet, so a reader
// tells the two apart by the state, "cancelled" or "submitted".
json::Object CancelPacket(const WorkspaceSession& session) {
  return json::Object{
      {"handoffKind", "tessal.requirement-browser-question"},
      {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
      {"schemaVersion", 2},
      {"snapshotRefs", json::List{json::Object{{"role", "current"}, {"snapshotId", session.snapshotID}}}},
      {"state", "cancelled"}};
}

void AnswerCancel(APIContext& api) {
  json::Object packet;
  try {
    json::Object request = AdmitAPIRequest(api.req, api.expectedOrigin, api.capability, api.session.get(), kCancelKeys);
    // Called only for its check; the result is dropped. A missing requestId is passed as a default
    // JSON value, so absence is judged by the same rule.
    admit::RuleID(request.contains("requestId") ? request.at("requestId") : json::Value(),
                  "requirement browser cancel requestId");
    packet = CancelPacket(*api.session);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return WriteAPIError(api.req, api.res, e);
  }
  // Committing after admission means a rejected request does not use up the one-shot result, and
  // committing before the answer means success is reported only for a packet that was accepted.
  if (api.oneShot && !api.terminal->TryCommit(packet)) {
    api.res.status = 409;
    return;
  }
  ServeJSON(api.req, api.res, packet);
}

void AnswerHandoff(APIContext& api) {
  // The handoff body does not pass through AdmitAPIRequest, so authorization is checked here,
  // before the body is read.
  if (!Authorized(api.req, api.expectedOrigin, api.capability, api.session.get())) {
    return ForbiddenAnswer(api.req, api.res);
  }
  std::string bytes;
  json::Object packet;
  try {
    packet = BuildHandoffPacket(api.req, *api.session);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    api.res.status = 400;
    // The client gets this fixed text whatever the cause was; a HEAD answer carries no body.
    if (api.req.method() != "HEAD") api.res.body = "invalid handoff\n";
    return;
  }
  try {
    // Serialized before the commit, so a failure here gives 500 and leaves the terminal
    // uncommitted.
    bytes = stablejson::MarshalLayout(packet, stablejson::kLayoutCompact);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    api.res.status = 500;
    return;
  }
  if (api.oneShot && !api.terminal->TryCommit(packet)) {
    api.res.status = 409;
    return;
  }
  ServeJSONBytes(api.req, api.res, std::move(bytes));
}

void AnswerData(APIKind kind, APIContext& api) {
  std::string bytes;
  try {
    json::Object request = AdmitAPIRequest(api.req, api.expectedOrigin, api.capability, api.session.get(), kDataKeys);
    bytes = AnswerWorkspaceRequest(api.session, kind, request);
  } catch (const WorkspaceProjectionMissing&) {
    api.res.status = 404;
    return;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return WriteAPIError(api.req, api.res, e);
  }
  ServeJSONBytes(api.req, api.res, std::move(bytes));
}

}  // namespace

// Compares the whole path exactly, so a trailing slash does not match. When nothing matches, out
// is left as it was.
bool FindAPIRoute(std::string_view path, APIRoute& out) {
  static constexpr std::pair<std::string_view, APIRoute> kRoutes[] = {
      {"/api/v1/requirements", {APIKind::requirements, true}},
      {"/api/v1/navigation", {APIKind::navigation, true}},
      {"/api/v1/coverage", {APIKind::coverage, true}},
      {"/api/v1/query", {APIKind::query, true}},
      {"/api/v1/diff", {APIKind::diff, true}},
      {"/api/v1/graph", {APIKind::graph, true}},
      {"/api/v1/handoff", {APIKind::handoff, true}},
      {"/api/v1/cancel", {APIKind::cancel, false}},
  };
  for (const auto& [p, route] : kRoutes) {
    if (p == path) {
      out = route;
      return true;
    }
  }
  return false;
}

void AnswerAPI(const APIRoute& route, APIContext& api) {
  switch (route.kind) {
    case APIKind::cancel:
      return AnswerCancel(api);
    case APIKind::handoff:
      return AnswerHandoff(api);
    // Covers the six data kinds. A new kind also lands here unless it gets its own case.
    default:
      return AnswerData(route.kind, api);
  }
}

}  // namespace corvane::requirementbrowser::internal
