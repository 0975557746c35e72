#pragma once

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace tavro {

// GET/PATCH /api/sso (administrators) and the public sign-in start and callback. The state must
// outlive the router.
void register_sso_routes(Router& router, const AppState& state);

}  // namespace tavro
