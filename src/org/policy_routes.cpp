/*
 * Serves PATCH /api/policy for session administrators: the JSON body is parsed as a Policy and
 * handed to update_policy with the request's actor. The stored policy comes back with status 200,
 * and any error is returned as is.
 */
#include "org/policy_routes.hpp"

#include "http/json_body.hpp"
#include "org/policy.hpp"
#include "records/org.hpp"

namespace tavro {

Result<Response> handle_update_policy(AppState& state, Request& request) {
  auto body = body_as<Policy>(request);
  if (!body) return body.error();
  auto policy = update_policy(*state.pool, *body, request.actor);
  if (!policy) return policy.error();
  return json_response(200, write_text(*policy));
}

void register_policy_routes(Router& router, AppState& state) {
  router.add({.method = "PATCH",
              .path = "/api/policy",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_policy)});
}

}  // namespace tavro
