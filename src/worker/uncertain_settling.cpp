/*
 * Decides, from what Zoom now shows, whether an uncertain operation took effect, and if so
 * completes it through finish_operation. Creates are matched by booking reference in the host's
 * meeting details, single cancels by Zoom answering 404 for the meeting, and updates by
 * update_took_effect comparing the fetched meeting with the booked fields. Operations that cannot
 * be confirmed stay uncertain for a later sync.
 */
#include "worker/uncertain_settling.hpp"

#include <span>

#include "core/rfc3339.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "records/json_members.hpp"
#include "worker/booking_reference.hpp"
#include "worker/operation_completion.hpp"
#include "zoom/zoom_calls.hpp"

namespace tavro {
namespace {

// Whether Zoom now shows exactly the booked fields that an update sent.
bool update_took_effect(const nlohmann::json& zoom, const MeetingInput& data) {
  // A missing topic compares unequal, so the update counts as not seen.
  if (json_text(json_member(zoom, "topic")) != data.topic) return false;
  auto start_text = json_text(json_member(zoom, "start_time"));
  if (!start_text) return false;
  auto start = parse_rfc3339(*start_text);
  if (!start || *start != data.start_at) return false;
  // Durations are compared in whole minutes: a booking from 10:00 to 10:45 expects 2700 / 60 = 45.
  if (json_i64(json_member(zoom, "duration")) != (data.end_at - data.start_at) / 60) return false;
  const nlohmann::json* settings = json_member(zoom, "settings");
  if (json_bool(json_member(settings, "waiting_room")) != data.waiting_room) return false;
  if (json_bool(json_member(settings, "join_before_host")) !=
      (data.start_method == StartMethod::before_host)) {
    return false;
  }
  std::string alternative = json_text(json_member(settings, "alternative_hosts")).value_or("");
  // Alternative hosts must be empty unless the start method is alternative.
  std::string expected = data.start_method == StartMethod::alternative ? data.alternative_host : "";
  return alternative == expected;
}

}  // namespace

// Completes the host's uncertain operations whose effect can be seen in Zoom. Each completion
// commits by itself and stays whatever happens later in the sync.
Result<void> settle_uncertain_operations(const AppState& state, const Host& host,
                                         const std::vector<nlohmann::json>& details) {
  auto operations = list_operations_with_status(*state.pool, {OperationStatus::uncertain});
  if (!operations) return operations.error();
  for (const auto& op : *operations) {
    const auto& meeting_id = op.payload.meeting_id;
    if (!meeting_id) continue;
    auto meeting = get_meeting(*state.pool, *meeting_id);
    if (!meeting) return meeting.error();
    // Operations of other hosts' meetings wait for their own host's settling.
    if (meeting->input.host_id != host.id) continue;

    if (op.action == OperationAction::create || op.action == OperationAction::create_series) {
      // A series is looked up by its series id and a single meeting by its own id, the same
      // reference the create sent to Zoom.
      std::string reference =
          op.payload.series_id && *op.payload.series_id ? **op.payload.series_id : *meeting_id;
      std::span<const nlohmann::json> rest(details);
      const nlohmann::json* found = find_by_booking_reference(rest, reference);
      // Two Zoom meetings with the same reference cannot both be ours: a person decides.
      if (found == nullptr || find_by_booking_reference(rest, reference) != nullptr) continue;
      // The listed Zoom entry is passed as the create's answer, supplying the Zoom id the lost
      // answer lacked.
      if (auto r = finish_operation(state, op, *found); !r) return r.error();
      continue;
    }

    // Without a Zoom id nothing can be looked up, so the operation stays uncertain.
    if (!meeting->zoom_id) continue;
    auto answer = zoom_get_meeting(state, host, *meeting->zoom_id);
    if (!answer) {
      // A 404 shows the meeting is gone, which completes a single cancel; other errors and other
      // actions leave the operation uncertain.
      if (answer.error().status == 404 && op.action == OperationAction::cancel) {
        if (auto r = finish_operation(state, op, nlohmann::json::object()); !r) return r.error();
      }
      continue;
    }
    if (op.action != OperationAction::update) continue;
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    // Only a match of every sent field completes the update, with the fetched meeting as its
    // answer.
    if (!update_took_effect(*answer, *data)) continue;
    if (auto r = finish_operation(state, op, *answer); !r) return r.error();
  }
  return ok();
}

}  // namespace tavro
