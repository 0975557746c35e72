/*
 * Waits up to the limit for a socket to have normal data to read, answering readable, timed out,
 * or failed when the poll reports an error.
 */
#include "platform/socket_wait.hpp"

#include "platform/sockets.hpp"

namespace tavro {

SocketWait wait_readable(std::intptr_t socket, std::chrono::milliseconds limit) {
  WSAPOLLFD fd{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  const int n = ::WSAPoll(&fd, 1, static_cast<INT>(limit.count()));
  if (n > 0) return SocketWait::readable;
  if (n == 0) return SocketWait::timed_out;
  return SocketWait::failed;
}

}  // namespace tavro
