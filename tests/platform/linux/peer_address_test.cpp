// The peer of a connected socket, written so that a second connection reaches the same peer: an
// IPv6 link-local address keeps its zone, without which it names no peer at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/peer_address.hpp"

namespace tavro::test {
namespace {

// A listener on `address` and a client connected to it; the client's descriptor is the one asked.
class Connected {
 public:
  explicit Connected(const sockaddr_storage& address, socklen_t length) {
    listener_ = ::socket(address.ss_family, SOCK_STREAM, 0);
    sockaddr_storage bound = address;
    socklen_t bound_length = length;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
      return;
    }
    client_ = ::socket(address.ss_family, SOCK_STREAM, 0);
    if (::connect(client_, reinterpret_cast<const sockaddr*>(&bound), bound_length) != 0) {
      ::close(client_);
      client_ = -1;
    }
  }
  ~Connected() {
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
  }
  Connected(const Connected&) = delete;
  Connected& operator=(const Connected&) = delete;
  int client() const { return client_; }

 private:
  int listener_ = -1;
  int client_ = -1;
};

sockaddr_storage ipv4(const char* text) {
  sockaddr_storage out{};
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  ::inet_pton(AF_INET, text, &a->sin_addr);
  return out;
}

sockaddr_storage ipv6(const in6_addr& address, std::uint32_t scope) {
  sockaddr_storage out{};
  auto* a = reinterpret_cast<sockaddr_in6*>(&out);
  a->sin6_family = AF_INET6;
  a->sin6_addr = address;
  a->sin6_scope_id = scope;
  return out;
}

// A link-local IPv6 address of this machine's, with its interface; none on a machine without.
std::optional<std::pair<in6_addr, std::string>> link_local_address() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::pair<in6_addr, std::string>> out;
  for (const ifaddrs* i = all; i != nullptr && !out; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6) continue;
    const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
    if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) out.emplace(a->sin6_addr, i->ifa_name);
  }
  ::freeifaddrs(all);
  return out;
}

TEST(PlatformPeerAddress, NumericWithTheZoneOfALinkLocalAddressAndNoneForASocketFile) {
  {
    const Connected v4(ipv4("127.0.0.1"), sizeof(sockaddr_in));
    ASSERT_GE(v4.client(), 0);
    EXPECT_EQ(peer_address(v4.client()), "127.0.0.1");
  }
  if (const Connected v6(ipv6(in6addr_loopback, 0), sizeof(sockaddr_in6)); v6.client() >= 0) {
    EXPECT_EQ(peer_address(v6.client()), "::1");
  }
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(peer_address(pair[0]), "");
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(peer_address(-1), "");

  const auto link_local = link_local_address();
  if (!link_local) GTEST_SKIP() << "no link-local IPv6 address on this machine";
  const Connected zoned(ipv6(link_local->first, ::if_nametoindex(link_local->second.c_str())),
                        sizeof(sockaddr_in6));
  ASSERT_GE(zoned.client(), 0);
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &link_local->first, text, sizeof text);
  EXPECT_EQ(peer_address(zoned.client()), std::string(text) + "%" + link_local->second);
}

}  // namespace
}  // namespace tavro::test
