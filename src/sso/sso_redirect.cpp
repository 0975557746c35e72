/*
 * Builds the sign-on flow's redirect answers and the cookie that binds an exchange to one browser.
 * The cookie holds the SHA-256 hex of the state value. It is set with the state lifetime when an
 * exchange starts and cleared with Max-Age 0 when it ends. sso_binding_matches recomputes the hash
 * from the callback's state and looks for it among the request's cookies.
 */
#include "sso/sso_redirect.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/digest.hpp"
#include "http/http_client.hpp"

namespace tavro {
namespace {

// Clearing uses the same name and path as setting, since a browser replaces a cookie only when
// these match.
std::string binding_cookie(bool secure, std::string_view value, std::int64_t max_age) {
  return fmt::format("{}={}; Path=/api/auth/sso/; HttpOnly; SameSite=Lax; Max-Age={}{}",
                     kSsoBindingCookie, value, max_age, secure ? "; Secure" : "");
}

}  // namespace

Response redirect_response(std::string location) {
  Response r = empty_response(302);
  r.headers.set("Location", std::move(location));
  return r;
}

Response sso_failure_redirect(std::string_view message, SsoPurpose purpose) {
  // The message is form-encoded into sso_error, so spaces or '&' in it cannot break the query.
  std::string_view target = purpose == SsoPurpose::calendar ? "/settings/calendar" : "/";
  return redirect_response(
      fmt::format("{}?{}", target, form_encode({{"sso_error", std::string(message)}})));
}

std::string sso_binding_cookie(bool secure, std::string_view state_value) {
  return binding_cookie(secure, sha256_hex(state_value), kSsoStateLifetimeSeconds);
}

std::string cleared_sso_binding_cookie(bool secure) { return binding_cookie(secure, "", 0); }

bool sso_binding_matches(const Headers& headers, std::string_view state_value) {
  const std::string expected = sha256_hex(state_value);
  bool found = false;
  for (const HeaderField& f : headers.fields()) {
    if (!header_name_equals(f.name, "cookie")) continue;
    std::string_view rest = f.value;
    // Splits each Cookie header on ';' and trims every pair. Several Cookie headers and repeated
    // names are all examined, and one match is enough.
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view pair = trim_ascii(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      auto eq = pair.find('=');
      if (eq == std::string_view::npos || pair.substr(0, eq) != kSsoBindingCookie) continue;
      // Every candidate is compared, so the time taken tells nothing about the expected value.
      if (constant_time_equals(pair.substr(eq + 1), expected)) found = true;
    }
  }
  return found;
}

}  // namespace tavro
