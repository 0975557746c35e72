#pragma once

// The server's state and the steps of serving one connection, shared by the server's units.
// Beast's reads and writes are heavy to compile: they are compiled once, over ConnStream, and
// the steps are defined in units of their own:
//   server.cpp             the server: listening, accepting, the graceful stop, the deadlines
//   server_connection.cpp  one connection's requests in turn, and its start and end per stream
//   server_read.cpp        reading a request's head and body, and what is left after an answer
//   server_answer.cpp      writing an answer (string or pieces body) and refusing a request
// Only these units include this header.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/container/static_vector.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/server.hpp"

namespace tavro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

}  // namespace tavro

namespace tavro::serving {

inline constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// See ServerOptions::linger_timeout; a client sending more than this gets the reset after all.
inline constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

// The header fields of a request and of its answer are allocated from the connection's arena,
// which is emptied between requests: most heads fit its first block, so a request costs no heap
// allocation per header.
using FieldAlloc = std::pmr::polymorphic_allocator<char>;
using RequestParser = bhttp::request_parser<bhttp::string_body, FieldAlloc>;
using RequestMessage = RequestParser::value_type;
inline constexpr std::size_t kArenaBlock = 4096;

// The buffers of one read or write: the first ones of the sequence given, as many as a socket
// takes in one call (a read or write of some bytes may leave the rest).
inline constexpr std::size_t kMaxBuffers = 64;
template <class Buffer>
using BufferList = boost::container::static_vector<Buffer, kMaxBuffers>;
using IoHandler = asio::any_completion_handler<void(error_code, std::size_t)>;

template <class Buffer, class Sequence>
BufferList<Buffer> first_buffers(const Sequence& buffers) {
  BufferList<Buffer> list;
  auto end = asio::buffer_sequence_end(buffers);
  for (auto it = asio::buffer_sequence_begin(buffers); it != end && list.size() < kMaxBuffers; ++it)
    list.push_back(Buffer(*it));
  return list;
}

// The bytes of one connection, over plain TCP or TLS. Beast's reads and writes of requests and
// answers are compiled once, for this stream, rather than once for each kind of connection: each
// read or write of some bytes passes through one virtual call to the stream beneath.
class ConnStream {
 public:
  using executor_type = asio::any_io_executor;

  explicit ConnStream(executor_type executor) : executor_(std::move(executor)) {}
  virtual ~ConnStream() = default;
  ConnStream(const ConnStream&) = delete;
  ConnStream& operator=(const ConnStream&) = delete;

  executor_type get_executor() const { return executor_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, BufferList<asio::mutable_buffer> list) {
          read_some(std::move(list), IoHandler(std::move(handler)));
        },
        token, first_buffers<asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, BufferList<asio::const_buffer> list) {
          write_some(std::move(list), IoHandler(std::move(handler)));
        },
        token, first_buffers<asio::const_buffer>(buffers));
  }

 protected:
  virtual void read_some(BufferList<asio::mutable_buffer> buffers, IoHandler handler) = 0;
  virtual void write_some(BufferList<asio::const_buffer> buffers, IoHandler handler) = 0;

 private:
  executor_type executor_;
};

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
  bool closed_idle = false;             // the stop closed it while it waited for a request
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
  void arm();
};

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

}  // namespace tavro::serving

namespace tavro {

struct HttpServer::Impl {
  using Conn = serving::Conn;
  using RequestParser = serving::RequestParser;
  template <class T>
  using awaitable = asio::awaitable<T>;

  explicit Impl(ServerOptions o);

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

  void close_conn(const std::shared_ptr<Conn>& c);
  // Closes the connection if it still waits for its next request.
  void close_if_idle(const std::shared_ptr<Conn>& c);
  void remove_conn(Conn* c);
  // Runs on the io_context.
  void begin_stop();

  // Gives true when the last answer went out with part of its request body still unread.
  awaitable<bool> serve_requests(serving::ConnStream& stream, std::shared_ptr<Conn> conn);
  // Reads a request's head (within the header timeout) into `parser`.
  awaitable<error_code> read_head(serving::ConnStream& stream, Conn& conn,
                                  beast::flat_buffer& buffer, RequestParser& parser);
  // Reads the rest of the request, its body (within the body timeout).
  awaitable<error_code> read_body(serving::ConnStream& stream, Conn& conn,
                                  beast::flat_buffer& buffer, RequestParser& parser);
  // Sends the answer, its body taken from `response`; a HEAD answer only its head, with the
  // length the body would have.
  awaitable<error_code> write_answer(serving::ConnStream& stream, Conn& conn,
                                     std::pmr::memory_resource& arena, Response& response,
                                     unsigned version, bool keep_alive, bool head);
  // Tells a client that waits for it before sending the body to go on ("100 Continue").
  awaitable<error_code> send_continue(serving::ConnStream& stream, Conn& conn, unsigned version);
  // Answers a malformed request; the connection closes after it.
  awaitable<void> refuse(serving::ConnStream& stream, Conn& conn, std::uint16_t status);
  // Reads and drops what the client still sends, for a while, before the close.
  awaitable<void> drain(serving::ConnStream& stream, Conn& conn);
  awaitable<void> run_plain(tcp::socket socket, std::shared_ptr<Conn> conn);
  awaitable<void> run_tls(tcp::socket socket, std::shared_ptr<Conn> conn);
  awaitable<void> accept_loop();
};

}  // namespace tavro
