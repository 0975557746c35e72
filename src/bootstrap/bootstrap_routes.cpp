#include "bootstrap/bootstrap_routes.hpp"

#include "bootstrap/bootstrap.hpp"
#include "http/json_body.hpp"

namespace tavro {

Result<Response> handle_bootstrap(AppState& state, Request& request) {
  if (!request.current_user) return unauthenticated_error("Sesi berakhir. Silakan masuk lagi");
  auto doc = build_bootstrap(state, *request.current_user);
  if (!doc) return doc.error();
  return json_response(200, std::move(*doc));
}

void register_bootstrap_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/bootstrap",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_bootstrap)});
}

}  // namespace tavro
