#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/attendance.hpp"
#include "records/meeting.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::size_t kAttendanceMeetingsPerPass = 10;
// Zoom needs a few minutes after the end before the report exists.
inline constexpr std::int64_t kAttendanceEarliestAge = 600;
inline constexpr std::int64_t kAttendanceLatestAge = 2'592'000;
inline constexpr std::int64_t kAttendanceRetrySeconds = 1'800;
inline constexpr std::int64_t kAttendanceMaxAttempts = 6;

// A confirmed Zoom meeting that ended between 30 days and 10 minutes ago, with no record yet or
// a pending record whose retry time has come.
bool attendance_is_due(const Meeting& meeting, const std::vector<Attendance>& records,
                       std::int64_t now);

// The worker job: fetches the Zoom attendance report of up to ten due meetings, one after the
// other, and keeps each outcome on the meeting's attendance record.
Result<void> fetch_attendance(const AppState& state);

}  // namespace tavro
