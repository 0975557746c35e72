#pragma once

#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace tavro {

// A push endpoint that may be posted to: an absolute https URL with a host and no user info.
struct PushEndpoint {
  std::string scheme;
  std::string host;  // as the URL writes it; an IPv6 literal keeps its brackets
};

// The failure says what is wrong, in words fit for the log (never the URL itself).
struct EndpointFault {
  std::string description;
};

[[noreturn]] void throw_exception_from_error(const EndpointFault& e,
                                             const boost::source_location& loc);

boost::system::result<PushEndpoint, EndpointFault> parse_push_endpoint(std::string_view url);

// PUSH_ALLOW_PRIVATE_TARGETS=1 lets endpoints reach loopback, private and link-local addresses
// (a push service stand-in on this machine in tests). Read at every call.
bool private_push_targets_allowed();

// False when the host is an IP literal of a loopback, private or link-local address and such
// targets are not allowed. Names are judged later, on the address they resolve to.
bool push_host_allowed(const PushEndpoint& endpoint);

}  // namespace tavro
