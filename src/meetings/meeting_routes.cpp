#include "booking/booking_routes.hpp"

#include "booking/availability.hpp"
#include "booking/booking_core.hpp"
#include "booking/booking_inputs.hpp"
#include "booking/cancellation.hpp"
#include "booking/meeting_actions.hpp"
#include "booking/org_settings.hpp"
#include "booking/policy.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "records/body_reader.hpp"
#include "records/booking.hpp"
#include "records/json.hpp"
#include "records/org.hpp"
#include "store/pool.hpp"

namespace tavro {

namespace {

BookingPlace place_of(AppState& state) { return BookingPlace{*state.pool, state.practice()}; }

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
  auto answer = submit_booking(place_of(state), s, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

}  // namespace

Result<Response> handle_create_meeting(AppState& state, Request& request) {
  return answer_booking(state, request, std::nullopt);
}

Result<Response> handle_update_meeting(AppState& state, Request& request) {
  return answer_booking(state, request, request.param);
}

Result<Response> handle_cancel_meeting(AppState& state, Request& request) {
  auto answer = submit_meeting_cancel(*state.pool, request.param, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

Result<Response> handle_move_meeting(AppState& state, Request& request) {
  auto body = body_as<MoveInput>(request);
  if (!body) return body.error();
  auto answer = move_meeting(place_of(state), request.param, body->host_id, body->idempotency_key,
                             request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

Result<Response> handle_complete_meeting_info(AppState& state, Request& request) {
  auto body = body_as<MeetingInfo>(request);
  if (!body) return body.error();
  MeetingInfoUpdate info{body->division, body->requester,    body->contact,
                         body->pic,      body->participants, body->reviewed};
  auto meeting = complete_meeting_info(*state.pool, request.param, info, request.actor);
  if (!meeting) return meeting.error();
  return json_response(200, write_text(*meeting));
}

Result<Response> invitation_ics_response(AppState& state, std::string_view meeting_id) {
  auto text = invitation_ics(*state.pool, meeting_id);
  if (!text) return text.error();
  Response r;
  r.status = 200;
  r.headers.add("Content-Type", "text/calendar; charset=utf-8");
  r.headers.add("Content-Disposition", "attachment; filename=undangan-meeting.ics");
  r.body = std::move(*text);
  return r;
}

Result<Response> handle_meeting_calendar(AppState& state, Request& request) {
  return invitation_ics_response(state, request.param);
}

Result<Response> handle_availability(AppState& state, Request& request) {
  auto query = decode_availability_query(request.query);
  if (!query) return text_response(query.error().status, query.error().text);
  SlotQuery q{query->start_at, query->end_at, query->participants, query->exclude};
  auto entries = compute_availability(*state.pool, q);
  if (!entries) return entries.error();
  return json_response(200, availability_json(*entries));
}

Result<Response> handle_preview_series(AppState& state, Request& request) {
  auto body = body_as<SeriesPreviewInput>(request);
  if (!body) return body.error();
  auto answer = preview_series(*state.pool, body->start_at, body->end_at, body->participants,
                               body->recurrence);
  if (!answer) return answer.error();
  return json_response(200, std::move(*answer));
}

Result<Response> handle_cancel_series(AppState& state, Request& request) {
  auto answer = submit_series_cancel(*state.pool, request.param, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

Result<Response> handle_update_policy(AppState& state, Request& request) {
  auto body = body_as<Policy>(request);
  if (!body) return body.error();
  auto policy = update_policy(*state.pool, *body, request.actor);
  if (!policy) return policy.error();
  return json_response(200, write_text(*policy));
}

Result<Response> handle_update_org(AppState& state, Request& request) {
  auto body = body_as<Org>(request);
  if (!body) return body.error();
  auto org = update_org(*state.pool, std::move(*body), request.actor);
  if (!org) return org.error();
  return json_response(200, write_text(*org));
}

void register_booking_routes(Router& router, AppState& state) {
  const auto staff = Guard::session_staff;
  const auto admin = Guard::session_admin;
  const auto json = BodyKind::json;
  const auto none = BodyKind::none;
  router.add({.method = "GET",
              .path = "/api/availability",
              .guard = staff,
              .body = none,
              .handler = bind_state(state, handle_availability)});
  router.add({.method = "POST",
              .path = "/api/meetings",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_create_meeting)});
  router.add({.method = "PATCH",
              .path = "/api/meetings/{id}",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_update_meeting)});
  router.add({.method = "DELETE",
              .path = "/api/meetings/{id}",
              .guard = staff,
              .body = none,
              .handler = bind_state(state, handle_cancel_meeting)});
  router.add({.method = "POST",
              .path = "/api/meetings/{id}/move",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_move_meeting)});
  router.add({.method = "PATCH",
              .path = "/api/meetings/{id}/info",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_complete_meeting_info)});
  router.add({.method = "GET",
              .path = "/api/meetings/{id}/calendar",
              .guard = staff,
              .body = none,
              .handler = bind_state(state, handle_meeting_calendar)});
  router.add({.method = "POST",
              .path = "/api/series/preview",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_preview_series)});
  router.add({.method = "DELETE",
              .path = "/api/series/{id}",
              .guard = staff,
              .body = none,
              .handler = bind_state(state, handle_cancel_series)});
  router.add({.method = "PATCH",
              .path = "/api/policy",
              .guard = admin,
              .body = json,
              .handler = bind_state(state, handle_update_policy)});
  router.add({.method = "PATCH",
              .path = "/api/org",
              .guard = admin,
              .body = json,
              .handler = bind_state(state, handle_update_org)});
}

}  // namespace tavro
