#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Handlers of the request routes: a meeting request from staff, and its approval or rejection.
Result<Response> handle_create_request(AppState& state, Request& request);
Result<Response> handle_decide_request(AppState& state, Request& request);

// Adds the /api/requests rows to the table; the state must outlive the router.
void register_request_routes(Router& router, AppState& state);

}  // namespace tavro
