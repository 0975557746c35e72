#pragma once

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

// GET /api/meetings/{id}/attendance: the stored attendance record, or a pending placeholder for
// any id without a readable one.
Result<Response> handle_meeting_attendance(AppState& state, Request& request);

}  // namespace tavro
