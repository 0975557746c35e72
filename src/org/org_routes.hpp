#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Replaces the organisation profile and answers it as stored.
Result<Response> handle_update_org(AppState& state, Request& request);

// Adds the /api/org row to the table; the state must outlive the router.
void register_org_routes(Router& router, AppState& state);

}  // namespace tavro
