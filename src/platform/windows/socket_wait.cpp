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

SocketWait wait_writable(std::intptr_t socket, std::chrono::milliseconds limit) {
  // select rather than WSAPoll: before Windows 10 2004, WSAPoll never reports a connection that
  // failed to be made, while select puts it among the exceptions, so that the caller learns of
  // the failure at once instead of at its time limit.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(static_cast<SOCKET>(socket), &writable);
  FD_SET(static_cast<SOCKET>(socket), &failed);
  const auto ms = limit.count();
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int n = ::select(0, nullptr, &writable, &failed, &wait);
  if (n > 0) return SocketWait::readable;
  if (n == 0) return SocketWait::timed_out;
  return SocketWait::failed;
}

}  // namespace tavro
