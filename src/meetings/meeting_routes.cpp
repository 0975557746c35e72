/*
 * Maps the /api/meetings routes to handlers that decode the JSON body or path id, call the
 * booking, cancellation and meeting-action code, and turn each result into a response. Creating
 * and updating share one path through answer_booking and differ only in whether the path id is
 * passed as the existing meeting. Every route needs a staff session, and an error from any step is
 * returned as it stands.
 */
#include "meetings/meeting_routes.hpp"

#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "meetings/booking_core.hpp"
#include "meetings/cancellation.hpp"
#include "meetings/meeting_actions.hpp"
#include "records/body_reader.hpp"
#include "records/booking.hpp"
#include "records/json.hpp"
#include "records/meeting_inputs.hpp"
#include "store/pool.hpp"

namespace tavro {

namespace {

// Copies the decoded booking into a submission; replaces is left unset, which sets it apart from a
// move.
Result<Response> answer_booking(AppState& state, Request& request,
                                std::optional<std::string> existing) {
  auto body = body_as<Booking>(request);
  if (!body) return body.error();
  BookingSubmission s;
  s.revision = body->revision;
  s.recurrence = body->recurrence;
  s.input = body->input;
  s.idempotency_key = body->idempotency_key;
  s.existing = std::move(existing);
  // booking_place_of gives the same place the move route submits to.
  auto answer = submit_booking(booking_place_of(state), s, request.actor);
  if (!answer) return answer.error();
  return json_of(nlohmann::json(*answer));
}

}  // namespace

Result<Response> handle_create_meeting(AppState& state, Request& request) {
  return answer_booking(state, request, std::nullopt);
}

Result<Response> handle_update_meeting(AppState& state, Request& request) {
  // The path id is passed as the existing meeting; create passes none.
  return answer_booking(state, request, request.param);
}

Result<Response> handle_cancel_meeting(AppState& state, Request& request) {
  auto answer = submit_meeting_cancel(*state.pool, request.param, request.actor);
  if (!answer) return answer.error();
  // The cancel answer is sent as returned, without the nlohmann::json conversion the booking
  // answers go through.
  return json_of(*answer);
}

Result<Response> handle_move_meeting(AppState& state, Request& request) {
  auto body = body_as<MoveInput>(request);
  if (!body) return body.error();
  auto answer = move_meeting(booking_place_of(state), request.param, body->host_id,
                             body->idempotency_key, request.actor);
  if (!answer) return answer.error();
  return json_of(nlohmann::json(*answer));
}

Result<Response> handle_complete_meeting_info(AppState& state, Request& request) {
  auto body = body_as<MeetingInfo>(request);
  if (!body) return body.error();
  // Fields follow MeetingInfoUpdate's member order: division, requester, contact, pic,
  // participants, reviewed.
  MeetingInfoUpdate info{body->division, body->requester,    body->contact,
                         body->pic,      body->participants, body->reviewed};
  auto meeting = complete_meeting_info(*state.pool, request.param, info, request.actor);
  if (!meeting) return meeting.error();
  // The updated meeting is written with write_text and sent with status 200.
  return json_response(200, write_text(*meeting));
}

Result<Response> invitation_ics_response(AppState& state, std::string_view meeting_id) {
  auto text = invitation_ics(*state.pool, meeting_id);
  if (!text) return text.error();
  Response r;
  r.status = 200;
  r.headers.add("Content-Type", "text/calendar; charset=utf-8");
  // Content-Disposition makes browsers save the calendar as a file with a fixed name instead of
  // showing it.
  r.headers.add("Content-Disposition", "attachment; filename=undangan-meeting.ics");
  r.body = std::move(*text);
  return r;
}

Result<Response> handle_meeting_calendar(AppState& state, Request& request) {
  return invitation_ics_response(state, request.param);
}

// Each row binds the state into its handler through bind_state; DELETE and the calendar GET take
// no body.
void register_meeting_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/meetings",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_meeting)});
  router.add({.method = "PATCH",
              .path = "/api/meetings/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_meeting)});
  router.add({.method = "DELETE",
              .path = "/api/meetings/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_cancel_meeting)});
  router.add({.method = "POST",
              .path = "/api/meetings/{id}/move",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_move_meeting)});
  router.add({.method = "PATCH",
              .path = "/api/meetings/{id}/info",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_complete_meeting_info)});
  router.add({.method = "GET",
              .path = "/api/meetings/{id}/calendar",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_meeting_calendar)});
}

}  // namespace tavro
