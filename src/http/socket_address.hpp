#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// An IP address and a port, as BIND_ADDR names them: "a.b.c.d:port" or "[v6]:port". Host
// names are not accepted.
struct SocketAddress {
  std::string ip;  // standard text form, IPv6 without brackets
  bool v6 = false;
  std::uint16_t port = 0;

  // "ip:port", IPv6 in brackets.
  std::string text() const;
  bool unspecified() const;
  bool loopback() const;
};

std::optional<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace tavro
