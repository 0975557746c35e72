#pragma once

#include <string>
#include <vector>

namespace tavro {

// The numeric addresses that a stream connection to `host` at `port` would be made to, in the
// order the system's resolver gives them, each written as getnameinfo writes a numeric host
// (IPv6 with its zone, without brackets). A numeric `host` stands for itself. Empty when the name
// does not resolve.
std::vector<std::string> stream_addresses(const std::string& host, const std::string& port);

// `address` (a numeric IPv4 or IPv6 address) written as stream_addresses writes it; empty when it
// is no numeric address.
std::string numeric_address(const std::string& address);

}  // namespace tavro
