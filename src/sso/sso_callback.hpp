#pragma once

#include <optional>
#include <string>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "records/sso_queries.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The whole callback after the query is read: consumes the exchange, redeems the code, checks
// the ID token, and signs the person in or links the calendar. `headers` are the request's
// (the browser-binding cookie and, for calendar linking, the session).
Result<Response> finish_sso_callback(const AppState& state, std::string_view provider_word,
                                     const SsoCallbackQuery& query, const Headers& headers);

// GET /api/auth/sso/{provider}/callback.
Result<Response> handle_sso_callback(const AppState& state, Request& request);

}  // namespace tavro
