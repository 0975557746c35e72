#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "records/request.hpp"
#include "records/request_inputs.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Records a meeting request as `submitted` after the field, horizon and work-hour rules, with
// its audit entry and the acknowledgement mail, in one write transaction.
Result<RequestRecord> submit_booking_request(const MeetingInput& input, AppState& state,
                                             std::string_view actor);

// The key of an approval; absent is 400 "Kunci pemesanan diperlukan".
Result<std::string> require_booking_key(const std::optional<std::string>& key);

// Approves through the booking core (its answer) or rejects ({"status":"rejected"}).
Result<nlohmann::json> decide_request(AppState& state, std::string_view request_id,
                                      const Decision& decision, std::string_view actor);

}  // namespace tavro
