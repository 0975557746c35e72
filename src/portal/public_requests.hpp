#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "records/portal.hpp"
#include "store/pool.hpp"

namespace tavro {

// The booking fields of a public-API request: the default input with the body's members laid
// over it, no host, no recording, muted on entry, no custom passcode.
MeetingInput new_request_input(const NewRequest& body);

// The request's value with `meeting`: the public form of the meeting its approval booked, or
// null while it has none or that meeting is gone.
Result<nlohmann::json> public_request_value(Pool& pool, std::string_view request_id);

}  // namespace tavro
