/*
 * Checks check_work_hours and format_local_time. The local Holiday and Org types defined here are
 * used, over one week starting Monday 5 January 2026 in WIB. check_work_hours returns no message
 * when a meeting fits, or an Indonesian refusal for a holiday, a non-working day or a time outside
 * the working hours.
 */
#include <gtest/gtest.h>

#include "org/work_hours.hpp"

namespace tavro::test {
namespace {

// 2026-01-04 17:00 UTC, which is Monday 2026-01-05 00:00 WIB.
constexpr std::int64_t kSundayEvening = 1767546000;

struct Holiday {
  std::string date;
  std::string name;
};
struct Org {
  std::string timezone = "WIB";
  std::string work_start = "07:00";
  std::string work_end = "18:00";
  std::vector<std::uint8_t> work_days = {1, 2, 3, 4, 5};
  std::vector<Holiday> holidays;
  bool enforce_hours = true;
};

TEST(WorkHours, RefusesOutsideDaysHoursAndHolidays) {
  const std::int64_t monday = kSundayEvening;  // Monday 00:00 WIB
  // Epoch seconds for a day offset from Monday plus a WIB hour and minute. For example, at(5,6,30)
  // is Saturday 06:30 WIB.
  const auto at = [&](int day, int hour, int minute) {
    return monday + day * 86400 + hour * 3600 + minute * 60;
  };
  Org org;
  Org holiday_org;
  holiday_org.holidays = {
      {"2026-01-5", "Tidak dipakai"}, {"2026-01-05", "Tahun Baru"}, {"2026-01-10", "Sabtu Libur"}};
  Org lax;
  // With enforcement off, Sunday at 03:00 passes although it is neither a work day nor within the
  // hours.
  lax.enforce_hours = false;
  lax.holidays = holiday_org.holidays;
  Org late;
  // Ending at 00:00 the next day is refused even with a 23:59 end, while ending at 23:59 is
  // accepted.
  late.work_end = "23:59";
  const std::string outside = "Di luar jam kerja 07:00\u201318:00 WIB";
  struct Case {
    const Org* org;
    std::int64_t start, end;
    std::optional<std::string> refusal;
  };
  // 07:00 to 18:00 is accepted, so both bounds are inclusive. A holiday on Saturday gives the
  // holiday message, and Saturday at 06:30 gives the non-working-day message, so holidays are
  // checked before days and days before hours.
  const Case cases[] = {
      {&org, at(0, 7, 0), at(0, 18, 0), std::nullopt},
      {&org, at(0, 6, 59), at(0, 8, 0), outside},
      {&org, at(0, 17, 0), at(0, 18, 1), outside},
      {&org, at(5, 10, 0), at(5, 11, 0), "Sabtu, 10 Januari 2026 bukan hari kerja"},
      {&holiday_org, at(0, 9, 0), at(0, 10, 0),
       "Senin, 5 Januari 2026 adalah hari libur (Tahun Baru)"},
      {&holiday_org, at(5, 9, 0), at(5, 10, 0),
       "Sabtu, 10 Januari 2026 adalah hari libur (Sabtu Libur)"},
      {&lax, at(6, 3, 0), at(6, 4, 0), std::nullopt},
      {&org, at(0, 22, 0), at(1, 1, 0), outside},
      {&late, at(0, 22, 0), at(1, 0, 0), "Di luar jam kerja 07:00\u201323:59 WIB"},
      {&late, at(0, 22, 0), at(0, 23, 59), std::nullopt},
      // Friday 23:30 UTC is Saturday 06:30 WIB.
      {&org, at(5, 6, 30), at(5, 7, 30), "Sabtu, 10 Januari 2026 bukan hari kerja"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(check_work_hours(*cases[i].org, cases[i].start, cases[i].end), cases[i].refusal);
  }
  // The label is not recognised, so the time is shown in WIB. at(5,6,30) is 23:30 UTC yet prints
  // 06:30.
  EXPECT_EQ(format_local_time("UTC+0 is not a label", at(5, 6, 30)), "06:30");
}

}  // namespace
}  // namespace tavro::test
