#pragma once

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace tavro {

// The staff UI's whole data store for the signed-in user.
Result<Response> handle_bootstrap(AppState& state, Request& request);

// Adds the /api/bootstrap row to the table; the state must outlive the router.
void register_bootstrap_routes(Router& router, AppState& state);

}  // namespace tavro
