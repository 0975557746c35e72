#pragma once

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

// POST /api/webhooks/zoom: one address for every connection. The delivery is checked with each
// connection's secret, then with the staged secrets, which only answer URL validations.
Result<Response> handle_zoom_webhook(AppState& state, Request& request);

// POST /api/webhooks/zoom/{connection}: the address of one connection, checked with its secret.
Result<Response> handle_connection_webhook(AppState& state, Request& request);

}  // namespace tavro
