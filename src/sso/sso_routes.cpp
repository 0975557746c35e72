/*
 * Registers the public GET routes that start and finish a provider sign-in. The {provider} segment
 * reaches the handlers as the request parameter, and bind_state hands each handler the application
 * state.
 */
#include "sso/sso_routes.hpp"

#include "sso/sso_callback.hpp"
#include "sso/sso_start.hpp"

namespace tavro {

void register_sso_routes(Router& router, const AppState& state) {
  router.add({.method = "GET",
              .path = "/api/auth/sso/{provider}/start",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_sso_start)});
  router.add({.method = "GET",
              .path = "/api/auth/sso/{provider}/callback",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_sso_callback)});
}

}  // namespace tavro
