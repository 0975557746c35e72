#pragma once

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "records/host.hpp"
#include "records/operation.hpp"

namespace tavro {

// Reconciles one host's Zoom schedule; on success the host is recorded healthy with its sync
// time.
Result<void> import_zoom_meetings(const AppState& state, const Host& host);

// The work of a taken `sync` operation: every host in turn, then the outcome on the operation
// (older failed syncs become superseded either way).
Result<void> run_sync_operation(const AppState& state, const Operation& operation);

}  // namespace tavro
