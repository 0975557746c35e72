/*
 * Sets exclusive address use on a native socket, answering zero on success or the Winsock error
 * code on failure.
 */
#include "platform/listen_socket.hpp"

#include "platform/sockets.hpp"

namespace tavro {

int prepare_listen_socket(std::uintptr_t native_socket) {
  const BOOL on = TRUE;
  if (setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return WSAGetLastError();
  return 0;
}

}  // namespace tavro
