#pragma once

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Reconciles what one host's Zoom user has scheduled with the meetings stored for that host:
// completes uncertain operations whose effect shows in Zoom, takes over times and links changed
// in Zoom, imports meetings made directly in Zoom as `external` ones that hold their slot,
// cancels or flags meetings that vanished, and records the host healthy with its sync time.
// Zoom is read first, outside any transaction; the store changes then go in one transaction,
// and a meeting changed by someone meanwhile is left for the next sync.
Result<void> import_zoom_meetings(const AppState& state, const Host& host);

}  // namespace tavro
