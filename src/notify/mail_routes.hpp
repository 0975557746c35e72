#pragma once

#include "core/api_error.hpp"
#include "http/router.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"

namespace tavro {

// GET /api/mail: the settings (never the password) and the 20 newest outbox entries (never a
// body, code or calendar part).
Result<Response> handle_get_mail_settings(AppState& state, Request& request);
// PATCH /api/mail: replaces the settings; an empty password keeps the stored one.
Result<Response> handle_update_mail_settings(AppState& state, Request& request, SmtpInput input);
// POST /api/mail/test: sends one test message at once with the stored settings; stores nothing.
Result<Response> handle_test_mail(AppState& state, Request& request, TestInput input);

// Adds the mail routes (administrators only); the state must outlive the router.
void register_mail_routes(Router& router, AppState& state);

}  // namespace tavro
