#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// POST /api/sync: the id of the pending sync operation (queued now when none is pending).
Result<Response> handle_sync(AppState& state, Request& request);
// POST /api/operations/{id}/dismiss: a failed operation is marked handled.
Result<Response> handle_dismiss_operation(AppState& state, Request& request);

// Adds the operation routes to the table; the state must outlive the router.
void register_operation_routes(Router& router, AppState& state);

}  // namespace tavro
