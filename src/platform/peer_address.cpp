/*
 * Gives the numeric text of a connected socket's peer address, on both Linux and Windows.
 */
#include "platform/peer_address.hpp"

#include "platform/sockets.hpp"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace tavro {

std::string peer_address(std::intptr_t socket) {
#ifdef _WIN32
  if (!kSocketLibraryStarted) return {};
  const auto handle = static_cast<SOCKET>(socket);
#else
  const int handle = static_cast<int>(socket);
#endif
  // sockaddr_storage can hold either address family, and `length` tells getnameinfo how much of it
  // getpeername filled.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  // Any other family, such as a local socket file, gives an empty string.
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return {};
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST keeps getnameinfo from looking up a host name.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return {};
  }
  return text;
}

}  // namespace tavro
