// A small HTTP/1.1 server for the requirement browser, inside the package.
//
// Every connection is served on a thread of its own with blocking-style code over
// a non-blocking socket: each read and write waits with poll() for the absolute
// deadline of its operation (header, whole request, write, idle), so a stalled
// client never holds a connection past its deadline. Beast parses requests and
// writes responses. The server keeps a registry of open connections so that a
// graceful shutdown can close the idle ones, wait for the busy ones, and a forced
// close can end them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbrowser::internal {

using Clock = std::chrono::steady_clock;

struct HttpTimeouts {
  // From the start of a request (the accept, or its first byte on a kept-alive
  // connection) until the end of its header.
  std::chrono::milliseconds header{5000};
  // From the start of a request until the end of its body.
  std::chrono::milliseconds read{15000};
  // From the start of writing a response until its last byte.
  std::chrono::milliseconds write{15000};
  // How long a kept-alive connection waits for the first byte of its next request.
  std::chrono::milliseconds idle{30000};
};

class Connection;

// One parsed request header with lazy access to its body.
class HttpRequest {
 public:
  // The method token exactly as sent.
  const std::string& method() const { return method_; }
  // The request path after percent-decoding, without the query.
  const std::string& path() const { return path_; }
  // The first value of the named header (names match regardless of case), or ""
  // when the header is absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The declared Content-Length, when the request declares one.
  std::optional<uint64_t> contentLength() const { return contentLength_; }
  // Reads the whole body, answering "Expect: 100-continue" first. A body longer
  // than `limit` bytes, a read past the request's deadline or a broken connection
  // throw errors::Error; the connection is closed after the response then.
  std::string ReadBody(uint64_t limit);

 private:
  friend class Connection;
  std::string method_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<uint64_t> contentLength_;
  Connection* connection_ = nullptr;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, sent instead of `body`: bytes that outlive the server, such as the
  // page and the assets, so that they are not copied for every answer.
  std::string_view sharedBody;
  // The answer to a HEAD request carries no body; this is the length it
  // declares, that of the body GET would get (0 when unset).
  std::optional<uint64_t> headLength;
  // Sets the header, replacing an earlier value of the same name.
  void Set(std::string_view name, std::string_view value);
  std::string_view Get(std::string_view name) const;
};

using HttpHandler = std::function<void(HttpRequest&, HttpResponse&)>;

class HttpServer {
 public:
  // Takes ownership of `listenFd`, a bound and listening TCP socket. Throws
  // errors::Error, the listener closed, when the descriptor that wakes the
  // server to stop cannot be made (no descriptor or memory left).
  HttpServer(int listenFd, HttpHandler handler, HttpTimeouts timeouts);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Accepts and serves connections until Shutdown or Close. Returns normally once
  // the server was stopped; throws errors::Error when accepting fails otherwise.
  void Serve();
  // Stops accepting, closes idle connections and waits until every connection has
  // ended or `deadline` passes. Returns false when the deadline passed first.
  bool Shutdown(Clock::time_point deadline);
  // Stops accepting and breaks every open connection at once.
  void Close();
  // The number of open connections (for tests).
  size_t OpenConnections() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Opens a TCP socket listening on `host` ("127.0.0.1" or "::1") and `port` (0 asks
// for an ephemeral port) with SO_REUSEADDR and no other address sharing. Throws
// errors::Error ("listen tcp ADDRESS: REASON") when the socket cannot be bound.
int ListenTCP(const std::string& host, int port);
// Returns the TCP port of a bound socket; throws when it has no TCP address.
int SocketPort(int fd);

// Returns "<what>: <reason>" for a thread that could not be started (out of
// threads, or of memory for its stack), as "start requirement browser server:
// resource temporarily unavailable": a failure of the machine
// (errors::ErrEnvironment), not of the input.
errors::Error ThreadStartFailure(std::string_view what, const std::system_error& e);

}  // namespace corvane::requirementbrowser::internal
