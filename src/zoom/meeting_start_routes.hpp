#pragma once

#include <cstdint>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// How long before the start and after the end a meeting's host link is handed out.
inline constexpr std::int64_t kHostLinkWindowSeconds = 3600;

// POST /api/meetings/{id}/start: the meeting's current host start link, fetched from Zoom on
// every request and never stored, answered as {"url": ...} after an audit entry is committed.
Result<Response> handle_start_meeting(AppState& state, Request& request);

// Adds the start route (operators and administrators); the state must outlive the router.
void register_meeting_start_routes(Router& router, AppState& state);

}  // namespace tavro
