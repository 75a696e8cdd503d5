// The in-memory workspace session that the data routes read. It is built once
// before serving and only read afterwards, shared by every request without
// copying.
#pragma once

#include <string>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/command/requirementbrowser/router.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementbrowser {

struct WorkspaceSession {
  std::string snapshotID;
  // The workspace manifest answered at /api/v1/manifest.
  json::Value manifest;
};

namespace internal {

// Thrown by AnswerWorkspaceRequest when the session has no coverage, diff or
// graph for the route; the route answers 404 then.
struct WorkspaceProjectionMissing {};

// Answers one admitted data request (the request object holds `query`,
// `requestId` and `snapshotId`) with the encoded JSON bytes. Throws
// errors::Error for a request it refuses.
std::string AnswerWorkspaceRequest(const WorkspaceSession& session, APIKind kind, const json::Object& request);

// Builds the "submitted" question packet of a handoff request. Throws errors::Error.
json::Object BuildHandoffPacket(HttpRequest& req, const WorkspaceSession& session);

}  // namespace internal
}  // namespace corvane::requirementbrowser
