#pragma once

#include <cstddef>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Provider calls per link and pass; the rest waits for the next pass.
inline constexpr std::size_t kCalendarCallsPerPass = 40;

// One pass of the personal calendar copies: every link's calendar is brought in line with the
// confirmed meetings, writing only events whose content changed. A provider's failure is stored
// on its link; only a failure of the store ends the pass.
Result<void> sync_calendars(const AppState& state);

}  // namespace tavro
