#pragma once

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace tavro {

// Adds the Zoom webhook receivers (anonymous: they check Zoom's signature themselves), the
// staging of a webhook secret and the attendance route; the state must outlive the router.
void register_webhook_routes(Router& router, AppState& state);

}  // namespace tavro
