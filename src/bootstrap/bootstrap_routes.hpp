#pragma once

#include "bootstrap/bootstrap_cache.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The staff UI's whole data store for the signed-in user, built again only when the data
// changed since the cache's document.
Result<Response> handle_bootstrap(AppState& state, BootstrapCache& cache, Request& request);

// Adds the /api/bootstrap row to the table; the state must outlive the router.
void register_bootstrap_routes(Router& router, AppState& state);

}  // namespace tavro
