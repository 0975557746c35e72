/*
 * Registers the three webhook routes on the router, each handler bound to the shared application
 * state.
 */
#include "webhooks/webhook_routes.hpp"

#include "http/json_body.hpp"
#include "webhooks/staged_secrets.hpp"
#include "webhooks/webhook_receivers.hpp"

namespace tavro {

void register_webhook_routes(Router& router, AppState& state) {
  // The receivers take the body as raw bytes whatever its type: the signature covers the bytes.
  router.add({.method = "POST",
              .path = "/api/webhooks/zoom",
              .guard = Guard::public_,
              .body = BodyKind::raw,
              .handler = bind_state(state, handle_zoom_webhook)});
  router.add({.method = "POST",
              .path = "/api/webhooks/zoom/{connection}",
              .guard = Guard::public_,
              .body = BodyKind::raw,
              .handler = bind_state(state, handle_connection_webhook)});
  // Staging a secret needs a staff session and a JSON body decoded into the stage input, unlike
  // the two anonymous receivers.
  router.add({.method = "POST",
              .path = "/api/webhooks/staged",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_staged_webhook)});
}

}  // namespace tavro
