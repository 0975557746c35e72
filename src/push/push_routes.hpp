#pragma once

#include <cstdint>

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// GET /api/push/key: the public VAPID key for the browser's subscribe.
Result<Response> handle_push_key(AppState& state, Request& request);
// POST /api/push/subscriptions: stores (or replaces) the device's subscription.
Result<Response> handle_create_push_subscription(AppState& state, Request& request);
// GET /api/push/subscriptions/{id}: the device's choices.
Result<Response> handle_get_push_subscription(AppState& state, Request& request);
// PATCH /api/push/subscriptions/{id}: new choices (a whole Prefs body).
Result<Response> handle_update_push_subscription(AppState& state, Request& request);
// DELETE /api/push/subscriptions/{id}: removes it, stored or not.
Result<Response> handle_delete_push_subscription(AppState& state, Request& request);
// POST /api/push/subscriptions/{id}/test: one test notification to the device.
Result<Response> handle_test_push_subscription(AppState& state, Request& request);

// 0, 5, 10, 15, 30 or 60 minutes before the start.
bool is_valid_reminder_minutes(std::int64_t minutes);

// Adds the push routes to the table; the state must outlive the router.
void register_push_routes(Router& router, AppState& state);

}  // namespace tavro
