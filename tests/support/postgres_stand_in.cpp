#include "support/postgres_stand_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tavro::test {

namespace {

// The protocol's codes for the requests that come in place of a startup message.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

std::uint32_t read_u32(const std::string& buffer, std::size_t at) {
  std::uint32_t n = 0;
  std::memcpy(&n, buffer.data() + at, 4);
  return ntohl(n);
}

void put_u32(std::string& out, std::uint32_t n) {
  const std::uint32_t net = htonl(n);
  out.append(reinterpret_cast<const char*>(&net), 4);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The server's ErrorResponse: FATAL ends the connection, ERROR only the statement.
std::string error_response(const ServerRefusal& refusal, const std::string& severity) {
  std::string fields;
  const auto field = [&](char code, const std::string& value) {
    fields += code;
    fields += value;
    fields += '\0';
  };
  field('S', severity);
  field('V', severity);
  field('C', refusal.sqlstate);
  field('M', refusal.message);
  if (!refusal.detail.empty()) field('D', refusal.detail);
  fields += '\0';
  std::string out = "E";
  put_u32(out, static_cast<std::uint32_t>(fields.size() + 4));
  out += fields;
  return out;
}

// The ErrorResponse and its ReadyForQuery, idle: what a refused statement outside a transaction
// gets.
std::string refusal_answer(const ServerRefusal& refusal) {
  std::string out = error_response(refusal, "ERROR");
  out += 'Z';
  put_u32(out, 5);
  out += 'I';
  return out;
}

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::string url_server(const std::string& url) {
  const auto at = url.find('@') + 1;
  return url.substr(at, url.find('/', at) - at);
}

int url_port(const std::string& url) {
  const std::string server = url_server(url);
  return std::stoi(server.substr(server.rfind(':') + 1));
}

std::string url_with_hosts(const std::string& url, const std::string& hosts,
                           const std::string& query) {
  const auto at = url.find('@') + 1;
  const auto path = url.find('/', at);
  return url.substr(0, at) + hosts + url.substr(path, url.find('?', path) - path) + query;
}

PostgresStandIn::PostgresStandIn(int server_port, const std::string& listen_address,
                                 int listen_port)
    : server_port_(server_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(listen_port));
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::inet_pton(AF_INET, listen_address.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the PostgreSQL stand-in cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

PostgresStandIn::~PostgresStandIn() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // The connections look at what to refuse under the same lock: joined outside it.
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

std::string PostgresStandIn::url_through(const std::string& url) const {
  const std::string port = ":" + std::to_string(server_port_) + "/";
  const auto at = url.find(port);
  if (at == std::string::npos) throw std::runtime_error("no server port in " + url);
  std::string out = url;
  out.replace(at, port.size(), ":" + std::to_string(port_) + "/");
  return out;
}

void PostgresStandIn::refuse(std::string text, ServerRefusal refusal) {
  std::lock_guard lock(mutex_);
  refuse_text_ = std::move(text);
  refusal_ = std::move(refusal);
}

void PostgresStandIn::go_silent(Silence silence) {
  std::lock_guard lock(mutex_);
  silence_ = std::move(silence);
}

void PostgresStandIn::refuse_start(ServerRefusal refusal) {
  std::lock_guard lock(mutex_);
  start_refusal_ = std::move(refusal);
}

void PostgresStandIn::accept_loop() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

// One connection of the program's: the server's bytes go back as they come; the program's are
// read message by message, so that a statement can be refused or the host made silent at one.
void PostgresStandIn::serve(int client) {
  int server = -1;
  std::string pending;  // the program's bytes not yet a whole message
  bool started = false;
  bool skipping_to_sync = false;   // an extended query was refused: its messages up to Sync go
  bool past = false;               // a message holding the silence's `once_past` went by
  bool silent_after_sync = false;  // the statement that silences the host passes up to its Sync
  std::vector<char> chunk(64 * 1024);
  const auto finish = [&] {
    ::close(client);
    if (server >= 0) ::close(server);
  };
  // The program's side is cut off; the server's is ended as a client that went away ends it:
  // shut after what was sent, the server's answers read and dropped until it closes.
  const auto hang_up = [&] {
    ::close(client);
    ::shutdown(server, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      pollfd fd{server, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      if (::recv(server, chunk.data(), chunk.size(), 0) <= 0) break;
    }
    ::close(server);
  };
  while (!stopping_) {
    // Once silent, the server's bytes stay where they are and the program's go nowhere; the
    // connections stay open.
    pollfd fds[2] = {{client, POLLIN, 0}, {silent_ ? -1 : server, POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    if (!silent_ && server >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(server, chunk.data(), chunk.size(), 0);
      if (n <= 0 ||
          !send_all(client, std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
        return finish();
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::recv(client, chunk.data(), chunk.size(), 0);
    if (n <= 0) return finish();
    if (silent_) {
      ++swallowed_;
      continue;
    }
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    for (;;) {
      std::string message;
      char type = 0;
      if (!started) {
        if (pending.size() < 8) break;
        const std::uint32_t length = read_u32(pending, 0);
        if (pending.size() < length) break;
        message = pending.substr(0, length);
        pending.erase(0, length);
        const std::uint32_t code = read_u32(message, 4);
        if (code == kSslRequest || code == kGssRequest) {
          if (!send_all(client, "N")) return finish();
          continue;
        }
        started = true;
        std::optional<ServerRefusal> refusal;
        {
          std::lock_guard lock(mutex_);
          refusal = start_refusal_;
        }
        if (refusal) {
          send_all(client, error_response(*refusal, "FATAL"));
          return finish();
        }
      } else {
        if (pending.size() < 5) break;
        const std::uint32_t length = read_u32(pending, 1);
        if (pending.size() < 1 + length) break;
        type = pending[0];
        message = pending.substr(0, 1 + length);
        pending.erase(0, 1 + length);
      }
      std::string refuse_text;
      Silence silence;
      ServerRefusal refusal;
      {
        std::lock_guard lock(mutex_);
        refuse_text = refuse_text_;
        silence = silence_;
        refusal = refusal_;
      }
      const bool at_silence = !silence.at.empty() && (past || silence.once_past.empty()) &&
                              message.find(silence.at) != std::string::npos;
      const bool holds_once_past =
          !silence.once_past.empty() && message.find(silence.once_past) != std::string::npos;
      if (holds_once_past) past = true;
      if (at_silence && silence.passing && type != 'Q') silent_after_sync = true;
      const bool goes_silent = at_silence && !silence.passing;
      if (silent_ || goes_silent) {
        silent_ = true;
        ++swallowed_;
        pending.clear();
        break;
      }
      if (skipping_to_sync) {
        if (type == 'S') {
          skipping_to_sync = false;
          if (!send_all(client, refusal_answer(refusal))) return finish();
        }
        continue;
      }
      if (!refuse_text.empty() && (type == 'Q' || type == 'P') &&
          message.find(refuse_text) != std::string::npos) {
        ++refused_;
        if (type == 'Q') {
          if (!send_all(client, refusal_answer(refusal))) return finish();
        } else {
          skipping_to_sync = true;
        }
        continue;
      }
      if (server < 0) {
        server = connect_loopback(server_port_);
        if (server < 0) return finish();
      }
      if (!send_all(server, message)) return finish();
      if (holds_once_past) carried_once_past_ = true;
      // The statement went to the server whole; its answer is lost.
      if ((at_silence && type == 'Q') || (silent_after_sync && type == 'S')) {
        if (silence.hang_up) return hang_up();
        silent_ = true;
      }
    }
  }
  finish();
}

}  // namespace tavro::test
