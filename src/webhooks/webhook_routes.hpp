#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Adds the Zoom webhook receivers (anonymous: they check Zoom's signature themselves), the
// staging of a webhook secret and the attendance route; the state must outlive the router.
void register_webhook_routes(Router& router, AppState& state);

}  // namespace tavro
