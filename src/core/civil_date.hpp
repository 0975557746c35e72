#pragma once

#include <cstdint>

namespace tavro {

// A day of the proleptic Gregorian calendar. Years reach far beyond what std::chrono::year holds,
// because series dates and holiday dates are read over a much wider range than any clock shows.
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 = January
  unsigned day = 1;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 of a valid date, and back.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

// True when the month exists and the day exists in that month (29 February only in leap years).
bool is_valid_civil_date(std::int64_t year, unsigned month, unsigned day);

// ISO weekday of a day count since 1970-01-01: 1 = Monday ... 7 = Sunday.
unsigned iso_weekday(std::int64_t days);

// Floor division and its remainder in [0, divisor) for positive divisors.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// From the remainder, so the most negative counts cannot overflow.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

}  // namespace tavro
