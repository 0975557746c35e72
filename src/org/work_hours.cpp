/*
 * Checks a meeting against work days and hours in the zone label. The weekday comes from the local
 * start date. The last second (end minus one) must fall on the same local date, the start must not
 * precede work_start, and the last second must come before work_end.
 */
#include "org/work_hours.hpp"

#include <algorithm>

namespace tavro {

std::optional<std::string> check_work_day_and_hours(std::string_view timezone,
                                                    std::string_view work_start,
                                                    std::string_view work_end,
                                                    std::span<const std::uint8_t> work_days,
                                                    std::int64_t start, std::int64_t end) {
  const auto local = local_moment(timezone, start);
  const auto weekday = static_cast<std::uint8_t>(iso_weekday(local.days));
  if (std::find(work_days.begin(), work_days.end(), weekday) == work_days.end()) {
    return fmt::format("{} bukan hari kerja", format_indonesian_date(timezone, start));
  }
  const auto outside = [&] {
    return fmt::format("Di luar jam kerja {}\u2013{} {}", work_start, work_end, timezone);
  };
  // The end minus one second, so a meeting may end exactly at work_end or at midnight's edge.
  const std::int64_t last = end - 1;
  if (format_local_date(timezone, last) != format_local_date(timezone, start)) return outside();
  if (format_local_time(timezone, start) < work_start) return outside();
  // With work_end "17:00", an end at 17:00 gives a last second that reads "16:59" and passes; an
  // end at 17:01 reads "17:00" and fails.
  if (!(format_local_time(timezone, last) < work_end)) return outside();
  return std::nullopt;
}

}  // namespace tavro
