#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "records/meeting.hpp"
#include "state/app_state.hpp"

namespace tavro {

// A feed shows the confirmed meetings from 30 days back to 180 days ahead.
inline constexpr std::int64_t kFeedPastWindow = 2'592'000;
inline constexpr std::int64_t kFeedFutureWindow = 15'552'000;

bool feed_window(const Meeting& meeting, std::int64_t now);

// The address of the user's feed under the base the request came through; none when the user
// has no feed or its token no longer opens under the server key.
Result<std::optional<std::string>> user_feed_url(const AppState& state, const Headers& headers,
                                                 std::string_view user_id);

// POST /api/calendar/feed: a new feed for the caller, replacing the earlier one.
Result<Response> handle_create_calendar_feed(AppState& state, Request& request);

// GET /api/feeds/{file}: the calendar of a feed, found by its token alone.
Result<Response> handle_calendar_feed(AppState& state, Request& request);

}  // namespace tavro
