#include "worker/zoom_schedule_read.hpp"

#include "records/json_members.hpp"
#include "records/meeting.hpp"
#include "store/decoded_items.hpp"
#include "store/meeting_items.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

ApiError zoom_failure(const ZoomError& error) { return outside_service_error(error.message); }

}  // namespace

// The host's scheduled meetings, each with its full details, in list order.
Result<std::vector<nlohmann::json>> read_zoom_schedule(const AppState& state, const Host& host) {
  auto listed = zoom_list_user_meetings(state, host);
  if (!listed) return zoom_failure(listed.error());
  std::vector<nlohmann::json> details;
  details.reserve(listed->size());
  for (const auto& entry : *listed) {
    auto id = json_id_text(entry);
    if (!id) continue;
    auto answer = zoom_get_meeting(state, host, *id);
    if (!answer) return zoom_failure(answer.error());
    details.push_back(std::move(*answer));
  }
  return details;
}

// Confirmed meetings of the host that the scheduled list leaves out (started or past ones, or
// ones deleted in Zoom) are asked for one by one: found ones join the details, 404s are missing.
Result<void> fetch_unlisted_meetings(const AppState& state, const Host& host,
                                     std::vector<nlohmann::json>& details,
                                     std::unordered_set<std::string>& missing) {
  auto stored = decode_bodies<Meeting>(
      list_meeting_texts_of_host(*state.pool, host.id, word_text(MeetingStatus::confirmed)));
  if (!stored) return stored.error();
  std::unordered_set<std::string> asked;
  for (const auto& d : details) {
    if (auto id = json_id_text(d)) asked.insert(std::move(*id));
  }
  for (const auto& m : *stored) {
    if (m.input.host_id != host.id || m.status != MeetingStatus::confirmed || !m.zoom_id) continue;
    // The dates of a series share one Zoom meeting: one request answers for all of them.
    if (!asked.insert(*m.zoom_id).second) continue;
    auto answer = zoom_get_meeting(state, host, *m.zoom_id);
    if (answer) {
      details.push_back(std::move(*answer));
    } else if (answer.error().status == 404) {
      missing.insert(*m.zoom_id);
    } else {
      return zoom_failure(answer.error());
    }
  }
  return ok();
}

}  // namespace tavro
