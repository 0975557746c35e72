#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Handlers of the booking routes; each reads its body or path itself and answers JSON.
Result<Response> handle_create_meeting(AppState& state, Request& request);
Result<Response> handle_update_meeting(AppState& state, Request& request);
Result<Response> handle_cancel_meeting(AppState& state, Request& request);
Result<Response> handle_move_meeting(AppState& state, Request& request);
Result<Response> handle_complete_meeting_info(AppState& state, Request& request);
Result<Response> handle_meeting_calendar(AppState& state, Request& request);
Result<Response> handle_availability(AppState& state, Request& request);
Result<Response> handle_preview_series(AppState& state, Request& request);
Result<Response> handle_cancel_series(AppState& state, Request& request);
Result<Response> handle_update_policy(AppState& state, Request& request);
Result<Response> handle_update_org(AppState& state, Request& request);

// The invitation download that the web and public-API calendar routes answer.
Result<Response> invitation_ics_response(AppState& state, std::string_view meeting_id);

// Adds the booking routes to the table; the state must outlive the router.
void register_booking_routes(Router& router, AppState& state);

}  // namespace tavro
