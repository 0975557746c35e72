#include "booking/staff_routes.hpp"

#include "booking/bootstrap.hpp"
#include "booking/hosts.hpp"
#include "booking/requests.hpp"
#include "booking/service_settings.hpp"
#include "booking/staff_inputs.hpp"
#include "http/json_body.hpp"
#include "records/body_reader.hpp"
#include "records/json.hpp"

namespace tavro {

namespace {}  // namespace

Result<Response> handle_create_request(AppState& state, Request& request) {
  auto body = body_as<MeetingInput>(request);
  if (!body) return body.error();
  auto record = submit_booking_request(*body, state, request.actor);
  if (!record) return record.error();
  auto answer = write_request_record_json(*record, 200);
  return json_response(answer.status, std::move(answer.body));
}

Result<Response> handle_decide_request(AppState& state, Request& request) {
  auto body = body_as<Decision>(request);
  if (!body) return body.error();
  auto answer = decide_request(state, request.param, *body, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

Result<Response> handle_create_host(AppState& state, Request& request) {
  auto body = body_as<NewHost>(request);
  if (!body) return body.error();
  auto host = create_host(state, *body, request.actor);
  if (!host) return host.error();
  return json_response(200, write_text(*host));
}

Result<Response> handle_update_host(AppState& state, Request& request) {
  auto body = body_as<HostUpdate>(request);
  if (!body) return body.error();
  auto host = update_host(*state.pool, request.param, *body, request.actor);
  if (!host) return host.error();
  return json_response(200, write_text(*host));
}

Result<Response> handle_release_host(AppState& state, Request& request) {
  if (auto r = release_host(*state.pool, request.param, request.actor); !r) return r.error();
  return json_of(nlohmann::json{{"removed", request.param}});
}

Result<Response> handle_bootstrap(AppState& state, Request& request) {
  if (!request.current_user) return unauthenticated_error("Sesi berakhir. Silakan masuk lagi");
  auto doc = build_bootstrap(state, *request.current_user);
  if (!doc) return doc.error();
  return json_response(200, std::move(*doc));
}

Result<Response> handle_update_settings(AppState& state, Request& request) {
  auto body = body_as<SettingsInput>(request);
  if (!body) return body.error();
  auto base = update_public_base_url(*state.pool, body->public_base_url, request.actor);
  if (!base) return base.error();
  return json_of(nlohmann::json{{"public_base_url", *base}});
}

void register_staff_routes(Router& router, AppState& state) {
  const auto staff = Guard::session_staff;
  const auto admin = Guard::session_admin;
  const auto json = BodyKind::json;
  const auto none = BodyKind::none;
  router.add({.method = "GET",
              .path = "/api/bootstrap",
              .guard = staff,
              .body = none,
              .handler = bind_state(state, handle_bootstrap)});
  router.add({.method = "POST",
              .path = "/api/requests",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_create_request)});
  router.add({.method = "POST",
              .path = "/api/requests/{id}/decision",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_decide_request)});
  router.add({.method = "POST",
              .path = "/api/hosts",
              .guard = admin,
              .body = json,
              .handler = bind_state(state, handle_create_host)});
  router.add({.method = "PATCH",
              .path = "/api/hosts/{id}",
              .guard = staff,
              .body = json,
              .handler = bind_state(state, handle_update_host)});
  router.add({.method = "DELETE",
              .path = "/api/hosts/{id}",
              .guard = admin,
              .body = none,
              .handler = bind_state(state, handle_release_host)});
  router.add({.method = "PATCH",
              .path = "/api/settings",
              .guard = admin,
              .body = json,
              .handler = bind_state(state, handle_update_settings)});
}

}  // namespace tavro
