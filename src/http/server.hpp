#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/http_stack.hpp"
#include "http/socket_address.hpp"

namespace tavro {

struct ServerOptions {
  std::size_t io_threads = 0;       // 0: one per processor
  std::size_t handler_threads = 0;  // 0: enough for blocking store and outside calls
  // Every read has a deadline: a slow client loses its connection, never a thread.
  std::chrono::milliseconds header_timeout{30'000};  // also the idle keep-alive wait
  std::chrono::milliseconds body_timeout{120'000};
  std::chrono::milliseconds write_timeout{60'000};
  std::size_t header_limit = 16 * 1024;
  // After an answer sent without reading the whole request body, the rest of the body is read
  // and dropped for at most this long before the close: closing with unread bytes makes the
  // kernel reset the connection, and the client may then fail its write or lose the answer.
  std::chrono::milliseconds linger_timeout{1'000};
  // Over HTTPS requests in flight get this long after a stop before their connections close.
  std::chrono::milliseconds tls_grace{5'000};
  // Stop gracefully on the user's stop request (Ctrl+C and the like) while serving.
  bool stop_on_signals = true;
};

struct BindFailure {
  enum class Kind { permission, in_use, other };
  Kind kind = Kind::other;
  std::string text;  // the operating system's text
};

// HTTP/1.1 over plain TCP or TLS. Connections are served on io threads; every guard and handler
// runs on a separate pool of blocking threads.
class HttpServer {
 public:
  explicit HttpServer(ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Loads the PEM certificate chain and private key; gives the loader's error text on failure.
  std::optional<std::string> use_tls(const std::string& cert_file, const std::string& key_file);
  bool tls() const;

  std::optional<BindFailure> listen(const SocketAddress& address);
  // The bound port (the chosen one when bound to port 0).
  std::uint16_t port() const;

  // Serves until `stop` or a stop signal, then returns once the graceful stop is complete:
  // no new connections, requests in flight answered (over TLS within the grace period), idle
  // keep-alive connections closed. Gives the error text when serving fails.
  std::optional<std::string> serve(const HttpStack& stack);
  // Asks for the graceful stop; callable from any thread, also before `serve` runs.
  void stop();
  // Requests read whose answer has not been sent yet; any thread.
  std::size_t requests_in_flight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro
