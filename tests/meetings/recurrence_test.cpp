/*
 * Tests expand_recurrence, which turns a repeat rule, the first meeting's start and end, and a
 * zone label into a list of occurrences. Dates are walked on the label's local calendar, and each
 * occurrence keeps the first one's local clock time and length. The tests cover daily, weekly and
 * monthly walking, the count and until ends, the order in which bad rules are refused, and how
 * zone labels are read. local_dates turns a result into local dates, so cases can be written as
 * calendar days.
 */
#include <gtest/gtest.h>

#include "core/zone_time.hpp"
#include "meetings/recurrence.hpp"

namespace tavro::test {
namespace {

// Mirrors the rule fields expand_recurrence reads. The defaults give a daily rule with no end,
// which each test completes with a count or an until.
struct Rec {
  std::string kind = "daily";
  std::int64_t interval = 1;
  std::vector<std::uint8_t> weekdays;
  std::optional<std::int64_t> count;
  std::optional<std::string> until;
};

// 2026-01-05 09:00 WIB (Monday).
constexpr std::int64_t kMonday9 = 1767578400;
// Whole-day steps keep the local clock because the zones used here have no daylight-saving shift.
constexpr std::int64_t kDay = 86400;

std::vector<std::string> local_dates(const std::vector<Occurrence>& list,
                                     std::string_view label = "WIB") {
  std::vector<std::string> out;
  // Each occurrence's start is formatted as a date under the given label.
  for (const auto& o : list) out.push_back(format_local_date(label, o.start_at));
  return out;
}

TEST(ExpandRecurrence, DailyEveryOtherDayKeepsLocalClockAndLength) {
  Rec r;
  r.interval = 2;
  r.count = 3;
  // Interval 2 skips every other day, and each occurrence keeps the one-hour length of the first.
  auto list = expand_recurrence(r, kMonday9, kMonday9 + 3600, "WIB");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (Occurrence{kMonday9, kMonday9 + 3600}));
  EXPECT_EQ((*list)[1], (Occurrence{kMonday9 + 2 * kDay, kMonday9 + 2 * kDay + 3600}));
  EXPECT_EQ((*list)[2], (Occurrence{kMonday9 + 4 * kDay, kMonday9 + 4 * kDay + 3600}));
}

TEST(ExpandRecurrence, WalksWeeksAndMonthsAsDescribed) {
  struct Case {
    const char* name;
    Rec rule;
    std::int64_t start;
    std::vector<std::string> dates;
  };
  // This is 2026-01-07, so the weekly cases start mid-week.
  const std::int64_t wednesday9 = kMonday9 + 2 * kDay;
  // 26 days after 2026-01-05 is 2026-01-31, used to show that months without a 31st are skipped.
  const std::int64_t jan31 = kMonday9 + 26 * kDay;
  const std::int64_t feb29_2028 = 1835398800;  // 2028-02-29 09:00 WIB
  // Weekdays are numbered with 1 for Monday and 5 for Friday; repeats and order in the set do not
  // matter, and an empty set means the start's own weekday. The start counts only if its weekday
  // is in the set. With interval 2 the start's week is the first week: from Wednesday 7 January,
  // Monday 5 is already past, 12 January is skipped and 19 January comes first. Monthly rules skip
  // short months instead of moving the day, and until is inclusive.
  const std::vector<Case> cases = {
      {"weekly set",
       {"weekly", 1, {3, 1, 3}, 4, {}},
       wednesday9,
       {"2026-01-07", "2026-01-12", "2026-01-14", "2026-01-19"}},
      {"weekly monday from wednesday",
       {"weekly", 1, {1}, 2, {}},
       wednesday9,
       {"2026-01-12", "2026-01-19"}},
      {"weekly monday every other week",
       {"weekly", 2, {1}, 2, {}},
       wednesday9,
       {"2026-01-19", "2026-02-02"}},
      {"weekly on start weekday",
       {"weekly", 1, {}, 3, {}},
       wednesday9,
       {"2026-01-07", "2026-01-14", "2026-01-21"}},
      {"monthly 31st",
       {"monthly", 1, {}, 3, {}},
       jan31,
       {"2026-01-31", "2026-03-31", "2026-05-31"}},
      {"monthly leap day", {"monthly", 12, {}, 2, {}}, feb29_2028, {"2028-02-29", "2032-02-29"}},
      {"daily until",
       {"daily", 1, {}, {}, "2026-01-07"},
       kMonday9,
       {"2026-01-05", "2026-01-06", "2026-01-07"}},
      {"weekly until",
       {"weekly", 1, {1, 5}, {}, "2026-01-12"},
       kMonday9,
       {"2026-01-05", "2026-01-09", "2026-01-12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case books 30 minutes, so the length check below compares with 1800.
    auto list = expand_recurrence(c.rule, c.start, c.start + 1800, "WIB");
    ASSERT_TRUE(list.has_value()) << list.error().message;
    EXPECT_EQ(local_dates(*list), c.dates);
    for (const auto& o : *list) {
      // Each start keeps the local clock time of the first one.
      EXPECT_EQ(format_local_time("WIB", o.start_at), format_local_time("WIB", c.start));
      EXPECT_EQ(o.end_at - o.start_at, 1800);
    }
  }
}

TEST(ExpandRecurrence, LateEveningInTheEastStaysOnItsLocalDay) {
  const std::int64_t start = 1767623400;  // 2026-01-05 14:30 UTC = 23:30 WIT
  Rec r;
  r.count = 2;
  // The second occurrence is one WIT day later at the same 23:30, not shifted by the nine-hour
  // offset from UTC.
  auto list = expand_recurrence(r, start, start + 1800, "WIT");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(local_dates(*list, "WIT"), (std::vector<std::string>{"2026-01-05", "2026-01-06"}));
  EXPECT_EQ(format_local_time("WIT", (*list)[1].start_at), "23:30");
}

// The cases follow the order of the checks. Kind comes first and is case-sensitive, so "yearly"
// with interval 0 still names the kind. Then come interval 1 to 12, weekdays 1 to 7 even for a
// daily rule, and exactly one valid end: a count of 2 to 50 or a real until date. Only then are
// dates walked. 2026-02-24 is 50 days after 5 January, which gives 51 dates. A monthly rule's next
// date, 5 February, lies past 31 January, leaving one date.
TEST(ExpandRecurrence, RefusesInTheOrderOfTheChecks) {
  const char* kEnd = "Tentukan akhir pengulangan: jumlah 2\u201350 kali, atau tanggal selesai";
  struct Case {
    Rec rule;
    const char* message;
  };
  const Case cases[] = {
      {{"Weekly", 1, {}, 2, {}}, "Jenis pengulangan harus harian, mingguan, atau bulanan"},
      {{"yearly", 0, {}, 2, {}}, "Jenis pengulangan harus harian, mingguan, atau bulanan"},
      {{"daily", 0, {}, 2, {}}, "Interval pengulangan 1\u201312"},
      {{"weekly", 13, {}, 2, {}}, "Interval pengulangan 1\u201312"},
      {{"daily", 1, {0}, 2, {}}, "Hari pengulangan tidak valid"},
      {{"weekly", 1, {8}, 2, {}}, "Hari pengulangan tidak valid"},
      {{"daily", 1, {}, 1, {}}, kEnd},
      {{"daily", 1, {}, 51, {}}, kEnd},
      {{"daily", 1, {}, 3, "2026-02-01"}, kEnd},
      {{"daily", 1, {}, {}, {}}, kEnd},
      {{"daily", 1, {}, {}, "2026-02-30"}, kEnd},
      {{"daily", 1, {}, {}, "2026-01-04"}, "Tanggal selesai pengulangan sebelum tanggal mulai"},
      {{"daily", 1, {}, {}, "2026-01-05"}, "Pengulangan menghasilkan kurang dari dua tanggal"},
      {{"daily", 1, {}, {}, "2026-02-24"}, "Pengulangan melebihi 50 kali; perpendek rentangnya"},
      {{"monthly", 1, {}, {}, "2026-01-31"}, "Pengulangan menghasilkan kurang dari dua tanggal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto list = expand_recurrence(c.rule, kMonday9, kMonday9 + 3600, "WIB");
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().status, 400);
    EXPECT_EQ(list.error().message, c.message);
  }
  Rec fifty{"daily", 1, {}, {}, "2026-02-23"};  // 49 days after the start
  auto list = expand_recurrence(fifty, kMonday9, kMonday9 + 3600, "WIB");
  ASSERT_TRUE(list.has_value());
  // Counting the start day this is exactly 50 dates, the largest list accepted.
  EXPECT_EQ(list->size(), 50u);
}

// The ends of the 2 to 50 range by count, and the zone labels: WITA and WIT keep their own
// local clock; any other label (UTC, wib) is read as WIB.
TEST(ExpandRecurrence, CountBoundsAndZoneLabels) {
  // Counts 2 and 50 are both accepted and give exactly that many daily starts, the last one n - 1
  // days after the first.
  for (std::int64_t n : {2, 50}) {
    Rec r;
    r.count = n;
    auto list = expand_recurrence(r, kMonday9, kMonday9 + 3600, "WIB");
    ASSERT_TRUE(list.has_value()) << n;
    ASSERT_EQ(list->size(), static_cast<std::size_t>(n));
    EXPECT_EQ(list->back().start_at, kMonday9 + (n - 1) * kDay);
  }
  Rec monthly;
  monthly.kind = "monthly";
  monthly.count = 4;
  // 2026-01-31 00:30 local: still 30 January in UTC under every label.
  struct Case {
    const char* label;
    std::int64_t offset;
  };
  for (const Case c : {Case{"WIB", 25200}, Case{"WITA", 28800}, Case{"WIT", 32400},
                       Case{"UTC", 25200}, Case{"wib", 25200}}) {
    SCOPED_TRACE(c.label);
    // Each start is 00:30 local, still the previous day in UTC, so the 31st-of-month dates only
    // come out if dates are walked in the label's zone.
    const std::int64_t start = 1769817600 + 1800 - c.offset;  // 2026-01-31 00:30 local
    auto list = expand_recurrence(monthly, start, start + 1800, c.label);
    ASSERT_TRUE(list.has_value()) << list.error().message;
    EXPECT_EQ(local_dates(*list, c.label),
              (std::vector<std::string>{"2026-01-31", "2026-03-31", "2026-05-31", "2026-07-31"}));
    for (const auto& o : *list) EXPECT_EQ(format_local_time(c.label, o.start_at), "00:30");
  }
}

TEST(ExpandRecurrence, StartOutsideTheCalendarIsRefused) {
  Rec r;
  r.count = 2;
  // A start near the largest 64-bit value cannot be placed on the calendar. The refusal names the
  // start even though the end of 0 lies before it.
  auto list = expand_recurrence(r, std::numeric_limits<std::int64_t>::max() - 100, 0, "WIB");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "Waktu mulai tidak valid");
}

}  // namespace
}  // namespace tavro::test
