#include "zoom/meeting_body.hpp"

#include <chrono>
#include <limits>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/unicode.hpp"

namespace tavro {
namespace {

std::int64_t zone_offset_seconds(std::string_view label) {
  if (label == "WIT") return 32400;
  if (label == "WITA") return 28800;
  return 25200;
}

// Day number since 1970-01-01 of the series' first local date.
std::chrono::sys_days first_local_day(std::int64_t first_start, std::string_view zone_label) {
  std::int64_t local = first_start + zone_offset_seconds(zone_label);
  std::int64_t day = local / 86400;
  if (local % 86400 < 0) --day;
  return std::chrono::sys_days{std::chrono::days{day}};
}

std::string utc_text(std::int64_t unix_seconds) {
  auto tp = std::chrono::sys_seconds{std::chrono::seconds{unix_seconds}};
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", tp);
}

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
  std::string agenda = data.agenda + "\n" + booking_reference_line(reference);
  nlohmann::json settings = {
      {"use_pmi", false},
      {"waiting_room", data.waiting_room},
      {"join_before_host", data.start_method == "before_host"},
      {"jbh_time", 5},
      {"mute_upon_entry", data.mute_on_entry},
      {"auto_recording", data.recording},
      {"default_password", data.custom_passcode.empty()},
      {"alternative_hosts", data.start_method == "alternative" ? data.alternative_host : ""},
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
  std::vector<unsigned> days(rule.weekdays.begin(), rule.weekdays.end());
  if (days.empty()) {
    std::chrono::weekday wd{first_local_day(first_start, zone_label)};
    days.push_back(wd.iso_encoding());
  }
  std::string out;
  for (unsigned w : days) {
    if (!out.empty()) out += ',';
    out += std::to_string(w % 7 + 1);
  }
  return out;
}

nlohmann::json zoom_recurrence_body(const Recurrence& rule, std::int64_t first_start,
                                    std::int64_t occurrences, std::string_view zone_label) {
  if (rule.kind == "daily") {
    return {{"type", 1}, {"repeat_interval", rule.interval}, {"end_times", occurrences}};
  }
  if (rule.kind == "weekly") {
    return {{"type", 2},
            {"repeat_interval", rule.interval},
            {"weekly_days", zoom_weekly_days(rule, first_start, zone_label)},
            {"end_times", occurrences}};
  }
  std::chrono::year_month_day date{first_local_day(first_start, zone_label)};
  return {{"type", 3},
          {"repeat_interval", rule.interval},
          {"monthly_day", static_cast<unsigned>(date.day())},
          {"end_times", occurrences}};
}

}  // namespace tavro
