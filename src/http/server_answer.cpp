// Writing answers.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <memory_resource>

#include "http/server_impl.hpp"

namespace tavro {

using serving::Conn;
using serving::ConnStream;
using serving::FieldAlloc;
using serving::kTuple;
using serving::PiecesBody;

namespace {

template <class Body>
using Answer = bhttp::response<Body, bhttp::basic_fields<FieldAlloc>>;
using AnswerHead = Answer<bhttp::empty_body>;

template <class Message>
void fill_head(Message& out, const Response& response, unsigned version, bool keep_alive) {
  // The fields are copied in order, and the length comes from body_size, which for a HEAD answer
  // is the length the body would have. keep_alive sets the connection field to suit the version.
  out.result(static_cast<bhttp::status>(response.status));
  out.version(version);
  for (const auto& f : response.headers.fields()) out.insert(f.name, f.value);
  out.content_length(body_size(response));
  out.keep_alive(keep_alive);
}

// Writes one message within the write timeout.
template <class Message>
asio::awaitable<error_code> write_message(ConnStream& stream, Conn& conn, Message& out,
                                          std::chrono::milliseconds timeout) {
  // The deadline is set before the write begins, so one timeout covers the whole message.
  conn.expires_after(timeout);
  auto [ec, n] = co_await bhttp::async_write(stream, out, kTuple);
  co_return ec;
}

}  // namespace

asio::awaitable<error_code> HttpServer::Impl::write_answer(ConnStream& stream, Conn& conn,
                                                           std::pmr::memory_resource& arena,
                                                           Response& response, unsigned version,
                                                           bool keep_alive, bool head) {
  // A HEAD answer is its head alone, with the length the body would have: written as a message
  // with an empty body, the same kind of write as the "100 Continue".
  if (head) {
    AnswerHead out(std::piecewise_construct, std::make_tuple(),
                   std::make_tuple(FieldAlloc(&arena)));
    fill_head(out, response, version, keep_alive);
    co_return co_await write_message(stream, conn, out, options.write_timeout);
  }
  if (response.pieces.empty()) {
    Answer<bhttp::string_body> out(std::piecewise_construct, std::make_tuple(),
                                   std::make_tuple(FieldAlloc(&arena)));
    fill_head(out, response, version, keep_alive);
    // The body is moved out of the Response into the message.
    out.body() = std::move(response.body);
    co_return co_await write_message(stream, conn, out, options.write_timeout);
  }
  Answer<PiecesBody> out(std::piecewise_construct, std::make_tuple(),
                         std::make_tuple(FieldAlloc(&arena)));
  fill_head(out, response, version, keep_alive);
  // The pieces go out without being joined; they move into the message with their owners, which
  // keep the bytes alive until the write ends.
  out.body() = std::move(response.pieces);
  co_return co_await write_message(stream, conn, out, options.write_timeout);
}

asio::awaitable<void> HttpServer::Impl::refuse(ConnStream& stream, Conn& conn,
                                               std::uint16_t status) {
  // A refusal is written as HTTP/1.1 (version 11) with keep-alive off, with its fields from the
  // default memory resource, and the write's error is dropped.
  Response response = stack->malformed(status);
  co_await write_answer(stream, conn, *std::pmr::get_default_resource(), response, 11, false,
                        false);
}

asio::awaitable<error_code> HttpServer::Impl::send_continue(ConnStream& stream, Conn& conn,
                                                            unsigned version) {
  // The interim answer carries no fields besides its status, and no arena is passed for its
  // fields.
  AnswerHead out(std::piecewise_construct, std::make_tuple(), std::make_tuple(FieldAlloc()));
  out.result(bhttp::status::continue_);
  out.version(version);
  co_return co_await write_message(stream, conn, out, options.write_timeout);
}

}  // namespace tavro
