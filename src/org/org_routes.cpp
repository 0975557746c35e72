/*
 * Serves PATCH /api/org for session administrators: the JSON body is parsed as an Org and passed
 * to update_org with the request's actor, and the stored profile comes back with status 200. Any
 * parse or update error is returned unchanged.
 */
#include "org/org_routes.hpp"

#include "http/json_body.hpp"
#include "org/org_settings.hpp"
#include "records/org.hpp"

namespace tavro {

Result<Response> handle_update_org(AppState& state, Request& request) {
  auto body = body_as<Org>(request);
  if (!body) return body.error();
  auto org = update_org(*state.pool, std::move(*body), request.actor);
  if (!org) return org.error();
  return json_response(200, write_text(*org));
}

void register_org_routes(Router& router, AppState& state) {
  router.add({.method = "PATCH",
              .path = "/api/org",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_org)});
}

}  // namespace tavro
