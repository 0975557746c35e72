#include "portal/portal_routes.hpp"

#include <fmt/format.h>

#include "http/json_body.hpp"
#include "meetings/availability.hpp"
#include "meetings/cancellation.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/meeting_store.hpp"
#include "portal/openapi.hpp"
#include "portal/portal_requests.hpp"
#include "portal/portal_state.hpp"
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

Result<Response> json_with(std::uint16_t status, const Result<nlohmann::json>& value) {
  if (!value) return value.error();
  return json_response(status, dump_json(*value));
}

// The audit trail names the token that made a public-API change.
std::string token_actor(const Request& request) {
  if (!request.caller) return request.actor;
  return fmt::format("Token API: {}", request.caller->name);
}

// The session layer always fills the user on these routes; without it nothing may happen.
Result<CurrentUser> signed_in(const Request& request) {
  if (!request.current_user) return unauthenticated_error("Silakan masuk terlebih dahulu");
  return *request.current_user;
}

}  // namespace

Result<Response> handle_portal_state(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  return json_with(200, portal_state(state, *user));
}

Result<Response> handle_portal_submit_request(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  auto body = body_as<PortalRequest>(request);
  if (!body) return body.error();
  return json_with(201, submit_portal_request(state, *body, *user, request.actor));
}

Result<Response> handle_portal_withdraw_request(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  return json_with(200, withdraw_portal_request(state, request.param, *user, request.actor));
}

Result<Response> handle_v1_hosts(AppState& state, Request&) {
  return json_with(200, list_public_hosts(*state.pool, state.clock.now_unix()));
}

Result<Response> handle_v1_availability(AppState& state, Request& request) {
  auto query = decode_availability_query(request.query);
  if (!query) return text_response(query.error().status, query.error().text);
  SlotQuery q{query->start_at, query->end_at, query->participants, query->exclude};
  auto entries = compute_availability(*state.pool, q);
  if (!entries) return entries.error();
  nlohmann::json rows = nlohmann::json::array();
  for (const HostAvailability& e : *entries) {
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
  return json_with(200, list_public_meetings(*state.pool, *query, state.clock.now_unix()));
}

Result<Response> handle_v1_create_meeting(AppState& state, Request& request) {
  auto body = body_as<NewMeeting>(request);
  if (!body) return body.error();
  return json_with(202, create_public_meeting(state, *body, token_actor(request)));
}

Result<Response> handle_v1_get_meeting(AppState& state, Request& request) {
  auto meeting = get_meeting(*state.pool, request.param);
  if (!meeting) return meeting.error();
  auto hosts = list_items<Host>(*state.pool, "host");
  if (!hosts) return hosts.error();
  return json_of(public_meeting_of(*meeting, *hosts));
}

Result<Response> handle_v1_update_meeting(AppState& state, Request& request) {
  auto body = body_as<MeetingPatch>(request);
  if (!body) return body.error();
  return json_with(202, update_public_meeting(state, request.param, *body, token_actor(request)));
}

Result<Response> handle_v1_cancel_meeting(AppState& state, Request& request) {
  return json_with(202, submit_meeting_cancel(*state.pool, request.param, token_actor(request)));
}

Result<Response> handle_v1_meeting_calendar(AppState& state, Request& request) {
  return invitation_ics_response(state, request.param);
}

Result<Response> handle_v1_create_request(AppState& state, Request& request) {
  auto body = body_as<NewRequest>(request);
  if (!body) return body.error();
  auto record = submit_booking_request(new_request_input(*body), state, token_actor(request));
  if (!record) return record.error();
  auto answer = write_request_record_json(*record, 201);
  return json_response(answer.status, std::move(answer.body));
}

Result<Response> handle_v1_get_request(AppState& state, Request& request) {
  return json_with(200, public_request_value(*state.pool, request.param));
}

Result<Response> handle_openapi_yaml(AppState&, Request&) {
  Response r;
  r.status = 200;
  r.headers.add("content-type", std::string(kYamlType));
  r.body = std::string(openapi_yaml_text());
  return r;
}

Result<Response> handle_openapi_json(AppState&, Request&) {
  return json_with(200, openapi_json(openapi_yaml_text()));
}

void register_portal_routes(Router& router, AppState& state) {
  const auto any = Guard::session_any;
  router.add({.method = "GET",
              .path = "/api/portal/state",
              .guard = any,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_portal_state)});
  router.add({.method = "POST",
              .path = "/api/portal/requests",
              .guard = any,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_portal_submit_request)});
  router.add({.method = "DELETE",
              .path = "/api/portal/requests/{id}",
              .guard = any,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_portal_withdraw_request)});
}

void register_public_api_routes(Router& router, AppState& state) {
  const auto token = Guard::token;
  const auto json = BodyKind::json;
  const auto none = BodyKind::none;
  const auto add = [&](const char* method, const char* path, BodyKind body,
                       Result<Response> (*fn)(AppState&, Request&)) {
    router.add({.method = method,
                .path = path,
                .guard = token,
                .body = body,
                .handler = bind_state(state, fn)});
  };
  add("GET", "/api/v1/hosts", none, handle_v1_hosts);
  add("GET", "/api/v1/availability", none, handle_v1_availability);
  add("GET", "/api/v1/meetings", none, handle_v1_list_meetings);
  add("POST", "/api/v1/meetings", json, handle_v1_create_meeting);
  add("GET", "/api/v1/meetings/{id}", none, handle_v1_get_meeting);
  add("PATCH", "/api/v1/meetings/{id}", json, handle_v1_update_meeting);
  add("DELETE", "/api/v1/meetings/{id}", none, handle_v1_cancel_meeting);
  add("GET", "/api/v1/meetings/{id}/calendar", none, handle_v1_meeting_calendar);
  add("POST", "/api/v1/requests", json, handle_v1_create_request);
  add("GET", "/api/v1/requests/{id}", none, handle_v1_get_request);
  add("GET", "/api/openapi.yaml", none, handle_openapi_yaml);
  add("GET", "/api/openapi.json", none, handle_openapi_json);
}

}  // namespace tavro
