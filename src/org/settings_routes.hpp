#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Stores the public base URL that Zoom webhooks are told to call.
Result<Response> handle_update_settings(AppState& state, Request& request);

// Adds the /api/settings row to the table; the state must outlive the router.
void register_settings_routes(Router& router, AppState& state);

}  // namespace tavro
