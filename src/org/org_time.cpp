#include "org/org_time.hpp"

#include <array>

#include <fmt/format.h>

namespace tavro {

namespace {

constexpr std::int64_t kDay = 86400;

constexpr std::array<std::string_view, 7> kWeekdays = {"Senin", "Selasa", "Rabu",  "Kamis",
                                                       "Jumat", "Sabtu",  "Minggu"};
constexpr std::array<std::string_view, 12> kMonths = {
    "Januari", "Februari", "Maret",     "April",   "Mei",      "Juni",
    "Juli",    "Agustus",  "September", "Oktober", "November", "Desember"};

// Dates far outside any clock a person reads fall back to the epoch; these bounds keep every
// shown year within four digits of sign-free text in practice and well inside the calendar.
constexpr std::int64_t kMinDays = -719162;  // 0001-01-01
constexpr std::int64_t kMaxDays = 2932896;  // 9999-12-31

}  // namespace

std::int64_t zone_offset_seconds(std::string_view label) {
  if (label == "WIT") return 9 * 3600;
  if (label == "WITA") return 8 * 3600;
  return 7 * 3600;
}

std::string zone_name_for_label(std::string_view label) {
  if (label == "WIT") return "Asia/Jayapura";
  if (label == "WITA") return "Asia/Makassar";
  return "Asia/Jakarta";
}

LocalMoment local_moment(std::string_view label, std::int64_t instant) {
  std::int64_t days = floor_div(instant, kDay);
  std::int64_t second = floor_mod(instant, kDay);
  std::int64_t offset = zone_offset_seconds(label);
  // The next day must stay representable too, since the offset may carry into it.
  if (days < kMinDays || days >= kMaxDays) {
    days = 0;
    second = 0;
    offset = 0;
  }
  second += offset;
  if (second >= kDay) {
    ++days;
    second -= kDay;
  }
  return LocalMoment{civil_from_days(days), days, second};
}

std::string format_local_time(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  return fmt::format("{:02}:{:02}", m.second_of_day / 3600, (m.second_of_day % 3600) / 60);
}

std::string format_local_date(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  return fmt::format("{:04}-{:02}-{:02}", m.date.year, m.date.month, m.date.day);
}

std::string format_indonesian_date(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  return fmt::format("{}, {} {} {}", kWeekdays[iso_weekday(m.days) - 1], m.date.day,
                     kMonths[m.date.month - 1], m.date.year);
}

std::string format_meeting_when_label(std::string_view label, std::int64_t start,
                                      std::int64_t end) {
  return fmt::format("{}, {}\u2013{} {}", format_indonesian_date(label, start),
                     format_local_time(label, start), format_local_time(label, end), label);
}

}  // namespace tavro
