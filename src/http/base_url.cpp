#include "http/base_url.hpp"

#include <optional>
#include <string_view>

namespace tavro {
namespace {

bool is_header_text(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::optional<std::string_view> readable(const Headers& headers, std::string_view name) {
  auto value = headers.first(name);
  if (!value || !is_header_text(*value)) return std::nullopt;
  return value;
}

std::string_view trim_ascii_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string request_base_url(bool cookie_secure, bool trust_forwarded, const Headers& headers) {
  std::string_view scheme = cookie_secure ? "https" : "http";
  std::optional<std::string_view> host;
  if (trust_forwarded) {
    if (auto proto = readable(headers, "x-forwarded-proto")) {
      scheme = trim_ascii_blanks(proto->substr(0, proto->find(',')));
    }
    host = readable(headers, "x-forwarded-host");
  }
  if (!host) host = readable(headers, "host");
  std::string out(scheme);
  out += "://";
  out += host ? *host : std::string_view("localhost");
  return out;
}

}  // namespace tavro
