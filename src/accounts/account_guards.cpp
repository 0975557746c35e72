#include "accounts/account_guards.hpp"

#include "accounts/api_tokens.hpp"
#include "accounts/session_layer.hpp"

namespace tavro {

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
