/*
 * Checks moment_at_offset, which shifts a UTC second by a fixed offset and gives the local civil
 * date, its day number and the second within that day, or nothing when the local date falls
 * outside years 1 to 9999. Also checks zone_offset_seconds, which maps the three zone labels to
 * their offsets and every other label to seven hours.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "core/utc_time.hpp"

namespace tavro::test {
namespace {

TEST(UtcTime, DatesExistFromYearOneToYear9999AtTheOffset) {
  constexpr std::int64_t kWib = 7 * 3600;
  constexpr std::int64_t kWit = 9 * 3600;
  constexpr std::int64_t kLastUtcSecond = 253'402'300'799;   // 9999-12-31 23:59:59 UTC
  constexpr std::int64_t kFirstUtcSecond = -62'135'596'800;  // 0001-01-01 00:00:00 UTC
  struct Case {
    std::int64_t at, offset;
    std::optional<CivilDate> date;
    std::int64_t second_of_day;
  };
  // The bounds apply to the local date. Shifting by kWib moves both the last and the first
  // accepted UTC second back by seven hours. For example, -1 at kWib is 25199 seconds into
  // 1970-01-01, which is kWib - 1. The int64 extremes must give nothing even though adding an
  // offset to them does not fit in int64.
  const Case cases[] = {
      {0, 0, CivilDate{1970, 1, 1}, 0},
      {-1, 0, CivilDate{1969, 12, 31}, 86'399},
      {-1, kWib, CivilDate{1970, 1, 1}, kWib - 1},
      {1'767'546'000, kWib, CivilDate{2026, 1, 5}, 0},  // Sunday evening UTC is Monday in WIB
      {951'782'400, kWit, CivilDate{2000, 2, 29}, kWit},
      {kLastUtcSecond, 0, CivilDate{9999, 12, 31}, 86'399},
      {kLastUtcSecond + 1, 0, std::nullopt, 0},
      {kLastUtcSecond - kWib, kWib, CivilDate{9999, 12, 31}, 86'399},
      {kLastUtcSecond - kWib + 1, kWib, std::nullopt, 0},
      {kFirstUtcSecond, 0, CivilDate{1, 1, 1}, 0},
      {kFirstUtcSecond - 1, 0, std::nullopt, 0},
      {kFirstUtcSecond - kWib, kWib, CivilDate{1, 1, 1}, 0},
      {kFirstUtcSecond - kWib - 1, kWib, std::nullopt, 0},
      {std::numeric_limits<std::int64_t>::max(), kWit, std::nullopt, 0},
      {std::numeric_limits<std::int64_t>::min(), kWib, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " at " + std::to_string(c.offset));
    const auto m = moment_at_offset(c.at, c.offset);
    ASSERT_EQ(m.has_value(), c.date.has_value());
    if (!m) continue;
    EXPECT_EQ(m->date, *c.date);
    // The day number must equal days_from_civil of the same date, so the two functions count days
    // from the same origin.
    EXPECT_EQ(m->days, days_from_civil(*c.date));
    EXPECT_EQ(m->second_of_day, c.second_of_day);
  }
}

TEST(UtcTime, ZoneLabelsAreMatchedExactlyAndDefaultToWib) {
  EXPECT_EQ(zone_offset_seconds("WIB"), 7 * 3600);
  EXPECT_EQ(zone_offset_seconds("WITA"), 8 * 3600);
  EXPECT_EQ(zone_offset_seconds("WIT"), 9 * 3600);
  // Matching is exact: a lower-case label, another zone name, an empty label and a trailing space
  // all fall back to seven hours.
  for (std::string_view other : {"wit", "UTC", "", "WITA "}) {
    EXPECT_EQ(zone_offset_seconds(other), 7 * 3600) << other;
  }
}

}  // namespace
}  // namespace tavro::test
