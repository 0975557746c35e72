/*
 * Serves two admin-session routes on the update status: GET reads the stored status, while POST
 * runs a fresh manifest check and stores it first. Both answer with the same report, which carries
 * the running program's checksum.
 */
#include "app/update_routes.hpp"

#include "app/program_checksum.hpp"
#include "app/update.hpp"
#include "http/json_body.hpp"
#include "org/service_settings.hpp"

namespace tavro {

Result<Response> handle_update_check(AppState& state, Request&) {
  auto status = check_for_update(state);
  if (!status) return status.error();
  return json_of(update_status_report(*status, program_sha256_hex()));
}

Result<Response> handle_get_update(AppState& state, Request&) {
  // Reads the same "update" key that check_for_update writes.
  auto status = get_update_status(*state.pool, "update");
  if (!status) return status.error();
  return json_of(update_status_report(*status, program_sha256_hex()));
}

void register_update_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/update",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_get_update)});
  router.add({.method = "POST",
              .path = "/api/update/check",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_update_check)});
}

}  // namespace tavro
