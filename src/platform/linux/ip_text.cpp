/*
 * Converts IPv4 and IPv6 addresses between text and their network-order byte arrays with inet_pton
 * and inet_ntop.
 */
#include "platform/ip_text.hpp"

#include <arpa/inet.h>

namespace tavro {

std::optional<Ipv4Bytes> parse_ipv4(std::string_view text) {
  Ipv4Bytes bytes{};
  // The copy gives inet_pton the NUL-terminated string it needs, and any result other than 1 means
  // the text is not an address of that family.
  if (inet_pton(AF_INET, std::string(text).c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<Ipv6Bytes> parse_ipv6(std::string_view text) {
  Ipv6Bytes bytes{};
  if (inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::string ipv4_text(const Ipv4Bytes& bytes) {
  // The buffer is zero-filled and sized for the longest form, so an unchecked failure comes back
  // as an empty string.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, bytes.data(), text, sizeof text);
  return text;
}

std::string ipv6_text(const Ipv6Bytes& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

}  // namespace tavro
