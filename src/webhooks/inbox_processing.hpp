#pragma once

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The worker job: applies the 30 oldest unprocessed inbox events to the meetings, the Zoom
// session items and the hosts' live blocks in one write transaction, marks them processed, and
// then asks for one sync when an event concerns an unknown meeting or a change made in Zoom.
Result<void> process_webhook_inbox(const AppState& state);

}  // namespace tavro
