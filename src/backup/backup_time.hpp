#pragma once

#include <cstdint>
#include <string>

namespace tavro {

// The UTC calendar fields of a Unix time; a time without a date reads as the epoch.
struct UtcFields {
  std::int64_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

UtcFields utc_fields(std::int64_t unix_seconds);

// "2026-01-31 23:59 UTC", as the restore's audit entry names the backup's time.
std::string utc_minute_text(std::int64_t unix_seconds);
// "20260131-2359", the stamp of a downloaded backup's file name.
std::string utc_file_minute(std::int64_t unix_seconds);
// "20260131-235959", the stamp of an automatic backup's file name.
std::string utc_file_second(std::int64_t unix_seconds);

}  // namespace tavro
