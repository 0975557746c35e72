#pragma once

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The public API's tokens (administrators, under /api/tokens).
Result<Response> handle_list_tokens(const AppState& state, Request& request);
Result<Response> handle_create_token(const AppState& state, Request& request);
Result<Response> handle_revoke_token(const AppState& state, Request& request);

// Adds the token rows to the table. The state must outlive the router.
void register_token_routes(Router& router, const AppState& state);

}  // namespace tavro
