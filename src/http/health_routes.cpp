/*
 * Registers one unauthenticated GET route that takes no body, is marked non-blocking and always
 * answers 200 with a fixed JSON status.
 */
#include "http/health_routes.hpp"

namespace tavro {

Result<Response> handle_health(Request&) { return json_response(200, R"({"status":"ok"})"); }

void register_health_routes(Router& router) {
  router.add({.method = "GET",
              .path = "/api/health",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = handle_health,
              .blocking = false});
}

}  // namespace tavro
