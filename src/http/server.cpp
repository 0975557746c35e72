/*
 * Runs the listening side of the server: listen opens and binds the acceptor, and serve spawns the
 * accept loop and runs the io context on the configured threads. Each accepted socket becomes a
 * Conn kept in a shared map, under a mutex, until remove_conn erases it. A Conn has one timer that
 * is re-armed against its moving deadline, and once the deadline passes the stream is closed. A
 * stop, from stop() or a signal, runs begin_stop once on the io context: it closes the acceptor
 * and the idle connections, and over TLS it closes the rest after the grace period. serve returns
 * when the io context runs out of work and the pool has drained.
 */
#include "http/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "http/server_impl.hpp"
#include "platform/listen_socket.hpp"
#include "platform/stop_requests.hpp"

namespace tavro {

using serving::Clock;
using serving::Conn;
using serving::kTuple;

void Conn::arm() {
  timer.expires_at(deadline);
  timer_waiting = true;
  // The wait holds a shared_ptr to the Conn, so the connection lives until the wait completes.
  timer.async_wait([self = shared_from_this(), current = ++arming](error_code ec) {
    if (current != self->arming) return;  // re-armed meanwhile; the newer wait goes on
    self->timer_waiting = false;
    // A cancelled wait or a deadline of max means no timeout is in force, so nothing is closed.
    if (ec || self->deadline == Clock::time_point::max()) return;
    // The deadline may have moved later during the wait; the timer then waits again instead of
    // closing.
    if (Clock::now() < self->deadline) {
      self->arm();
    } else if (self->stream) {
      // The awaited operation ends with an error and the connection's coroutine winds up.
      self->stream->close();
    }
  });
}

// With no thread count given, the pool gets twice the processor count and at least 16: 4
// processors give 16, 12 give 24.
HttpServer::Impl::Impl(ServerOptions o)
    : options(o),
      pool(o.handler_threads ? o.handler_threads
                             : std::max<std::size_t>(16, 2 * std::thread::hardware_concurrency())),
      acceptor(ioc),
      grace(ioc) {}

void HttpServer::Impl::close_conn(const std::shared_ptr<Conn>& c) {
  // Posted to the connection's strand, so the close does not run alongside the connection's own
  // operations.
  asio::post(c->executor, [c] {
    if (c->stream) c->stream->close();
  });
}

void HttpServer::Impl::close_if_idle(const std::shared_ptr<Conn>& c) {
  // Seen again on the connection's strand: a request read meanwhile is carried out and
  // answered, and one read but not yet taken up is dropped with the connection (see
  // serve_requests), so that no request is carried out without its answer.
  asio::post(c->executor, [c] {
    if (!c->idle || !c->stream) return;
    c->closed_idle = true;
    c->stream->close();
  });
}

void HttpServer::Impl::remove_conn(Conn* c) {
  std::lock_guard lock(mu);
  conns.erase(c);
  // The last connection to go during a stop cancels the grace timer, whose handler then returns
  // early and closes nothing.
  if (stopping && conns.empty()) grace.cancel();
}

void HttpServer::Impl::begin_stop() {
  // exchange makes every later call return at once, so stop() and a signal together stop only
  // once.
  if (stopping.exchange(true)) return;
  error_code ec;
  acceptor.close(ec);
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard lock(mu);
    // The connections are copied under the lock and acted on outside it.
    for (auto& [_, c] : conns) open.push_back(c);
  }
  for (auto& c : open) {
    // Busy connections are left to answer their current request.
    if (c->idle) close_if_idle(c);
  }
  // Only over TLS do the connections still open when the grace period ends get closed here.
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

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    // Each connection gets its own strand, so its handlers never run at the same time on the io
    // threads.
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kTuple);
    // An accept that completes after a stop drops its socket and ends the loop.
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
    // A failure to set the option is ignored, and the connection is served anyway.
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    auto ex = socket.get_executor();
    auto conn = std::make_shared<Conn>(ex);
    {
      std::lock_guard lock(mu);
      // Registered before its coroutine starts, so begin_stop and requests_in_flight see it; the
      // map keeps the Conn alive until remove_conn.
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
  // SSL 2 and 3 and TLS 1.0 and 1.1 are switched off, leaving TLS 1.2 and later.
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  error_code ec;
  ctx.use_certificate_chain_file(cert_file, ec);
  if (ec) return ec.message();
  ctx.use_private_key_file(key_file, ssl::context::pem, ec);
  if (ec) return ec.message();
  // The context is stored only once both files have loaded, so a failure leaves tls() as it was.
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
    // Runs after open and before bind; a nonzero result is taken as a system error code.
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
    // A failed bind closes the acceptor, so listen can be called again.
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
  // Gives 0 when the acceptor has no local endpoint.
  return ec ? 0 : ep.port();
}

std::optional<std::string> HttpServer::serve(const HttpStack& stack) {
  auto& s = *impl_;
  // serve needs a successful listen first.
  if (!s.acceptor.is_open()) return std::string("not listening");
  s.stack = &stack;
  // A stop asked for before serve returns at once without accepting, though the stack is still
  // stored.
  if (s.stopping) return std::nullopt;
  std::optional<StopRequests> stop_requests;
  if (s.options.stop_on_signals) {
    // The signal callback only posts begin_stop, so the stop runs on an io thread.
    stop_requests.emplace([&s] { asio::post(s.ioc, [&s] { s.begin_stop(); }); });
  }
  asio::co_spawn(s.ioc, s.accept_loop(), asio::detached);
  std::size_t threads = s.options.io_threads
                            ? s.options.io_threads
                            : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  // The calling thread is one of the io threads: io_threads 4 starts three more.
  for (std::size_t i = 1; i < threads; ++i) workers.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : workers) t.join();
  // Waits for work still on the handler pool after the io threads have ended.
  s.pool.wait();
  return std::nullopt;
}

std::size_t HttpServer::requests_in_flight() const {
  auto& s = *impl_;
  std::lock_guard lock(s.mu);
  std::size_t n = 0;
  // A connection counts while it is not idle.
  for (const auto& [_, c] : s.conns) n += c->idle ? 0 : 1;
  return n;
}

void HttpServer::stop() {
  auto* s = impl_.get();
  asio::post(s->ioc, [s] { s->begin_stop(); });
}

}  // namespace tavro
