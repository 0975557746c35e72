/*
 * Serves PATCH /api/settings for session administrators: the body is parsed as SettingsInput, and
 * its public_base_url is stored through update_public_base_url with the request's actor. The
 * effective base URL is answered as a JSON object under "public_base_url".
 */
#include "org/settings_routes.hpp"

#include "http/json_body.hpp"
#include "org/service_settings.hpp"
#include "records/settings_inputs.hpp"

namespace tavro {

Result<Response> handle_update_settings(AppState& state, Request& request) {
  auto body = body_as<SettingsInput>(request);
  if (!body) return body.error();
  auto base = update_public_base_url(*state.pool, body->public_base_url, request.actor);
  if (!base) return base.error();
  return json_of(nlohmann::json{{"public_base_url", *base}});
}

void register_settings_routes(Router& router, AppState& state) {
  router.add({.method = "PATCH",
              .path = "/api/settings",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_settings)});
}

}  // namespace tavro
