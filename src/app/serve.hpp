#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/socket_address.hpp"

namespace tavro {

// The friendly text for a bind refused for lack of rights or because the port is taken; nothing
// for other failures, which keep the operating system's text.
enum class BindRefusal { permission, in_use };
std::string bind_error_message(BindRefusal kind, std::string_view bind_addr_text);

// scheme "://" ip ":" port, the IPv6 address without brackets; nothing without an address.
std::optional<std::string> local_url(std::string_view scheme, const std::optional<std::string>& ip,
                                     const SocketAddress& address);

inline constexpr std::string_view kStoppedText =
    "\n   Tavro Meeting dihentikan. Jendela ini boleh ditutup.\n\n";

}  // namespace tavro
