#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Where Google and Microsoft sign-in, tokens and calendars are reached. None ends with "/".
struct OAuthEndpoints {
  std::string google_auth;
  std::string google_token;
  std::string google_calendar;
  std::string microsoft_login;
  std::string graph;
  // True when OAUTH_MOCK_BASE moved every address to a simulated provider service: only then
  // are the simulated issuers of its ID tokens accepted.
  bool simulated = false;
};

// The providers' public endpoints, or all five under OAUTH_MOCK_BASE when it is set (for a
// simulated provider service).
OAuthEndpoints build_oauth_endpoints();

// The Microsoft directory as configured, trimmed; "organizations" when nothing remains.
std::string effective_tenant(std::string_view tenant);

// A directory the Microsoft addresses may carry: a GUID, a domain name, or one of the words
// common, organizations and consumers. The tenant goes into a URL path unescaped, so nothing
// else is ever put there.
bool is_valid_tenant(std::string_view effective);

// True for a tenant in GUID form (8-4-4-4-12 hexadecimal digits).
bool is_tenant_guid(std::string_view tenant);

// The token endpoint of "google", or of Microsoft for every other word, with the effective
// tenant.
std::string provider_token_url(const OAuthEndpoints& endpoints, std::string_view provider,
                               std::string_view tenant);

// Microsoft's authorization endpoint for the effective tenant.
std::string microsoft_authorize_url(const OAuthEndpoints& endpoints, std::string_view tenant);

}  // namespace tavro
