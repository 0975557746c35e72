#pragma once

#include <string>

namespace tavro {

// Where Google and Microsoft sign-in, tokens and calendars are reached. None ends with "/".
struct OAuthEndpoints {
  std::string google_auth;
  std::string google_token;
  std::string google_calendar;
  std::string microsoft_login;
  std::string graph;
};

// The providers' public endpoints, or all five under OAUTH_MOCK_BASE when it is set (for a
// simulated provider service).
OAuthEndpoints build_oauth_endpoints();

}  // namespace tavro
