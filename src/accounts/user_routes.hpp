#pragma once

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The signed-in user's own password, and the users (administrators, under /api/users).
Result<Response> handle_change_password(const AppState& state, Request& request);
Result<Response> handle_list_users(const AppState& state, Request& request);
Result<Response> handle_create_user(const AppState& state, Request& request);
Result<Response> handle_update_user(const AppState& state, Request& request);

// Adds the user rows to the table. The state must outlive the router.
void register_user_routes(Router& router, const AppState& state);

}  // namespace tavro
