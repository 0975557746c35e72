#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The staff UI's whole data store for the signed-in user.
Result<Response> handle_bootstrap(AppState& state, Request& request);

// Adds the /api/bootstrap row to the table; the state must outlive the router.
void register_bootstrap_routes(Router& router, AppState& state);

}  // namespace tavro
