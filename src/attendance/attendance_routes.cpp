#include "attendance/attendance_routes.hpp"

#include "attendance/attendance_fetch.hpp"
#include "http/json_body.hpp"
#include "records/attendance.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {
namespace {

Response placeholder(const std::string& meeting_id) {
  nlohmann::json answer = nlohmann::json::object();
  answer["meeting_id"] = meeting_id;
  answer["status"] = word_text(AttendanceStatus::pending);
  answer["participants"] = nlohmann::json::array();
  return json_of(answer);
}

}  // namespace

Result<Response> handle_meeting_attendance(AppState& state, Request& request) {
  // Only a meeting without a record yet gets the placeholder: a failed read or a damaged record
  // is answered as the failure it is, not as an attendance still to come.
  auto body = get_item_text<Attendance>(*state.pool, request.param);
  if (!body) {
    if (is_not_found(body.error())) return placeholder(request.param);
    return body.error();
  }
  auto record = decode_attendance(*body);
  if (!record) return data_error(record.error());
  return json_of(attendance_to_value(*record));
}

void register_attendance_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/meetings/{id}/attendance",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_meeting_attendance)});
}

}  // namespace tavro
