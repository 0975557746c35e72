// One connection's requests in turn, over plain TCP or TLS.
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "core/log.hpp"
#include "http/server_impl.hpp"

namespace tavro {

using serving::BufferList;
using serving::Conn;
using serving::ConnStream;
using serving::FieldAlloc;
using serving::IoHandler;
using serving::kArenaBlock;
using serving::kTuple;
using serving::RequestMessage;
using serving::RequestParser;

namespace {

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

// A connection's stream as ConnStream: every read and write of some bytes goes to `inner`. The
// handler is bound to the connection's executor, which it runs on anyway: Beast posts with the
// handler's executor, and the erased handler's own executor type cannot be posted to.
template <class Inner>
class ConnStreamOver final : public ConnStream {
 public:
  explicit ConnStreamOver(Inner& inner) : ConnStream(inner.get_executor()), inner_(inner) {}

 protected:
  void read_some(BufferList<asio::mutable_buffer> buffers, IoHandler handler) override {
    inner_.async_read_some(buffers, asio::bind_executor(get_executor(), std::move(handler)));
  }
  void write_some(BufferList<asio::const_buffer> buffers, IoHandler handler) override {
    inner_.async_write_some(buffers, asio::bind_executor(get_executor(), std::move(handler)));
  }

 private:
  Inner& inner_;
};

bool expects_continue(const RequestMessage& msg) {
  auto it = msg.find(bhttp::field::expect);
  return it != msg.end() && beast::iequals(it->value(), "100-continue");
}

}  // namespace

asio::awaitable<bool> HttpServer::Impl::serve_requests(ConnStream& stream,
                                                       std::shared_ptr<Conn> conn) {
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
    error_code ec = co_await read_head(stream, *conn, buffer, parser);
    // The stop closed the connection as idle: a request read just before is not carried out,
    // since its answer could no longer be sent.
    if (conn->closed_idle) break;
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
            error_code cec = co_await send_continue(stream, *conn, msg.version());
            if (cec) break;
          }
          parser.body_limit(limit);
          error_code rec = co_await read_body(stream, *conn, buffer, parser);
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
    error_code wec =
        co_await write_answer(stream, *conn, arena, response, msg.version(), keep_alive, head);
    if (wec) break;
    if (!keep_alive) co_return unread_body;
  }
  co_return false;
}

asio::awaitable<void> HttpServer::Impl::run_plain(tcp::socket socket, std::shared_ptr<Conn> conn) {
  beast::tcp_stream stream(std::move(socket));
  conn->stream = &stream;
  ConnStreamOver<beast::tcp_stream> bytes(stream);
  try {
    bool unread_body = co_await serve_requests(bytes, conn);
    if (unread_body) {
      // The end of the answer is marked before draining, so the client can read it at once.
      error_code ec;
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_await drain(bytes, *conn);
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
  ConnStreamOver<beast::ssl_stream<beast::tcp_stream>> bytes(stream);
  try {
    conn->expires_after(options.header_timeout);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    if (!ec) {
      bool unread_body = co_await serve_requests(bytes, conn);
      if (unread_body) co_await drain(bytes, *conn);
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

}  // namespace tavro
