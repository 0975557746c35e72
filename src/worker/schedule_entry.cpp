/*
 * Reads one Zoom schedule entry into a start, end and occurrence id, rejecting entries without a
 * parsable start or whose padded span would leave the 64-bit range.
 */
#include "worker/schedule_entry.hpp"

#include "core/rfc3339.hpp"
#include "records/json_members.hpp"

namespace tavro {

std::optional<ScheduleEntry> schedule_entry(const nlohmann::json& entry, const Policy& policy) {
  auto start_text = json_text(json_member(entry, "start_time"));
  if (!start_text) return std::nullopt;
  auto start = parse_rfc3339(*start_text);
  if (!start) return std::nullopt;
  // A missing duration counts as 60 minutes and zero or negative as 1, so each entry ends after it
  // starts: 30 minutes from start S gives end S + 1800.
  std::int64_t minutes = json_i64(json_member(entry, "duration")).value_or(60);
  if (minutes < 1) minutes = 1;
  ScheduleEntry out;
  out.start_at = *start;
  std::int64_t seconds = 0;
  std::int64_t gap_before = 0;
  std::int64_t gap_after = 0;
  std::int64_t held_start = 0;
  std::int64_t held_end = 0;
  // The padded span, before_minutes earlier to after_minutes later, is computed only to reject
  // overflow; the entry keeps the unpadded start and end.
  if (__builtin_mul_overflow(minutes, std::int64_t{60}, &seconds) ||
      __builtin_add_overflow(out.start_at, seconds, &out.end_at) ||
      __builtin_mul_overflow(policy.before_minutes, std::int64_t{60}, &gap_before) ||
      __builtin_mul_overflow(policy.after_minutes, std::int64_t{60}, &gap_after) ||
      __builtin_sub_overflow(out.start_at, gap_before, &held_start) ||
      __builtin_add_overflow(out.end_at, gap_after, &held_end)) {
    return std::nullopt;
  }
  // A plain meeting has no occurrence id and gets an empty one.
  out.occurrence_id = json_text(json_member(entry, "occurrence_id")).value_or("");
  return out;
}

}  // namespace tavro
