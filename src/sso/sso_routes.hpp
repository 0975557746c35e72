#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The public sign-in start and callback of each provider (under /api/auth/sso/); their handlers
// live with the flow (sso/sso_start, sso/sso_callback). The state must outlive the router.
void register_sso_routes(Router& router, const AppState& state);

}  // namespace tavro
