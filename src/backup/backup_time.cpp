#include "backup/backup_time.hpp"

#include <fmt/format.h>

#include "core/civil_date.hpp"

namespace tavro {
namespace {

// The widest calendar the program writes dates in; beyond it a time has no date.
constexpr std::int64_t kMaxYear = 262142;

std::string year_text(std::int64_t year) {
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

}  // namespace

UtcFields utc_fields(std::int64_t unix_seconds) {
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const std::int64_t rest = floor_mod(unix_seconds, 86400);
  CivilDate date = civil_from_days(days);
  if (date.year > kMaxYear || date.year < -kMaxYear) return UtcFields{};
  UtcFields f;
  f.year = date.year;
  f.month = date.month;
  f.day = date.day;
  f.hour = static_cast<unsigned>(rest / 3600);
  f.minute = static_cast<unsigned>(rest % 3600 / 60);
  f.second = static_cast<unsigned>(rest % 60);
  return f;
}

std::string utc_minute_text(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02} UTC", year_text(f.year), f.month, f.day, f.hour,
                     f.minute);
}

std::string utc_file_minute(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  return fmt::format("{}{:02}{:02}-{:02}{:02}", year_text(f.year), f.month, f.day, f.hour,
                     f.minute);
}

std::string utc_file_second(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  return fmt::format("{}{:02}{:02}-{:02}{:02}{:02}", year_text(f.year), f.month, f.day, f.hour,
                     f.minute, f.second);
}

}  // namespace tavro
