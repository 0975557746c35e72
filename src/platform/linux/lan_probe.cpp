/*
 * Finds the local IPv4 address the system would use for outbound traffic by asking the routing
 * table through a datagram socket, without listing interfaces.
 */
#include "platform/lan_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro {

std::optional<std::string> probe_route_ipv4() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  sockaddr_in doc{};
  doc.sin_family = AF_INET;
  doc.sin_port = htons(80);
  inet_pton(AF_INET, "192.0.2.1", &doc.sin_addr);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // Connecting a UDP socket sends no packet; it only fixes the route and the local address, which
  // getsockname then reports. A failure at any step, such as having no IPv4 route, leaves the
  // result empty.
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&doc), sizeof doc) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) result = text;
  }
  close(fd);
  return result;
}

}  // namespace tavro
