/*
 * Turns Zoom answers into an attendance record. find_zoom_session lists a past meeting's sessions,
 * and choose_zoom_session picks the one that started nearest the booked start. merge_participants
 * folds the raw participant rows into one entry per person, and set_attendance_report writes those
 * entries and their totals onto the record. All times are Unix seconds read from RFC 3339 text,
 * and sums saturate rather than wrap.
 */
#include "attendance/attendance_report.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/rfc3339.hpp"
#include "core/unicode.hpp"
#include "records/json_members.hpp"

namespace tavro {
namespace {

// A missing, non-text or unparseable member yields the fallback, so each caller decides what an
// absent time means: 0 for a join, the join itself for a leave.
std::int64_t time_member(const nlohmann::json& row, const char* name, std::int64_t fallback) {
  if (auto text = json_text(json_member(row, name))) {
    if (auto at = parse_rfc3339(*text)) return *at;
  }
  return fallback;
}

// Sums never wrap: Zoom's durations are taken as they come, however large.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // On overflow the direction follows b's sign: a = max and b = 5 gives max, and a = min and b =
  // -5 gives min.
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// Whole minutes, halves rounded away from zero.
std::int64_t rounded_minutes(std::int64_t seconds) {
  // Division truncates toward zero and the remainder keeps the sign of seconds: 89 s gives 1, 90 s
  // gives 2, and -90 s gives -2.
  std::int64_t minutes = seconds / 60;
  std::int64_t rest = seconds % 60;
  if (rest >= 30) ++minutes;
  if (rest <= -30) --minutes;
  return minutes;
}

// seconds is kept apart from person.minutes so rounding happens once, on a person's summed time.
struct Merged {
  Participant person;
  std::int64_t seconds = 0;
};

}  // namespace

std::vector<ZoomSession> find_zoom_session(const nlohmann::json& answer) {
  std::vector<ZoomSession> out;
  const auto* list = json_member(answer, "meetings");
  // An answer without a "meetings" array gives an empty list.
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& entry : *list) {
    auto uuid = json_text(json_member(entry, "uuid"));
    if (!uuid) continue;
    out.push_back({std::move(*uuid), time_member(entry, "start_time", 0)});
  }
  return out;
}

std::optional<ZoomSession> choose_zoom_session(const std::vector<ZoomSession>& sessions,
                                               std::int64_t start_at, std::int64_t end_at) {
  std::optional<ZoomSession> best;
  std::int64_t best_distance = 0;
  for (const auto& s : sessions) {
    // For example, with a booking of 10:00–11:00 the window runs from 07:00 to 14:00, so a session
    // starting at 14:01 is skipped.
    if (s.start < start_at - kSessionWindowSeconds || s.start > end_at + kSessionWindowSeconds) {
      continue;
    }
    // The distance is always measured from the booked start, even for a session that began after
    // the booked end.
    std::int64_t distance = s.start >= start_at ? s.start - start_at : start_at - s.start;
    // The strict comparison keeps the earlier-listed session when two are equally close.
    if (!best || distance < best_distance) {
      best = s;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<Participant> merge_participants(const std::vector<nlohmann::json>& rows) {
  std::vector<Merged> merged;
  std::unordered_map<std::string, std::size_t> by_key;
  for (const auto& row : rows) {
    std::string name = json_text(json_member(row, "name")).value_or("Peserta");
    std::string email = to_lower_full(json_text(json_member(row, "user_email")).value_or(""));
    const std::int64_t join = time_member(row, "join_time", 0);
    // Defaulting leave to join gives a row without a readable leave time a zero span.
    const std::int64_t leave = time_member(row, "leave_time", join);
    std::int64_t seconds = 0;
    // Zoom's duration wins whenever it reads as an integer. Otherwise the span is used only when
    // it is at least 1 s, so a negative span counts as 0.
    if (auto duration = json_i64(json_member(row, "duration"))) {
      seconds = *duration;
    } else if (leave - join >= 1) {
      seconds = leave - join;
    }
    // Guests without an e-mail merge by lower-cased name, so "Budi" and "BUDI" become one person.
    std::string key = email.empty() ? to_lower_full(name) : email;
    // The map stores the index into merged, and fresh is true only for a key not seen before.
    auto [it, fresh] = by_key.try_emplace(std::move(key), merged.size());
    if (fresh) {
      merged.push_back({Participant{std::move(name), std::move(email), join, leave, 0}, seconds});
      continue;
    }
    Merged& m = merged[it->second];
    // A row with an unreadable join (0) pulls the merged join down to 0.
    m.person.join = std::min(m.person.join, join);
    m.person.leave = std::max(m.person.leave, leave);
    m.seconds = saturating_add(m.seconds, seconds);
  }
  std::vector<Participant> out;
  out.reserve(merged.size());
  for (auto& m : merged) {
    // Rounding the sum rather than each row matters: two 40 s rows give 80 s, which is 1 minute,
    // not 2.
    m.person.minutes = rounded_minutes(m.seconds);
    out.push_back(std::move(m.person));
  }
  // The stable sort keeps first-seen order for people with equal minutes and equal names.
  std::stable_sort(out.begin(), out.end(), [](const Participant& a, const Participant& b) {
    if (a.minutes != b.minutes) return a.minutes > b.minutes;
    return a.name < b.name;
  });
  return out;
}

void set_attendance_report(Attendance& record, std::string uuid,
                           std::vector<Participant> participants, std::int64_t now) {
  record.uuid = std::move(uuid);
  record.unique = static_cast<std::int64_t>(participants.size());
  record.total_minutes = 0;
  // Resetting clears times from an earlier fetch. With no participants, both stay unset and unique
  // and total_minutes are 0.
  record.actual_start.reset();
  record.actual_end.reset();
  for (const auto& p : participants) {
    record.total_minutes = saturating_add(record.total_minutes, p.minutes);
    // Joins of 0 are skipped, but leaves are not filtered, so actual_end can be 0 only when every
    // leave is 0.
    if (p.join > 0 && (!record.actual_start || p.join < *record.actual_start)) {
      record.actual_start = p.join;
    }
    if (!record.actual_end || p.leave > *record.actual_end) record.actual_end = p.leave;
  }
  record.participants = std::move(participants);
  // Clearing error and stamping fetched_at mark the record as fetched.
  record.error.clear();
  record.fetched_at = now;
}

}  // namespace tavro
