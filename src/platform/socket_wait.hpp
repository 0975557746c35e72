#pragma once

#include <chrono>
#include <cstdint>

namespace tavro {

enum class SocketWait { readable, timed_out, failed };

// Waits up to `limit` for the socket to have something to read (or to have been closed by its
// peer, which a read then tells).
SocketWait wait_readable(std::intptr_t socket, std::chrono::milliseconds limit);

}  // namespace tavro
