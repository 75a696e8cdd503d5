#include "internal/command/requirementbrowser/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbrowser::internal {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
namespace urls = boost::urls;

constexpr size_t kHeaderLimit = 1 << 20;
// The most buffers one write hands to the kernel at once.
constexpr size_t kMaxGather = 16;
// The answer to a connection the server cannot serve for want of a thread, a
// descriptor or memory: static bytes, so that sending it needs none of them.
constexpr std::string_view kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
    "Retry-After: 1\r\nContent-Length: 20\r\n\r\nserver is too busy.\n";
// How long a refused connection is read after the answer before it is closed.
constexpr std::chrono::milliseconds kRefusalDrain{1000};
// The most refused connections the accepting thread reads at once.
constexpr size_t kMaxAnswered = 64;

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Sends the 503 answer on the connection `fd` and shuts its sending side,
// allocating nothing; false when the answer could not be sent whole by
// `deadline`.
bool AnswerUnavailable(int fd, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < kUnavailable.size()) {
    ssize_t n = ::send(fd, kUnavailable.data() + sent, kUnavailable.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    return false;
  }
  ::shutdown(fd, SHUT_WR);
  return true;
}

// Reads and drops what the client of an answered connection has sent so far;
// true once it has closed its side (or the connection broke), so that closing
// `fd` resets nothing. A socket closed with unread bytes answers the client
// with a reset, which can lose the answer on its side.
bool DrainAnswered(int fd) {
  char sink[4096];
  for (;;) {
    ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

}  // namespace

// A socket stream whose reads and writes fail with a timeout once the current
// absolute deadline has passed. It satisfies Beast's synchronous stream concepts.
// A connection holds one, so it has the connection's linkage.
class DeadlineStream {
 public:
  explicit DeadlineStream(int fd) : fd_(fd) {}
  void ExpiresAt(Clock::time_point deadline) { deadline_ = deadline; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec) {
    net::mutable_buffer b = beast::buffers_front(buffers);
    ec = {};
    if (b.size() == 0) return 0;
    for (;;) {
      ssize_t n = ::recv(fd_, b.data(), b.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) {
        ec = net::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = beast::error_code(errno, beast::system_category());
        return 0;
      }
      if (!Wait(POLLIN, ec)) return 0;
    }
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  // Sends as much of the whole buffer sequence as the socket takes in one
  // gathered call, so that a response's header and body leave together instead
  // of as a small segment that waits for the peer's acknowledgement.
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers, beast::error_code& ec) {
    iovec iov[kMaxGather];
    size_t count = 0;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < kMaxGather;
         ++it) {
      net::const_buffer b = *it;
      if (b.size() == 0) continue;
      iov[count].iov_base = const_cast<void*>(b.data());
      iov[count].iov_len = b.size();
      ++count;
    }
    ec = {};
    if (count == 0) return 0;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    for (;;) {
      ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = beast::error_code(errno, beast::system_category());
        return 0;
      }
      if (!Wait(POLLOUT, ec)) return 0;
    }
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers) {
    beast::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  // Waits until the socket is ready for `events` or the deadline passes.
  bool Wait(short events, beast::error_code& ec) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) {
        ec = beast::error::timeout;
        return false;
      }
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left + 1, 1 << 30)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) {
        ec = beast::error_code(errno, beast::system_category());
        return false;
      }
    }
  }

  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

namespace {

// Percent-decodes the path of a request target (the part before its query);
// false for a malformed escape. Nothing else is checked or normalised: "+"
// stays "+", and "%2F" and "%00" decode like any other escape.
bool DecodePath(std::string_view target, std::string& out) {
  target = target.substr(0, target.find('?'));
  auto path = urls::make_pct_string_view(target);
  if (!path) return false;
  out = path->decode();
  return true;
}

}  // namespace

struct HttpServer::State {
  int listenFd = -1;
  int wakeFd = -1;
  HttpHandler handler;
  HttpTimeouts timeouts;
  mutable std::mutex mu;
  std::condition_variable changed;
  bool closing = false;
  std::set<Connection*> connections;
};

class Connection {
 public:
  Connection(std::shared_ptr<HttpServer::State> state, int fd, Clock::time_point accepted)
      : state_(std::move(state)), fd_(fd), stream_(fd), start_(accepted) {}

  int fd() const { return fd_; }
  bool idle = false;

  // Serves the connection's requests until it ends.
  void Run() {
    ServeRequests();
    ::shutdown(fd_, SHUT_RDWR);
  }

  // Reads the body of the current request; see HttpRequest::ReadBody.
  std::string ReadBody(uint64_t limit) {
    if (parser_->is_done()) return std::move(parser_->get().body());
    broken_ = true;  // until the body has been read completely
    if (expectContinue_ && !sentContinue_) {
      sentContinue_ = true;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.ExpiresAt(Clock::now() + state_->timeouts.write);
      beast::error_code ec;
      net::write(stream_, net::buffer(kContinue.data(), kContinue.size()), ec);
      if (ec) throw errors::Error("read request body: " + ec.message());
    }
    parser_->body_limit(limit);
    stream_.ExpiresAt(start_ + state_->timeouts.read);
    beast::error_code ec;
    try {
      http::read(stream_, buffer_, *parser_, ec);
    } catch (const std::exception& e) {
      errors::PassEnvironmentFailure(e);
      // A trailer field too long for Beast to hold (see ReadRequest).
      throw errors::Error(std::string("read request body: ") + e.what());
    }
    if (ec == http::error::body_limit) throw errors::Error("request body exceeds its byte limit");
    if (ec) throw errors::Error("read request body: " + ec.message());
    broken_ = false;
    return std::move(parser_->get().body());
  }

 private:
  void ServeRequests() {
    bool first = true;
    for (;;) {
      {
        std::lock_guard lock(state_->mu);
        if (state_->closing) break;
        idle = true;
      }
      beast::error_code ec;
      if (buffer_.size() == 0) {
        stream_.ExpiresAt(first ? start_ + state_->timeouts.header : Clock::now() + state_->timeouts.idle);
        size_t n = stream_.read_some(buffer_.prepare(4096), ec);
        if (ec) break;
        buffer_.commit(n);
      }
      if (!first) start_ = Clock::now();
      {
        std::lock_guard lock(state_->mu);
        idle = false;
        if (state_->closing) break;
      }
      if (!ServeOne()) break;
      first = false;
    }
  }

  // Reads the next request's header into `req`. False when the connection
  // must end: on a timeout or a closed or broken connection, and after a 400
  // for a request that cannot be parsed or names its Host more than once.
  bool ReadRequest(HttpRequest& req) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);
    expectContinue_ = sentContinue_ = broken_ = false;
    try {
      beast::error_code ec;
      stream_.ExpiresAt(start_ + state_->timeouts.header);
      // Beast reports a malformed header as an error, but throws for a field
      // whose name or value does not fit its 16-bit offsets (65,534 bytes or
      // more); both are the client's fault and end only this connection.
      http::read_header(stream_, buffer_, *parser_, ec);
      if (ec) {
        if (ec == beast::error::timeout || ec == net::error::eof || ec == http::error::end_of_stream ||
            ec.category() == beast::system_category()) {
          return false;
        }
        WriteBadRequest();
        return false;
      }
      auto& msg = parser_->get();
      // With two Host lines the router would check one and the other could
      // name any site.
      if (msg.count(http::field::host) > 1) {
        WriteBadRequest();
        return false;
      }
      req.connection_ = this;
      req.method_ = std::string(msg.method_string());
      if (!DecodePath(msg.target(), req.path_)) {
        WriteBadRequest();
        return false;
      }
      for (const auto& field : msg) req.headers_.emplace_back(std::string(field.name_string()), field.value());
      if (auto length = parser_->content_length()) req.contentLength_ = *length;
      auto expect = req.Header("Expect");
      expectContinue_ = EqualFold(expect, "100-continue") && msg.version() == 11;
    } catch (const std::exception&) {
      WriteBadRequest();
      return false;
    }
    return true;
  }

  // Serves one request; false when the connection must end afterwards.
  bool ServeOne() {
    HttpRequest req;
    if (!ReadRequest(req)) return false;
    auto& msg = parser_->get();

    HttpResponse res;
    try {
      state_->handler(req, res);
    } catch (...) {
      res = HttpResponse{};
      res.status = 500;
    }
    // A body left unread (or read only in part) makes the connection unusable.
    bool keepAlive = msg.keep_alive() && parser_->is_done() && !broken_;
    {
      std::lock_guard lock(state_->mu);
      if (state_->closing) keepAlive = false;
    }
    // The body is sent from where it lies: the handler's string, or bytes that
    // outlive the server (the page and the assets are never copied per request).
    std::string_view body = res.sharedBody.data() != nullptr ? res.sharedBody : std::string_view(res.body);
    http::response<http::span_body<const char>> out;
    out.version(msg.version() == 10 ? 10 : 11);
    out.result(static_cast<unsigned>(res.status));
    for (const auto& [name, value] : res.headers) out.set(name, value);
    out.body() = beast::span<const char>(body.data(), body.size());
    out.prepare_payload();
    // A HEAD answer is the header GET would get, its length included, alone.
    bool head = req.method() == "HEAD";
    if (head && res.headLength) out.content_length(*res.headLength);
    out.keep_alive(keepAlive);
    stream_.ExpiresAt(Clock::now() + state_->timeouts.write);
    beast::error_code ec;
    if (head) {
      http::response_serializer<http::span_body<const char>> serializer(out);
      http::write_header(stream_, serializer, ec);
    } else {
      http::write(stream_, out, ec);
    }
    if (ec) return false;
    return keepAlive;
  }

  void WriteBadRequest() {
    static constexpr std::string_view kBad =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
        "Content-Length: 12\r\n\r\nbad request\n";
    stream_.ExpiresAt(Clock::now() + state_->timeouts.write);
    beast::error_code ec;
    net::write(stream_, net::buffer(kBad.data(), kBad.size()), ec);
  }

  std::shared_ptr<HttpServer::State> state_;
  int fd_;
  DeadlineStream stream_;
  Clock::time_point start_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool expectContinue_ = false;
  bool sentContinue_ = false;
  bool broken_ = false;
};

std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (EqualFold(key, name)) return true;
  }
  return false;
}

std::string HttpRequest::ReadBody(uint64_t limit) { return connection_->ReadBody(limit); }

void HttpResponse::Set(std::string_view name, std::string_view value) {
  for (auto& [key, old] : headers) {
    if (EqualFold(key, name)) {
      old = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::string_view HttpResponse::Get(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

HttpServer::HttpServer(int listenFd, HttpHandler handler, HttpTimeouts timeouts) : state_(std::make_shared<State>()) {
  state_->listenFd = listenFd;
  state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wakeFd < 0) {
    // Without its wake-up descriptor the server could not be stopped.
    const int e = errno;
    ::close(listenFd);
    state_->listenFd = -1;
    throw errors::Error::System("start requirement browser server: eventfd", "", e);
  }
  state_->handler = std::move(handler);
  state_->timeouts = timeouts;
}

HttpServer::~HttpServer() {
  Close();
  // Connection threads hold the state; wait for them so that no handler outlives
  // what it captured.
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->connections.empty(); });
  lock.unlock();
  if (state_->listenFd >= 0) ::close(state_->listenFd);
  if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

void HttpServer::Serve() {
  // The listener is closed as soon as serving stops, so that clients still
  // queued on it are refused at once instead of waiting for an answer.
  struct CloseListener {
    State& state;
    ~CloseListener() {
      std::lock_guard lock(state.mu);
      if (state.listenFd >= 0) ::close(state.listenFd);
      state.listenFd = -1;
    }
  } closeListener{*state_};
  // Connections answered 503 on this thread, read until their clients close
  // them or their drain time passes, so that refusing one never holds up the
  // next accept. Past kMaxAnswered of them a new one is closed once answered.
  struct Answered {
    int fd;
    Clock::time_point deadline;
  };
  std::array<Answered, kMaxAnswered> answered;
  size_t answering = 0;
  struct CloseAnswered {
    std::array<Answered, kMaxAnswered>& answered;
    size_t& count;
    ~CloseAnswered() {
      for (size_t i = 0; i < count; ++i) ::close(answered[i].fd);
    }
  } closeAnswered{answered, answering};
  // A descriptor held in reserve: when the process has none left to accept a
  // connection, giving it up lets that connection be accepted, answered 503
  // and closed, instead of waiting in the queue until one frees.
  struct Spare {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ~Spare() {
      if (fd >= 0) ::close(fd);
    }
  } spare;
  for (;;) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->closing) return;
    }
    std::array<pollfd, 2 + kMaxAnswered> fds;
    fds[0] = {state_->listenFd, POLLIN, 0};
    fds[1] = {state_->wakeFd, POLLIN, 0};
    int timeout = -1;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < answering; ++i) {
      fds[2 + i] = {answered[i].fd, POLLIN, 0};
      int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(answered[i].deadline - now).count() + 1;
      left = std::clamp<int64_t>(left, 0, 1 << 30);
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    int r = ::poll(fds.data(), 2 + answering, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::System("accept tcp", "", errno);
    }
    if (fds[1].revents != 0) return;
    const Clock::time_point polled = Clock::now();
    for (size_t i = answering; i-- > 0;) {
      const bool due = polled >= answered[i].deadline;
      if (!due && (fds[2 + i].revents == 0 || !DrainAnswered(answered[i].fd))) continue;
      ::close(answered[i].fd);
      answered[i] = answered[--answering];
    }
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(state_->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && spare.fd >= 0) {
        ::close(spare.fd);
        int refused = ::accept4(state_->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (refused >= 0) {
          if (AnswerUnavailable(refused, Clock::now())) DrainAnswered(refused);
          ::close(refused);
        }
        spare.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      throw errors::Error::System("accept tcp", "", errno);
    }
    // Answers are written whole, so small segments need not wait to be merged.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::shared_ptr<Connection> connection;
    bool registered = false;
    try {
      connection = std::make_shared<Connection>(state_, fd, Clock::now());
      {
        std::lock_guard lock(state_->mu);
        if (state_->closing) {
          ::close(fd);
          return;
        }
        state_->connections.insert(connection.get());
        registered = true;
      }
      std::thread([state = state_, c = connection]() mutable {
        c->Run();
        int fd = c->fd();
        {
          std::lock_guard lock(state->mu);
          state->connections.erase(c.get());
          c.reset();
          ::close(fd);
        }
        state->changed.notify_all();
      }).detach();
      continue;
    } catch (const std::system_error&) {
    }
    // Out of threads (or of memory for their stacks): this connection is
    // answered 503 and closed, and the server goes on serving the ones it has
    // and accepting new ones.
    if (registered) {
      std::lock_guard lock(state_->mu);
      state_->connections.erase(connection.get());
    }
    connection.reset();
    state_->changed.notify_all();
    if (AnswerUnavailable(fd, Clock::now()) && answering < kMaxAnswered) {
      answered[answering++] = Answered{fd, Clock::now() + kRefusalDrain};
    } else {
      ::close(fd);
    }
  }
}

bool HttpServer::Shutdown(Clock::time_point deadline) {
  std::unique_lock lock(state_->mu);
  state_->closing = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(state_->wakeFd, &one, sizeof one);
  for (Connection* c : state_->connections) {
    if (c->idle) ::shutdown(c->fd(), SHUT_RDWR);
  }
  return state_->changed.wait_until(lock, deadline, [&] { return state_->connections.empty(); });
}

void HttpServer::Close() {
  std::lock_guard lock(state_->mu);
  state_->closing = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(state_->wakeFd, &one, sizeof one);
  for (Connection* c : state_->connections) ::shutdown(c->fd(), SHUT_RDWR);
}

size_t HttpServer::OpenConnections() const {
  std::lock_guard lock(state_->mu);
  return state_->connections.size();
}

int ListenTCP(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  std::string address = v6 ? "[" + host + "]:" + std::to_string(port) : host + ":" + std::to_string(port);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) {
      throw errors::Error("listen tcp " + address + ": invalid address");
    }
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
      throw errors::Error("listen tcp " + address + ": invalid address");
    }
    length = sizeof *a;
  }
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw errors::Error::System("listen tcp", address + ": socket", errno);
  // SO_REUSEADDR lets a restarted server bind past TIME_WAIT; it does not let a
  // second live listener share the port (that would take SO_REUSEPORT).
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    int e = errno;
    ::close(fd);
    throw errors::Error::System("listen tcp", address + ": bind", e);
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    ::close(fd);
    throw errors::Error::System("listen tcp", address + ": listen", e);
  }
  return fd;
}

errors::Error ThreadStartFailure(std::string_view what, const std::system_error& e) {
  return errors::Error::System(what, "", e.code().value());
}

int SocketPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    throw errors::Error("requirement browser server did not expose a TCP address");
  }
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  throw errors::Error("requirement browser server did not expose a TCP address");
}

}  // namespace corvane::requirementbrowser::internal
