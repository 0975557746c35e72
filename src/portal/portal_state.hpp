#pragma once

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "state/app_state.hpp"

namespace tavro {

// How many `moved_to` links the portal follows from a request's meeting before it stops.
inline constexpr int kPortalMoveLimit = 10;

// The requester portal's one document: who is signed in, their own requests newest first with
// the state of the meeting each became, the organisation profile, the policy and the server's
// clock. Only reads; the first read that fails ends it with its error.
Result<nlohmann::json> portal_state(AppState& state, const CurrentUser& user);

}  // namespace tavro
