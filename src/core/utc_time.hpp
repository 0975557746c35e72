#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/civil_date.hpp"

namespace tavro {

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// The calendar date and time of day of a Unix time, read at a fixed offset from UTC.
struct LocalMoment {
  CivilDate date;
  std::int64_t days = 0;           // days since 1970-01-01 of `date`
  std::int64_t second_of_day = 0;  // 0..86399
};

// The organisation's zones by label, matched exactly; any other text reads as WIB. There is no
// daylight saving in these zones.
std::int64_t zone_offset_seconds(std::string_view label);

// Every text the program writes a year into (calendar files, calendar services, backup names,
// dates shown to people) has four digits, so a time has a date only when it reads between
// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 at the offset. Beyond that there is nothing, and
// each caller shows its own stand-in. Offsets are those of real zones: less than a day.
std::optional<LocalMoment> moment_at_offset(std::int64_t unix_seconds, std::int64_t offset_seconds);
inline std::optional<LocalMoment> utc_moment(std::int64_t unix_seconds) {
  return moment_at_offset(unix_seconds, 0);
}

}  // namespace tavro
