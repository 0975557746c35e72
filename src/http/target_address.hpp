#pragma once

#include <optional>
#include <string_view>

struct sockaddr;

namespace tavro {

// Whether an address is one that a request on behalf of outside input may reach: not loopback,
// not unspecified, not private (RFC 1918, shared address space, unique local), not link-local,
// not multicast or reserved. IPv4-mapped IPv6 addresses are judged by their IPv4 address.
bool is_public_address(const sockaddr* address);

// The same judgement for a host name that is an IP literal ("10.0.0.1", "[::1]" or "::1");
// nothing when the host is not an IP literal.
std::optional<bool> ip_literal_is_public(std::string_view host);

}  // namespace tavro
