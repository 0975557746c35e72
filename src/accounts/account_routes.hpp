#pragma once

#include <memory>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

class LoginAttempts;

// Sign-in, first-run setup and recovery (public, under /api/auth/).
Result<Response> handle_auth_state(const AppState& state, Request& request);
Result<Response> handle_setup(const AppState& state, Request& request);
Result<Response> handle_login(const AppState& state, LoginAttempts& attempts, Request& request);
Result<Response> handle_logout(const AppState& state, Request& request);
Result<Response> handle_forgot_password(const AppState& state, Request& request);
Result<Response> handle_reset_password(const AppState& state, LoginAttempts& attempts,
                                       Request& request);

// Behind the session layer.
Result<Response> handle_change_password(const AppState& state, Request& request);
Result<Response> handle_list_users(const AppState& state, Request& request);
Result<Response> handle_create_user(const AppState& state, Request& request);
Result<Response> handle_update_user(const AppState& state, Request& request);
Result<Response> handle_list_tokens(const AppState& state, Request& request);
Result<Response> handle_create_token(const AppState& state, Request& request);
Result<Response> handle_revoke_token(const AppState& state, Request& request);

// Adds the account, sign-in and token routes to the table, with the process's one failed-login
// table. The state must outlive the router.
void register_account_routes(Router& router, const AppState& state);
// The same with a failed-login table of the caller's (tests look into it).
void register_account_routes(Router& router, const AppState& state,
                             std::shared_ptr<LoginAttempts> attempts);

// Installs the session layer on the session guards and the token layer on the token guard.
void install_account_guards(Router& router, const AppState& state);

}  // namespace tavro
