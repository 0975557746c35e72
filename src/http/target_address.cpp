/*
 * Judges whether an address is public by testing its raw bytes against the non-public ranges. A
 * sockaddr has its IPv4 or IPv6 bytes copied out, and a host string has its brackets and zone
 * stripped before it is parsed first as IPv4, then as IPv6. An IPv4-mapped IPv6 address is judged
 * by its IPv4 part. A null pointer or any other family counts as not public.
 */
#include "http/target_address.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ip_text.hpp"
#include "platform/sockets.hpp"

namespace tavro {
namespace {

bool ipv4_is_public(const std::array<std::uint8_t, 4>& a) {
  if (a[0] == 0 || a[0] == 10 || a[0] == 127) return false;  // unspecified, private, loopback
  if (a[0] == 100 && (a[1] & 0xc0) == 64) return false;      // shared address space
  if (a[0] == 169 && a[1] == 254) return false;              // link-local
  // Matches second bytes 16 to 31: 172.31 gives 0x1f & 0xf0 = 0x10.
  if (a[0] == 172 && (a[1] & 0xf0) == 16) return false;      // private
  if (a[0] == 192 && a[1] == 168) return false;              // private
  if (a[0] == 192 && a[1] == 0 && a[2] == 0) return false;   // protocol assignments
  if (a[0] >= 224) return false;                             // multicast, reserved, broadcast
  return true;
}

bool ipv6_is_public(const std::array<std::uint8_t, 16>& a) {
  static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.data(), kMapped.data(), kMapped.size()) == 0) {
    return ipv4_is_public({a[12], a[13], a[14], a[15]});
  }
  bool zero_prefix = true;
  // Only the first 15 bytes are tested, so "::" and "::1" differ only in the last byte checked
  // next.
  for (int i = 0; i < 15; ++i) zero_prefix = zero_prefix && a[i] == 0;
  if (zero_prefix && (a[15] == 0 || a[15] == 1)) return false;  // unspecified, loopback
  if ((a[0] & 0xfe) == 0xfc) return false;                      // unique local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;      // link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;      // site-local (deprecated)
  if (a[0] == 0xff) return false;                               // multicast
  return true;
}

}  // namespace

bool is_public_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copying into a local struct avoids reading through a cast pointer; the caller's buffer must
    // hold a whole sockaddr_in (sockaddr_in6 below).
    std::memcpy(&in, address, sizeof in);
    std::array<std::uint8_t, 4> a{};
    std::memcpy(a.data(), &in.sin_addr, 4);
    return ipv4_is_public(a);
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::array<std::uint8_t, 16> a{};
    std::memcpy(a.data(), &in6.sin6_addr, 16);
    return ipv6_is_public(a);
  }
  return false;
}

std::optional<bool> ip_literal_is_public(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // A zone id ("fe80::1%eth0") only ever names a link-local address.
  if (auto percent = host.find('%'); percent != std::string_view::npos) {
    host = host.substr(0, percent);
  }
  if (auto v4 = parse_ipv4(host)) return ipv4_is_public(*v4);
  if (auto v6 = parse_ipv6(host)) return ipv6_is_public(*v6);
  return std::nullopt;
}

}  // namespace tavro
