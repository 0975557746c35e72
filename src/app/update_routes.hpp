#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The stored update status with this program's version, platform and checksum; the check asks
// the manifest first.
Result<Response> handle_update_check(AppState& state, Request& request);
Result<Response> handle_get_update(AppState& state, Request& request);

// Adds the /api/update rows to the table; the state must outlive the router.
void register_update_routes(Router& router, AppState& state);

}  // namespace tavro
