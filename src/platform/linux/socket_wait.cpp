/*
 * Waits on one socket with poll until it can be read or a time limit passes.
 */
#include "platform/socket_wait.hpp"

#include <poll.h>

#include <cerrno>

namespace tavro {

namespace {

SocketWait wait_for(std::intptr_t socket, short events, std::chrono::milliseconds limit) {
  pollfd fd{static_cast<int>(socket), events, 0};
  for (;;) {
    const int n = ::poll(&fd, 1, static_cast<int>(limit.count()));
    // Any ready event counts here, including hang-up and error, so a closed peer also reports
    // readable.
    if (n > 0) return SocketWait::readable;
    if (n == 0) return SocketWait::timed_out;
    // An interrupted poll starts again with the full limit.
    if (errno != EINTR) return SocketWait::failed;
  }
}

}  // namespace

SocketWait wait_readable(std::intptr_t socket, std::chrono::milliseconds limit) {
  return wait_for(socket, POLLIN, limit);
}

}  // namespace tavro
