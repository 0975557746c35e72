#include "accounts/account_routes.hpp"
#include "accounts/api_tokens.hpp"
#include "accounts/login_throttle.hpp"
#include "accounts/session_layer.hpp"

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

void register_account_routes(Router& router, const AppState& state) {
  register_account_routes(router, state, std::make_shared<LoginAttempts>());
}

void register_account_routes(Router& router, const AppState& state,
                             std::shared_ptr<LoginAttempts> a) {
  const AppState* s = &state;
  auto plain = [s](Result<Response> (*fn)(const AppState&, Request&)) {
    return [s, fn](Request& r) { return fn(*s, r); };
  };
  using enum Guard;
  router.add(row("GET", "/api/tokens", session_admin, BodyKind::none, plain(handle_list_tokens)));
  router.add(row("POST", "/api/tokens", session_admin, BodyKind::json, plain(handle_create_token)));
  router.add(row("GET", "/api/auth/state", public_, BodyKind::none, plain(handle_auth_state)));
  router.add(row("POST", "/api/auth/setup", public_, BodyKind::json, plain(handle_setup)));
  router.add(row("POST", "/api/auth/login", public_, BodyKind::json,
                 [s, a](Request& r) { return handle_login(*s, *a, r); }));
  router.add(row("POST", "/api/auth/logout", public_, BodyKind::none, plain(handle_logout)));
  router.add(
      row("POST", "/api/auth/forgot", public_, BodyKind::json, plain(handle_forgot_password)));
  router.add(row("POST", "/api/auth/reset", public_, BodyKind::json,
                 [s, a](Request& r) { return handle_reset_password(*s, *a, r); }));
  router.add(
      row("POST", "/api/me/password", session_any, BodyKind::json, plain(handle_change_password)));
  router.add(row("GET", "/api/users", session_admin, BodyKind::none, plain(handle_list_users)));
  router.add(row("POST", "/api/users", session_admin, BodyKind::json, plain(handle_create_user)));
  router.add(
      row("PATCH", "/api/users/{id}", session_admin, BodyKind::json, plain(handle_update_user)));
  router.add(
      row("DELETE", "/api/tokens/{id}", session_admin, BodyKind::none, plain(handle_revoke_token)));
}

void install_account_guards(Router& router, const AppState& state) {
  const AppState* s = &state;
  // The session layer applies its own path rules, whatever class the route row names: it is
  // the one place where roles are enforced.
  GuardCheck session = [s](Request& r, Guard) { return session_guard(*s, r); };
  router.set_guard(Guard::session_any, session);
  router.set_guard(Guard::session_staff, session);
  router.set_guard(Guard::session_admin, session);
  router.set_guard(Guard::token, [s](Request& r, Guard) { return api_token_guard(*s, r); });
}

}  // namespace tavro
