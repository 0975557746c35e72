/*
 * Registers the account, sign-in and token routes on a router and installs the checks behind their
 * guard classes. Each row gives method, path, guard class, body kind and handler. Most handlers
 * are bound to the state through bind_state, while the login and reset handlers are lambdas that
 * also hold the shared failed-login table. The guard installer maps all three session classes to
 * one session check and the token class to the token check, so the class on a row picks which
 * check runs but not, by itself, which role passes. The registrations and the installer keep
 * references or pointers to the state, so it must outlive the router.
 */
#include "accounts/account_routes.hpp"
#include "accounts/api_tokens.hpp"
#include "accounts/login_throttle.hpp"
#include "accounts/session_layer.hpp"

namespace tavro {

void register_account_routes(Router& router, const AppState& state) {
  // Each call makes a new, empty failed-login table, so two routers built this way count failures
  // separately.
  register_account_routes(router, state, std::make_shared<LoginAttempts>());
}

void register_account_routes(Router& router, const AppState& state,
                             std::shared_ptr<LoginAttempts> a) {
  router.add({.method = "GET",
              .path = "/api/tokens",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_tokens)});
  router.add({.method = "POST",
              .path = "/api/tokens",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_token)});
  router.add({.method = "GET",
              .path = "/api/auth/state",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_auth_state)});
  router.add({.method = "POST",
              .path = "/api/auth/setup",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_setup)});
  // The lambda copies the shared pointer, so the table lives as long as this row, while the state
  // is captured by reference.
  router.add({.method = "POST",
              .path = "/api/auth/login",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = [&state, a](Request& r) { return handle_login(state, *a, r); }});
  router.add({.method = "POST",
              .path = "/api/auth/logout",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_logout)});
  router.add({.method = "POST",
              .path = "/api/auth/forgot",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_forgot_password)});
  // The reset handler gets the same table object as the login handler above.
  router.add({.method = "POST",
              .path = "/api/auth/reset",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = [&state, a](Request& r) { return handle_reset_password(state, *a, r); }});
  router.add({.method = "POST",
              .path = "/api/me/password",
              .guard = Guard::session_any,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_change_password)});
  router.add({.method = "GET",
              .path = "/api/users",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_users)});
  router.add({.method = "POST",
              .path = "/api/users",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_user)});
  router.add({.method = "PATCH",
              .path = "/api/users/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_user)});
  router.add({.method = "DELETE",
              .path = "/api/tokens/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_revoke_token)});
}

void install_account_guards(Router& router, const AppState& state) {
  // The checks keep only this pointer to the state, so the state must outlive every guard
  // installed here.
  const AppState* s = &state;
  // The session layer applies its own path rules, whatever class the route row names: it is
  // the one place where roles are enforced.
  GuardCheck session = [s](Request& r, Guard) { return session_guard(*s, r); };
  // One GuardCheck is copied into all three session slots, and its Guard argument is ignored.
  router.set_guard(Guard::session_any, session);
  router.set_guard(Guard::session_staff, session);
  router.set_guard(Guard::session_admin, session);
  // Token routes go to a separate check that reads the bearer header, not the session.
  router.set_guard(Guard::token, [s](Request& r, Guard) { return api_token_guard(*s, r); });
}

}  // namespace tavro
