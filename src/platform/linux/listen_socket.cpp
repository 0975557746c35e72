/*
 * Sets SO_REUSEADDR on a listening socket before it is bound, and returns errno on failure or 0 on
 * success.
 */
#include "platform/listen_socket.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace tavro {

int prepare_listen_socket(std::uintptr_t native_socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return errno;
  return 0;
}

}  // namespace tavro
