#pragma once

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace tavro {

// The route table of every /api/ path: each subsystem adds its rows through its own
// registration function, and the guard layers plug in their checks here.
Router build_api_router(AppState& state);

}  // namespace tavro
