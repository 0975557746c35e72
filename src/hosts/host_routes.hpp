#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Handlers of the host pool routes: a practice host added, a host changed, a host released.
Result<Response> handle_create_host(AppState& state, Request& request);
Result<Response> handle_update_host(AppState& state, Request& request);
Result<Response> handle_release_host(AppState& state, Request& request);

// Adds the /api/hosts rows to the table; the state must outlive the router.
void register_host_routes(Router& router, AppState& state);

}  // namespace tavro
