/*
 * Rebuilds the base URL the browser used from request headers. The forwarded headers count only
 * when trusted, then the Host header fills in, and "localhost" last.
 */
#include "http/base_url.hpp"

#include <optional>
#include <string_view>

#include "core/ascii.hpp"

namespace tavro {
namespace {

// Only the first value counts; a value that is_visible_ascii rejects reads as absent.
std::optional<std::string_view> readable(const Headers& headers, std::string_view name) {
  auto value = headers.first(name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::string request_base_url(bool cookie_secure, bool trust_forwarded, const Headers& headers) {
  std::string_view scheme = cookie_secure ? "https" : "http";
  std::optional<std::string_view> host;
  if (trust_forwarded) {
    if (auto proto = readable(headers, "x-forwarded-proto")) {
      // For a list such as "https, http" only the first entry, trimmed, is used: "https".
      scheme = trim_ascii(proto->substr(0, proto->find(',')));
    }
    host = readable(headers, "x-forwarded-host");
  }
  // Used when forwarding is not trusted or gives no readable host.
  if (!host) host = readable(headers, "host");
  std::string out(scheme);
  out += "://";
  out += host ? *host : std::string_view("localhost");
  return out;
}

}  // namespace tavro
