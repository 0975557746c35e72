#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/headers.hpp"
#include "http/response.hpp"
#include "sso/sso_words.hpp"

namespace tavro {

// How long a started exchange may take before its callback is refused.
inline constexpr std::int64_t kSsoStateLifetimeSeconds = 600;

// 302 to `location` with an empty body.
Response redirect_response(std::string location);

// 302 into the web UI with the message in `sso_error`: the calendar settings page for a
// calendar linking, the start page otherwise.
Response sso_failure_redirect(std::string_view message, SsoPurpose purpose);

// The cookie that ties an exchange to the browser that started it: the SHA-256 of the state
// value, HttpOnly and SameSite=Lax (so the provider's redirect back still carries it), only
// under the sign-in paths and only for the exchange's lifetime.
inline constexpr std::string_view kSsoBindingCookie = "qx_sso";
std::string sso_binding_cookie(bool secure, std::string_view state_value);
std::string cleared_sso_binding_cookie(bool secure);

// True when the request carries the binding cookie of this state value.
bool sso_binding_matches(const Headers& headers, std::string_view state_value);

}  // namespace tavro
