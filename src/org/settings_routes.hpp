#pragma once

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace tavro {

// Stores the public base URL that Zoom webhooks are told to call.
Result<Response> handle_update_settings(AppState& state, Request& request);

// Adds the /api/settings row to the table; the state must outlive the router.
void register_settings_routes(Router& router, AppState& state);

}  // namespace tavro
