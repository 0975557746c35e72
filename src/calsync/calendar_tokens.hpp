#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "calsync/calendar_failure.hpp"
#include "records/calendar.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"

namespace tavro {

// A cached token is obtained for this long and used while more than a minute of it is left.
inline constexpr std::int64_t kCalendarTokenLifetime = 3000;
inline constexpr std::int64_t kCalendarTokenMargin = 60;
inline constexpr std::chrono::seconds kCalendarCallTimeout{20};

// An access token for the link's calendar: the cached one while it lasts, otherwise one from
// the provider's refresh-token grant with the single sign-on client credentials. A refresh
// token that the provider rotates is sealed and stored on the link.
CalendarResult<std::string> refresh_calendar_token(const AppState& state, const Link& link);

// Drops the link's cached token, so the next use asks the provider again.
void forget_calendar_token(const AppState& state, std::string_view link_id);

}  // namespace tavro
