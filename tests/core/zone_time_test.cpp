/*
 * Checks the formatting of UTC instants in the zone named by a label: 24-hour time, ISO date, and
 * an Indonesian long date with weekday and month names. It also checks the meeting line and the
 * IANA zone name for a label. Unknown or wrongly cased labels format as WIB, and instants outside
 * the readable range format as the epoch with no offset.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/zone_time.hpp"

namespace tavro::test {
namespace {

// 2026-01-04 17:00 UTC, which is Monday 2026-01-05 00:00 WIB.
constexpr std::int64_t kSundayEvening = 1767546000;

TEST(ZoneTime, FormatsInstantsInTheZoneOfTheLabel) {
  struct Case {
    std::string_view label;
    std::int64_t instant;
    const char* time;
    const char* date;
    const char* long_date;
  };
  // The three labels give 00:00, 01:00 and 02:00 for the same instant. kSundayEvening - 3600 is
  // 16:00 UTC on 4 January, which is 23:00 at seven hours, so the lower-case label shows the
  // Sunday date. The UTC label also formats in WIB.
  const Case cases[] = {
      {"WIB", kSundayEvening, "00:00", "2026-01-05", "Senin, 5 Januari 2026"},
      {"WIT", kSundayEvening, "02:00", "2026-01-05", "Senin, 5 Januari 2026"},
      {"WITA", kSundayEvening, "01:00", "2026-01-05", "Senin, 5 Januari 2026"},
      {"wib", kSundayEvening - 3600, "23:00", "2026-01-04", "Minggu, 4 Januari 2026"},
      {"UTC", kSundayEvening, "00:00", "2026-01-05", "Senin, 5 Januari 2026"},
      {"WIB", -1, "06:59", "1970-01-01", "Kamis, 1 Januari 1970"},
      {"WIB", 951782400, "07:00", "2000-02-29", "Selasa, 29 Februari 2000"},
      // Out of the readable range: the epoch without an offset.
      {"WIB", std::int64_t{1} << 60, "00:00", "1970-01-01", "Kamis, 1 Januari 1970"},
      {"WIT", -(std::int64_t{1} << 60), "00:00", "1970-01-01", "Kamis, 1 Januari 1970"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.instant));
    EXPECT_EQ(format_local_time(c.label, c.instant), c.time);
    EXPECT_EQ(format_local_date(c.label, c.instant), c.date);
    EXPECT_EQ(format_indonesian_date(c.label, c.instant), c.long_date);
  }
}

TEST(ZoneTime, WeekdayAndMonthNamesCoverTheWholeWeekAndYear) {
  const char* expected[] = {"Senin, 5 Januari 2026",  "Selasa, 6 Januari 2026",
                            "Rabu, 7 Januari 2026",   "Kamis, 8 Januari 2026",
                            "Jumat, 9 Januari 2026",  "Sabtu, 10 Januari 2026",
                            "Minggu, 11 Januari 2026"};
  for (int i = 0; i < 7; ++i) {
    // Each step adds one day of 86400 seconds, walking from Monday through Sunday, so all seven
    // weekday names are produced.
    EXPECT_EQ(format_indonesian_date("WIB", kSundayEvening + i * 86400), expected[i]);
  }
  // These two instants reach the month names Desember and Mei, which the weekly walk never
  // touches.
  EXPECT_EQ(format_indonesian_date("WIB", 1798732800 - 25200), "Kamis, 31 Desember 2026");
  EXPECT_EQ(format_indonesian_date("WIB", 1778025600), "Rabu, 6 Mei 2026");
}

TEST(ZoneTime, MeetingLineShowsStoredLabelAndOnlyTheStartDate) {
  struct Org {
    std::string timezone;
  };
  const std::int64_t nine = kSundayEvening + 9 * 3600;
  // The date appears once, for the start. The end shows only its time, joined to the start by a
  // dash: nine plus 5400 seconds is 10:30.
  EXPECT_EQ(format_meeting_when(Org{"WIB"}, nine, nine + 5400),
            "Senin, 5 Januari 2026, 09:00\u201310:30 WIB");
  // The label is printed as stored, here "utc", while the times use WIB. An end at midnight shows
  // 00:00 and does not add the next day's date.
  EXPECT_EQ(format_meeting_when(Org{"utc"}, kSundayEvening + 23 * 3600, kSundayEvening + 24 * 3600),
            "Senin, 5 Januari 2026, 23:00\u201300:00 utc");
}

TEST(ZoneTime, ZoneNames) {
  // Only the exact upper-case labels map to their own zones; "wita" falls back to the WIB zone.
  EXPECT_EQ(zone_name_for_label("WIB"), "Asia/Jakarta");
  EXPECT_EQ(zone_name_for_label("WITA"), "Asia/Makassar");
  EXPECT_EQ(zone_name_for_label("WIT"), "Asia/Jayapura");
  EXPECT_EQ(zone_name_for_label("wita"), "Asia/Jakarta");
}

}  // namespace
}  // namespace tavro::test
