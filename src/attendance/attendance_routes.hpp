#pragma once

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// GET /api/meetings/{id}/attendance: the stored attendance record, or a pending placeholder for
// an id without one. A failed read or an unreadable record is answered as its error.
Result<Response> handle_meeting_attendance(AppState& state, Request& request);

// Adds the attendance row to the table; the state must outlive the router.
void register_attendance_routes(Router& router, AppState& state);

}  // namespace tavro
