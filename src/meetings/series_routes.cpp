/*
 * Connects the two /api/series routes to the meeting layer. Preview decodes a JSON body into
 * SeriesPreviewInput and hands its times, participants and rule, with the pool and sync period, to
 * preview_series; cancel hands the request's param and actor to submit_series_cancel. Both routes
 * need a staff session, and any error from the lower layer is returned unchanged.
 */
#include "meetings/series_routes.hpp"

#include "http/json_body.hpp"
#include "meetings/availability.hpp"
#include "meetings/cancellation.hpp"
#include "records/meeting_inputs.hpp"

namespace tavro {

Result<Response> handle_preview_series(AppState& state, Request& request) {
  auto body = body_as<SeriesPreviewInput>(request);
  if (!body) return body.error();
  auto answer = preview_series(*state.pool, state.sync, body->start_at, body->end_at,
                               body->participants, body->recurrence);
  if (!answer) return answer.error();
  // The preview answer is moved into a 200 JSON response.
  return json_response(200, std::move(*answer));
}

Result<Response> handle_cancel_series(AppState& state, Request& request) {
  // Cancel reads no body, matching BodyKind::none on its route.
  auto answer = submit_series_cancel(*state.pool, request.param, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

void register_series_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/series/preview",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_preview_series)});
  router.add({.method = "DELETE",
              .path = "/api/series/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_cancel_series)});
}

}  // namespace tavro
