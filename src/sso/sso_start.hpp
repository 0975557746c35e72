#pragma once

#include <string>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The S256 code challenge of a PKCE verifier: unpadded base64url of its SHA-256.
std::string pkce_challenge(std::string_view verifier);

// GET /api/auth/sso/{provider}/start[?purpose=calendar]: stores the one-time exchange and sends
// the browser to the provider, with the cookie that ties the exchange to this browser.
Result<Response> handle_sso_start(const AppState& state, Request& request);

}  // namespace tavro
