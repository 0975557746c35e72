#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "records/meeting.hpp"
#include "records/portal.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The booking fields of a portal request: the body's texts trimmed (the agenda as sent), the
// requester and fallback contact from the signed-in user, and the portal's own choices for the
// host, alternative host, mute setting and passcode.
MeetingInput portal_meeting_input(const PortalRequest& body, const CurrentUser& user);

// Checks the request like a booking (rules, series dates, work hours) and stores it as
// `submitted` with its audit entry and the receipt e-mail, all in one transaction. Answers
// {id, status}.
Result<nlohmann::json> submit_portal_request(AppState& state, const PortalRequest& body,
                                             const CurrentUser& user, std::string_view actor);

// The owner takes back a request nobody has acted on yet. Answers {id, status}.
Result<nlohmann::json> withdraw_portal_request(AppState& state, std::string_view request_id,
                                               const CurrentUser& user, std::string_view actor);

}  // namespace tavro
