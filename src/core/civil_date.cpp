#include "core/civil_date.hpp"

#include <chrono>

namespace tavro {

namespace {

// The Gregorian calendar repeats every 400 years, which are exactly 146,097 days (a whole number of
// weeks). Shifting by whole cycles keeps every date inside std::chrono's range of years.
constexpr std::int64_t kCycleDays = 146097;
constexpr std::int64_t kCycleYears = 400;

}  // namespace

std::int64_t days_from_civil(const CivilDate& date) {
  const std::int64_t cycles = floor_div(date.year, kCycleYears);
  const std::int64_t year_in_cycle = date.year - cycles * kCycleYears;  // 0..399
  const std::chrono::year_month_day ymd{std::chrono::year{static_cast<int>(year_in_cycle)},
                                        std::chrono::month{date.month}, std::chrono::day{date.day}};
  const auto days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  return static_cast<std::int64_t>(days) + cycles * kCycleDays;
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t cycles = floor_div(days, kCycleDays);
  const std::int64_t rest = days - cycles * kCycleDays;  // within 1970..2369
  const std::chrono::year_month_day ymd{
      std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(rest)}}};
  return CivilDate{static_cast<int>(ymd.year()) + cycles * kCycleYears,
                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

bool is_valid_civil_date(std::int64_t year, unsigned month, unsigned day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::int64_t year_in_cycle = floor_mod(year, kCycleYears);
  return std::chrono::year_month_day{std::chrono::year{static_cast<int>(year_in_cycle)},
                                     std::chrono::month{month}, std::chrono::day{day}}
      .ok();
}

unsigned iso_weekday(std::int64_t days) {
  // 1970-01-01 was a Thursday (ISO 4).
  return static_cast<unsigned>(floor_mod(days + 3, 7)) + 1;
}

}  // namespace tavro
