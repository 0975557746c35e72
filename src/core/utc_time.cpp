/*
 * Reads a Unix time as a local calendar date and second of day at a fixed UTC offset, and gives
 * nothing when that local date falls outside the four-digit-year range.
 */
#include "core/utc_time.hpp"

namespace tavro {
namespace {

constexpr std::int64_t kFirstDay = -719'162;  // 0001-01-01
constexpr std::int64_t kLastDay = 2'932'896;  // 9999-12-31

}  // namespace

// Exact match on the label, so "wit" or " WIT" gets 7 hours.
std::int64_t zone_offset_seconds(std::string_view label) {
  if (label == "WIT") return 9 * 3600;
  if (label == "WITA") return 8 * 3600;
  return 7 * 3600;
}

std::optional<LocalMoment> moment_at_offset(std::int64_t unix_seconds,
                                            std::int64_t offset_seconds) {
  // Floor division keeps the second of day non-negative: unix 86000 at offset 25200 gives day 0
  // and second 111200, which carries to day 1 at second 24800.
  std::int64_t days = floor_div(unix_seconds, kSecondsPerDay);
  // A day's margin on each side lets the offset carry over without any overflow.
  if (days < kFirstDay - 1 || days > kLastDay + 1) return std::nullopt;
  const std::int64_t second = floor_mod(unix_seconds, kSecondsPerDay) + offset_seconds;
  days += floor_div(second, kSecondsPerDay);
  // Checked again after the carry, since the offset can push a boundary day out of range.
  if (days < kFirstDay || days > kLastDay) return std::nullopt;
  return LocalMoment{civil_from_days(days), days, floor_mod(second, kSecondsPerDay)};
}

}  // namespace tavro
