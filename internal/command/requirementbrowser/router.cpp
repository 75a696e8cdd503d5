// The request router and the document, refusal and API admission answers.
#include "internal/command/requirementbrowser/router.h"

#include <span>
#include <string_view>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser::internal {
namespace {

// These two sentinels let WriteAPIError tell 403 and 409 apart from the general 400 without
// comparing message texts.
inline constexpr errors::Sentinel kUnauthorized{"unauthorized browser API request"};
inline constexpr errors::Sentinel kStale{"browser API request snapshot is stale"};

// The workspace page loads its scripts and styles from the asset routes and calls the data routes,
// so it needs 'self' for them and runs no inline script.
constexpr std::string_view kWorkspacePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "worker-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// A static page carries its scripts and styles inline. It has no connect-src, so default-src
// 'none' applies and its scripts cannot fetch anything.
constexpr std::string_view kStaticPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

bool IsHead(const HttpRequest& req) { return req.method() == "HEAD"; }

// A HEAD answer carries no body but declares the length GET would get.
void WriteBody(const HttpRequest& req, HttpResponse& res, std::string body) {
  if (IsHead(req)) {
    res.headLength = body.size();
  } else {
    res.body = std::move(body);
  }
}

// Bytes that outlive the server are answered in place.
void WriteSharedBody(const HttpRequest& req, HttpResponse& res, std::string_view body) {
  if (IsHead(req)) {
    res.headLength = body.size();
  } else {
    // Only a view of the bytes is stored, so the page or asset behind it must stay alive and
    // unchanged until the answer has been sent.
    res.sharedBody = body;
  }
}

void SetCommonDocumentSecurityHeaders(HttpResponse& res) {
  res.Set("Cross-Origin-Opener-Policy", "same-origin");
  res.Set("Cross-Origin-Resource-Policy", "same-origin");
  res.Set("Permissions-Policy",
          "accelerometer=(), camera=(), geolocation=(), gyroscope=(), microphone=(), payment=(), usb=()");
  res.Set("X-Content-Type-Options", "nosniff");
  res.Set("Referrer-Policy", "no-referrer");
}

void SetWorkspaceSecurityHeaders(HttpResponse& res) {
  res.Set("Content-Security-Policy", kWorkspacePolicy);
  SetCommonDocumentSecurityHeaders(res);
}

void SetStaticDocumentSecurityHeaders(HttpResponse& res) {
  res.Set("Content-Security-Policy", kStaticPolicy);
  SetCommonDocumentSecurityHeaders(res);
}

void Forbidden(const HttpRequest& req, HttpResponse& res) {
  res.status = 403;
  res.Set("Content-Type", "text/plain; charset=utf-8");
  WriteBody(req, res, "forbidden\n");
}

// HTTP requires a 405 answer to list the accepted methods, so each caller passes the set its route
// really takes.
void MethodNotAllowed(const HttpRequest& req, HttpResponse& res, std::string_view allowed) {
  res.status = 405;
  res.Set("Allow", allowed);
  WriteBody(req, res, "method not allowed\n");
}

bool GetOrHead(const HttpRequest& req) { return req.method() == "GET" || req.method() == "HEAD"; }

void ServeIndex(const HttpRequest& req, HttpResponse& res, const RenderedView& view) {
  if (!GetOrHead(req)) return MethodNotAllowed(req, res, "GET, HEAD");
  res.Set("Cache-Control", "no-store");
  res.Set("Content-Type", "text/html; charset=utf-8");
  // The choice must match how the page was built: under the workspace policy the inline scripts of
  // a static page would be blocked.
  if (view.workspace) {
    SetWorkspaceSecurityHeaders(res);
  } else {
    SetStaticDocumentSecurityHeaders(res);
  }
  WriteSharedBody(req, res, view.html);
}

// No capability is asked for here, so the answer is limited to fixed status texts and the names of
// the view.
void ServeHealth(const HttpRequest& req, HttpResponse& res, const std::string& viewOption, const RenderedView& view) {
  if (!GetOrHead(req)) return MethodNotAllowed(req, res, "GET, HEAD");
  std::string bytes;
  try {
    bytes = stablejson::Marshal(json::Object{{"authority", "presentation_adapter_status"},
                                             {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
                                             {"state", "ok"},
                                             {"view", viewOption},
                                             {"viewKind", view.viewKind}});
  } catch (const errors::Error& caught) {
    // This gets the error first; only when it returns does the failure become a bare 500. The
    // headers are set after the marshalling, so that 500 carries none of them.
    errors::PassEnvironmentFailure(caught);
    res.status = 500;
    return;
  }
  res.Set("Cache-Control", "no-store");
  res.Set("Content-Type", "application/json; charset=utf-8");
  WriteBody(req, res, std::move(bytes));
}

void ServeAsset(const HttpRequest& req, HttpResponse& res, const Asset& asset) {
  if (!GetOrHead(req)) return MethodNotAllowed(req, res, "GET, HEAD");
  res.Set("Cache-Control", "no-store");
  res.Set("Content-Type", asset.contentType);
  SetWorkspaceSecurityHeaders(res);
  WriteSharedBody(req, res, asset.bytes);
}

}  // namespace

void ForbiddenAnswer(const HttpRequest& req, HttpResponse& res) { Forbidden(req, res); }

void ServeJSONBytes(const HttpRequest& req, HttpResponse& res, std::string bytes) {
  res.status = 200;
  res.Set("Cache-Control", "no-store");
  res.Set("Content-Type", "application/json; charset=utf-8");
  SetWorkspaceSecurityHeaders(res);
  WriteBody(req, res, std::move(bytes));
}

// Marshals before touching the response, so a failure leaves a 500 without headers or a partial
// body.
void ServeJSON(const HttpRequest& req, HttpResponse& res, const json::Value& value) {
  std::string bytes;
  try {
    bytes = stablejson::Marshal(value);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    res.status = 500;
    return;
  }
  ServeJSONBytes(req, res, std::move(bytes));
}

// A static view has no session and is refused whatever the headers say. The matches are exact, so
// "application/json; charset=utf-8" fails, and Origin is mandatory here although the router lets a
// request without one pass.
bool Authorized(const HttpRequest& req, const std::string& expectedOrigin, const std::string& capability,
                const WorkspaceSession* session) {
  return session != nullptr && req.HasHeader("Origin") && req.Header("Origin") == expectedOrigin &&
         req.Header("Content-Type") == "application/json" &&
         ValidCapability(req.Header("X-Tessal-Browser-Capability"), capability);
}

// The checks run from cheap to costly: headers, declared length, body, shape, keys, snapshot.
// Nothing of the body is read for an unauthorized caller, and past the first check the session is
// known to be non-null.
json::Object AdmitAPIRequest(HttpRequest& req, const std::string& expectedOrigin, const std::string& capability,
                             const WorkspaceSession* session, std::span<const std::string_view> allowedKeys) {
  if (!Authorized(req, expectedOrigin, capability, session)) throw errors::SentinelError(kUnauthorized);
  // A declared length of 1048577 is refused without reading. A request that declares none passes
  // on and is bounded by the read below.
  if (req.contentLength() && *req.contentLength() > kAPIBodyLimit) {
    throw errors::Error("browser API request exceeds byte limit");
  }
  // One byte past the limit is read so that the decoder reports the overrun.
  std::string body;
  try {
    body = req.ReadBody(kAPIBodyLimit + 1);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("invalid JSON input: exceeds resource limit");
  }
  json::Value value = admission::DecodeJSONBytes(body, static_cast<int64_t>(kAPIBodyLimit));
  if (!value.IsObject()) throw errors::Error("browser API request must be an object");
  admit::KnownKeys(value.AsObject(), admit::TextSet(allowedKeys), "browser API request");
  const json::Value* snapshot = value.Find("snapshotId");
  // A missing, non-string or different snapshotId all count as stale, so a page from an earlier
  // snapshot gets a 409 instead of data that does not match it.
  if (snapshot == nullptr || !snapshot->IsString() || snapshot->AsString() != session->snapshotID) {
    throw errors::SentinelError(kStale);
  }
  // Moves the members out instead of copying them; the snapshot pointer refers into this value and
  // must not be used afterwards.
  return std::move(value.AsObject());
}

void WriteAPIError(const HttpRequest& req, HttpResponse& res, const errors::Error& error) {
  // Starts from an empty response, so headers or a body set before the failure do not leak into
  // the refusal. The error's text is not sent either, only a fixed line.
  res = HttpResponse{};
  res.status = error.Is(kUnauthorized) ? 403 : error.Is(kStale) ? 409 : 400;
  WriteBody(req, res, "request rejected\n");
}

// Builds the handler around one shared block, because copies of the handler must count against the
// same slots and an atomic cannot be copied.
HttpHandler BrowserHandler(RouterConfig config) {
  struct Shared {
    RouterConfig config;
    std::string expectedOrigin;
    std::atomic<int> slots{kMaxWorkspaceRequests};
  };
  auto shared = std::make_shared<Shared>();
  // Has to run before the next line, which moves the configuration away.
  shared->expectedOrigin = "http://" + config.expectedAuthority;
  shared->config = std::move(config);

  return [shared](HttpRequest& req, HttpResponse& res) {
    const RouterConfig& c = shared->config;
    const RenderedView& view = *c.rendered;
    // Host is checked ahead of any route, so a page reached under another name, such as localhost,
    // gets 403 even for "/" and assets.
    if (req.Header("Host") != c.expectedAuthority || !req.HasHeader("Host")) return Forbidden(req, res);
    std::string_view origin = req.Header("Origin");
    // Ordinary page navigation often sends no Origin, so an absent or empty one passes here; the
    // data routes apply the stricter test later.
    if (!origin.empty() && origin != shared->expectedOrigin) return Forbidden(req, res);

    const std::string& path = req.path();
    if (path == "/" || path == "/index.html") return ServeIndex(req, res, view);
    if (path == "/healthz") return ServeHealth(req, res, c.view, view);
    if (path == "/api/v1/manifest") {
      if (!GetOrHead(req)) return MethodNotAllowed(req, res, "GET, HEAD");
      // The null test comes first in this condition and also protects the access to the manifest
      // below.
      if (!view.workspace || !ValidCapability(req.Header("X-Tessal-Browser-Capability"), c.capability)) {
        return Forbidden(req, res);
      }
      return ServeJSON(req, res, view.workspace->manifest);
    }
    if (const Asset* asset = FindAsset(path)) return ServeAsset(req, res, *asset);

    APIRoute route;
    if (!FindAPIRoute(path, route)) {
      res.status = 404;
      return WriteBody(req, res, "not found\n");
    }
    if (req.method() != "POST") return MethodNotAllowed(req, res, "POST");
    APIContext api{req, res, shared->expectedOrigin, c.capability, view.workspace, c.oneShot, c.terminal};
    // Ungated routes answer without a slot, so they still work while all four are taken.
    if (!route.gated) return AnswerAPI(route, api);
    // Take a slot without waiting; it is given back however the answer ends.
    int free = shared->slots.load();
    // A failed exchange loads the current count into free, so the test for zero is repeated on
    // fresh data before the next try. With four requests running the count is 0 and a fifth gets
    // 429 at once.
    do {
      if (free <= 0) {
        res.status = 429;
        return;
      }
    } while (!shared->slots.compare_exchange_weak(free, free - 1));
    // The destructor gives the slot back on an exception as well as on a normal return. It is
    // declared only after a slot was taken, so the 429 path returns none and the count cannot rise
    // above four.
    struct Release {
      std::atomic<int>& slots;
      ~Release() { slots.fetch_add(1); }
    } release{shared->slots};
    AnswerAPI(route, api);
  };
}

}  // namespace corvane::requirementbrowser::internal
