#pragma once

#include <optional>
#include <string>

namespace tavro {

// The local IPv4 address of the route towards the documentation address 192.0.2.1, found by
// connecting a UDP socket (which sends nothing). None when any step fails.
std::optional<std::string> probe_route_ipv4();

}  // namespace tavro
