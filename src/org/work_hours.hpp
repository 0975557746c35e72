#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/zone_time.hpp"

namespace tavro {

// The working-day rule once holidays are out of the way: the start's weekday must be a work day,
// start and end (minus one second) on the same local day, within work_start..work_end as
// compared as five-byte clock texts.
std::optional<std::string> check_work_day_and_hours(std::string_view timezone,
                                                    std::string_view work_start,
                                                    std::string_view work_end,
                                                    std::span<const std::uint8_t> work_days,
                                                    std::int64_t start, std::int64_t end);

// Nothing when the meeting may be booked under the organisation profile, else the sentence
// telling why not. Works on any profile record with the organisation's fields.
template <class OrgT>
std::optional<std::string> check_work_hours(const OrgT& org, std::int64_t start, std::int64_t end) {
  if (!org.enforce_hours) return std::nullopt;
  const std::string date = format_local_date(org.timezone, start);
  for (const auto& holiday : org.holidays) {
    if (holiday.date == date) {
      return fmt::format("{} adalah hari libur ({})", format_indonesian_date(org.timezone, start),
                         holiday.name);
    }
  }
  return check_work_day_and_hours(org.timezone, org.work_start, org.work_end,
                                  std::span<const std::uint8_t>(org.work_days), start, end);
}

}  // namespace tavro
