#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The route table of every /api/ path: each subsystem adds its rows through its own
// registration function, and the guard layers plug in their checks here.
Router build_api_router(AppState& state);

}  // namespace tavro
