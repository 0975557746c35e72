#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The public API under /api/v1 and its OpenAPI documents, behind the API-token layer.
Result<Response> handle_v1_hosts(AppState& state, Request& request);
Result<Response> handle_v1_availability(AppState& state, Request& request);
Result<Response> handle_v1_list_meetings(AppState& state, Request& request);
Result<Response> handle_v1_create_meeting(AppState& state, Request& request);
Result<Response> handle_v1_get_meeting(AppState& state, Request& request);
Result<Response> handle_v1_update_meeting(AppState& state, Request& request);
Result<Response> handle_v1_cancel_meeting(AppState& state, Request& request);
Result<Response> handle_v1_meeting_calendar(AppState& state, Request& request);
Result<Response> handle_v1_create_request(AppState& state, Request& request);
Result<Response> handle_v1_get_request(AppState& state, Request& request);
Result<Response> handle_openapi_yaml(AppState& state, Request& request);
Result<Response> handle_openapi_json(AppState& state, Request& request);

// Adds the public API group; the state must outlive the router.
void register_public_api_routes(Router& router, AppState& state);

}  // namespace tavro
