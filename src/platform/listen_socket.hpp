#pragma once

#include <cstdint>

namespace tavro {

// Readies a listening socket before it is bound: the port of a server that just stopped can be
// bound again at once, and no other socket may bind the same port beside it (Linux: SO_REUSEADDR,
// which still refuses a port another socket holds; Windows: SO_EXCLUSIVEADDRUSE, since Windows'
// SO_REUSEADDR would let a second server share the port). Gives the system's error number, or 0.
int prepare_listen_socket(std::uintptr_t native_socket);

}  // namespace tavro
