/*
 * Serves GET /api/bootstrap to staff sessions by asking a BootstrapCache for the signed-in user's
 * document. One cache is made per registration and shared by every request through the handler's
 * capture.
 */
#include "bootstrap/bootstrap_routes.hpp"

#include <memory>

#include "bootstrap/bootstrap_cache.hpp"
#include "http/json_body.hpp"

namespace tavro {

Result<Response> handle_bootstrap(AppState& state, BootstrapCache& cache, Request& request) {
  if (!request.current_user) return unauthenticated_error("Sesi berakhir. Silakan masuk lagi");
  auto pieces = cache.answer(state, *request.current_user);
  if (!pieces) return pieces.error();
  return json_response(200, std::move(*pieces));
}

void register_bootstrap_routes(Router& router, AppState& state) {
  // Held by shared_ptr inside the lambda, so the cache lives as long as the route row does.
  auto cache = std::make_shared<BootstrapCache>();
  router.add({.method = "GET",
              .path = "/api/bootstrap",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = [&state, cache](Request& request) {
                return handle_bootstrap(state, *cache, request);
              }});
}

}  // namespace tavro
