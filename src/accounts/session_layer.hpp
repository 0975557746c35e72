#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

// {"code": code, "error": message} with the status.
Response coded_error_response(std::uint16_t status, std::string_view message,
                              std::string_view code);

// The session layer for one request: nothing when the request may go on (then, for a path that
// needs a session, `current_user` and `actor` are filled), else the refusal to answer.
std::optional<Response> session_guard(const AppState& state, Request& request);

}  // namespace tavro
