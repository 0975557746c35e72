/*
 * Splits a Unix time into UTC calendar fields and prints them as zero-padded stamps.
 */
#include "backup/backup_time.hpp"

#include <fmt/format.h>

#include "core/utc_time.hpp"

namespace tavro {

UtcFields utc_fields(std::int64_t unix_seconds) {
  const auto moment = utc_moment(unix_seconds);
  // A time that utc_moment cannot place keeps the default fields, so every formatter prints the
  // epoch.
  if (!moment) return UtcFields{};
  const std::int64_t rest = moment->second_of_day;
  UtcFields f;
  f.year = moment->date.year;
  f.month = moment->date.month;
  f.day = moment->date.day;
  // The seconds of the day split into clock fields: 86399 gives hour 23, minute 59, second 59.
  f.hour = static_cast<unsigned>(rest / 3600);
  f.minute = static_cast<unsigned>(rest % 3600 / 60);
  f.second = static_cast<unsigned>(rest % 60);
  return f;
}

std::string utc_minute_text(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", f.year, f.month, f.day, f.hour, f.minute);
}

std::string utc_file_minute(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  // The padding keeps stamps of four-digit years at one width.
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

std::string utc_file_second(std::int64_t unix_seconds) {
  UtcFields f = utc_fields(unix_seconds);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", f.year, f.month, f.day, f.hour, f.minute,
                     f.second);
}

}  // namespace tavro
