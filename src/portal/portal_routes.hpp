#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The requester portal, behind the session layer (every role).
Result<Response> handle_portal_state(AppState& state, Request& request);
Result<Response> handle_portal_submit_request(AppState& state, Request& request);
Result<Response> handle_portal_withdraw_request(AppState& state, Request& request);

// Adds the portal routes; the state must outlive the router.
void register_portal_routes(Router& router, AppState& state);

}  // namespace tavro
