// The request router of the browser server and the handlers it calls.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementbrowser::internal {

struct RouterConfig {
  std::string view;
  std::shared_ptr<const RenderedView> rendered;  // the page already carries the capability
  std::string expectedAuthority;
  std::string capability;
  bool oneShot = false;
  TerminalArbiter* terminal = nullptr;
};

// One embedded page asset.
struct Asset {
  std::string_view path;
  std::string_view bytes;
  std::string_view contentType;
};
// The asset served at `path`, or nullptr.
const Asset* FindAsset(std::string_view path);

enum class APIKind { requirements, navigation, coverage, query, diff, graph, handoff, cancel };
struct APIRoute {
  APIKind kind;
  bool gated;  // holds one of the four data slots while it is answered
};
// Finds the POST route of `path`; false for a path that is no API route.
bool FindAPIRoute(std::string_view path, APIRoute& out);

// What an API answer reads; everything but the request and response is shared
// read-only by all requests of one server.
struct APIContext {
  HttpRequest& req;
  HttpResponse& res;
  const std::string& expectedOrigin;
  const std::string& capability;
  std::shared_ptr<const WorkspaceSession> session;
  bool oneShot;
  TerminalArbiter* terminal;
};
// Answers one POST request of an API route.
void AnswerAPI(const APIRoute& route, APIContext& api);

// True when the request may use the data API: a workspace session exists, the
// Origin header is exactly the expected origin, the content type is exactly
// "application/json" and the capability header is valid.
bool Authorized(const HttpRequest& req, const std::string& expectedOrigin, const std::string& capability,
                const WorkspaceSession* session);
// Admits an API request body: authorisation, the 1 MiB limit, strict JSON, an
// object with only `allowedKeys` and the session's `snapshotId`. Throws
// errors::Error (unauthorised and stale requests carry their own kinds).
json::Object AdmitAPIRequest(HttpRequest& req, const std::string& expectedOrigin, const std::string& capability,
                             const WorkspaceSession* session, std::span<const std::string_view> allowedKeys);
// 403, 409 or 400 with "request rejected\n"; the error text is never sent.
void WriteAPIError(const HttpRequest& req, HttpResponse& res, const errors::Error& error);
// A JSON answer: the value in the pretty canonical layout (500 when it cannot be
// written), or ready bytes.
void ServeJSON(const HttpRequest& req, HttpResponse& res, const json::Value& value);
void ServeJSONBytes(const HttpRequest& req, HttpResponse& res, std::string bytes);
void ForbiddenAnswer(const HttpRequest& req, HttpResponse& res);

// Returns the handler of every request: authority and origin checks, the exact
// path and method, the gate of the data routes, then the answering operation.
HttpHandler BrowserHandler(RouterConfig config);

}  // namespace corvane::requirementbrowser::internal
