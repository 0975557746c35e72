#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/attendance.hpp"

namespace tavro {

// Sessions more than this far before the booked start or after the booked end belong to
// another meeting of the same Zoom id.
inline constexpr std::int64_t kSessionWindowSeconds = 10'800;

// One session (instance) of a Zoom meeting: its uuid and its start in Unix seconds (0 when
// Zoom gave none that reads).
struct ZoomSession {
  std::string uuid;
  std::int64_t start = 0;
};

// The sessions of an instances answer, in Zoom's order; entries without a text uuid are skipped.
std::vector<ZoomSession> find_zoom_session(const nlohmann::json& answer);

// The session within the window around the booked times that started closest to the booked
// start; on a tie the one Zoom lists first.
std::optional<ZoomSession> choose_zoom_session(const std::vector<ZoomSession>& sessions,
                                               std::int64_t start_at, std::int64_t end_at);

// Zoom's participant rows merged per person (lower-cased e-mail, else lower-cased name), sorted
// by minutes descending, then by name in byte order.
std::vector<Participant> merge_participants(const std::vector<nlohmann::json>& rows);

// Fills the report fields of a record from the merged participants of the chosen session.
void set_attendance_report(Attendance& record, std::string uuid,
                           std::vector<Participant> participants, std::int64_t now);

}  // namespace tavro
