#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Every host with whether it can take the slot named in the query, recommended one first.
Result<Response> handle_availability(AppState& state, Request& request);

// Adds the /api/availability row to the table; the state must outlive the router.
void register_availability_routes(Router& router, AppState& state);

}  // namespace tavro
