#include "http/server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/log.hpp"
#include "platform/listen_socket.hpp"
#include "platform/stop_requests.hpp"

namespace tavro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// See ServerOptions::linger_timeout; a client sending more than this gets the reset after all.
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

using Strand = asio::strand<asio::io_context::executor_type>;

// The header fields of a request and of its answer are allocated from the connection's arena,
// which is emptied between requests: most heads fit its first block, so a request costs no heap
// allocation per header.
using FieldAlloc = std::pmr::polymorphic_allocator<char>;
using RequestParser = bhttp::request_parser<bhttp::string_body, FieldAlloc>;
using RequestMessage = RequestParser::value_type;
constexpr std::size_t kArenaBlock = 4096;

using Clock = std::chrono::steady_clock;

// One open connection, as the stop and its deadline see it.
//
// Every read and write has a deadline, but arming a timer for each operation would cost two
// timer-queue updates under the reactor's lock and a cancelled handler per operation, more than
// answering a small request. So one timer per connection watches the deadline lazily: moving the
// deadline later only stores it, and the timer, when it fires before the deadline in force,
// sleeps again until then. A busy keep-alive connection thus costs no timer work per request.
// Everything but `idle` is touched on the connection's strand only.
struct Conn : std::enable_shared_from_this<Conn> {
  explicit Conn(asio::any_io_executor ex) : executor(ex), timer(std::move(ex)) {}
  asio::any_io_executor executor;
  std::atomic<bool> idle{true};
  beast::tcp_stream* stream = nullptr;  // lives in the connection's coroutine
  asio::steady_timer timer;
  Clock::time_point deadline = Clock::time_point::max();
  bool timer_waiting = false;
  std::uint64_t arming = 0;  // tells a superseded wait from the current one

  // The next operations must be done within `limit` from now, or the connection closes.
  void expires_after(std::chrono::milliseconds limit) {
    deadline = Clock::now() + limit;
    if (!timer_waiting || timer.expiry() > deadline) arm();
  }
  // Nothing is awaited from the client (a handler runs): no deadline until the next one is set.
  void expires_never() { deadline = Clock::time_point::max(); }
  // At the connection's end: the pending wait ends and lets go of the connection.
  void stop_watching() {
    expires_never();
    timer.cancel();
  }

 private:
  void arm() {
    timer.expires_at(deadline);
    timer_waiting = true;
    timer.async_wait([self = shared_from_this(), current = ++arming](error_code ec) {
      if (current != self->arming) return;  // re-armed meanwhile; the newer wait goes on
      self->timer_waiting = false;
      if (ec || self->deadline == Clock::time_point::max()) return;
      if (Clock::now() < self->deadline) {
        self->arm();
      } else if (self->stream) {
        // The awaited operation ends with an error and the connection's coroutine winds up.
        self->stream->close();
      }
    });
  }
};

// Runs `fn` on the blocking pool and resumes the coroutine on its own executor with the result.
template <class T, class F>
asio::awaitable<T> on_pool(asio::thread_pool& pool, F fn) {
  // The pending job keeps the io_context running: a stop must not end `run` while a request is
  // still being handled on the pool.
  auto ex =
      asio::prefer(co_await asio::this_coro::executor, asio::execution::outstanding_work.tracked);
  auto init = [&pool, ex](auto handler, F work) {
    asio::post(pool, [handler = std::move(handler), work = std::move(work), ex]() mutable {
      T result = work();
      asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      init, asio::use_awaitable, std::move(fn));
}

Request make_request(const RequestMessage& msg) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  split_target(r.target, r.path, r.query);
  for (const auto& f : msg) r.headers.add(std::string(f.name_string()), std::string(f.value()));
  return r;
}

// The status for a request that breaks HTTP itself; nothing when the client went away or
// stalled, which leaves nobody to answer. A head over the limit is a URL over it when its
// request line did not end within the limit: then the parser has not read it, and the buffer
// still holds it from its start.
std::optional<std::uint16_t> malformed_status(const error_code& ec, const RequestParser& parser,
                                              const beast::flat_buffer& buffer,
                                              std::size_t header_limit) {
  if (ec == bhttp::error::header_limit) {
    if (!parser.get().target().empty()) return 431;
    std::string_view head(static_cast<const char*>(buffer.data().data()),
                          std::min(buffer.size(), header_limit));
    return head.find("\r\n") == std::string_view::npos ? 414 : 431;
  }
  for (auto malformed :
       {bhttp::error::bad_line_ending, bhttp::error::bad_method, bhttp::error::bad_target,
        bhttp::error::bad_version, bhttp::error::bad_field, bhttp::error::bad_value,
        bhttp::error::bad_content_length, bhttp::error::bad_transfer_encoding,
        bhttp::error::bad_chunk, bhttp::error::bad_chunk_extension, bhttp::error::bad_obs_fold,
        bhttp::error::multiple_content_length}) {
    if (ec == malformed) return 400;
  }
  return std::nullopt;
}

// A body of pieces that other answers may share, each sent from where it lies, one after
// another, never joined into one text.
struct PiecesBody {
  using value_type = std::vector<BodyPiece>;

  static std::uint64_t size(const value_type& pieces) { return pieces_size(pieces); }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const bhttp::header<isRequest, Fields>&, const value_type& pieces) : pieces_(pieces) {}

    void init(error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
      ec = {};
      while (next_ < pieces_.size() && pieces_[next_].bytes.empty()) ++next_;
      if (next_ == pieces_.size()) return boost::none;
      const std::string_view bytes = pieces_[next_++].bytes;
      return std::make_pair(asio::const_buffer(bytes.data(), bytes.size()), next_ < pieces_.size());
    }

   private:
    const value_type& pieces_;
    std::size_t next_ = 0;
  };
};

bool expects_continue(const RequestMessage& msg) {
  auto it = msg.find(bhttp::field::expect);
  return it != msg.end() && beast::iequals(it->value(), "100-continue");
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(ServerOptions o)
      : options(o),
        pool(o.handler_threads
                 ? o.handler_threads
                 : std::max<std::size_t>(16, 2 * std::thread::hardware_concurrency())),
        acceptor(ioc),
        grace(ioc) {}

  ServerOptions options;
  asio::io_context ioc;
  asio::thread_pool pool;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor;
  asio::steady_timer grace;
  const HttpStack* stack = nullptr;

  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::unordered_map<Conn*, std::shared_ptr<Conn>> conns;

  void close_conn(const std::shared_ptr<Conn>& c) {
    asio::post(c->executor, [c] {
      if (c->stream) c->stream->close();
    });
  }

  void remove_conn(Conn* c) {
    std::lock_guard lock(mu);
    conns.erase(c);
    if (stopping && conns.empty()) grace.cancel();
  }

  // Runs on the io_context.
  void begin_stop() {
    if (stopping.exchange(true)) return;
    error_code ec;
    acceptor.close(ec);
    std::vector<std::shared_ptr<Conn>> open;
    {
      std::lock_guard lock(mu);
      for (auto& [_, c] : conns) open.push_back(c);
    }
    for (auto& c : open) {
      if (c->idle) close_conn(c);
    }
    if (tls && !open.empty()) {
      grace.expires_after(options.tls_grace);
      grace.async_wait([this](error_code wait_ec) {
        if (wait_ec) return;
        std::vector<std::shared_ptr<Conn>> left;
        {
          std::lock_guard lock(mu);
          for (auto& [_, c] : conns) left.push_back(c);
        }
        for (auto& c : left) close_conn(c);
      });
    }
  }

  // Gives true when the last answer went out with part of its request body still unread.
  template <class Stream>
  asio::awaitable<bool> serve_requests(Stream& stream, std::shared_ptr<Conn> conn);
  // Sends the answer with `body` (taken from `response`) as its body; a HEAD answer only its
  // head, with the length the body would have.
  template <class Body, class Stream>
  asio::awaitable<error_code> write_answer(Stream& stream, Conn& conn,
                                           std::pmr::memory_resource& arena,
                                           const Response& response,
                                           typename Body::value_type& body, unsigned version,
                                           bool keep_alive, bool head);
  // Answers a malformed request; the connection closes after it.
  template <class Stream>
  asio::awaitable<void> refuse(Stream& stream, Conn& conn, std::uint16_t status);
  template <class Stream>
  asio::awaitable<void> drain(Stream& stream, Conn& conn);
  asio::awaitable<void> run_plain(tcp::socket socket, std::shared_ptr<Conn> conn);
  asio::awaitable<void> run_tls(tcp::socket socket, std::shared_ptr<Conn> conn);
  asio::awaitable<void> accept_loop();
};

template <class Stream>
asio::awaitable<bool> HttpServer::Impl::serve_requests(Stream& stream, std::shared_ptr<Conn> conn) {
  beast::flat_buffer buffer;
  alignas(std::max_align_t) std::array<std::byte, kArenaBlock> first_block;
  std::pmr::monotonic_buffer_resource arena(first_block.data(), first_block.size());
  for (;;) {
    conn->idle = true;
    if (stopping) break;
    // The last request's parser and answer are gone: their fields can go too.
    arena.release();
    RequestParser parser(std::piecewise_construct, std::make_tuple(),
                         std::make_tuple(FieldAlloc(&arena)));
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    // The route decides the body limit; it is set once the head has been matched.
    parser.body_limit(boost::none);
    conn->expires_after(options.header_timeout);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
    conn->expires_never();
    if (ec) {
      auto status = malformed_status(ec, parser, buffer, options.header_limit);
      if (!status) break;
      co_await refuse(stream, *conn, *status);
      co_return true;  // what the client sent after it is drained before the close
    }
    conn->idle = false;
    bool unread_body = false;
    auto started = std::chrono::steady_clock::now();
    auto& msg = parser.get();
    Request request = make_request(msg);
    bool keep_alive = msg.keep_alive();
    bool head = msg.method() == bhttp::verb::head;
    Response response;

    if (parser.is_done()) {
      // GCC 12 mishandles lambdas written inside a co_await expression: name them first.
      auto whole = [this, &request, started] {
        Plan plan = stack->begin(request);
        return stack->finish(request, plan, false, started);
      };
      // A handler that never waits is answered right here: the two thread hand-offs would
      // cost more than the work.
      if (stack->runs_inline(request)) {
        response = whole();
      } else {
        response = co_await on_pool<Response>(pool, std::move(whole));
      }
    } else {
      auto head_only = [this, &request] { return stack->begin(request); };
      Plan plan = co_await on_pool<Plan>(pool, std::move(head_only));
      bool too_long = false;
      if (plan.answer) {
        // Refused from the head alone: the body is never read, so the connection cannot go on.
        keep_alive = false;
        unread_body = true;
      } else {
        std::size_t limit = plan.body_limit;
        auto declared = parser.content_length();
        if (declared && *declared > limit) {
          too_long = true;
        } else {
          if (expects_continue(msg)) {
            bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, msg.version()};
            conn->expires_after(options.write_timeout);
            auto [wec, wn] = co_await bhttp::async_write(stream, cont, kTuple);
            if (wec) break;
          }
          parser.body_limit(limit);
          conn->expires_after(options.body_timeout);
          auto [rec, rn] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
          conn->expires_never();
          if (rec == bhttp::error::body_limit) {
            too_long = true;
          } else if (auto status = malformed_status(rec, parser, buffer, options.header_limit)) {
            co_await refuse(stream, *conn, *status);
            co_return true;
          } else if (rec) {
            break;  // the client went away or stalled; nobody is left to answer
          } else {
            request.body = std::move(msg.body());
          }
        }
        if (too_long) {
          keep_alive = false;
          unread_body = true;
        }
      }
      auto rest = [this, &request, &plan, too_long, started] {
        return stack->finish(request, plan, too_long, started);
      };
      response = co_await on_pool<Response>(pool, std::move(rest));
    }

    if (stopping) keep_alive = false;
    error_code wec;
    if (response.pieces.empty()) {
      wec = co_await write_answer<bhttp::string_body>(stream, *conn, arena, response, response.body,
                                                      msg.version(), keep_alive, head);
    } else {
      wec = co_await write_answer<PiecesBody>(stream, *conn, arena, response, response.pieces,
                                              msg.version(), keep_alive, head);
    }
    if (wec) break;
    if (!keep_alive) co_return unread_body;
  }
  co_return false;
}

template <class Body, class Stream>
asio::awaitable<error_code> HttpServer::Impl::write_answer(
    Stream& stream, Conn& conn, std::pmr::memory_resource& arena, const Response& response,
    typename Body::value_type& body, unsigned version, bool keep_alive, bool head) {
  using Message = bhttp::response<Body, bhttp::basic_fields<FieldAlloc>>;
  Message out(std::piecewise_construct, std::make_tuple(), std::make_tuple(FieldAlloc(&arena)));
  out.result(static_cast<bhttp::status>(response.status));
  out.version(version);
  for (const auto& f : response.headers.fields()) out.insert(f.name, f.value);
  out.content_length(body_size(response));
  if (!head) out.body() = std::move(body);
  out.keep_alive(keep_alive);
  conn.expires_after(options.write_timeout);
  bhttp::response_serializer<Body, bhttp::basic_fields<FieldAlloc>> sr{out};
  if (head) sr.split(true);
  auto [ec, n] = head ? co_await bhttp::async_write_header(stream, sr, kTuple)
                      : co_await bhttp::async_write(stream, sr, kTuple);
  co_return ec;
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Stream& stream, Conn& conn, std::uint16_t status) {
  Response response = stack->malformed(status);
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(status), 11};
  for (const auto& f : response.headers.fields()) out.insert(f.name, f.value);
  out.body() = std::move(response.body);
  out.prepare_payload();
  out.keep_alive(false);
  conn.expires_after(options.write_timeout);
  co_await bhttp::async_write(stream, out, kTuple);
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::drain(Stream& stream, Conn& conn) {
  // Nothing more is answered here, so a stop may close the connection at once.
  conn.idle = true;
  if (stopping) co_return;
  conn.expires_after(options.linger_timeout);
  std::array<char, 16 * 1024> scratch;
  std::size_t drained = 0;
  while (drained < kLingerBytes) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), kTuple);
    if (ec) break;
    drained += n;
  }
}

asio::awaitable<void> HttpServer::Impl::run_plain(tcp::socket socket, std::shared_ptr<Conn> conn) {
  beast::tcp_stream stream(std::move(socket));
  conn->stream = &stream;
  try {
    bool unread_body = co_await serve_requests(stream, conn);
    if (unread_body) {
      // The end of the answer is marked before draining, so the client can read it at once.
      error_code ec;
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_await drain(stream, *conn);
    }
  } catch (const std::exception& e) {
    log_event(LogLevel::error, "tavro_meeting", "connection failed", {{"error", e.what()}});
  }
  conn->stream = nullptr;
  conn->stop_watching();
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.close();
  remove_conn(conn.get());
}

asio::awaitable<void> HttpServer::Impl::run_tls(tcp::socket socket, std::shared_ptr<Conn> conn) {
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
  auto& lowest = beast::get_lowest_layer(stream);
  conn->stream = &lowest;
  try {
    conn->expires_after(options.header_timeout);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    if (!ec) {
      bool unread_body = co_await serve_requests(stream, conn);
      if (unread_body) co_await drain(stream, *conn);
      conn->expires_after(std::chrono::seconds(2));
      co_await stream.async_shutdown(kTuple);
    }
  } catch (const std::exception& e) {
    log_event(LogLevel::error, "tavro_meeting", "connection failed", {{"error", e.what()}});
  }
  conn->stream = nullptr;
  conn->stop_watching();
  lowest.close();
  remove_conn(conn.get());
}

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kTuple);
    if (stopping) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // Out of descriptors and the like: pause instead of spinning.
      asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
      co_await pause.async_wait(kTuple);
      continue;
    }
    // An answer's last segment goes out at once rather than waiting for the peer to
    // acknowledge the one before it, which a client delaying its acknowledgement holds for
    // tens of milliseconds: answers of several writes, and large ones, would wait that long.
    error_code nodelay_ec;
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    auto ex = socket.get_executor();
    auto conn = std::make_shared<Conn>(ex);
    {
      std::lock_guard lock(mu);
      conns.emplace(conn.get(), conn);
    }
    if (tls) {
      asio::co_spawn(ex, run_tls(std::move(socket), conn), asio::detached);
    } else {
      asio::co_spawn(ex, run_plain(std::move(socket), conn), asio::detached);
    }
  }
}

HttpServer::HttpServer(ServerOptions options) : impl_(std::make_unique<Impl>(options)) {}

HttpServer::~HttpServer() {
  impl_->ioc.stop();
  impl_->pool.join();
}

std::optional<std::string> HttpServer::use_tls(const std::string& cert_file,
                                               const std::string& key_file) {
  ssl::context ctx(ssl::context::tls_server);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  error_code ec;
  ctx.use_certificate_chain_file(cert_file, ec);
  if (ec) return ec.message();
  ctx.use_private_key_file(key_file, ssl::context::pem, ec);
  if (ec) return ec.message();
  impl_->tls.emplace(std::move(ctx));
  return std::nullopt;
}

bool HttpServer::tls() const { return impl_->tls.has_value(); }

std::optional<BindFailure> HttpServer::listen(const SocketAddress& address) {
  error_code ec;
  auto ip = asio::ip::make_address(address.ip, ec);
  if (ec) return BindFailure{BindFailure::Kind::other, ec.message()};
  tcp::endpoint endpoint(ip, address.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    if (int err = prepare_listen_socket(static_cast<std::uintptr_t>(acceptor.native_handle())))
      ec = error_code(err, asio::error::get_system_category());
  }
  if (ec) return BindFailure{BindFailure::Kind::other, ec.message()};
  acceptor.bind(endpoint, ec);
  if (ec) {
    BindFailure f;
    f.text = ec.message();
    if (ec == asio::error::access_denied) f.kind = BindFailure::Kind::permission;
    if (ec == asio::error::address_in_use) f.kind = BindFailure::Kind::in_use;
    acceptor.close();
    return f;
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) return BindFailure{BindFailure::Kind::other, ec.message()};
  return std::nullopt;
}

std::uint16_t HttpServer::port() const {
  error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

std::optional<std::string> HttpServer::serve(const HttpStack& stack) {
  auto& s = *impl_;
  if (!s.acceptor.is_open()) return std::string("not listening");
  s.stack = &stack;
  if (s.stopping) return std::nullopt;
  std::optional<StopRequests> stop_requests;
  if (s.options.stop_on_signals) {
    stop_requests.emplace([&s] { asio::post(s.ioc, [&s] { s.begin_stop(); }); });
  }
  asio::co_spawn(s.ioc, s.accept_loop(), asio::detached);
  std::size_t threads = s.options.io_threads
                            ? s.options.io_threads
                            : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < threads; ++i) workers.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : workers) t.join();
  s.pool.wait();
  return std::nullopt;
}

void HttpServer::stop() {
  auto* s = impl_.get();
  asio::post(s->ioc, [s] { s->begin_stop(); });
}

}  // namespace tavro
