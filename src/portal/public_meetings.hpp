#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/booking.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The booking fields of a public-API create, with the defaults of absent members and no host.
MeetingInput new_meeting_input(const NewMeeting& body);

// Books on the named host, or on the free hosts in the order availability recommends until one
// takes it. A repeat of a create under the same key goes first to the host that key booked, so
// it gets the first answer back. Answers {meeting_id, meeting_ids, series_id, operation_id,
// host_id, status}.
Result<nlohmann::json> create_public_meeting(AppState& state, const NewMeeting& body,
                                             std::string_view actor);

// The patch laid over the stored meeting and sent to the booking core as a change. Answers
// {meeting_id, operation_id, status}.
Result<nlohmann::json> update_public_meeting(AppState& state, std::string_view meeting_id,
                                             const MeetingPatch& patch, std::string_view actor);

}  // namespace tavro
