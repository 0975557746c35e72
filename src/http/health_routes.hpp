#pragma once

#include "http/router.hpp"

namespace tavro {

// GET /api/health: answers that the server runs, touching nothing else.
Result<Response> handle_health(Request& request);

void register_health_routes(Router& router);

}  // namespace tavro
