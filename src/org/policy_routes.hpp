#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Replaces the booking policy and answers it as stored.
Result<Response> handle_update_policy(AppState& state, Request& request);

// Adds the /api/policy row to the table; the state must outlive the router.
void register_policy_routes(Router& router, AppState& state);

}  // namespace tavro
