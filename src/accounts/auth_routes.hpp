#pragma once

#include <memory>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

class LoginAttempts;

// Sign-in, first-run setup and recovery (public, under /api/auth/); the recovery handlers live
// with the recovery code (accounts/recovery).
Result<Response> handle_auth_state(const AppState& state, Request& request);
Result<Response> handle_setup(const AppState& state, Request& request);
Result<Response> handle_login(const AppState& state, LoginAttempts& attempts, Request& request);
Result<Response> handle_logout(const AppState& state, Request& request);
Result<Response> handle_forgot_password(const AppState& state, Request& request);
Result<Response> handle_reset_password(const AppState& state, LoginAttempts& attempts,
                                       Request& request);

// Adds the sign-in rows to the table, with the process's one failed-login table. The state must
// outlive the router.
void register_auth_routes(Router& router, const AppState& state);
// The same with a failed-login table of the caller's (tests look into it).
void register_auth_routes(Router& router, const AppState& state,
                          std::shared_ptr<LoginAttempts> attempts);

}  // namespace tavro
