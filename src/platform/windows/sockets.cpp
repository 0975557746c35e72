/*
 * Starts Winsock 2.2 once per process; later calls answer the first attempt's result without
 * retrying.
 */
#include "platform/sockets.hpp"

#include <mutex>

namespace tavro {

bool start_socket_library() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace tavro
