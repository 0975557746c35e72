#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/meeting.hpp"
#include "records/recurrence.hpp"

namespace tavro {

// The line by which the sync recognises the meetings this service created in Zoom.
std::string booking_reference_line(std::string_view reference);

// Body of a meeting create or change in Zoom. `reference` is the meeting id (the series id for a
// series); `zone` is a zone name such as "Asia/Jakarta".
nlohmann::json zoom_meeting_body(std::string_view reference, const MeetingInput& data,
                                 std::string_view zone);

// The `recurrence` member of a series create. `occurrences` is the number of booked dates;
// `zone_label` is WIB, WITA or WIT.
nlohmann::json zoom_recurrence_body(const Recurrence& rule, std::int64_t first_start,
                                    std::int64_t occurrences, std::string_view zone_label);

// Zoom's weekday list ("2,4,6": 1 is Sunday) of a weekly rule.
std::string zoom_weekly_days(const Recurrence& rule, std::int64_t first_start,
                             std::string_view zone_label);

}  // namespace tavro
