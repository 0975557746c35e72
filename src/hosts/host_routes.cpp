/*
 * Connects the three /api/hosts routes to the host operations. Each handler decodes its JSON body
 * where there is one and calls the matching function with the request's actor and, for update and
 * release, the path id in request.param. It answers with JSON and passes errors up unchanged.
 * Creating and releasing sit behind the admin session guard, and updating behind the staff session
 * guard.
 */
#include "hosts/host_routes.hpp"

#include "hosts/hosts.hpp"
#include "http/json_body.hpp"
#include "records/host_inputs.hpp"
#include "records/json.hpp"

namespace tavro {

// Takes the whole AppState because create_host checks practice mode; the other two handlers need
// only the pool.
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
  // Echoes the path id, as {"removed": id}.
  return json_of(nlohmann::json{{"removed", request.param}});
}

void register_host_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/hosts",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_host)});
  router.add({.method = "PATCH",
              .path = "/api/hosts/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_host)});
  // No body is read for DELETE.
  router.add({.method = "DELETE",
              .path = "/api/hosts/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_release_host)});
}

}  // namespace tavro
