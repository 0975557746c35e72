#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// GET/PATCH /api/sso (administrators) and the public sign-in start and callback. The state must
// outlive the router.
void register_sso_routes(Router& router, const AppState& state);

}  // namespace tavro
