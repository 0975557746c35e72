#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// IP addresses in their standard text forms (dotted quad; RFC 4291 for IPv6, without brackets),
// as the system's own parser and printer read and write them.
std::optional<Ipv4Bytes> parse_ipv4(std::string_view text);
std::optional<Ipv6Bytes> parse_ipv6(std::string_view text);
std::string ipv4_text(const Ipv4Bytes& bytes);
std::string ipv6_text(const Ipv6Bytes& bytes);

}  // namespace tavro
