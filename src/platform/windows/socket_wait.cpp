#include "platform/socket_wait.hpp"

#include "platform/sockets.hpp"

namespace tavro {

namespace {

SocketWait wait_for(std::intptr_t socket, SHORT events, std::chrono::milliseconds limit) {
  WSAPOLLFD fd{static_cast<SOCKET>(socket), events, 0};
  const int n = ::WSAPoll(&fd, 1, static_cast<INT>(limit.count()));
  if (n > 0) return SocketWait::readable;
  if (n == 0) return SocketWait::timed_out;
  return SocketWait::failed;
}

}  // namespace

SocketWait wait_readable(std::intptr_t socket, std::chrono::milliseconds limit) {
  return wait_for(socket, POLLRDNORM, limit);
}

SocketWait wait_writable(std::intptr_t socket, std::chrono::milliseconds limit) {
  return wait_for(socket, POLLWRNORM, limit);
}

}  // namespace tavro
