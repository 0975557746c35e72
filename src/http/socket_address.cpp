/*
 * Turns "ip:port" or "[v6]:port" text into a SocketAddress: the port is checked by hand and the
 * host by the platform's IPv4 or IPv6 parser, and the address is stored in the text form those
 * helpers give back. text, unspecified and loopback then compare or rebuild that stored form only.
 */
#include "http/socket_address.hpp"

#include <charconv>
#include <cstring>

#include "platform/ip_text.hpp"

namespace tavro {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // A port is at most five digits. "65536" passes the length check but fails the range test below,
  // and "80x" fails because from_chars stops before its end.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress out;
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // "[::1]" is refused here; "[::1]:" gets past this check and is then refused by parse_port
    // because its port is empty.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    out.v6 = true;
  } else {
    // Without brackets the split is at the last colon, so "::1:80" yields the host "::1", which
    // the IPv4 parser then refuses.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  auto p = parse_port(port);
  if (!p) return std::nullopt;
  out.port = *p;
  std::string h(host);
  if (out.v6) {
    auto a6 = parse_ipv6(h);
    if (!a6) return std::nullopt;
    out.ip = ipv6_text(*a6);
  } else {
    // The system's parser accepts only the four-part dotted form, as wanted.
    auto a4 = parse_ipv4(h);
    if (!a4) return std::nullopt;
    out.ip = ipv4_text(*a4);
  }
  return out;
}

std::string SocketAddress::text() const {
  return v6 ? "[" + ip + "]:" + std::to_string(port) : ip + ":" + std::to_string(port);
}

bool SocketAddress::unspecified() const { return v6 ? ip == "::" : ip == "0.0.0.0"; }

bool SocketAddress::loopback() const { return v6 ? ip == "::1" : ip.starts_with("127."); }

}  // namespace tavro
