#pragma once

#include <string>

#include "http/headers.hpp"

namespace tavro {

// Scheme, "://" and host under which the browser reached the server, no trailing "/": for the
// addresses that must lead back here (sign-in callbacks, feed URLs). The x-forwarded-proto and
// x-forwarded-host headers count only when `trust_forwarded` says a trusted proxy sits in front;
// otherwise any client could make the server hand out addresses of another host. Without them
// the scheme follows `cookie_secure` and the host the Host header ("localhost" when missing).
std::string request_base_url(bool cookie_secure, bool trust_forwarded, const Headers& headers);

}  // namespace tavro
