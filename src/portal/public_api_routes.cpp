/*
 * Maps the token-guarded public API onto the availability, booking, request and OpenAPI helpers.
 * Each handler decodes its query or JSON body, calls one helper with the shared pool, clock or
 * sync period, and wraps the answer as JSON with the status its route promises. Changes to
 * meetings and requests carry the calling token's name as their audit actor. Registration binds
 * every handler to the same AppState by reference, and every route, the OpenAPI documents
 * included, requires a token.
 */
#include "portal/public_api_routes.hpp"

#include <fmt/format.h>

#include "http/json_body.hpp"
#include "meetings/availability.hpp"
#include "meetings/cancellation.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/meeting_store.hpp"
#include "portal/openapi.hpp"
#include "portal/public_meetings.hpp"
#include "portal/public_reads.hpp"
#include "portal/public_requests.hpp"
#include "records/booking.hpp"
#include "records/portal.hpp"
#include "records/request.hpp"
#include "requests/requests.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

// The audit trail names the token that made a public-API change.
std::string token_actor(const Request& request) {
  // Without a caller on the request, its own actor text is used unchanged; with one, a token named
  // ci, for example, gives "Token API: ci".
  if (!request.caller) return request.actor;
  return fmt::format("Token API: {}", request.caller->name);
}

}  // namespace

Result<Response> handle_v1_hosts(AppState& state, Request&) {
  // The current time and sync period decide each host's public status word, so the same host can
  // read ready on one call and sync_pending on a later one.
  return json_or_error(200, list_public_hosts(*state.pool, state.clock.now_unix(), state.sync));
}

Result<Response> handle_v1_availability(AppState& state, Request& request) {
  auto query = decode_availability_query(request.query);
  // A query that cannot be decoded is answered directly as plain text with the decoder's own
  // status and message.
  if (!query) return text_response(query.error().status, query.error().text);
  // The decoded fields pass unchanged into the slot search, its exclude value included.
  SlotQuery q{query->start_at, query->end_at, query->participants, query->exclude};
  auto entries = compute_availability(*state.pool, q, state.sync);
  if (!entries) return entries.error();
  nlohmann::json rows = nlohmann::json::array();
  for (const HostAvailability& e : *entries) {
    // One row per host in the order availability returns, with unavailable hosts kept alongside
    // their reason and booked minutes.
    rows.push_back({{"host_id", e.host.id},
                    {"host_name", e.host.name},
                    {"capacity", e.host.capacity},
                    {"available", e.available},
                    {"reason", e.reason},
                    {"booked_minutes", e.booked_minutes}});
  }
  return json_of(nlohmann::json{{"hosts", std::move(rows)}});
}

Result<Response> handle_v1_list_meetings(AppState& state, Request& request) {
  auto query = decode_meeting_list_query(request.query);
  if (!query) return text_response(query.error().status, query.error().text);
  return json_or_error(200, list_public_meetings(*state.pool, *query, state.clock.now_unix()));
}

Result<Response> handle_v1_create_meeting(AppState& state, Request& request) {
  auto body = body_as<NewMeeting>(request);
  if (!body) return body.error();
  // Answers 202 with the body create_public_meeting builds, whose status is pending; the token's
  // name is the actor.
  return json_or_error(202, create_public_meeting(state, *body, token_actor(request)));
}

Result<Response> handle_v1_get_meeting(AppState& state, Request& request) {
  // The path id goes to get_meeting as is and its error is returned unchanged; the full host list
  // is loaded only to name the meeting's host.
  auto meeting = get_meeting(*state.pool, request.param);
  if (!meeting) return meeting.error();
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();
  return json_of(public_meeting_of(*meeting, *hosts));
}

Result<Response> handle_v1_update_meeting(AppState& state, Request& request) {
  auto body = body_as<MeetingPatch>(request);
  if (!body) return body.error();
  return json_or_error(202,
                       update_public_meeting(state, request.param, *body, token_actor(request)));
}

Result<Response> handle_v1_cancel_meeting(AppState& state, Request& request) {
  // DELETE submits a cancellation through submit_meeting_cancel and answers 202 with its result.
  return json_or_error(202,
                       submit_meeting_cancel(*state.pool, request.param, token_actor(request)));
}

Result<Response> handle_v1_meeting_calendar(AppState& state, Request& request) {
  return invitation_ics_response(state, request.param);
}

Result<Response> handle_v1_create_request(AppState& state, Request& request) {
  auto body = body_as<NewRequest>(request);
  if (!body) return body.error();
  // The body becomes a request input with no host and the public defaults, and is submitted under
  // the token's name. The status sent is the one write_request_record_json gives back for the
  // stored record.
  auto record = submit_booking_request(new_request_input(*body), state, token_actor(request));
  if (!record) return record.error();
  auto answer = write_request_record_json(*record, 201);
  return json_response(answer.status, std::move(answer.body));
}

Result<Response> handle_v1_get_request(AppState& state, Request& request) {
  return json_or_error(200, public_request_value(*state.pool, request.param));
}

Result<Response> handle_openapi_yaml(AppState&, Request&) {
  Response r;
  r.status = 200;
  // The YAML text is served as is with the YAML content type, without parsing it.
  r.headers.add("content-type", std::string(kYamlType));
  r.body = std::string(openapi_yaml_text());
  return r;
}

Result<Response> handle_openapi_json(AppState&, Request&) {
  // The JSON form is converted from the same YAML text on every call, so both documents describe
  // the same API.
  return json_or_error(200, openapi_json(openapi_yaml_text()));
}

void register_public_api_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/v1/hosts",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_hosts)});
  router.add({.method = "GET",
              .path = "/api/v1/availability",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_availability)});
  router.add({.method = "GET",
              .path = "/api/v1/meetings",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_list_meetings)});
  // Only the POST and PATCH routes read a JSON body; every other route declares none.
  router.add({.method = "POST",
              .path = "/api/v1/meetings",
              .guard = Guard::token,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_v1_create_meeting)});
  router.add({.method = "GET",
              .path = "/api/v1/meetings/{id}",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_get_meeting)});
  router.add({.method = "PATCH",
              .path = "/api/v1/meetings/{id}",
              .guard = Guard::token,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_v1_update_meeting)});
  router.add({.method = "DELETE",
              .path = "/api/v1/meetings/{id}",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_cancel_meeting)});
  router.add({.method = "GET",
              .path = "/api/v1/meetings/{id}/calendar",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_meeting_calendar)});
  router.add({.method = "POST",
              .path = "/api/v1/requests",
              .guard = Guard::token,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_v1_create_request)});
  router.add({.method = "GET",
              .path = "/api/v1/requests/{id}",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_v1_get_request)});
  router.add({.method = "GET",
              .path = "/api/openapi.yaml",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_openapi_yaml)});
  router.add({.method = "GET",
              .path = "/api/openapi.json",
              .guard = Guard::token,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_openapi_json)});
}

}  // namespace tavro
