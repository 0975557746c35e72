/*
 * Formats instants as local Indonesian text under a zone label. Each formatter gets its
 * LocalMoment from local_moment, which falls back to a value-initialised LocalMoment when the
 * instant has no four-digit-year date.
 */
#include "core/zone_time.hpp"

#include <array>

#include <fmt/format.h>

namespace tavro {

namespace {

// Ordered Senin to Minggu, indexed by iso_weekday(days) - 1.
constexpr std::array<std::string_view, 7> kWeekdays = {"Senin", "Selasa", "Rabu",  "Kamis",
                                                       "Jumat", "Sabtu",  "Minggu"};
// Indexed by month - 1.
constexpr std::array<std::string_view, 12> kMonths = {
    "Januari", "Februari", "Maret",     "April",   "Mei",      "Juni",
    "Juli",    "Agustus",  "September", "Oktober", "November", "Desember"};

}  // namespace

std::string zone_name_for_label(std::string_view label) {
  if (label == "WIT") return "Asia/Jayapura";
  if (label == "WITA") return "Asia/Makassar";
  return "Asia/Jakarta";
}

LocalMoment local_moment(std::string_view label, std::int64_t instant) {
  return moment_at_offset(instant, zone_offset_seconds(label)).value_or(LocalMoment{});
}

std::string format_local_time(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  // Second of day 32700 gives 32700 / 3600 = 9 hours and 300 / 60 = 5 minutes, so "09:05".
  return fmt::format("{:02}:{:02}", m.second_of_day / 3600, (m.second_of_day % 3600) / 60);
}

std::string format_local_date(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  return fmt::format("{:04}-{:02}-{:02}", m.date.year, m.date.month, m.date.day);
}

std::string format_indonesian_date(std::string_view label, std::int64_t instant) {
  const auto m = local_moment(label, instant);
  // The day of the month has no padding and the month is a name, as in "Senin, 5 Januari 2026".
  return fmt::format("{}, {} {} {}", kWeekdays[iso_weekday(m.days) - 1], m.date.day,
                     kMonths[m.date.month - 1], m.date.year);
}

std::string format_meeting_when_label(std::string_view label, std::int64_t start,
                                      std::int64_t end) {
  // Start and end are read on their own, so an end on a later day shows only its clock time after
  // the en dash.
  return fmt::format("{}, {}\u2013{} {}", format_indonesian_date(label, start),
                     format_local_time(label, start), format_local_time(label, end), label);
}

}  // namespace tavro
