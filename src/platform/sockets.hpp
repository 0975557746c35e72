#pragma once

// The system's socket declarations (sockaddr, AF_INET, socket) for the modules that handle
// socket addresses themselves. On Windows the socket library is started before first use.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tavro {

#ifdef _WIN32
bool start_socket_library();
inline const bool kSocketLibraryStarted = start_socket_library();
#endif

}  // namespace tavro
