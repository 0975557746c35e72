// The server over real loopback connections: keep-alive, HEAD, body limits on the wire, read
// deadlines and the graceful stop.
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/health_routes.hpp"
#include "http/server.hpp"
#include "support/program_runner.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

using test::http_request;
using test::raw_exchange;

// A gate a handler waits at until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void wait() {
    std::unique_lock lock(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_for_waiter() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting > 0; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Holds the callers of a handler one after another, each until the test lets it go.
struct Holds {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  int let_go = 0;
  void hold() {
    std::unique_lock lock(mu);
    const int mine = ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go >= mine; });
  }
  bool wait_for_arrivals(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= n; });
  }
  void let_one_go() {
    std::lock_guard lock(mu);
    ++let_go;
    cv.notify_all();
  }
  void let_all_go() {
    std::lock_guard lock(mu);
    let_go = INT_MAX;
    cv.notify_all();
  }
};

// A raw loopback connection that tells a close by the server from a connection left open.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Far beyond every deadline the tests set: a read that waits this long found none.
    timeval tv{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // The server has acknowledged every byte sent: they lie in its socket, ready to be read.
  bool all_acknowledged() const {
    int unacknowledged = -1;
    return ::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
  }
  // Something from the server waits to be read.
  bool has_bytes() const {
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
  }
  // False when the connection refused part of the bytes.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything until the server closes the connection; nullopt when it kept it open.
  std::optional<std::string> read_to_close() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || errno == ECONNRESET) return out;
      return std::nullopt;
    }
  }
  // One answer whose body has the length its head announces.
  std::string read_answer() {
    std::string out;
    char buf[4096];
    for (;;) {
      auto end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = out.find("Content-Length: ");
        std::size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
        if (out.size() >= end + 4 + length) return out;
      }
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ServerTest : public testing::Test {
 protected:
  // Every wait on the client and every write to it ends after `limit`.
  void start_with_deadlines(std::chrono::milliseconds limit) {
    ServerOptions options;
    options.header_timeout = limit;
    options.body_timeout = limit;
    options.linger_timeout = limit;
    options.write_timeout = limit;
    start(options);
  }
  void start(ServerOptions options = {}) {
    options.stop_on_signals = false;
    if (options.io_threads == 0) options.io_threads = 2;
    options.handler_threads = 4;
    register_health_routes(router_);
    router_.add({.method = "POST",
                 .path = "/api/echo",
                 .body = BodyKind::json,
                 .handler = [](Request& r) -> Result<Response> {
                   return text_response(200, std::to_string(r.body.size()));
                 }});
    router_.add({.method = "POST",
                 .path = "/api/restore",
                 .body = BodyKind::json,
                 .body_limit = kRestoreBodyLimit,
                 .handler = [](Request& r) -> Result<Response> {
                   return text_response(200, std::to_string(r.body.size()));
                 }});
    router_.add(
        {.method = "GET", .path = "/api/slow", .handler = [this](Request&) -> Result<Response> {
           gate_.wait();
           return text_response(200, "done");
         }});
    router_.add({.method = "POST",
                 .path = "/api/one",
                 .body = BodyKind::json,
                 .handler = [this](Request& r) -> Result<Response> {
                   gate_.wait();
                   return text_response(200, std::to_string(r.body.size()));
                 },
                 .one_at_a_time = "Satu per satu"});
    router_.add({.method = "POST",
                 .path = "/api/count",
                 .body = BodyKind::json,
                 .handler = [this](Request& r) -> Result<Response> {
                   std::lock_guard lock(counted_mu_);
                   counted_.push_back(r.body);
                   return text_response(200, "counted");
                 }});
    // Answered on the io thread itself, as a handler that never waits is: a held call holds the
    // io thread.
    router_.add({.method = "GET",
                 .path = "/api/hold",
                 .handler = [this](Request&) -> Result<Response> {
                   holds_.hold();
                   return text_response(200, "held");
                 },
                 .blocking = false});
    router_.add({.method = "POST",
                 .path = "/api/guarded",
                 .guard = Guard::session_any,
                 .body = BodyKind::json,
                 .handler = [](Request&) -> Result<Response> { return text_response(200, "in"); }});
    router_.add(
        {.method = "GET", .path = "/api/pieces", .handler = [this](Request&) -> Result<Response> {
           std::string_view text = *shared_;
           return json_response(200, std::vector<BodyPiece>{{shared_, text.substr(0, 1)},
                                                            {nullptr, ""},
                                                            {nullptr, "\"tengah\""},
                                                            {shared_, text.substr(1)}});
         }});
    router_.set_guard(Guard::session_any, [](Request&, Guard) -> std::optional<Response> {
      return json_response(401, R"({"error":"no"})");
    });
    server_ = std::make_unique<HttpServer>(options);
    ASSERT_FALSE(server_->listen(*parse_socket_address("127.0.0.1:0")));
    stack_ = std::make_unique<HttpStack>(router_, *CorsPolicy::make("http://ui.example"));
    served_ = std::async(std::launch::async, [this] { return server_->serve(*stack_); });
  }
  void TearDown() override {
    gate_.release();
    holds_.let_all_go();
    if (server_) {
      server_->stop();
      served_.wait();
    }
  }
  std::uint16_t port() const { return server_->port(); }
  // The bodies of the requests to /api/count carried out.
  std::vector<std::string> counted() {
    std::lock_guard lock(counted_mu_);
    return counted_;
  }

  Router router_;
  Gate gate_;
  Holds holds_;
  std::mutex counted_mu_;
  std::vector<std::string> counted_;
  // Larger than a socket takes at once, so its sending spans several writes.
  std::shared_ptr<const std::string> shared_ =
      std::make_shared<const std::string>("[" + std::string(3 << 20, ' ') + "]");
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<HttpStack> stack_;
  std::future<std::optional<std::string>> served_;
};

TEST_F(ServerTest, KeepAliveAndHead) {
  start();
  std::string two =
      "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"
      "HEAD /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string wire = raw_exchange(port(), two);
  auto first = wire.find("HTTP/1.1 200 OK");
  auto second = wire.find("HTTP/1.1 200 OK", first + 1);
  ASSERT_NE(second, std::string::npos) << wire;
  EXPECT_NE(wire.find("{\"status\":\"ok\"}"), std::string::npos);
  // The HEAD answer announces the length but sends no body.
  EXPECT_NE(wire.find("Content-Length: 15", second), std::string::npos);
  EXPECT_TRUE(wire.ends_with("\r\n\r\n")) << wire;
}

// A body in pieces goes out as their bytes one after another, its length announced in the head;
// a HEAD answer announces the same length and sends nothing more.
TEST_F(ServerTest, PiecesGoOutAsOneBody) {
  start();
  const std::string joined = "[\"tengah\"" + shared_->substr(1);
  std::string wire =
      raw_exchange(port(),
                   "GET /api/pieces HTTP/1.1\r\nHost: x\r\n\r\n"
                   "HEAD /api/pieces HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string length = "Content-Length: " + std::to_string(joined.size()) + "\r\n";
  auto body_at = wire.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos);
  const std::string first_head = wire.substr(0, body_at + 2);
  EXPECT_NE(first_head.find(length), std::string::npos) << first_head;
  EXPECT_NE(first_head.find("content-type: application/json\r\n"), std::string::npos);
  ASSERT_GE(wire.size(), body_at + 4 + joined.size());
  EXPECT_TRUE(wire.compare(body_at + 4, joined.size(), joined) == 0);
  const std::string head = wire.substr(body_at + 4 + joined.size());
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head.substr(0, 200);
  EXPECT_NE(head.find(length), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

TEST_F(ServerTest, BodyLimitsOnTheWire) {
  start();
  std::vector<std::pair<std::string, std::string>> json{{"content-type", "application/json"}};
  EXPECT_EQ(
      http_request(port(), "POST", "/api/echo", json, std::string(kDefaultBodyLimit, 'x')).body,
      std::to_string(kDefaultBodyLimit));
  auto over =
      http_request(port(), "POST", "/api/echo", json, std::string(kDefaultBodyLimit + 1, 'x'));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(
      http_request(port(), "POST", "/api/restore", json, std::string(kRestoreBodyLimit, 'x')).body,
      std::to_string(kRestoreBodyLimit));

  // A chunked body without a declared length is cut at the limit too.
  std::string chunk(kDefaultBodyLimit, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  std::string wire =
      raw_exchange(port(),
                   "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n" +
                       std::string(size_line) + chunk + "\r\n1\r\nx\r\n0\r\n\r\n");
  EXPECT_TRUE(wire.starts_with("HTTP/1.1 413")) << wire.substr(0, 200);

  // A wrong content type is refused before the body is read.
  auto typed = http_request(port(), "POST", "/api/echo", {{"content-type", "text/plain"}},
                            std::string(64 * 1024, 'x'));
  EXPECT_EQ(typed.status, 415);
  // A guard refusal answers from the head alone.
  EXPECT_EQ(http_request(port(), "POST", "/api/guarded", json, "{}").status, 401);
}

// Refused from the declared length, the client keeps sending: the server must keep reading (and
// dropping) what comes, or the kernel resets the connection under the client's write.
TEST_F(ServerTest, AnAnswerBeforeTheBodyIsReadSurvivesTheRestOfTheBody) {
  ServerOptions options;
  options.linger_timeout = std::chrono::seconds(60);  // the test must not race the drain
  start(options);
  RawConnection conn(port());
  ASSERT_TRUE(conn.connected());
  const int fd = conn.fd();
  std::string part(64 * 1024, 'x');
  ASSERT_TRUE(
      conn.send("POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(2 * kDefaultBodyLimit) + "\r\n\r\n" + part));
  // The answer ends with the server's half close, so reading to the end needs no timing.
  std::string answer;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GE(n, 0) << std::strerror(errno);
    if (n == 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
  EXPECT_TRUE(answer.ends_with("length limit exceeded")) << answer;
  EXPECT_TRUE(conn.send(part)) << std::strerror(errno);
  ::shutdown(fd, SHUT_WR);
  // An orderly end, not a reset.
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << std::strerror(errno);
}

// A request that breaks HTTP itself still gets an answer that says why, and the connection
// closes after it; the limits stay where they are.
TEST_F(ServerTest, MalformedRequestsAreAnsweredBeforeTheClose) {
  start();
  const std::string big(20 * 1024, 'a');
  const std::string json_post =
      "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string what;
    std::string bytes;
    std::string status_line;
    std::string error;
  };
  const std::string bad = R"({"error":"Permintaan HTTP tidak valid"})";
  const std::vector<Case> cases = {
      {"a request line of four words", "GET /api/health HTTP/1.1 x\r\nHost: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request", bad},
      {"no request line at all", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request", bad},
      {"a header without a colon", "GET /api/health HTTP/1.1\r\nHost x\r\n\r\n",
       "HTTP/1.1 400 Bad Request", bad},
      {"a length that is no number", json_post + "Content-Length: abc\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request", bad},
      {"a chunk size that is no number",
       json_post + "Transfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", bad},
      {"a head over 16 KB", "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large",
       R"({"error":"Header permintaan terlalu besar"})"},
      {"a URL over 16 KB", "GET /api/health?" + big + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", R"({"error":"Alamat permintaan terlalu panjang"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wire = raw_exchange(port(), c.bytes);
    EXPECT_TRUE(wire.starts_with(c.status_line + "\r\n")) << wire.substr(0, 300);
    const auto head_end = wire.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << wire.substr(0, 300);
    const std::string head = wire.substr(0, head_end);
    EXPECT_NE(head.find("\r\nConnection: close"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nx-content-type-options: nosniff"), std::string::npos) << head;
    EXPECT_EQ(wire.substr(head_end + 4), c.error);
  }
  // A head just under the limit is served as before.
  auto near = http_request(port(), "GET", "/api/health", {{"X-Big", std::string(15 * 1024, 'a')}});
  EXPECT_EQ(near.status, 200);
}

// A client that waits to be told before it sends its body is told "100 Continue" once its head
// is accepted, and then answered on the whole request; refused from its head, it gets only the
// refusal.
TEST_F(ServerTest, ContinueComesBeforeTheBodyOnlyWhenTheHeadIsAccepted) {
  start();
  const std::string head =
      "Host: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
      "Expect: 100-continue\r\n\r\n";
  RawConnection accepted(port());
  ASSERT_TRUE(accepted.connected());
  ASSERT_TRUE(accepted.send("POST /api/echo HTTP/1.1\r\n" + head));
  EXPECT_EQ(accepted.read_answer(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(accepted.send("{}"));
  const std::string answer = accepted.read_answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n2")) << answer;

  RawConnection refused(port());
  ASSERT_TRUE(refused.connected());
  ASSERT_TRUE(refused.send("POST /api/guarded HTTP/1.1\r\n" + head));
  const std::string refusal = refused.read_answer();
  EXPECT_TRUE(refusal.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << refusal;
}

// A one-at-a-time route under way refuses the next request from its head alone: a second large
// body is never read while the first is held. The turn comes free with the first answer.
TEST_F(ServerTest, OneAtATimeRouteRefusesTheNextBeforeItsBody) {
  start();
  const std::vector<std::pair<std::string, std::string>> json{{"content-type", "application/json"}};
  auto first = std::async(std::launch::async,
                          [&] { return http_request(port(), "POST", "/api/one", json, "{}"); });
  gate_.wait_for_waiter();

  const std::string wire =
      raw_exchange(port(),
                   "POST /api/one HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Content-Length: 8388608\r\n\r\n" +
                       std::string(64 * 1024, ' '));
  EXPECT_TRUE(wire.starts_with("HTTP/1.1 409 Conflict\r\n")) << wire.substr(0, 300);
  EXPECT_NE(wire.find("\r\nConnection: close\r\n"), std::string::npos) << wire.substr(0, 300);
  EXPECT_TRUE(wire.ends_with(R"({"error":"Satu per satu"})")) << wire.substr(0, 300);
  // Other routes are not held up.
  EXPECT_EQ(http_request(port(), "POST", "/api/echo", json, "{}").status, 200);

  gate_.release();
  EXPECT_EQ(first.get().body, "2");
  EXPECT_EQ(http_request(port(), "POST", "/api/one", json, "{}").status, 200);
}

TEST_F(ServerTest, ASlowHeadLosesItsConnection) {
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(200);
  start(options);
  // Never finishes its head: the server closes the connection and answers nothing.
  RawConnection conn(port());
  ASSERT_TRUE(conn.connected());
  ASSERT_TRUE(conn.send("GET /api/health HTTP/1.1\r\nHost: x\r\n"));
  auto wire = conn.read_to_close();
  ASSERT_TRUE(wire.has_value()) << "the connection stayed open";
  EXPECT_EQ(*wire, "");
  EXPECT_EQ(http_request(port(), "GET", "/api/health").status, 200);
}

// Every wait on the client has its deadline, and the connection closes when it passes: a head or
// a body that never ends, an idle keep-alive connection, and the drain of an unread body.
TEST_F(ServerTest, EveryWaitOnTheClientEndsAtItsDeadline) {
  start_with_deadlines(std::chrono::milliseconds(200));
  const std::string json_post =
      "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string what;
    std::string bytes;
    std::string answer_start;  // empty: the connection closes without an answer
  };
  const std::vector<Case> cases = {
      {"a head that never ends", "GET /api/health HTTP/1.1\r\nHost: x\r\n", ""},
      {"a body that never ends", json_post + "Content-Length: 10\r\n\r\n{}", ""},
      {"a keep-alive connection left idle", "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\n"},
      {"the rest of a refused body that never comes",
       "POST /api/guarded HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 100000\r\n\r\n{",
       "HTTP/1.1 401 Unauthorized\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn(port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(c.bytes));
    auto wire = conn.read_to_close();
    ASSERT_TRUE(wire.has_value()) << "the connection stayed open";
    if (c.answer_start.empty()) {
      EXPECT_EQ(*wire, "");
    } else {
      EXPECT_TRUE(wire->starts_with(c.answer_start)) << *wire;
    }
  }
}

// The deadlines cover the waits on the client only: a connection in steady use outlives the
// head deadline many times over, and a handler may take longer than any of them.
TEST_F(ServerTest, DeadlinesSpareBusyConnectionsAndLongHandlers) {
  // The gaps and the held handler outlast the deadline many times over in total, each gap with
  // room to spare for a loaded machine.
  start_with_deadlines(std::chrono::milliseconds(600));
  RawConnection conn(port());
  ASSERT_TRUE(conn.connected());
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(conn.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto answer = conn.read_answer();
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << i << ": " << answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(240));
  }

  auto slow =
      std::async(std::launch::async, [this] { return http_request(port(), "GET", "/api/slow"); });
  gate_.wait_for_waiter();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  gate_.release();
  auto answer = slow.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "done");
}

TEST_F(ServerTest, StopLetsTheRequestInFlightFinish) {
  start();
  auto slow =
      std::async(std::launch::async, [this] { return http_request(port(), "GET", "/api/slow"); });
  gate_.wait_for_waiter();
  // An idle keep-alive connection must not hold the stop up.
  RawConnection idle(port());
  ASSERT_TRUE(idle.connected());

  server_->stop();
  EXPECT_EQ(served_.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  gate_.release();
  auto answer = slow.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "done");
  EXPECT_EQ(served_.get(), std::nullopt);
  // Closed (or reset) by the server without a word, not left open.
  auto wire = idle.read_to_close();
  ASSERT_TRUE(wire.has_value()) << "the connection stayed open";
  EXPECT_EQ(*wire, "");
  server_.reset();
}

// A request that comes on a keep-alive connection as the stop begins is either carried out and
// answered, or dropped unread, never carried out with its answer lost (the client would take it
// for not done and send it again). Which of the two depends on whether the server has read the
// request when the stop comes to its connection. One io thread runs what it is given in the order
// it was given, and a handler that runs on it holds it at will: so both orders come about in
// every run.
TEST_F(ServerTest, ARequestMeetingTheStopIsAnsweredOrNotCarriedOut) {
  ServerOptions options;
  options.io_threads = 1;
  start(options);
  const std::string health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string hold = "GET /api/hold HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto count = [](const std::string& body) {
    return "POST /api/count HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto arrived = [](const RawConnection& conn) {
    return within(std::chrono::seconds(10), [&] { return conn.all_acknowledged(); });
  };
  RawConnection first_holder(port());
  RawConnection early(port());  // its request is read when the stop comes to the connection
  RawConnection second_holder(port());
  RawConnection late(port());  // its request lies unread in the socket when the stop begins
  // Each has been served once and waits for its next request: the io thread learns of one from
  // its poll of the sockets, which gives all that came meanwhile in the order they came.
  for (RawConnection* conn : {&early, &second_holder, &late}) {
    ASSERT_TRUE(conn->send(health));
    ASSERT_TRUE(conn->read_answer().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return server_->requests_in_flight() == 0; }));

  ASSERT_TRUE(first_holder.send(hold));
  ASSERT_TRUE(holds_.wait_for_arrivals(1));
  // Sent in one piece, `early`'s second request is read with its first; the second hold comes
  // after them.
  ASSERT_TRUE(early.send(health + count(R"({"early":true})")));
  ASSERT_TRUE(arrived(early));
  ASSERT_TRUE(second_holder.send(hold));
  ASSERT_TRUE(arrived(second_holder));
  holds_.let_one_go();
  ASSERT_TRUE(holds_.wait_for_arrivals(2));
  // Let go, the io thread answered `early`'s first request and was held by the second holder
  // before it came back to `early`, whose second request waits, read, for the connection's next
  // turn. The stop asked for now comes to `early` before that turn, and to `late` before its
  // request is read.
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return early.has_bytes(); }));
  ASSERT_TRUE(late.send(count(R"({"late":true})")));
  ASSERT_TRUE(arrived(late));
  server_->stop();
  holds_.let_one_go();

  const auto early_wire = early.read_to_close();
  const auto late_wire = late.read_to_close();
  served_.wait();
  ASSERT_TRUE(early_wire.has_value()) << "the connection stayed open";
  ASSERT_TRUE(late_wire.has_value()) << "the connection stayed open";
  EXPECT_EQ(counted(), std::vector<std::string>{R"({"early":true})"});
  // Each request that was carried out was answered, the last one with the connection's end.
  EXPECT_TRUE(early_wire->starts_with("HTTP/1.1 200 OK\r\n")) << *early_wire;
  const auto second_answer = early_wire->find("HTTP/1.1 200 OK\r\n", 1);
  EXPECT_NE(second_answer, std::string::npos) << "the request carried out was not answered";
  if (second_answer != std::string::npos) {
    EXPECT_NE(early_wire->find("\r\nConnection: close\r\n", second_answer), std::string::npos)
        << *early_wire;
  }
  EXPECT_TRUE(early_wire->ends_with("\r\n\r\ncounted")) << *early_wire;
  EXPECT_EQ(*late_wire, "");
}

// The same with many connections on two io threads, where the stop and the connections race
// for real.
TEST_F(ServerTest, ManyRequestsMeetingTheStopOnTwoIoThreadsAreAnsweredOrNotCarriedOut) {
  start();
  constexpr int kClients = 64;
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(clients.back()->send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(clients.back()->read_answer().find(" 200 "), std::string::npos);
  }
  const std::string request =
      "POST /api/count HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\n\r\n{}";
  std::atomic<int> answered = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> senders;
  for (auto& client : clients) {
    senders.emplace_back([&, conn = client.get()] {
      while (!go) std::this_thread::yield();
      (void)conn->send(request);
      const auto wire = conn->read_to_close();
      if (wire && wire->find("counted") != std::string::npos) ++answered;
    });
  }
  go = true;
  server_->stop();
  for (auto& sender : senders) sender.join();
  served_.wait();
  EXPECT_EQ(counted().size(), static_cast<std::size_t>(answered.load()));
}

TEST(ServerListen, ReportsAPortInUse) {
  HttpServer first;
  ASSERT_FALSE(first.listen(*parse_socket_address("127.0.0.1:0")));
  HttpServer second;
  auto failure = second.listen(*parse_socket_address("127.0.0.1:" + std::to_string(first.port())));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, BindFailure::Kind::in_use);
}

TEST(SocketAddress, ParsesOnlyAddressesWithPorts) {
  struct Case {
    const char* text;
    const char* normal;  // nullptr: refused
  };
  for (auto c : std::vector<Case>{{"0.0.0.0:8080", "0.0.0.0:8080"},
                                  {"[::1]:9000", "[::1]:9000"},
                                  {"[0:0::1]:1", "[::1]:1"},
                                  {"127.0.0.1:0", "127.0.0.1:0"},
                                  {"localhost:8080", nullptr},
                                  {"127.0.0.1", nullptr},
                                  {"127.0.0.1:", nullptr},
                                  {"127.0.0.1:65536", nullptr},
                                  {"::1:80", nullptr},
                                  {"[::1]", nullptr},
                                  {"1.2.3:80", nullptr},
                                  {"", nullptr}}) {
    auto a = parse_socket_address(c.text);
    if (c.normal) {
      ASSERT_TRUE(a) << c.text;
      EXPECT_EQ(a->text(), c.normal);
    } else {
      EXPECT_FALSE(a) << c.text;
    }
  }
}

}  // namespace
}  // namespace tavro::test
