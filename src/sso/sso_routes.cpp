#include "sso/sso_routes.hpp"

#include "sso/sso_callback.hpp"
#include "sso/sso_settings_routes.hpp"
#include "sso/sso_start.hpp"

namespace tavro {
namespace {

Route row(std::string method, std::string path, Guard guard, BodyKind body, Handler handler) {
  Route r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.guard = guard;
  r.body = body;
  r.handler = std::move(handler);
  return r;
}

}  // namespace

void register_sso_routes(Router& router, const AppState& state) {
  const AppState* s = &state;
  auto bound = [s](Result<Response> (*fn)(const AppState&, Request&)) {
    return [s, fn](Request& r) { return fn(*s, r); };
  };
  using enum Guard;
  router.add(row("GET", "/api/sso", session_admin, BodyKind::none, bound(handle_get_sso)));
  router.add(row("PATCH", "/api/sso", session_admin, BodyKind::json, bound(handle_update_sso)));
  router.add(row("GET", "/api/auth/sso/{provider}/start", public_, BodyKind::none,
                 bound(handle_sso_start)));
  router.add(row("GET", "/api/auth/sso/{provider}/callback", public_, BodyKind::none,
                 bound(handle_sso_callback)));
}

}  // namespace tavro
