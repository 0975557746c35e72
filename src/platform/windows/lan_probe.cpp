/*
 * Finds the local IPv4 address the system would use for outgoing traffic, as text. It connects a
 * UDP socket to a fixed remote address and reads back the address the socket was bound to. Nothing
 * is sent, because connecting a datagram socket only fixes its peer and picks a route.
 */
#include "platform/lan_probe.hpp"

#include "platform/ip_text.hpp"
#include "platform/sockets.hpp"

#include <cstring>

namespace tavro {

std::optional<std::string> probe_route_ipv4() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_in doc{};
  doc.sin_family = AF_INET;
  doc.sin_port = htons(80);
  inet_pton(AF_INET, "192.0.2.1", &doc.sin_addr);
  sockaddr_in local{};
  int len = sizeof local;
  // Each step runs only if the one before it succeeded. Any failure leaves the result empty, and
  // the socket is closed either way.
  if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      connect(s, reinterpret_cast<sockaddr*>(&doc), sizeof doc) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    Ipv4Bytes bytes{};
    static_assert(sizeof bytes == sizeof local.sin_addr);
    std::memcpy(bytes.data(), &local.sin_addr, sizeof bytes);
    result = ipv4_text(bytes);
  }
  closesocket(s);
  return result;
}

}  // namespace tavro
