/*
 * Declares the attendance kept for one meeting: a status word, counters and times, the participant
 * rows with their totals, and the decode and encode entry points. The status words are spelled
 * through WordTexts.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/word.hpp"

namespace tavro {

// The four enumerators line up one to one with the four texts below. A new status needs its text
// added at the same position in the array, and the array size raised to match.
enum class AttendanceStatus { pending, ready, unavailable, none };
template <>
struct WordTexts<AttendanceStatus> {
  static constexpr std::array<std::string_view, 4> texts = {"pending", "ready", "unavailable",
                                                            "none"};
};

struct Participant {
  std::string name;
  std::string email;
  std::int64_t join = 0;
  std::int64_t leave = 0;
  std::int64_t minutes = 0;

  friend bool operator==(const Participant&, const Participant&) = default;
};

// Who attended a meeting (kind `attendance`, id the meeting's id).
struct Attendance {
  std::string meeting_id;
  Word<AttendanceStatus> status;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;
  std::string uuid;
  std::vector<Participant> participants;
  // unique and total_minutes are stored members beside participants, not values computed from the
  // vector when read.
  std::int64_t unique = 0;
  std::int64_t total_minutes = 0;
  // These stay empty until a value is set. They are the only members that may be left out of the
  // stored object.
  std::optional<std::int64_t> actual_start;
  std::optional<std::int64_t> actual_end;
  std::string error;
  std::int64_t fetched_at = 0;

  // The defaulted comparison checks every member, and the participants vector element by element
  // through Participant's own defaulted ==.
  friend bool operator==(const Attendance&, const Attendance&) = default;
};

JsonResult<Attendance> decode_attendance(std::string_view text);
nlohmann::json attendance_to_value(const Attendance& attendance);
// Adds `participants`: one object per line, to an object value being built.

}  // namespace tavro
