/*
 * Registers the three portal endpoints, each guarded by any session. Each handler first requires a
 * signed-in user and reads the JSON body where there is one. It then passes the outcome to
 * json_or_error with the success status: 200 for state and withdraw, 201 for a new request.
 */
#include "portal/portal_routes.hpp"

#include "http/json_body.hpp"
#include "portal/portal_requests.hpp"
#include "portal/portal_state.hpp"
#include "records/portal.hpp"

namespace tavro {

namespace {

// The session layer always fills the user on these routes; without it nothing may happen.
Result<CurrentUser> signed_in(const Request& request) {
  if (!request.current_user) return unauthenticated_error("Silakan masuk terlebih dahulu");
  // A copy of the user is answered, so handlers hold it independently of the request.
  return *request.current_user;
}

}  // namespace

Result<Response> handle_portal_state(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  return json_or_error(200, portal_state(state, *user));
}

Result<Response> handle_portal_submit_request(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  auto body = body_as<PortalRequest>(request);
  if (!body) return body.error();
  return json_or_error(201, submit_portal_request(state, *body, *user, request.actor));
}

Result<Response> handle_portal_withdraw_request(AppState& state, Request& request) {
  auto user = signed_in(request);
  if (!user) return user.error();
  // request.param is passed on as the id of the request to withdraw.
  return json_or_error(200, withdraw_portal_request(state, request.param, *user, request.actor));
}

// Each route gives a method, a path, a guard, the kind of body expected, and a handler bound to
// the shared state.
void register_portal_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/portal/state",
              .guard = Guard::session_any,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_portal_state)});
  router.add({.method = "POST",
              .path = "/api/portal/requests",
              .guard = Guard::session_any,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_portal_submit_request)});
  router.add({.method = "DELETE",
              .path = "/api/portal/requests/{id}",
              .guard = Guard::session_any,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_portal_withdraw_request)});
}

}  // namespace tavro
