/*
 * Turns host names or numeric addresses into numeric address texts through getaddrinfo and
 * getnameinfo. Both public functions share one resolver helper, and a resolver failure yields an
 * empty result.
 */
#include "platform/host_addresses.hpp"

#include "platform/sockets.hpp"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace tavro {

namespace {

std::vector<std::string> resolve(const std::string& host, const std::string& port, int flags) {
#ifdef _WIN32
  // On Windows nothing resolves until the socket library has started.
  if (!kSocketLibraryStarted) return {};
#endif
  addrinfo hint{};
  hint.ai_family = AF_UNSPEC;
  hint.ai_socktype = SOCK_STREAM;
  hint.ai_flags = flags;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hint, &found) != 0) {
    return {};
  }
  std::vector<std::string> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST] = {};
    // Entries that getnameinfo cannot write are skipped, so the list may be shorter than the
    // resolver's.
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0) {
      out.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  return out;
}

}  // namespace

std::vector<std::string> stream_addresses(const std::string& host, const std::string& port) {
  return resolve(host, port, 0);
}

std::string numeric_address(const std::string& address) {
  auto found = resolve(address, {}, AI_NUMERICHOST);
  return found.empty() ? std::string() : found.front();
}

}  // namespace tavro
