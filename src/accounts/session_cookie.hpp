#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view kSessionCookieName = "qx_session";
inline constexpr std::int64_t kSessionLifetimeSeconds = 604800;
inline constexpr std::int64_t kSessionIdleSeconds = 43200;
inline constexpr std::int64_t kSessionRefreshSeconds = 301;

// "qx_session=<token>; Path=/; HttpOnly; SameSite=Lax; Max-Age=<n>[; Secure]". A text that could
// not travel as a header value gives the empty text.
std::string format_session_cookie(bool secure, std::string_view token, std::int64_t max_age);

// The cookie that tells the browser to drop the session at once.
inline std::string cleared_session_cookie(bool secure) {
  return format_session_cookie(secure, "", 0);
}

// The value of `qx_session` in one Cookie header line, if present.
std::optional<std::string> find_cookie(std::string_view header_value);

// The session token of a request, from its Cookie header values in the order received; the
// first match wins and header lines holding bytes outside visible ASCII (tab allowed) are skipped.
std::optional<std::string> session_token_from_cookie_values(
    std::span<const std::string_view> cookie_values);

}  // namespace tavro
