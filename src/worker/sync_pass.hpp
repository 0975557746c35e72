#pragma once

#include "core/api_error.hpp"
#include "records/operation.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The worker's periodic job: makes sure a sync pass is pending (an already pending one counts).
Result<void> queue_periodic_sync(const AppState& state);

// The work of a taken `sync` operation: every host in turn, then the outcome on the operation
// (older failed syncs become superseded either way).
Result<void> run_sync_operation(const AppState& state, const Operation& operation);

}  // namespace tavro
