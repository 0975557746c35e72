/*
 * Builds the table of provider addresses, either the public ones or all of them under a simulated
 * base taken from OAUTH_MOCK_BASE. It also normalizes and checks the Microsoft directory, which
 * goes unescaped into URL paths. effective_tenant supplies the default directory, and
 * is_valid_tenant accepts only fixed words, GUIDs and domain names.
 */
#include "state/oauth_endpoints.hpp"

#include "core/env.hpp"
#include "core/hex.hpp"
#include "core/unicode.hpp"

namespace tavro {
namespace {

// Only ASCII letters and digits pass, whatever the locale.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits and inner hyphens, 1 to 63 characters per label, at least two labels.
bool is_domain_name(std::string_view text) {
  // A whole name is at most 253 characters.
  if (text.empty() || text.size() > 253) return false;
  std::size_t labels = 0;
  std::size_t start = 0;
  // After the last label, dot equals the size and start moves past it, which ends the loop. A
  // trailing dot leaves an empty label and fails. For example, "example.com" has two labels and
  // passes, "localhost" has one and fails, and "a..b" fails.
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!is_ascii_alnum(c) && c != '-') return false;
    }
    ++labels;
    start = dot + 1;
  }
  return labels >= 2;
}

}  // namespace

OAuthEndpoints build_oauth_endpoints() {
  OAuthEndpoints e;
  auto base = env_set("OAUTH_MOCK_BASE");
  if (base && !base->empty()) {
    while (!base->empty() && base->back() == '/') base->pop_back();
    e.google_auth = *base + "/google/auth";
    e.google_token = *base + "/google/token";
    e.google_calendar = *base + "/google/calendar";
    e.microsoft_login = *base + "/microsoft";
    e.graph = *base + "/graph";
    // Only this branch sets simulated; the public table keeps it false.
    e.simulated = true;
    return e;
  }
  e.google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  e.google_token = "https://oauth2.googleapis.com/token";
  e.google_calendar = "https://www.googleapis.com/calendar/v3";
  e.microsoft_login = "https://login.microsoftonline.com";
  e.graph = "https://graph.microsoft.com/v1.0";
  return e;
}

std::string effective_tenant(std::string_view tenant) {
  std::string_view trimmed = trim_white_space(tenant);
  // A value of only white space also falls back to "organizations".
  return trimmed.empty() ? std::string("organizations") : std::string(trimmed);
}

bool is_tenant_guid(std::string_view t) {
  // The pattern is 36 characters, with hyphens at positions 8, 13, 18 and 23 and hexadecimal
  // digits everywhere else.
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? t[i] != '-' : !is_hex_digit(t[i])) return false;
  }
  return true;
}

bool is_valid_tenant(std::string_view t) {
  return t == "common" || t == "organizations" || t == "consumers" || is_tenant_guid(t) ||
         is_domain_name(t);
}

std::string provider_token_url(const OAuthEndpoints& endpoints, std::string_view provider,
                               std::string_view tenant) {
  // Any word other than "google" gets the Microsoft address, with the tenant only made effective
  // and not checked.
  if (provider == "google") return endpoints.google_token;
  return endpoints.microsoft_login + "/" + effective_tenant(tenant) + "/oauth2/v2.0/token";
}

std::string microsoft_authorize_url(const OAuthEndpoints& endpoints, std::string_view tenant) {
  return endpoints.microsoft_login + "/" + effective_tenant(tenant) + "/oauth2/v2.0/authorize";
}

}  // namespace tavro
