#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavro::test {

// The parts of a postgres://user@HOST:PORT/db?query URL that tests rewrite: its server
// ("HOST:PORT"), that server's port, and the URL with other hosts ("HOST:PORT,HOST:PORT") and
// another query ("?..." or empty) in place of its own.
std::string url_server(const std::string& url);
int url_port(const std::string& url);
std::string url_with_hosts(const std::string& url, const std::string& hosts,
                           const std::string& query);

// An error a server answers a statement with, as its fields go on the wire.
struct ServerRefusal {
  std::string sqlstate;
  std::string message;
  std::string detail;
};

// A stand-in on 127.0.0.1 between the program and a real PostgreSQL server, for what a server,
// a pooler or the network between may do that the test's own server does not: refuse a setting
// (a server on Windows refuses client_connection_check_interval), or stop answering altogether
// (a host that went silent mid-statement). Everything else passes as it is. The program speaks
// to it unencrypted: it declines SSL and GSS encryption as a server without them does.
class PostgresStandIn {
 public:
  // Listens on `listen_address` (IPv4) at `listen_port`, a free one when 0.
  explicit PostgresStandIn(int server_port, const std::string& listen_address = "127.0.0.1",
                           int listen_port = 0);
  ~PostgresStandIn();
  PostgresStandIn(const PostgresStandIn&) = delete;
  PostgresStandIn& operator=(const PostgresStandIn&) = delete;

  int port() const { return port_; }
  // `url` (postgres://user@127.0.0.1:PORT/db...) with the stand-in's port in place of the server's.
  std::string url_through(const std::string& url) const;

  // Every statement whose text holds `text` (a simple query, or the parse of an extended one) is
  // answered with `refusal` instead of reaching the server.
  void refuse(std::string text, ServerRefusal refusal);
  // Statements refused so far.
  std::size_t refused() const { return refused_; }

  // When the host goes silent: at the first message of the program that holds `at` (a
  // statement, or a parameter of one) on a connection that has already carried one holding
  // `once_past` (any connection, when empty). With `passing`, the statement of that message
  // still reaches the server, up to its Sync, and only its answer is lost.
  struct Silence {
    std::string at;
    std::string once_past;
    bool passing = false;
    // With `passing`: that connection is closed instead, and the host stays as it was (a
    // connection lost just after a statement went out).
    bool hang_up = false;
  };
  // From the moment `silence` describes on, no byte passes either way on any connection, that
  // one included, and new connections are taken but never answered: a host that went silent.
  void go_silent(Silence silence);
  void go_silent_on(std::string text) { go_silent({std::move(text), {}, false}); }
  // Silent from now on.
  void go_silent_now() { silent_ = true; }
  bool silent() const { return silent_; }
  // Whether a message holding the silence's `once_past` went on to the server.
  bool carried_once_past() const { return carried_once_past_; }
  // Connections taken so far.
  std::size_t connections() const { return connections_; }
  // Every new connection's start is refused with `refusal` (as a FATAL error), and the
  // connection closed: a server that is starting up, or that refuses the password.
  void refuse_start(ServerRefusal refusal);
  // Reads of the program's bytes that went unanswered since the host went silent.
  std::size_t swallowed() const { return swallowed_; }

 private:
  void accept_loop();
  void serve(int client);

  int server_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> silent_ = false;
  std::atomic<std::size_t> refused_ = 0;
  std::atomic<std::size_t> swallowed_ = 0;
  std::atomic<bool> carried_once_past_ = false;
  std::atomic<std::size_t> connections_ = 0;
  mutable std::mutex mutex_;
  std::string refuse_text_;
  ServerRefusal refusal_;
  Silence silence_;
  std::optional<ServerRefusal> start_refusal_;
  std::list<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tavro::test
