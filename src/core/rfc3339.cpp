/*
 * Converts an RFC 3339 timestamp to Unix seconds. It checks each fixed-position field, reads an
 * optional fraction and a zone, then adds the time of day to days_from_civil's day count and
 * subtracts the zone offset.
 */
#include "core/rfc3339.hpp"

#include "core/civil_date.hpp"

namespace tavro {
namespace {

// Reads exactly n decimal digits at pos into out, failing when the text is too short or holds any
// other character there.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 passes as a leap second and is counted as a full second, landing on the first second
  // of the next minute.
  if (!is_valid_civil_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) ||
      hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::int64_t days =
      days_from_civil(CivilDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)});
  // Example: "2026-01-05T02:00:00+01:00" has an offset of 3600, so the result is the Unix second
  // of 01:00 UTC on that day.
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace tavro
