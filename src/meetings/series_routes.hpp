#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Handlers of the series routes: the dates of a repeat rule with each host's verdict, and the
// cancellation of what is left of a series.
Result<Response> handle_preview_series(AppState& state, Request& request);
Result<Response> handle_cancel_series(AppState& state, Request& request);

// Adds the /api/series rows to the table; the state must outlive the router.
void register_series_routes(Router& router, AppState& state);

}  // namespace tavro
