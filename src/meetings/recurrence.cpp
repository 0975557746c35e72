/*
 * Expands a repeat rule into concrete meeting times. It checks the kind, an interval of 1–12,
 * weekdays of 1–7 and exactly one end (a count of 2–50 or a parseable until date), then moves the
 * start into a local day number using the zone's offset. A daily, weekly or monthly walk hands
 * candidate days to `offer`, which drops early days and duplicates and stops at the end or the
 * limit. Fewer than two or more than 50 dates are refused; each kept day turns back into Unix
 * seconds at the start's local time of day, with the start's duration.
 */
#include "meetings/recurrence.hpp"

#include <algorithm>

#include "core/iso_date.hpp"
#include "core/zone_time.hpp"

namespace tavro {

namespace {

constexpr std::int64_t kDay = 86400;
// Walks without a count may collect one date past this, so an over-long range is seen and refused
// rather than cut short.
constexpr std::size_t kMaxDates = 50;

std::int64_t min_days() { return days_from_civil({kMinIsoDateYear, 1, 1}); }
std::int64_t max_days() { return days_from_civil({kMaxIsoDateYear, 12, 31}); }

ApiError refuse(const char* message) { return bad_input_error(message); }

}  // namespace

Result<std::vector<Occurrence>> expand_recurrence_rule(const RecurrenceRule& rule,
                                                       std::int64_t start_at, std::int64_t end_at,
                                                       std::string_view zone_label) {
  if (!rule.kind.value()) {
    return refuse("Jenis pengulangan harus harian, mingguan, atau bulanan");
  }
  if (rule.interval < 1 || rule.interval > 12) return refuse("Interval pengulangan 1\u201312");
  for (auto d : rule.weekdays) {
    if (d < 1 || d > 7) return refuse("Hari pengulangan tidak valid");
  }
  std::optional<std::int64_t> until_days;
  if (rule.count) {
    // A count together with an until date is refused, as is a count outside 2–50.
    if (rule.until || *rule.count < 2 || *rule.count > 50) {
      return refuse("Tentukan akhir pengulangan: jumlah 2\u201350 kali, atau tanggal selesai");
    }
  } else {
    std::optional<CivilDate> until;
    if (rule.until) until = parse_iso_date(*rule.until);
    if (!until) {
      return refuse("Tentukan akhir pengulangan: jumlah 2\u201350 kali, atau tanggal selesai");
    }
    until_days = days_from_civil(*until);
  }

  // zone_offset_seconds takes only the label, so every occurrence is converted with this one
  // offset.
  const std::int64_t offset = zone_offset_seconds(zone_label);
  // Overflow of the local time cannot name a calendar day either.
  std::int64_t local = 0;
  if (__builtin_add_overflow(start_at, offset, &local)) return refuse("Waktu mulai tidak valid");
  // Floor division keeps times before 1970 on the right day: local -1 gives day -1 with time of
  // day 86399.
  const std::int64_t start_days = floor_div(local, kDay);
  const std::int64_t time_of_day = floor_mod(local, kDay);
  // A walk may step up to 600 weeks of 12 or 240 months of 12 past the start; a start so close to
  // the calendar's end that a walk could leave it is refused like one outside it.
  constexpr std::int64_t kWalkReach = 250 * 366;
  // 250 × 366 = 91,500 days covers the longest walk, 240 steps of 12 months (2,880 months, at most
  // 87,840 days), and the 600 × 12-week walk (50,400 days).
  if (start_days < min_days() || start_days > max_days() - kWalkReach) {
    return refuse("Waktu mulai tidak valid");
  }
  if (until_days && *until_days < start_days) {
    return refuse("Tanggal selesai pengulangan sebelum tanggal mulai");
  }

  // With a count the walk keeps at most that many dates; without one the limit is 51, the one past
  // kMaxDates that triggers the refusal below.
  const std::size_t limit = rule.count ? static_cast<std::size_t>(*rule.count) : kMaxDates + 1;
  std::vector<std::int64_t> dates;
  // Returns false when the walk ends.
  const auto offer = [&](std::int64_t day) {
    if (until_days && day > *until_days) return false;
    if (dates.size() >= limit) return false;
    if (day < start_days) return true;
    if (std::find(dates.begin(), dates.end(), day) == dates.end()) dates.push_back(day);
    return true;
  };

  if (rule.kind == RecurrenceKind::daily) {
    for (std::int64_t day = start_days;; day += rule.interval) {
      if (!offer(day) || dates.size() > kMaxDates) break;
    }
  } else if (rule.kind == RecurrenceKind::weekly) {
    std::vector<std::uint8_t> days(rule.weekdays.begin(), rule.weekdays.end());
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    // No weekdays given means the start's own weekday.
    if (days.empty()) days.push_back(static_cast<std::uint8_t>(iso_weekday(start_days)));
    // iso_weekday counts Monday as 1: a Wednesday start (3) gives monday = start - 2, and `week +
    // d - 1` is then weekday d of each stepped week.
    const std::int64_t monday = start_days - (iso_weekday(start_days) - 1);
    bool walking = true;
    // The cap of 600 steps keeps a walk bounded when neither the until date nor the limit stops
    // it.
    for (std::int64_t k = 0; k <= 600 && walking; ++k) {
      const std::int64_t week = monday + 7 * rule.interval * k;
      for (auto d : days) {
        if (!offer(week + d - 1)) {
          walking = false;
          break;
        }
      }
      if (dates.size() > kMaxDates) break;
    }
  } else {
    // Monthly walks keep the start's day of month and skip months that lack it instead of
    // clamping: 31 January with interval 1 gives 31 January, 31 March, 31 May and so on.
    const CivilDate first = civil_from_days(start_days);
    const std::int64_t month0 = first.month - 1;
    for (std::int64_t j = 0; j <= 240; ++j) {
      // `t` counts months from January of the start year: month0 10 (November), interval 3 and j 1
      // give t 13, so year + 1 and month 2.
      const std::int64_t t = month0 + rule.interval * j;
      const std::int64_t year = first.year + floor_div(t, 12);
      const auto month = static_cast<unsigned>(floor_mod(t, 12) + 1);
      if (is_valid_civil_date(year, month, first.day)) {
        if (!offer(days_from_civil({year, month, first.day}))) break;
      }
      if (dates.size() > kMaxDates) break;
    }
  }

  if (dates.size() > kMaxDates) return refuse("Pengulangan melebihi 50 kali; perpendek rentangnya");
  if (dates.size() < 2) return refuse("Pengulangan menghasilkan kurang dari dua tanggal");

  // The duration is copied as given; unsigned arithmetic keeps absurd unchecked inputs (the
  // preview does not check them) from overflowing.
  const auto duration = static_cast<std::uint64_t>(end_at) - static_cast<std::uint64_t>(start_at);
  std::vector<Occurrence> out;
  out.reserve(dates.size());
  for (auto day : dates) {
    // Local day and time of day back to UTC: day × 86400 + time_of_day - offset.
    const std::int64_t start = day * kDay + time_of_day - offset;
    out.push_back({start, static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + duration)});
  }
  return out;
}

}  // namespace tavro
