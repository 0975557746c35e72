#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "meetings/booking_core.hpp"
#include "records/meeting.hpp"
#include "store/pool.hpp"

namespace tavro {

// Books a copy of a confirmed meeting on another host; the old one is cancelled once the copy
// is confirmed in Zoom.
Result<BookingAnswer> move_meeting(BookingPlace place, std::string_view meeting_id,
                                   std::string_view target_host_id,
                                   std::string_view idempotency_key, std::string_view actor);

struct MeetingInfoUpdate {
  std::string division, requester, contact, pic;
  std::int64_t participants = 0;
  bool reviewed = false;
};

// Completes the booking texts of a confirmed meeting; nothing goes to Zoom.
Result<Meeting> complete_meeting_info(Pool& pool, std::string_view meeting_id,
                                      const MeetingInfoUpdate& info, std::string_view actor);

// The invitation file of a confirmed meeting (method PUBLISH, no calendar name).
Result<std::string> invitation_ics(Pool& pool, std::string_view meeting_id);

}  // namespace tavro
