#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

Result<Response> handle_create_request(AppState& state, Request& request);
Result<Response> handle_decide_request(AppState& state, Request& request);
Result<Response> handle_create_host(AppState& state, Request& request);
Result<Response> handle_update_host(AppState& state, Request& request);
Result<Response> handle_release_host(AppState& state, Request& request);
Result<Response> handle_bootstrap(AppState& state, Request& request);
Result<Response> handle_update_settings(AppState& state, Request& request);

// Requests, the host pool, the bootstrap document and the public base URL setting; the state
// must outlive the router.
void register_staff_routes(Router& router, AppState& state);

}  // namespace tavro
