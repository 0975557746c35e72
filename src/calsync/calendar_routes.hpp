#pragma once

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "records/calendar.hpp"
#include "state/app_state.hpp"

namespace tavro {

// A link as its owner sees it: never the owner's id or the refresh token.
nlohmann::json calendar_link_view(const Link& link);

// GET /api/calendar: the caller's links, feed address and the providers switched on.
Result<Response> handle_list_calendar_links(AppState& state, Request& request);
// PATCH /api/calendar/{id}: which meetings the caller's link receives.
Result<Response> handle_update_calendar_link(AppState& state, Request& request, LinkPatch patch);
// DELETE /api/calendar/{id}: disconnects the caller's link, removing its copied events first.
Result<Response> handle_delete_calendar_link(AppState& state, Request& request);

// The calendar link routes and the feeds.
void register_calendar_routes(Router& router, AppState& state);

}  // namespace tavro
