#include "sso/sso_routes.hpp"

#include "sso/sso_callback.hpp"
#include "sso/sso_settings_routes.hpp"
#include "sso/sso_start.hpp"

namespace tavro {

void register_sso_routes(Router& router, const AppState& state) {
  router.add({.method = "GET",
              .path = "/api/sso",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_get_sso)});
  router.add({.method = "PATCH",
              .path = "/api/sso",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_sso)});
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
