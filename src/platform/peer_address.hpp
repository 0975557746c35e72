#pragma once

#include <cstdint>
#include <string>

namespace tavro {

// The numeric address of the peer of a connected socket, written as getnameinfo writes a numeric
// host: an IPv6 address keeps its zone (fe80::1%eth0), which is what a connection to the same
// peer needs. Empty for a socket file, or when the socket has no peer.
std::string peer_address(std::intptr_t socket);

}  // namespace tavro
