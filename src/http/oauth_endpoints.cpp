/*
 * Builds the five provider endpoint URLs, either the fixed public ones or all derived from
 * OAUTH_MOCK_BASE. Trailing slashes on that base are stripped first, so a base ending in "//"
 * still joins with single slashes.
 */
#include "http/oauth_endpoints.hpp"

#include "core/env.hpp"

namespace tavro {

OAuthEndpoints build_oauth_endpoints() {
  auto base = env_set("OAUTH_MOCK_BASE");
  if (base && !base->empty()) {
    while (!base->empty() && base->back() == '/') base->pop_back();
    return {*base + "/google/auth", *base + "/google/token", *base + "/google/calendar",
            *base + "/microsoft", *base + "/graph"};
  }
  return {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
          "https://www.googleapis.com/calendar/v3", "https://login.microsoftonline.com",
          "https://graph.microsoft.com/v1.0"};
}

}  // namespace tavro
