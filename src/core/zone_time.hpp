#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/utc_time.hpp"

namespace tavro {

// People read every time in the organisation's zone (see zone_offset_seconds).
std::string zone_name_for_label(std::string_view label);

// The local calendar date and second of the day of an instant under a zone label; an instant
// without a date reads as the epoch without an offset.
LocalMoment local_moment(std::string_view label, std::int64_t instant);

std::string format_local_time(std::string_view label, std::int64_t instant);  // 09:05
std::string format_local_date(std::string_view label, std::int64_t instant);  // 2026-01-05
std::string format_indonesian_date(std::string_view label,
                                   std::int64_t instant);  // Senin, 5 Januari 2026

// "Senin, 5 Januari 2026, 09:00–10:30 WIB" with the label text as given.
std::string format_meeting_when_label(std::string_view label, std::int64_t start, std::int64_t end);

// Any record with a `timezone` label (the organisation profile).
template <class OrgT>
std::string format_meeting_when(const OrgT& org, std::int64_t start, std::int64_t end) {
  return format_meeting_when_label(org.timezone, start, end);
}

}  // namespace tavro
