#pragma once

#include <string_view>

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Handlers of the meeting routes; each reads its body or path itself and answers JSON.
Result<Response> handle_create_meeting(AppState& state, Request& request);
Result<Response> handle_update_meeting(AppState& state, Request& request);
Result<Response> handle_cancel_meeting(AppState& state, Request& request);
Result<Response> handle_move_meeting(AppState& state, Request& request);
Result<Response> handle_complete_meeting_info(AppState& state, Request& request);
Result<Response> handle_meeting_calendar(AppState& state, Request& request);

// The invitation download that the web and public-API calendar routes answer.
Result<Response> invitation_ics_response(AppState& state, std::string_view meeting_id);

// Adds the /api/meetings rows to the table; the state must outlive the router.
void register_meeting_routes(Router& router, AppState& state);

}  // namespace tavro
