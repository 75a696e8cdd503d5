// The server over real loopback sockets. Every wait has a hard limit, and the
// deadline cases run side by side so the whole file takes about half a minute.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool closed = false;  // the connection ended before a whole reply
};

class Client {
 public:
  explicit Client(int port, int receiveBuffer = 0, const std::string& host = "127.0.0.1") {
    bool v6 = host.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    int rc;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // A refused connection reads as closed (the race test meets closed listeners).
    connected = rc == 0;
  }
  ~Client() { Close(); }
  bool connected = false;
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads one whole reply within `limit`.
  Reply Read(std::chrono::milliseconds limit = 5s, bool head = false) {
    Reply reply;
    Clock::time_point deadline = Clock::now() + limit;
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(deadline)) {
        reply.closed = true;
        return reply;
      }
    }
    std::string header = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    reply.status = std::stoi(header.substr(9, 3));
    size_t at = header.find("\r\n");
    while (at != std::string::npos) {
      size_t next = header.find("\r\n", at + 2);
      std::string line = header.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = line.substr(colon + 2);
      at = next;
    }
    if (reply.status == 100) return reply;
    size_t length =
        head ? 0 : std::stoul(reply.headers.count("content-length") ? reply.headers["content-length"] : "0");
    while (buffer_.size() < length) {
      if (!Fill(deadline)) {
        reply.closed = true;
        return reply;
      }
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }
  // The bytes of a single receive within `limit` ("" when none came).
  std::string ReceiveOnce(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return "";
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : "";
  }
  // Waits until the server ends the connection; returns false when it is still
  // open after `limit`.
  bool WaitClosed(std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    while (Fill(deadline)) buffer_.clear();
    return Clock::now() < deadline;
  }

 private:
  bool Fill(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string buffer_;
};

std::string PageWithPlaceholder(size_t padding = 0) {
  return "<!doctype html><meta name=\"tessal-browser-capability\" "
         "content=\"TESSAL_BROWSER_CAPABILITY_PLACEHOLDER\"><p>" +
         std::string(padding, 'x') + "</p>\n";
}

RenderedView WorkspaceView(size_t padding = 0) {
  auto session = std::make_shared<WorkspaceSession>();
  session->snapshotID = "sha256:" + std::string(64, 'a');
  session->manifest = json::Object{{"manifestKind", "test"}};
  return RenderedView{"presentation_adapter", PageWithPlaceholder(padding), "tessal.requirement-workspace", session};
}

RenderedView StaticView() {
  return RenderedView{"presentation_adapter", "<!doctype html><p>static</p>\n", "tessal.requirement-source-view",
                      nullptr};
}

Options TestOptions(std::string view = "workspace") {
  Options o;
  o.view = std::move(view);
  o.sessionMode = "browse";
  return AdmitServerAddress(o);
}

// A started server with the capability its page carries.
struct Running {
  ServerHandle handle;
  std::string authority;
  std::string capability;

  explicit Running(RenderedView view, Options options = TestOptions()) {
    handle = StartRenderedServer(std::move(view), options);
    authority = BrowserAuthority(handle.host(), handle.port());
    Client c(handle.port(), 0, handle.host());
    c.Send("GET / HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    Reply page = c.Read(10s);
    constexpr std::string_view kMeta = "name=\"tessal-browser-capability\" content=\"";
    size_t at = page.body.find(kMeta);
    if (at != std::string::npos) capability = page.body.substr(at + kMeta.size(), 43);
  }
  std::string Origin() const { return "http://" + authority; }
  // A complete POST with the headers a page sends.
  std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") const {
    return "POST " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: " + Origin() +
           "\r\nContent-Type: application/json\r\nX-Tessal-Browser-Capability: " + capability +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  }
  std::string CancelBody() const { return "{\"requestId\":\"r1\",\"snapshotId\":\"" + handle.snapshotID() + "\"}"; }
  Reply Ask(const std::string& request, bool head = false) const {
    Client c(handle.port(), 0, handle.host());
    c.Send(request);
    return c.Read(10s, head);
  }
  Reply Get(const std::string& path, const std::string& method = "GET", const std::string& extra = "") const {
    return Ask(method + " " + path + " HTTP/1.1\r\nHost: " + authority + "\r\n" + extra + "\r\n", method == "HEAD");
  }
};

const char* kGatedRoutes[] = {"/api/v1/requirements", "/api/v1/navigation", "/api/v1/coverage", "/api/v1/query",
                              "/api/v1/diff",         "/api/v1/graph",      "/api/v1/handoff"};

TEST(ServerTest, PortAuthorityAndCapabilityInThePage) {
  Running a(WorkspaceView());
  ASSERT_NE(a.handle.port(), 0);
  EXPECT_EQ(a.handle.url(), "http://127.0.0.1:" + std::to_string(a.handle.port()) + "/");
  EXPECT_TRUE(ValidCapability(a.capability, a.capability));
  Running b(WorkspaceView());
  EXPECT_NE(a.capability, b.capability);

  Options v6 = TestOptions();
  v6.host = "::1";
  Running c(WorkspaceView(), v6);
  EXPECT_EQ(c.handle.url(), "http://[::1]:" + std::to_string(c.handle.port()) + "/");
  EXPECT_EQ(c.Get("/healthz").status, 200);
}

TEST(ServerTest, PlaceholderMustOccurExactlyOnce) {
  for (std::string html : {std::string("<p>none</p>"), PageWithPlaceholder() + PageWithPlaceholder()}) {
    RenderedView view = WorkspaceView();
    view.html = html;
    try {
      StartRenderedServer(view, TestOptions());
      ADD_FAILURE();
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), "requirement browser capability marker must occur exactly once");
    }
  }
}

TEST(ServerTest, SecondServerOnTheSamePortFailsAndTheFirstKeepsServing) {
  Running a(StaticView(), TestOptions("source"));
  Options same = TestOptions("source");
  same.port = a.handle.port();
  same.portSet = true;
  try {
    StartRenderedServer(StaticView(), same);
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_THAT(e.message(), HasSubstr("address already in use"));
  }
  EXPECT_EQ(a.Get("/healthz").status, 200);
}

TEST(ServerTest, HostOriginAndRoutes) {
  Running a(WorkspaceView());
  std::string port = std::to_string(a.handle.port());
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"localhost instead of the literal", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 403,
       "forbidden\n"},
      {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "0\r\n\r\n", 403, "forbidden\n"},
      {"no host", "GET / HTTP/1.0\r\n\r\n", 403, "forbidden\n"},
      {"a second Host after the right one",
       "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\nHost: attacker.example\r\n\r\n", 400, "bad request\n"},
      {"the right Host twice", "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\nhost: " + a.authority + "\r\n\r\n", 400,
       "bad request\n"},
      {"two Host lines in HTTP/1.0",
       "GET /healthz HTTP/1.0\r\nHost: " + a.authority + "\r\nHost: " + a.authority + "\r\n\r\n", 400, "bad request\n"},
      {"foreign origin", "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\nOrigin: http://evil.test\r\n\r\n", 403,
       "forbidden\n"},
      {"null origin", "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\nOrigin: null\r\n\r\n", 403, "forbidden\n"},
      {"trailing slash", "GET /api/v1/requirements/ HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 404, "not found\n"},
      {"capitals", "POST /API/v1/requirements HTTP/1.1\r\nHost: " + a.authority + "\r\nContent-Length: 0\r\n\r\n", 404,
       "not found\n"},
      {"percent-decoded path", "GET /healthz%3F HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 404, "not found\n"},
      {"GET on a POST route", "GET /api/v1/query HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 405,
       "method not allowed\n"},
      {"lower-case method", "post /api/v1/cancel HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 405,
       "method not allowed\n"},
      {"POST on health", "POST /healthz HTTP/1.1\r\nHost: " + a.authority + "\r\nContent-Length: 0\r\n\r\n", 405,
       "method not allowed\n"},
      {"PUT on the manifest", "PUT /api/v1/manifest HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 405,
       "method not allowed\n"},
      {"manifest without capability", "GET /api/v1/manifest HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n", 403,
       "forbidden\n"},
      {"data request without origin",
       "POST /api/v1/cancel HTTP/1.1\r\nHost: " + a.authority +
           "\r\nContent-Type: application/json\r\nX-Tessal-Browser-Capability: " + a.capability +
           "\r\nContent-Length: 2\r\n\r\n{}",
       403, "request rejected\n"},
      {"charset on the content type",
       a.Post("/api/v1/cancel", a.CancelBody())
           .replace(a.Post("/api/v1/cancel", a.CancelBody()).find("json\r\n"), 4, "json; charset=utf-8"),
       403, "request rejected\n"},
      {"padded capability",
       a.Post("/api/v1/cancel", a.CancelBody())
           .replace(a.Post("/api/v1/cancel", a.CancelBody()).find(a.capability), 43, a.capability + "="),
       403, "request rejected\n"},
      {"capability of another server",
       a.Post("/api/v1/cancel", a.CancelBody())
           .replace(a.Post("/api/v1/cancel", a.CancelBody()).find(a.capability), 43, std::string(43, 'A')),
       403, "request rejected\n"},
      {"stale snapshot", a.Post("/api/v1/cancel", "{\"requestId\":\"r1\",\"snapshotId\":\"other\"}"), 409,
       "request rejected\n"},
      {"snapshot id as a number", a.Post("/api/v1/cancel", "{\"requestId\":\"r1\",\"snapshotId\":1}"), 409,
       "request rejected\n"},
      {"array body", a.Post("/api/v1/cancel", "[]"), 400, "request rejected\n"},
      {"extra key", a.Post("/api/v1/cancel", "{\"extra\":1,\"snapshotId\":\"" + a.handle.snapshotID() + "\"}"), 400,
       "request rejected\n"},
      {"duplicate key", a.Post("/api/v1/cancel", "{\"requestId\":\"r\",\"requestId\":\"r\"}"), 400,
       "request rejected\n"},
      {"handoff without origin",
       "POST /api/v1/handoff HTTP/1.1\r\nHost: " + a.authority +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
       403, "forbidden\n"},
  };
  for (const Case& c : cases) {
    Reply r = a.Ask(c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  Reply allow = a.Get("/api/v1/query");
  EXPECT_EQ(allow.headers["allow"], "POST");
  Reply head = a.Get("/api/v1/query", "HEAD");
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.headers["content-length"], "19");
  EXPECT_EQ(a.Get("/nowhere", "HEAD").status, 404);
}

// Routes match the request path after percent-decoding, with no other
// normalisation; the query is neither decoded nor checked, and a malformed
// escape in the path makes the request unparsable.
TEST(ServerTest, RequestPathsArePercentDecoded) {
  Running a(WorkspaceView());
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/%68ealthz", 200},       {"/%68%65%61%6C%74%68%7a", 200},
      {"/index%2Ehtml", 200},    {"/assets%2Fworkspace.css", 200},
      {"/healthz?", 200},        {"/healthz?%zz&a=%", 200},
      {"/healthz?x=%3F#y", 200}, {"/healthz%3F", 404},
      {"/healthz%00", 404},      {"/healthz%20", 404},
      {"/healthz+", 404},        {"/%2Fhealthz", 404},
      {"/%25healthz", 404},      {"/%C3%A9", 404},
      {"/\xC3\xA9", 404},        {"/healthz%", 400},
      {"/healthz%4", 400},       {"/healthz%4?", 400},
      {"/%G8ealthz", 400},       {"/%8Gealthz", 400},
      {"/%%68ealthz", 400},      {"/%", 400},
      {"/%zz?x=1", 400},
  };
  for (const Case& c : cases) {
    Reply r = a.Ask("GET " + c.target + " HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n");
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "bad request\n") << c.target;
    }
    if (c.status == 404) {
      EXPECT_EQ(r.body, "not found\n") << c.target;
    }
  }
}

// A HEAD answer is the GET answer without its body: the same status and
// headers, the length included, and nothing after the header, so that the
// next answer on the connection starts right after it.
TEST(ServerTest, HeadAnswersDeclareTheLengthOfGet) {
  for (bool workspace : {true, false}) {
    Running a(workspace ? WorkspaceView(4000) : StaticView(), TestOptions(workspace ? "workspace" : "source"));
    const std::string capability = "X-Tessal-Browser-Capability: " + a.capability + "\r\n";
    struct Case {
      std::string path;
      std::string extra;
    } cases[] = {
        {"/", ""},
        {"/index.html", ""},
        {"/healthz", ""},
        {"/assets/workspace.js", ""},
        {"/assets/workspace.css", ""},
        {"/api/v1/manifest", capability},
        {"/api/v1/manifest", ""},
        {"/api/v1/query", ""},
        {"/nowhere", ""},
        {"/", "Origin: http://evil.test\r\n"},
    };
    for (const Case& c : cases) {
      std::string name = c.path + (workspace ? " (workspace) " : " (static) ") + c.extra;
      Client conn(a.handle.port());
      conn.Send("GET " + c.path + " HTTP/1.1\r\nHost: " + a.authority + "\r\n" + c.extra + "\r\n");
      Reply get = conn.Read(10s);
      conn.Send("HEAD " + c.path + " HTTP/1.1\r\nHost: " + a.authority + "\r\n" + c.extra + "\r\n");
      Reply head = conn.Read(10s, true);
      ASSERT_FALSE(get.closed || head.closed) << name;
      EXPECT_EQ(head.status, get.status) << name;
      EXPECT_EQ(head.headers, get.headers) << name;
      EXPECT_EQ(head.headers["content-length"], std::to_string(get.body.size())) << name;
      conn.Send("GET /healthz HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n");
      Reply next = conn.Read(10s);
      EXPECT_EQ(next.status, 200) << name << ": the HEAD answer carried bytes after its header";
    }
  }
}

// Beast keeps the name and the value of a header field within 16-bit offsets
// and throws for a longer one. Such a request is refused like any other that
// cannot be parsed, on its connection alone: the server goes on serving.
TEST(ServerTest, OversizedHeaderFieldsAreRefusedAndServingGoesOn) {
  Running a(WorkspaceView());
  const std::string big(65534, 'a');
  const std::string body = a.CancelBody();
  std::string chunked = a.Post("/api/v1/cancel", "");
  chunked.replace(chunked.find("Content-Length: 0"), 17, "Transfer-Encoding: chunked");
  std::ostringstream size;
  size << std::hex << body.size();
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"a long field value", "GET / HTTP/1.1\r\nHost: x\r\nX: " + big + "\r\n\r\n", 400, "bad request\n"},
      {"a long field name", "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\n" + big + ": 1\r\n\r\n", 400,
       "bad request\n"},
      {"a long Host", "GET / HTTP/1.1\r\nHost: " + big + "\r\n\r\n", 400, "bad request\n"},
      {"a long Cookie", "GET / HTTP/1.1\r\nHost: " + a.authority + "\r\nCookie: c=" + big + "\r\n\r\n", 400,
       "bad request\n"},
      {"a long value in HTTP/1.0", "GET /healthz HTTP/1.0\r\nX: " + big + "\r\n\r\n", 400, "bad request\n"},
      {"a long trailer field", chunked + size.str() + "\r\n" + body + "\r\n0\r\nX: " + big + "\r\n\r\n", 400,
       "request rejected\n"},
  };
  for (const Case& c : cases) {
    Client conn(a.handle.port());
    conn.Send(c.request);
    Reply r = conn.Read(10s);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_TRUE(conn.WaitClosed(5s)) << c.name << ": the connection stayed open";
    EXPECT_EQ(a.Get("/healthz").status, 200) << "after " << c.name;
  }
  // The longest field Beast can hold is served as usual, and so is a chunked
  // body with a short trailer.
  const std::string longest(65533, 'a');
  EXPECT_EQ(a.Get("/healthz", "GET", "X: " + longest + "\r\n").status, 200);
  EXPECT_EQ(a.Get("/healthz", "GET", longest + ": 1\r\n").status, 200);
  EXPECT_EQ(a.Ask(chunked + size.str() + "\r\n" + body + "\r\n0\r\nX: 1\r\n\r\n").status, 200);
}

TEST(ServerTest, DocumentAnswers) {
  Running a(WorkspaceView());
  Reply page = a.Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  EXPECT_THAT(page.headers["content-security-policy"], HasSubstr("script-src 'self'"));
  EXPECT_EQ(page.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(page.body.find("TESSAL_BROWSER_CAPABILITY_PLACEHOLDER"), std::string::npos);
  Reply head = a.Get("/index.html", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-type"], "text/html; charset=utf-8");

  Reply health = a.Get("/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.headers.count("content-security-policy"), 0u);
  EXPECT_EQ(health.body.rfind("{\n  \"authority\": \"presentation_adapter_status\",\n  \"nonClaims\": [\n", 0), 0u);
  EXPECT_THAT(health.body, HasSubstr("\"viewKind\": \"tessal.requirement-workspace\"\n}\n"));

  Reply asset = a.Get("/assets/workspace.css");
  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(asset.headers["content-type"], "text/css; charset=utf-8");
  EXPECT_EQ(a.Get("/assets/selection-authority.js").headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(a.Get("/assets/workspace.js", "POST", "Content-Length: 0\r\n").status, 405);

  Reply manifest = a.Get("/api/v1/manifest", "GET", "X-Tessal-Browser-Capability: " + a.capability + "\r\n");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.body, "{\n  \"manifestKind\": \"test\"\n}\n");

  Reply cancel = a.Ask(a.Post("/api/v1/cancel", a.CancelBody()));
  EXPECT_EQ(cancel.status, 200);
  EXPECT_THAT(cancel.body, HasSubstr("\"state\": \"cancelled\""));
}

// An answer leaves in one piece: a header sent on its own would hold the body
// back until the peer acknowledges it, which costs a kept-alive client tens of
// milliseconds per request.
TEST(ServerTest, KeptAliveAnswersArriveWhole) {
  Running a(WorkspaceView());
  Client c(a.handle.port());
  const std::string paths[] = {"/healthz", "/assets/workspace.js", "/"};
  Clock::time_point started = Clock::now();
  for (int i = 0; i < 150; ++i) {
    const std::string& path = paths[i % 3];
    c.Send("GET " + path + " HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n");
    std::string got = c.ReceiveOnce(2s);
    size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << path << " request " << i;
    size_t at = got.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos) << path;
    size_t length = std::stoul(got.substr(at + 16));
    ASSERT_EQ(got.size(), end + 4 + length) << path << " request " << i << " came in parts";
  }
  EXPECT_LT(Clock::now() - started, 3s);
}

TEST(ServerTest, StaticViewRefusesTheDataRoutes) {
  Running a(StaticView(), TestOptions("source"));
  EXPECT_EQ(a.Get("/").status, 200);
  EXPECT_THAT(a.Get("/").headers["content-security-policy"], HasSubstr("script-src 'unsafe-inline'"));
  EXPECT_EQ(a.Get("/healthz").status, 200);
  EXPECT_EQ(a.Get("/assets/workspace.js").status, 200);
  EXPECT_EQ(a.Get("/api/v1/manifest", "GET", "X-Tessal-Browser-Capability: " + std::string(43, 'A') + "\r\n").status,
            403);
  for (const char* route : kGatedRoutes) EXPECT_EQ(a.Ask(a.Post(route, "{}")).status, 403) << route;
}

TEST(ServerTest, BodyLimitAndExpectContinue) {
  Running a(WorkspaceView());
  std::string body = a.CancelBody();
  std::string exact = body + std::string(kAPIBodyLimit - body.size(), ' ');
  EXPECT_EQ(a.Ask(a.Post("/api/v1/cancel", exact)).status, 200);
  EXPECT_EQ(a.Ask(a.Post("/api/v1/cancel", exact + " ")).status, 400);

  // A declared length over the limit is refused before any body byte is sent.
  Client c(a.handle.port());
  c.Send(a.Post("/api/v1/cancel", "").replace(a.Post("/api/v1/cancel", "").find("Length: 0"), 9, "Length: 1048577"));
  Reply refused = c.Read(5s);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "request rejected\n");

  Client e(a.handle.port());
  std::string request = a.Post("/api/v1/cancel", body, "Expect: 100-continue\r\n");
  e.Send(request.substr(0, request.size() - body.size()));
  Reply go = e.Read(5s);
  EXPECT_EQ(go.status, 100);
  e.Send(body);
  EXPECT_EQ(e.Read(5s).status, 200);
}

TEST(ServerTest, GateOfFourDataRequests) {
  Running a(WorkspaceView());
  // Four requests whose bodies never come hold the four slots. A probe can
  // take a slot while a holder is still on its way, and that holder is then
  // answered 429; such a holder is sent again until all four hold.
  std::vector<std::unique_ptr<Client>> holders(4);
  std::string holdRequest = a.Post("/api/v1/requirements", std::string(20, ' '));
  holdRequest.resize(holdRequest.size() - 20);
  auto hold = [&](std::unique_ptr<Client>& h) {
    h = std::make_unique<Client>(a.handle.port());
    h->Send(holdRequest);
  };
  for (auto& h : holders) hold(h);
  std::this_thread::sleep_for(100ms);
  Clock::time_point until = Clock::now() + 10s;
  bool full = false;
  int last = 0;
  while (!full && Clock::now() < until) {
    for (auto& h : holders) {
      if (h->Read(1ms).status == 429) hold(h);
    }
    std::this_thread::sleep_for(50ms);
    last = a.Ask(a.Post("/api/v1/query", "{}")).status;
    full = last == 429;
  }
  ASSERT_TRUE(full) << "last answer " << last;
  for (const char* route : kGatedRoutes) {
    Reply r = a.Ask(a.Post(route, "{}"));
    EXPECT_EQ(r.status, 429) << route;
    EXPECT_EQ(r.body, "") << route;
  }
  EXPECT_EQ(a.Get("/").status, 200);
  EXPECT_EQ(a.Get("/healthz").status, 200);
  EXPECT_EQ(a.Get("/assets/workspace.js").status, 200);
  EXPECT_EQ(a.Get("/api/v1/manifest", "GET", "X-Tessal-Browser-Capability: " + a.capability + "\r\n").status, 200);
  EXPECT_EQ(a.Ask(a.Post("/api/v1/cancel", a.CancelBody())).status, 200);

  // A holder that disconnects gives its slot back.
  holders[0]->Close();
  until = Clock::now() + 5s;
  int status = 429;
  while (status == 429 && Clock::now() < until) {
    status = a.Ask(a.Post("/api/v1/query", "{}")).status;
    if (status == 429) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 409);  // admitted, then refused for its missing snapshot id
}

// Each stalling client must be cut off at its deadline; all run at once.
TEST(ServerTest, DeadlinesOfStallingClients) {
  Running a(WorkspaceView(32 << 20));
  struct Stall {
    std::string name;
    std::chrono::milliseconds expected;
    std::function<void(Client&)> start;
    int receiveBuffer = 0;
  };
  std::string post = a.Post("/api/v1/cancel", a.CancelBody());
  std::vector<Stall> stalls = {
      {"silent connection", 5s, [](Client&) {}},
      {"header dripped", 5s,
       [&](Client& c) {
         c.Send("GET / HTTP/1.1\r\nHost: ");
         for (int i = 0; i < 40; ++i) {
           c.Send("X");
           if (c.WaitClosed(200ms)) return;
         }
       }},
      {"short body", 15s, [&](Client& c) { c.Send(post.substr(0, post.size() - 5)); }},
      {"never reads", 15s, [&](Client& c) { c.Send("GET / HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n"); }, 4096},
      {"idle after one request", 30s,
       [&](Client& c) {
         c.Send("GET /healthz HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n");
         c.Read(5s);
       }},
  };
  std::vector<std::future<std::string>> results;
  for (const Stall& s : stalls) {
    results.push_back(std::async(std::launch::async, [&a, s]() -> std::string {
      Client c(a.handle.port(), s.receiveBuffer);
      Clock::time_point started = Clock::now();
      s.start(c);
      if (s.name == "never reads") std::this_thread::sleep_for(s.expected + 1s);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + s.expected + 4s - Clock::now());
      bool closed = c.WaitClosed(left);
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      if (!closed) return s.name + ": still open after " + std::to_string(took.count()) + " ms";
      if (s.name != "never reads" && took < s.expected - 500ms) {
        return s.name + ": closed early after " + std::to_string(took.count()) + " ms";
      }
      return "";
    }));
  }
  for (auto& r : results) EXPECT_EQ(r.get(), "");
}

// A server that cannot make the descriptor that wakes it to stop is not
// started, since it could never be stopped: the failure is named as the
// machine's, and the listener is closed.
TEST(ServerTest, ServerWithoutItsWakeUpDescriptorIsNotStarted) {
  const int listener = internal::ListenTCP("127.0.0.1", 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(listener) + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> taken;  // every descriptor left below the limit
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  std::string message;
  bool environment = false;
  try {
    internal::HttpServer server(listener, [](internal::HttpRequest&, internal::HttpResponse&) {}, {});
  } catch (const errors::Error& e) {
    message = e.message();
    environment = e.Is(errors::ErrEnvironment);
  }
  const bool listenerClosed = ::fcntl(listener, F_GETFD) == -1 && errno == EBADF;
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(message, "start requirement browser server: eventfd: too many open files");
  EXPECT_TRUE(environment);
  EXPECT_TRUE(listenerClosed);
}

TEST(ServerTest, CloseWithIdleConnectionsIsQuickAndForcedCloseEndsBusyOnes) {
  Running a(WorkspaceView());
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<Client>(a.handle.port()));
    idle.back()->Send("GET /healthz HTTP/1.1\r\nHost: " + a.authority + "\r\n\r\n");
    idle.back()->Read(5s);
  }
  Client silent(a.handle.port());
  Clock::time_point started = Clock::now();
  EXPECT_FALSE(CloseAndWaitServer(a.handle).has_value());
  EXPECT_LT(Clock::now() - started, 2s);
  for (auto& c : idle) EXPECT_TRUE(c->WaitClosed(1s));

  // A handler stuck reading a body outlives the graceful close; the forced close ends it.
  Running b(WorkspaceView());
  Client busy(b.handle.port());
  std::string request = b.Post("/api/v1/requirements", std::string(20, ' '));
  busy.Send(request.substr(0, request.size() - 20));
  std::this_thread::sleep_for(200ms);
  started = Clock::now();
  EXPECT_FALSE(CloseAndWaitServer(b.handle).has_value());
  auto took = Clock::now() - started;
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7s);
  EXPECT_TRUE(busy.WaitClosed(1s));
}

RenderedView RealWorkspace() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/internal/command/requirementbrowser/testdata/workspace.json");
  std::stringstream text;
  text << in.rdbuf();
  BuiltWorkspace built = BuildWorkspace(admission::DecodeJSONBytes(text.str(), 64 << 20));
  return RenderedView{"presentation_adapter", built.html, "tessal.requirement-workspace", built.session};
}

TEST(SessionTest, BrowsePrintsTheURLAndEndsOnStop) {
  Options o = TestOptions();
  ServerHandle handle = StartRenderedServer(RealWorkspace(), o);
  StopSource stop;
  std::vector<std::string> lines;
  auto out = [&](std::string_view bytes) { lines.emplace_back(bytes); };
  auto session = std::async(std::launch::async, [&] { return ServeHandleWithOpener(stop, handle, o, out, nullptr); });
  std::this_thread::sleep_for(200ms);
  // A cancel does not end a browse session.
  Client c(handle.port());
  c.Send("GET /healthz HTTP/1.1\r\nHost: " + BrowserAuthority(handle.host(), handle.port()) + "\r\n\r\n");
  EXPECT_EQ(c.Read(5s).status, 200);
  EXPECT_EQ(session.wait_for(0ms), std::future_status::timeout);
  Clock::time_point started = Clock::now();
  stop.Cancel();
  ASSERT_EQ(session.wait_for(6s), std::future_status::ready);
  EXPECT_LT(Clock::now() - started, 2s);  // the idle connection does not hold the close
  EXPECT_FALSE(session.get().has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Tessal requirement browser: " + handle.url() + "\n");
}

TEST(SessionTest, OneShotExpiresWithOnePacket) {
  Options o = TestOptions();
  o.sessionMode = "one-shot-question";
  o.sessionTimeout = 300ms;
  ServerHandle handle = StartRenderedServer(RealWorkspace(), o);
  StopSource stop;
  std::vector<std::string> lines;
  std::optional<errors::Error> result = ServeHandleWithOpener(
      stop, handle, o, [&](std::string_view b) { lines.emplace_back(b); }, nullptr);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->Is(kOneShotTerminal));
  EXPECT_EQ(SessionOutcome(result).code, 1);
  EXPECT_FALSE(SessionOutcome(result).diagnostic.has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("\"state\":\"expired\""));
  EXPECT_THAT(lines[0], HasSubstr("\"snapshotRefs\":[{\"role\":\"current\""));
  EXPECT_EQ(lines[0].back(), '\n');
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
}

TEST(SessionTest, OutcomeOfCloseFailures) {
  errors::Error close = errors::Error::Wrap("close requirement browser server: %w",
                                            errors::Error("context deadline exceeded"), &kClosedAfterPacket);
  struct Case {
    std::string name;
    std::optional<errors::Error> error;
    int code;
    std::optional<std::string> diagnostic;
  } cases[] = {
      {"success", std::nullopt, 0, std::nullopt},
      {"unsuccessful", errors::SentinelError(kOneShotTerminal), 1, std::nullopt},
      {"submitted, then the close failed", close, 0, close.message()},
      {"unsuccessful, then the close failed", errors::Error::Join(errors::SentinelError(kOneShotTerminal), close), 1,
       close.message()},
      {"start failure", errors::Error("listen tcp 127.0.0.1:1: bind: address already in use"), 1,
       "listen tcp 127.0.0.1:1: bind: address already in use"},
  };
  for (const Case& c : cases) {
    SessionExit exit = SessionOutcome(c.error);
    EXPECT_EQ(exit.code, c.code) << c.name;
    EXPECT_EQ(exit.diagnostic, c.diagnostic) << c.name;
  }
}

// Handoff, cancel, timeout and stop at about the same moment, many times over
// (sessions run side by side): exactly one packet each, success exactly when
// it is "submitted", and the handoff's answer agrees with the packet.
TEST(SessionTest, OneShotRace) {
  constexpr int kRuns = 200;
  constexpr int kParallel = 25;
  std::atomic<int> failures{0}, submittedRuns{0};
  std::mutex mu;
  std::vector<std::string> problems;
  auto report = [&](std::string p) {
    std::lock_guard lock(mu);
    problems.push_back(std::move(p));
    ++failures;
  };
  auto one = [&](int run) {
    Options o = TestOptions();
    o.sessionMode = "one-shot-question";
    o.sessionTimeout = 400ms;
    RenderedView view = RealWorkspace();
    const WorkspaceAnchor& anchor = view.workspace->anchors.begin()->second;
    std::string quote = anchor.text.substr(0, 1);
    std::string body = "{\"annotations\":[{\"anchorId\":\"" + anchor.anchorID +
                       "\",\"endCodePoint\":1,\"exactQuote\":\"" + quote +
                       "\",\"question\":\"Why?\",\"startCodePoint\":0}]}";
    Running a(std::move(view), o);
    std::vector<std::string> lines;
    std::mutex outMu;
    StopSource stop;
    auto session = std::async(std::launch::async, [&] {
      return ServeHandleWithOpener(
          stop, a.handle, o,
          [&](std::string_view b) {
            std::lock_guard lock(outMu);
            lines.emplace_back(b);
          },
          nullptr);
    });
    // Aim everything at about the timer's moment; the handoff leads by a
    // varying margin, so that each kind of ending wins in some runs.
    Clock::time_point timer = Clock::now() + 400ms;
    auto handoff = std::async(std::launch::async, [&] {
      std::this_thread::sleep_until(timer - std::chrono::milliseconds((run % 10) * 20));
      return a.Ask(a.Post("/api/v1/handoff", body));
    });
    auto cancel = std::async(std::launch::async, [&] {
      std::this_thread::sleep_until(timer - std::chrono::milliseconds(run % 7));
      return a.Ask(a.Post("/api/v1/cancel", a.CancelBody()));
    });
    std::this_thread::sleep_until(timer - std::chrono::milliseconds(run % 5));
    if (run % 3 == 0) stop.Cancel();
    Reply h = handoff.get();
    Reply c = cancel.get();
    if (session.wait_for(8s) != std::future_status::ready) return report("session did not end");
    std::optional<errors::Error> result = session.get();
    if (lines.size() != 1) return report("lines: " + std::to_string(lines.size()));
    bool submitted = lines[0].find("\"state\":\"submitted\"") != std::string::npos;
    if (submitted != !result.has_value()) return report("exit disagrees with the packet");
    if (submitted) ++submittedRuns;
    if (h.status == 200 && !submitted) return report("handoff answered 200 without a submitted packet");
    if (h.status == 200 && h.body != lines[0]) return report("handoff answer differs from the packet");
    if (h.status == 409 && submitted) return report("handoff answered 409 with a submitted packet");
    if (h.status != 200 && h.status != 409 && !h.closed) return report("handoff status " + std::to_string(h.status));
    if (c.status == 200 && lines[0].find("\"state\":\"cancelled\"") == std::string::npos) {
      return report("cancel answered 200 without a cancelled packet");
    }
  };
  for (int round = 0; round < kRuns / kParallel; ++round) {
    std::vector<std::future<void>> runs;
    for (int i = 0; i < kParallel; ++i) runs.push_back(std::async(std::launch::async, one, round * kParallel + i));
    for (auto& r : runs) r.get();
  }
  EXPECT_EQ(failures.load(), 0) << (problems.empty() ? "" : problems[0]);
  // Both kinds of ending must have happened for the race to mean anything.
  EXPECT_GT(submittedRuns.load(), 0);
  EXPECT_LT(submittedRuns.load(), kRuns);
}

}  // namespace
}  // namespace corvane::requirementbrowser
