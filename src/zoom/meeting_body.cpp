/*
 * Builds the JSON bodies sent to Zoom to create or change a meeting or a series. zoom_meeting_body
 * turns a MeetingInput into topic, UTC start, whole-minute duration, zone, agenda and settings,
 * and appends the booking reference line. zoom_recurrence_body maps the recurrence kind onto
 * Zoom's numeric types and uses the series' first local date for the weekday and month-day
 * defaults.
 */
#include "zoom/meeting_body.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utc_time.hpp"

namespace tavro {
namespace {

// The series' first local date. Stored meetings always have one; anything else reads as the
// epoch, as it does in the calendar files.
LocalMoment first_local_moment(std::int64_t first_start, std::string_view zone_label) {
  return moment_at_offset(first_start, zone_offset_seconds(zone_label)).value_or(LocalMoment{});
}

std::string utc_text(std::int64_t unix_seconds) {
  // For example, 90061 seconds gives 1970-01-02T01:01:01Z, since second_of_day 3661 splits into 1
  // hour, 1 minute and 1 second.
  const LocalMoment m = utc_moment(unix_seconds).value_or(LocalMoment{});
  const std::int64_t s = m.second_of_day;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", m.date.year, m.date.month, m.date.day,
                     s / 3600, s % 3600 / 60, s % 60);
}

// Whole minutes, truncated: a span of 5400 seconds gives 90 and one of 89 seconds gives 1. A
// difference that would overflow saturates to the int64 limit before the division.
std::int64_t minutes_between(std::int64_t start, std::int64_t end) {
  std::int64_t span = 0;
  if (__builtin_sub_overflow(end, start, &span)) {
    span = end > start ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
  }
  return span / 60;
}

}  // namespace

std::string booking_reference_line(std::string_view reference) {
  return "Referensi pemesanan: " + std::string(reference);
}

nlohmann::json zoom_meeting_body(std::string_view reference, const MeetingInput& data,
                                 std::string_view zone) {
  // With an empty agenda, the leading newline is trimmed below, so the reference line stands
  // alone.
  std::string agenda = data.agenda + "\n" + booking_reference_line(reference);
  // default_password is true exactly when no custom passcode exists, and only then is the custom
  // one left out of the body. alternative_hosts stays empty unless the start method is
  // alternative.
  nlohmann::json settings = {
      {"use_pmi", false},
      {"waiting_room", data.waiting_room},
      {"join_before_host", data.start_method == StartMethod::before_host},
      {"jbh_time", 5},
      {"mute_upon_entry", data.mute_on_entry},
      {"auto_recording", data.recording},
      {"default_password", data.custom_passcode.empty()},
      {"alternative_hosts",
       data.start_method == StartMethod::alternative ? data.alternative_host : ""},
  };
  nlohmann::json body = {
      {"topic", data.topic},
      {"type", 2},
      {"start_time", utc_text(data.start_at)},
      {"duration", minutes_between(data.start_at, data.end_at)},
      {"timezone", std::string(zone)},
      {"agenda", std::string(trim_leading_white_space(agenda))},
      {"settings", std::move(settings)},
  };
  if (!data.custom_passcode.empty()) body["password"] = data.custom_passcode;
  return body;
}

std::string zoom_weekly_days(const Recurrence& rule, std::int64_t first_start,
                             std::string_view zone_label) {
  // Keeps the rule's order and repeats; an empty list falls back to the weekday of the first local
  // date.
  std::vector<unsigned> days(rule.weekdays.begin(), rule.weekdays.end());
  if (days.empty()) {
    days.push_back(iso_weekday(first_local_moment(first_start, zone_label).days));
  }
  std::string out;
  for (unsigned w : days) {
    if (!out.empty()) out += ',';
    // For ISO numbers this maps Sunday 7 to 1, Monday 1 to 2 and Saturday 6 to 7.
    out += std::to_string(w % 7 + 1);
  }
  return out;
}

nlohmann::json zoom_recurrence_body(const Recurrence& rule, std::int64_t first_start,
                                    std::int64_t occurrences, std::string_view zone_label) {
  // Every branch sends the rule's interval unchanged and the number of booked dates as end_times.
  if (rule.kind == RecurrenceKind::daily) {
    return {{"type", 1}, {"repeat_interval", rule.interval}, {"end_times", occurrences}};
  }
  if (rule.kind == RecurrenceKind::weekly) {
    return {{"type", 2},
            {"repeat_interval", rule.interval},
            {"weekly_days", zoom_weekly_days(rule, first_start, zone_label)},
            {"end_times", occurrences}};
  }
  // Any kind other than daily or weekly is sent as monthly on the first local date's day of month,
  // so a series first held on the 31st asks for day 31.
  return {{"type", 3},
          {"repeat_interval", rule.interval},
          {"monthly_day", first_local_moment(first_start, zone_label).date.day},
          {"end_times", occurrences}};
}

}  // namespace tavro
