#include "webhooks/webhook_routes.hpp"

#include "http/json_body.hpp"
#include "webhooks/attendance_route.hpp"
#include "webhooks/staged_secrets.hpp"
#include "webhooks/webhook_receivers.hpp"

namespace tavro {

void register_webhook_routes(Router& router, AppState& state) {
  // The receivers take the body as raw bytes whatever its type: the signature covers the bytes.
  router.add({"POST", "/api/webhooks/zoom", Guard::public_, BodyKind::raw, kDefaultBodyLimit,
              bind_state(state, &handle_zoom_webhook)});
  router.add({"POST", "/api/webhooks/zoom/{connection}", Guard::public_, BodyKind::raw,
              kDefaultBodyLimit, bind_state(state, &handle_connection_webhook)});
  router.add({"POST", "/api/webhooks/staged", Guard::session_staff, BodyKind::json,
              kDefaultBodyLimit, with_json_body<StageInput>([&state](Request&, StageInput input) {
                return handle_staged_webhook(state, input);
              })});
  router.add({"GET", "/api/meetings/{id}/attendance", Guard::session_staff, BodyKind::none,
              kDefaultBodyLimit, bind_state(state, &handle_meeting_attendance)});
}

}  // namespace tavro
