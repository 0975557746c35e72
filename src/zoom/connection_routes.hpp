#pragma once

#include "core/api_error.hpp"
#include "http/router.hpp"
#include "records/connection.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::string_view kPracticeNoZoom =
    "Mode latihan tidak terhubung ke Zoom. Jalankan backend dengan APP_MODE=live untuk "
    "menghubungkan akun asli";

// 4 to 200 bytes without any White_Space character; else 400 "{label} tidak valid".
Result<void> is_valid_credential_text(std::string_view value, std::string_view label);
// Removes white space at both ends of the texts (the webhook secret only when present).
void trim_connection_input(ConnectionInput& input);

Result<Response> handle_create_connection(AppState& state, Request& request, ConnectionInput input);
Result<Response> handle_update_connection(AppState& state, Request& request, ConnectionInput input);
Result<Response> handle_test_connection(AppState& state, Request& request);
Result<Response> handle_delete_connection(AppState& state, Request& request);

// Adds the connection routes (administrators only); the state must outlive the router.
void register_connection_routes(Router& router, AppState& state);

}  // namespace tavro
