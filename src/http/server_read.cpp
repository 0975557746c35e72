// Reading requests.
#include <boost/beast/http/read.hpp>

#include <array>

#include "http/server_impl.hpp"

namespace tavro {

using serving::Conn;
using serving::ConnStream;
using serving::kTuple;
using serving::RequestParser;

asio::awaitable<error_code> HttpServer::Impl::read_head(ConnStream& stream, Conn& conn,
                                                        beast::flat_buffer& buffer,
                                                        RequestParser& parser) {
  conn.expires_after(options.header_timeout);
  auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
  conn.expires_never();
  co_return ec;
}

asio::awaitable<error_code> HttpServer::Impl::read_body(ConnStream& stream, Conn& conn,
                                                        beast::flat_buffer& buffer,
                                                        RequestParser& parser) {
  conn.expires_after(options.body_timeout);
  auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
  conn.expires_never();
  co_return ec;
}

asio::awaitable<void> HttpServer::Impl::drain(ConnStream& stream, Conn& conn) {
  // Nothing more is answered here, so a stop may close the connection at once.
  conn.idle = true;
  if (stopping) co_return;
  conn.expires_after(options.linger_timeout);
  std::array<char, 16 * 1024> scratch;
  std::size_t drained = 0;
  while (drained < serving::kLingerBytes) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), kTuple);
    if (ec) break;
    drained += n;
  }
}

}  // namespace tavro
