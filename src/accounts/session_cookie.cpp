/*
 * Builds the session Set-Cookie value and takes the session token out of a request's Cookie header
 * values.
 */
#include "accounts/session_cookie.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
namespace tavro {
std::string format_session_cookie(bool secure, std::string_view token, std::int64_t max_age) {
  std::string value = fmt::format("{}={}; Path=/; HttpOnly; SameSite=Lax; Max-Age={}{}",
                                  kSessionCookieName, token, max_age, secure ? "; Secure" : "");
  if (!is_visible_ascii(value)) return {};
  return value;
}

std::optional<std::string> find_cookie(std::string_view header_value) {
  std::size_t start = 0;
  // Splits on ';', trims each piece and matches the name before the first '='. For example, "a=1;
  // qx_session=abc" gives "abc", while a bare "qx_session" or "xqx_session=1" does not match.
  while (start <= header_value.size()) {
    std::size_t end = header_value.find(';', start);
    std::string_view piece = header_value.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    piece = trim_ascii(piece);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == kSessionCookieName) {
      // The value after the first '=' is kept whole and may be empty.
      return std::string(piece.substr(eq + 1));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> session_token_from_cookie_values(
    std::span<const std::string_view> cookie_values) {
  for (std::string_view value : cookie_values) {
    if (!is_visible_ascii(value)) continue;
    if (auto token = find_cookie(value)) return token;
  }
  return std::nullopt;
}

}  // namespace tavro
