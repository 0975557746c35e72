#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace tavro::test {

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
  explicit PostgresStandIn(int server_port);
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

  // From the first message of the program that holds `text` (a statement, or a parameter of
  // one) on, no byte passes either way on any connection, that one included, and new connections
  // are taken but never answered: a host that went silent.
  void go_silent_on(std::string text);
  bool silent() const { return silent_; }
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
  mutable std::mutex mutex_;
  std::string refuse_text_;
  ServerRefusal refusal_;
  std::string silence_text_;
  std::list<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tavro::test
