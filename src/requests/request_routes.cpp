/*
 * Binds the two /api/requests routes to handlers that decode the JSON body and call
 * submit_booking_request or decide_request. A failure at any step is returned as that step's
 * error; success becomes a JSON response.
 */
#include "requests/request_routes.hpp"

#include "http/json_body.hpp"
#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/request_inputs.hpp"
#include "requests/requests.hpp"

namespace tavro {

Result<Response> handle_create_request(AppState& state, Request& request) {
  auto body = body_as<MeetingInput>(request);
  if (!body) return body.error();
  auto record = submit_booking_request(*body, state, request.actor);
  if (!record) return record.error();
  // write_request_record_json supplies both the status and the body, and the handler passes them
  // on as given.
  auto answer = write_request_record_json(*record, 200);
  return json_response(answer.status, std::move(answer.body));
}

Result<Response> handle_decide_request(AppState& state, Request& request) {
  auto body = body_as<Decision>(request);
  if (!body) return body.error();
  // request.param is passed on as the id of the request being decided.
  auto answer = decide_request(state, request.param, *body, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

void register_request_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/requests",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_request)});
  router.add({.method = "POST",
              .path = "/api/requests/{id}/decision",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_decide_request)});
}

}  // namespace tavro
