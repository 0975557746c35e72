#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "records/connection.hpp"
#include "state/app_state.hpp"

namespace tavro {

// How many Zoom users one request may turn into hosts.
inline constexpr std::size_t kMaxHostSelection = 100;
// Capacity of a new host whose Zoom meeting settings cannot be read.
inline constexpr std::int64_t kDefaultHostCapacity = 100;

// GET /api/connections/{id}/users: the account's active Zoom users in Zoom's order, each with
// the id of the host it already is on this connection (or null).
Result<Response> handle_list_connection_users(AppState& state, Request& request);
// POST /api/connections/{id}/users: turns the chosen Zoom users into hosts of the connection
// and queues a sync when any was added. Users that already are hosts of it are skipped.
Result<Response> handle_add_connection_hosts(AppState& state, Request& request,
                                             HostSelection selection);

}  // namespace tavro
