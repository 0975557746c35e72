#include "portal/public_requests.hpp"

#include <vector>

#include "meetings/meeting_rules.hpp"
#include "meetings/meeting_store.hpp"
#include "portal/public_inputs.hpp"
#include "portal/public_reads.hpp"
#include "records/host.hpp"
#include "records/request.hpp"
#include "store/items.hpp"

namespace tavro {

MeetingInput new_request_input(const NewRequest& body) {
  MeetingInput in = default_meeting_input();
  copy_public_booking_fields(in, body);
  in.recording = "none";
  in.mute_on_entry = true;
  in.custom_passcode.clear();
  return in;
}

Result<nlohmann::json> public_request_value(Pool& pool, std::string_view request_id) {
  auto record = get_item<RequestRecord>(pool, request_id);
  if (!record) return record.error();
  nlohmann::json meeting = nullptr;
  if (record->meeting_id) {
    auto hosts = list_items<Host>(pool);
    if (!hosts) return hosts.error();
    auto found = get_meeting(pool, *record->meeting_id);
    // Only a meeting that is gone leaves the request without one; a store that cannot be read
    // must not pass for "no meeting yet".
    if (found) {
      meeting = public_meeting_of(*found, *hosts);
    } else if (!is_not_found(found.error())) {
      return found.error();
    }
  }
  nlohmann::json value = request_record_to_value(*record);
  value["meeting"] = std::move(meeting);
  return value;
}

}  // namespace tavro
