#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/headers.hpp"
#include "http/response.hpp"
#include "records/user.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Creates a login session for the user and records the sign-in as its `last_login`, in one
// write transaction. Gives the Set-Cookie value.
Result<std::string> create_login_session(const AppState& state, std::string_view user_id);

// The session token of the request's Cookie headers.
std::optional<std::string> session_token_from_request(const Headers& headers);

// The signed-in user of a request; none without a valid session (missing, unreadable, expired or
// idle, or its user missing, unreadable or inactive). A failed read of the session or its user,
// or a failed refresh of its last-seen time, is the store's error, never "no session".
Result<std::optional<User>> lookup_session_user(const AppState& state, const Headers& headers);

// A 200 JSON answer carrying the cookie.
Response session_cookie_header(const nlohmann::json& body, std::string cookie);

// The JSON text of an answer body, as every answer of these routes writes it.
std::string answer_text(const nlohmann::json& body);

}  // namespace tavro
